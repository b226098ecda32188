/*
 * Works out the daily-reward streak from two stored values and the clock, and keeps the panel in
 * step with it. StateAt holds the calendar rules and touches no stored state; OnEnable, Update and
 * Claim feed it the loaded claim and pass its answer to show, which rewrites only what differs
 * from the last drawn state. The preference store is read when the panel is enabled and again at
 * each claim, not every frame. The reading and writing of reward records and the countdown text
 * are here as well.
 */
#include "platform/services/reward_calendar.h"

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/prefs/player_prefs.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace tc {

// ---- the reward record ------------------------------------------------------------------

bool detail::ReadRewardKeys(const nlohmann::json& in, RewardRecord* out, std::string_view extra, int32_t* extraValue,
                            bool extraRequired, FieldReader& r) {
    std::string keys = extra.empty() ? "\"unit\" and \"reward\"" : fmt::format("\"unit\", \"reward\" and \"{}\"", extra);
    if (!in.is_object()) return r.Fail("expected a reward: an object with " + keys);
    // Values gather in locals and are copied out only after every check has passed, so a failed
    // read leaves the caller's record untouched. Absent optional keys keep their defaults: an
    // empty unit and 0.
    RewardRecord reward;
    int32_t extraRead = 0;
    bool extraSeen = false;
    for (auto& [key, v] : in.items()) {
        if (key == "unit") {
            if (!CodecOf<std::string>().read(v, &reward.unit, r)) return false;
        } else if (key == "reward") {
            if (!CodecOf<int32_t>().read(v, &reward.reward, r)) return false;
        } else if (!extra.empty() && key == extra) {
            if (!CodecOf<int32_t>().read(v, &extraRead, r)) return false;
            extraSeen = true;
        } else {
            return r.Fail(fmt::format("\"{}\" is not a key of a reward (expected {})", key, keys));
        }
    }
    if (extraRequired && !extraSeen) return r.Fail(fmt::format("a reward needs \"{}\"", extra));
    if (out) *out = std::move(reward);  // null while only checking
    if (extraValue) *extraValue = extraRead;
    return true;
}

// Splits the seconds into hours, minutes and seconds: 3661 gives 01:01:01, and 90000 gives
// 25:00:00 because hours do not wrap into days.
bool detail::WriteCountdown(std::string& out, std::string_view prefix, int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char buf[96];
    auto r = fmt::format_to_n(buf, sizeof buf, "{}{:02}:{:02}:{:02}", prefix, seconds / 3600, seconds / 60 % 60,
                              seconds % 60);
    // format_to_n reports the length the full text would have had, even when it was cut off, so
    // the length is clamped to the buffer to keep the view inside it.
    std::string_view text(buf, std::min(r.size, sizeof buf));
    if (out == text) return false;
    out.assign(text);  // same length as last second's text: no new storage
    return true;
}

namespace {

class RewardCodec final : public Codec {
public:
    std::string expected() const override { return "a reward: {\"unit\": text, \"reward\": whole number}"; }
    bool read(const nlohmann::json& in, void* value, FieldReader& r) const override {
        return detail::ReadRewardKeys(in, static_cast<RewardRecord*>(value), {}, nullptr, false, r);
    }
    nlohmann::json write(const void* value) const override {
        auto& v = *static_cast<const RewardRecord*>(value);
        return {{"unit", v.unit}, {"reward", v.reward}};
    }
};

Ref<DailyRewards> g_instance;

}  // namespace

const Codec& CodecFor<RewardRecord>::get() {
    static const RewardCodec codec;
    return codec;
}

// ---- the calendar -------------------------------------------------------------------------

DailyRewards::State DailyRewards::StateAt(int lastDay, std::optional<DateTime> lastClaim, DateTime now) {
    State s;
    s.nextClaimAt = now;
    if (!lastClaim) return s;
    // A stored day outside 1 to 7 becomes 0, which makes the next day 0 % 7 + 1 = 1.
    int last = lastDay >= 1 && lastDay <= kDays ? lastDay : 0;
    DateTime following = lastClaim->Date().AddSeconds(86'400);
    DateTime today = now.Date();
    if (today < following) {
        // Claimed today, or the clock went back: wait for the day after the last claim.
        s.day = last % kDays + 1;
        s.claimable = false;
        s.claimed = last;
        s.nextClaimAt = following;
    } else if (today == following) {
        // The streak goes on; after day 7 a new week starts at day 1.
        s.day = last % kDays + 1;
        s.claimed = last == kDays ? 0 : last;
    }
    // Later than that: a day was missed and the streak restarts at day 1.
    return s;
}

DailyRewards* DailyRewards::Instance() {
    // Prefers the instance recorded by Awake; without one it searches the current world, and the
    // result is null when there is no world, so callers must check.
    if (DailyRewards* d = g_instance.get()) return d;
    World* w = World::Current();
    return w ? w->FindObjectOfType<DailyRewards>(true) : nullptr;
}

RewardRecord DailyRewards::GetReward(int day) const {
    // The limit is the length of the configured list, not kDays, so a short list gives an error
    // and an empty reward instead of an out-of-range index.
    if (day < 1 || day > int(rewards.size())) {
        Log::Error("The daily-reward calendar has no reward for day {} (it lists {})", day, rewards.size());
        return {};
    }
    return rewards[size_t(day - 1)];
}

void DailyRewards::load() {
    lastDay_ = PlayerPrefs::GetInt(kDayKey);
    // Cleared first, so a missing or unreadable claim time leaves no old value behind and StateAt
    // treats the calendar as never claimed, whatever day number was stored.
    lastClaim_.reset();
    if (!PlayerPrefs::HasKey(kLastClaimKey)) return;
    std::string text = PlayerPrefs::GetString(kLastClaimKey);
    lastClaim_ = DateTime::Parse(text);
    if (!lastClaim_)
        Log::Error("The daily-reward calendar cannot read its last claim \"{}\" (key \"{}\"); the streak starts again",
                   text, kLastClaimKey);
}

void DailyRewards::Awake() { g_instance = this; }

void DailyRewards::OnEnable() {
    load();
    for (size_t i = 0; i < dayTexts.size(); ++i)
        if (Text* t = dayTexts[i].get()) {
            // A text without a matching reward still gets its day number, with amount 0 and no
            // unit.
            const RewardRecord r = i < rewards.size() ? rewards[i] : RewardRecord{};
            t->text = fmt::format("Day {}\n{} {}", i + 1, r.reward, r.unit);
        }
    // No real state has day -1, so the next show redraws every part of the panel, even if nothing
    // changed while it was disabled.
    shownDay_ = shownClaimed_ = -1;
    shownSeconds_ = -1;
    DateTime now = Clock::UtcNow();
    show(StateAt(lastDay_, lastClaim_, now), now);
}

void DailyRewards::Update() {
    DateTime now = Clock::UtcNow();
    show(StateAt(lastDay_, lastClaim_, now), now);
}

void DailyRewards::show(const State& s, DateTime now) {
    if (s.day != shownDay_ || s.claimable != shownClaimable_ || s.claimed != shownClaimed_) {
        shownDay_ = s.day;
        shownClaimable_ = s.claimable;
        shownClaimed_ = s.claimed;
        for (size_t i = 0; i < dayImages.size(); ++i)
            if (Image* img = dayImages[i].get()) {
                int day = int(i) + 1;
                // The claimed test comes first. With days 1 to 3 claimed and day 4 ready, 1 to 3
                // are claimed, 4 is claimable and 5 to 7 are locked; once day 4 is claimed, 5
                // stays locked until the next date.
                img->color = day <= s.claimed                   ? claimedColor
                             : day == s.day && s.claimable ? claimableColor
                                                                : lockedColor;
            }
        if (Button* b = claimButton.get()) b->interactable = s.claimable;
        // Forces the timer text to be written again, since it may have to switch between the ready
        // text and the countdown.
        shownSeconds_ = -1;
    }
    if (Text* t = timerText.get()) {
        // Rounded up, so 0.2 seconds left still reads as 1. Zero is thus kept for the claimable
        // state, and a waiting panel does not show 00:00:00.
        int64_t left = s.claimable ? 0 : int64_t(std::ceil(s.nextClaimAt.SecondsSince(now)));
        if (left != shownSeconds_) {
            shownSeconds_ = left;
            if (s.claimable)
                t->text = readyText;
            else
                detail::WriteCountdown(t->text, timerPrefix, left);
        }
    }
}

void DailyRewards::Claim() {
    load();  // the store decides, even for a panel that was never shown
    DateTime now = Clock::UtcNow();
    State s = StateAt(lastDay_, lastClaim_, now);
    if (!s.claimable) return;
    // Stored before anyone is paid, so a claim is never made twice.
    lastDay_ = s.day;
    lastClaim_ = now;
    PlayerPrefs::SetInt(kDayKey, s.day);
    PlayerPrefs::SetString(kLastClaimKey, now.ToString());
    // Redrawn before the handlers run, so a handler that asks for the state already finds this day
    // claimed.
    show(StateAt(lastDay_, lastClaim_, now), now);
    onClaimPrize.Invoke(float(s.day));
}

// These names are the keys used by scene data, so renaming one here means changing the scenes that
// use it.
TC_REGISTER(DailyRewards, "DailyRewards") {
    t.field("rewards", &DailyRewards::rewards);
    t.field("dayImages", &DailyRewards::dayImages);
    t.field("dayTexts", &DailyRewards::dayTexts);
    t.field("claimButton", &DailyRewards::claimButton);
    t.field("timerText", &DailyRewards::timerText);
    t.field("timerPrefix", &DailyRewards::timerPrefix);
    t.field("readyText", &DailyRewards::readyText);
    t.field("claimedColor", &DailyRewards::claimedColor);
    t.field("claimableColor", &DailyRewards::claimableColor);
    t.field("lockedColor", &DailyRewards::lockedColor);
    t.field("onClaimPrize", &DailyRewards::onClaimPrize);
    t.op("Claim", &DailyRewards::Claim);
}

}  // namespace tc
