/*
 * Ties a video ad to an interface button, shows one ad on load and writes the button's countdown
 * label. Start builds the preference key and loads the cooldown end; Update then checks that end
 * against the clock each frame to decide whether the button can be clicked. ShowAd puts its
 * callbacks on the shared helper, and a finished ad leads to Finished, which moves the end and the
 * coin balance. The label reads the same end through cooldownLeft.
 */
#include "ads/orvane_ads_button.h"

#include "frame/keys.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/device/device.h"
#include "platform/scene/scene_data.h"

#include <fmt/format.h>

#include <cmath>

namespace tc::game {

namespace {

// No cooldown: it ended a moment (one tick) ago, so the button is ready as soon as an ad
// is, even on a clock that stands still (a scenario's).
DateTime noCooldown() { return Clock::UtcNow().AddSeconds(-1e-7); }

}  // namespace

// ---- OrvaneAdsButton ----------------------------------------------------------------------------

void OrvaneAdsButton::Start() {
    _button = GetComponent<Button>();
    if (Button* b = _button.get()) b->onClick.AddListener(*this, [this] { ShowAd(); });
    // The object's path in its scene names the button the same way in every run.
    _keyCooldownTime = "CooldownTime" + gameObject()->name() + ObjectPath(*gameObject());
    // The key must be complete by now, since the stored end is looked up under it.
    _rewardCooldownTime = GetCooldownTime();
    if (!OrvaneAdsHelper::isInitialized()) OrvaneAdsHelper::Initialize();
}

void OrvaneAdsButton::Update() {
    if (Button* b = _button.get()) b->interactable = IsReady();
}

// Reads the store once. MinValue marks an end not loaded yet; each path below puts a stored end or
// noCooldown() in its place, and later calls return the member at once.
DateTime OrvaneAdsButton::GetCooldownTime() {
    if (_rewardCooldownTime != DateTime::MinValue()) return _rewardCooldownTime;
    if (PlayerPrefs::HasKey(_keyCooldownTime)) {
        const std::string stored = PlayerPrefs::GetString(_keyCooldownTime);
        if (std::optional<DateTime> end = DateTime::Parse(stored)) {
            _rewardCooldownTime = *end;
            // The clock minus the seconds this run has lasted gives its beginning, and the end
            // minus cooldownTime gives the moment the cooldown was set. With cooldownTime 30 and a
            // stored end of 12:00:30 it was set at 12:00:00, so a development run begun at
            // 12:05:00 resets it, while one begun at 11:58:00 keeps it.
            const DateTime runBegan = Clock::UtcNow().AddSeconds(-double(Time::time()));
            if (Device::IsDevelopmentBuild() && runBegan > _rewardCooldownTime.AddSeconds(-double(cooldownTime)))
                ResetCooldownTime();
        } else {
            // Never a cooldown for good, whatever the store holds.
            Log::Warning("The stored cooldown of {} (\"{}\") is not a date and time; the button has no cooldown.",
                         gameObject()->name(), stored);
            _rewardCooldownTime = noCooldown();
        }
    } else {
        _rewardCooldownTime = noCooldown();
    }
    return _rewardCooldownTime;
}

void OrvaneAdsButton::ResetCooldownTime() {
    Log::Info("Cooldown timer reset for " + gameObject()->name() + ".");
    _rewardCooldownTime = noCooldown();
    PlayerPrefs::SetString(_keyCooldownTime, _rewardCooldownTime.ToString());
}

bool OrvaneAdsButton::IsReady() const {
    // Strictly later: at the exact end the button is still closed, which is why noCooldown() lies
    // a tick back.
    if (!(Clock::UtcNow() > _rewardCooldownTime)) return false;
    return OrvaneAdsHelper::IsReady(placementId);
}

double OrvaneAdsButton::cooldownLeft() const {
    const double left = _rewardCooldownTime.SecondsSince(Clock::UtcNow());
    return left > 0 ? left : 0;
}

void OrvaneAdsButton::ShowAd() {
    Ref<OrvaneAdsButton> self(this);
    // The helper has one slot for each outcome, shared by all buttons, so the three are set anew
    // at each click and before the ad is asked for. Each looks the button up through the Ref when
    // the ad ends and does nothing if it is gone.
    OrvaneAdsHelper::onFinished = [self] {
        if (OrvaneAdsButton* b = self.get()) b->Finished();
    };
    OrvaneAdsHelper::onSkipped = [self] {
        if (OrvaneAdsButton* b = self.get()) b->onSkipped.Invoke();
    };
    OrvaneAdsHelper::onFailed = [self] {
        if (OrvaneAdsButton* b = self.get()) b->onFailed.Invoke();
    };
    OrvaneAdsHelper::ShowAd(placementId, rewarded);
}

void OrvaneAdsButton::Finished() {
    if (cooldownTime > 0) {
        _rewardCooldownTime = Clock::UtcNow().AddSeconds(double(cooldownTime));
        PlayerPrefs::SetString(_keyCooldownTime, _rewardCooldownTime.ToString());
        Log::Info("Cooldown timer set. Next ad available in {} seconds.", cooldownTime);
        // Coins go only with a cooldown: at cooldownTime 0 the ad just raises the event. A balance
        // of 40 becomes 55 and shows as "55 C".
        const int32_t coins = PlayerPrefs::GetInt(keys::kCoins) + kReward;
        PlayerPrefs::SetInt(keys::kCoins, coins);
        if (Text* t = TotalCoin.get()) t->text = fmt::format("{} C", coins);
        if (GameObject* panel = youGained.get()) panel->SetActive(true);
    }
    // Last, so listeners find the new cooldown end and balance already stored.
    onFinished.Invoke();
}

void OrvaneAdsButton::Closegained() {
    if (GameObject* panel = youGained.get()) panel->SetActive(false);
}

// ---- OrvaneAdsOnLoad ------------------------------------------------------------------------------

void OrvaneAdsOnLoad::Start() { StartRoutine("ShowWhenReady", ShowWhenReady()); }

Routine OrvaneAdsOnLoad::ShowWhenReady() {
    if (!OrvaneAdsHelper::isSupported()) co_return;
    if (!OrvaneAdsHelper::isInitialized()) OrvaneAdsHelper::Initialize();
    const std::string name = placementId.empty() ? std::string("the default ad placement") : placementId;
    _startTime = Time::timeSinceLevelLoad();
    while (!OrvaneAdsHelper::isInitialized()) {
        // Checked once a poll and strictly: with a limit of 15 and polls 0.5 s apart the routine
        // gives up at about 15.5 s, not at 15. The second wait below has its own start time and
        // limit.
        if (initTimeout > 0 && Time::timeSinceLevelLoad() - _startTime > initTimeout) {
            Log::Warning("Orvane Ads failed to initialize in a timely manner. An ad for {} will not be shown on load.", name);
            co_return;
        }
        co_await WaitSeconds(_yieldTime);
    }
    Log::Info("Orvane Ads has finished initializing. Waiting for ads to be ready...");
    _startTime = Time::timeSinceLevelLoad();
    for (;;) {
        // Asked before the limit is checked, so an ad that turns ready on the last poll is still
        // shown.
        if (OrvaneAdsHelper::IsReady(placementId)) {
            Log::Info("Ads for {} are available and ready.", name);
            OrvaneAdsHelper::ShowAd(placementId);
            co_return;
        }
        if (showTimeout > 0 && Time::timeSinceLevelLoad() - _startTime > showTimeout) {
            Log::Warning("Orvane Ads failed to be ready in a timely manner. An ad for {} will not be shown on load.", name);
            co_return;
        }
        co_await WaitSeconds(_yieldTime);
    }
}

// ---- VideoButtonLabel --------------------------------------------------------------------------------

std::string CountdownText(double seconds) {
    // A started second counts as a whole one: 26.2 gives 27 and "0:27". The 1e-9 taken off keeps
    // rounding noise such as 27.0000000001 from showing 28.
    const long long whole = seconds > 0 ? (long long)std::ceil(seconds - 1e-9) : 0;
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

void VideoButtonLabel::Update() {
    const OrvaneAdsButton* b = button.get();
    Text* t = label.get();
    if (!b || !t) return;
    const double left = b->cooldownLeft();
    // Rewritten only when the shown second changes: a steady frame builds no text.
    const int seconds = left > 0 ? int(std::ceil(left - 1e-9)) : 0;
    // Comparing the text too means a label changed by other code is written again.
    if (seconds == shownSeconds_ && !shown_.empty() && t->text == shown_) return;
    shownSeconds_ = seconds;
    // Written into the texts' own room, so a running countdown allocates nothing.
    if (seconds > 0) {
        char count[24];
        const auto end = fmt::format_to_n(count, sizeof count, "{}:{:02}", seconds / 60, seconds % 60).out;
        shown_.assign(waitText);
        shown_.append(count, end);
    } else {
        shown_.assign(offerText);
    }
    t->text.assign(shown_);
}

// ---- registration -------------------------------------------------------------------------------------

TC_REGISTER(OrvaneAdsButton, "OrvaneAdsButton") {
    t.field("rewarded", &OrvaneAdsButton::rewarded);
    t.field("placementId", &OrvaneAdsButton::placementId);
    t.field("cooldownTime", &OrvaneAdsButton::cooldownTime);
    t.field("onFinished", &OrvaneAdsButton::onFinished);
    t.field("onSkipped", &OrvaneAdsButton::onSkipped);
    t.field("onFailed", &OrvaneAdsButton::onFailed);
    t.field("TotalCoin", &OrvaneAdsButton::TotalCoin);
    t.field("youGained", &OrvaneAdsButton::youGained);
    t.op("ShowAd", &OrvaneAdsButton::ShowAd);
    t.op("Closegained", &OrvaneAdsButton::Closegained);
}

// The poll interval is not registered, so it keeps its default of 0.5 s.
TC_REGISTER(OrvaneAdsOnLoad, "OrvaneAdsOnLoad") {
    t.field("placementId", &OrvaneAdsOnLoad::placementId);
    t.field("initTimeout", &OrvaneAdsOnLoad::initTimeout);
    t.field("showTimeout", &OrvaneAdsOnLoad::showTimeout);
}

// The last text and second shown stay unregistered: they are only a memory of what was written.
TC_REGISTER(VideoButtonLabel, "VideoButtonLabel") {
    t.field("button", &VideoButtonLabel::button);
    t.field("label", &VideoButtonLabel::label);
    t.field("offerText", &VideoButtonLabel::offerText);
    t.field("waitText", &VideoButtonLabel::waitText);
}

}  // namespace tc::game
