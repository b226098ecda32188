/*
 * Keeps the time of the last claim per reward and derives the rest from it: the wait, the button
 * state and the countdown text. OnEnable loads the times from the preferences, fills the texts and
 * marks everything as not yet shown; Update then redraws against the clock. Claim reloads the
 * times, tests the wait, stores the new time and only then raises the event. A codec translates
 * the reward records to and from scene data.
 */
#include "platform/services/timed_rewards.h"

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/prefs/player_prefs.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace tc {

namespace {

class TimedRewardCodec final : public Codec {
public:
    std::string expected() const override {
        return "a timed reward: {\"unit\": text, \"reward\": whole number, \"period\": seconds}";
    }
    bool read(const nlohmann::json& in, void* value, FieldReader& r) const override {
        auto* out = static_cast<TimedReward*>(value);
        int32_t period = 0;
        if (!detail::ReadRewardKeys(in, out, "period", &period, true, r)) return false;
        if (period < 1) return r.Fail(fmt::format("a timed reward's \"period\" is at least 1 second, not {}", period));
        // The value pointer may be null: the checks above still run and only the storing is
        // skipped.
        if (out) out->period = period;
        return true;
    }
    nlohmann::json write(const void* value) const override {
        auto& v = *static_cast<const TimedReward*>(value);
        return {{"unit", v.unit}, {"reward", v.reward}, {"period", v.period}};
    }
};

Ref<TimedRewards> g_instance;

std::string keyOf(int index) { return fmt::format("{}{}", TimedRewards::kLastClaimKey, index); }

}  // namespace

const Codec& CodecFor<TimedReward>::get() {
    static const TimedRewardCodec codec;
    return codec;
}

TimedRewards* TimedRewards::Instance() {
    // While no awake component is at hand, the current world is searched instead; without a world
    // the answer is null.
    if (TimedRewards* t = g_instance.get()) return t;
    World* w = World::Current();
    return w ? w->FindObjectOfType<TimedRewards>(true) : nullptr;
}

RewardRecord TimedRewards::GetReward(int index) const {
    if (index < 0 || index >= int(rewards.size())) {
        Log::Error("The timed rewards have no reward {} (they list {})", index, rewards.size());
        return {};
    }
    return rewards[size_t(index)];
}

int64_t TimedRewards::SecondsLeft(int index, DateTime now) const {
    // An index outside either list also yields 0, so 0 alone does not prove that a reward exists;
    // Claim and CanClaim test the range themselves. Until load() has sized last_, this is the
    // answer for every index.
    if (index < 0 || size_t(index) >= last_.size() || size_t(index) >= rewards.size() || !last_[size_t(index)]) return 0;
    DateTime due = last_[size_t(index)]->AddSeconds(rewards[size_t(index)].period);
    // Rounded up, so 0 is reached only when the period has fully passed: with a period of 3600 and
    // 3599.5 seconds gone, the half second left counts as 1.
    return due <= now ? 0 : int64_t(std::ceil(due.SecondsSince(now)));
}

void TimedRewards::Awake() { g_instance = this; }

void TimedRewards::load() {
    last_.assign(rewards.size(), std::nullopt);
    for (size_t i = 0; i < rewards.size(); ++i) {
        std::string key = keyOf(int(i));
        if (!PlayerPrefs::HasKey(key)) continue;
        std::string text = PlayerPrefs::GetString(key);
        // A text that cannot be parsed leaves the entry empty, which counts as never claimed.
        last_[i] = DateTime::Parse(text);
        if (!last_[i]) Log::Error("The timed rewards cannot read the last claim \"{}\" (key \"{}\")", text, key);
    }
}

void TimedRewards::OnEnable() {
    load();
    for (size_t i = 0; i < rewardTexts.size() && i < rewards.size(); ++i)
        if (Text* t = rewardTexts[i].get()) t->text = fmt::format("{} {}", rewards[i].reward, rewards[i].unit);
    // SecondsLeft never returns -1, so the show() below writes every button and countdown once.
    shown_.assign(rewards.size(), -1);
    // Recorded only the first time, because show() greys these same images and a later enabling
    // would take the grey for the normal tint. A missing button or image still adds white, which
    // keeps the indices in step with claimButtons.
    if (buttonColours_.empty())
        for (const Ref<Button>& b : claimButtons) {
            Image* look = b ? b->GetComponent<Image>() : nullptr;
            buttonColours_.push_back(look ? look->color : Color{1, 1, 1, 1});
        }
    show(Clock::UtcNow());
}

void TimedRewards::Update() { show(Clock::UtcNow()); }

// Walks shown_, which OnEnable sizes, so a claim on a panel that was never enabled draws nothing.
void TimedRewards::show(DateTime now) {
    for (size_t i = 0; i < shown_.size(); ++i) {
        int64_t left = SecondsLeft(int(i), now);
        if (left == shown_[i]) continue;
        if (i < claimButtons.size())
            if (Button* b = claimButtons[i].get()) {
                // A button that cannot be used now looks it: greyed until its reward is ready.
                b->interactable = left == 0;
                if (Image* look = b->GetComponent<Image>()) look->color = left != 0 ? kGreyedControl : i < buttonColours_.size() ? buttonColours_[i] : look->color;
            }
        if (i < timerTexts.size())
            if (Text* t = timerTexts[i].get()) {
                if (left == 0)
                    t->text = readyText;
                else
                    detail::WriteCountdown(t->text, {}, left);
            }
        shown_[i] = left;
    }
}

void TimedRewards::Claim(int index) {
    if (index < 0 || index >= int(rewards.size())) {
        Log::Error("The timed rewards have no reward {} to claim (they list {})", index, rewards.size());
        return;
    }
    load();  // the store decides, even for a panel that was never shown
    DateTime now = Clock::UtcNow();
    if (SecondsLeft(index, now) > 0) return;
    // Stored before anyone is paid, so a period is never paid twice.
    last_[size_t(index)] = now;
    PlayerPrefs::SetString(keyOf(index), now.ToString());
    // Redrawn before the event, so handlers find the panel already showing the new wait.
    show(now);
    onClaimPrize.Invoke(float(index));
}

TC_REGISTER(TimedRewards, "TimedRewards") {
    t.field("rewards", &TimedRewards::rewards);
    t.field("claimButtons", &TimedRewards::claimButtons);
    t.field("timerTexts", &TimedRewards::timerTexts);
    t.field("rewardTexts", &TimedRewards::rewardTexts);
    t.field("readyText", &TimedRewards::readyText);
    t.field("onClaimPrize", &TimedRewards::onClaimPrize);
    t.op("Claim", &TimedRewards::Claim);
}

}  // namespace tc
