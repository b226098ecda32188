// OrvaneAdsButton, OrvaneAdsOnLoad and VideoButtonLabel: the video-ad helper at work.
//
// OrvaneAdsButton sits on an interface button. The button can be clicked only while a
// video ad is ready and its cooldown has run out; a click shows the ad, and a finished ad
// (with a cooldownTime above 0) starts the cooldown, adds 15 coins, shows the balance
// with " C" on TotalCoin and opens the you-gained panel. The cooldown end is kept in the
// preference store under "CooldownTime" + the object's name + the object's path in its
// scene, as a UTC date-and-time text ("12/22/2026 12:00:30"), so a restart keeps it; a
// stored text that does not read back is logged once and counts as no cooldown. In a
// development build a cooldown set in an earlier run is reset at start.
//
// OrvaneAdsOnLoad shows one (not rewarded) video ad as soon as its scene has loaded,
// polling every 0.5 s, within initTimeout seconds for the network to initialise and
// showTimeout seconds for an ad to become ready (0 or less: no limit).
//
// VideoButtonLabel writes a button's label from its OrvaneAdsButton: the offer while the
// button waits for nothing, "Next video in 0:27" while the cooldown runs.
//
// Depends on the video-ad helper (orvane_ads.h), the preference store, the universal
// clock and the interface widgets.
#pragma once

#include "ads/orvane_ads.h"
#include "platform/device/clock.h"

#include <string>

namespace tc::game {

class OrvaneAdsButton : public Behaviour {
public:
    bool rewarded = false;
    std::string placementId;  // empty: the default placement
    float cooldownTime = 0;
    EventList onFinished;
    EventList onSkipped;
    EventList onFailed;
    Ref<Text> TotalCoin;
    Ref<GameObject> youGained;

    void Start() override;
    void Update() override;

    void ShowAd();
    void Closegained();

    // What the label and tests read.
    const std::string& cooldownKey() const { return _keyCooldownTime; }
    DateTime cooldownEnd() const { return _rewardCooldownTime; }
    // Seconds of cooldown left now (0 when it has run out).
    double cooldownLeft() const;
    bool IsReady() const;

    static constexpr int32_t kReward = 15;

private:
    TC_REGISTRY_ACCESS(OrvaneAdsButton);
    DateTime GetCooldownTime();
    void ResetCooldownTime();
    void Finished();

    std::string _keyCooldownTime = "CooldownTime";
    DateTime _rewardCooldownTime;  // MinValue: not set
    Ref<Button> _button;
};

class OrvaneAdsOnLoad : public Behaviour {
public:
    std::string placementId;  // empty: the default placement
    float initTimeout = 15;
    float showTimeout = 15;

    void Start() override;

private:
    TC_REGISTRY_ACCESS(OrvaneAdsOnLoad);
    Routine ShowWhenReady();

    float _yieldTime = 0.5f;
    float _startTime = 0;
};

class VideoButtonLabel : public Behaviour {
public:
    Ref<OrvaneAdsButton> button;
    Ref<Text> label;
    std::string offerText = "Watch a video: +15 C";
    std::string waitText = "Next video in ";

    void Update() override;

private:
    std::string shown_;
    int shownSeconds_ = -1;
};

// "0:27", "1:05", "61:00": minutes, then seconds in two digits (whole seconds, rounded up).
std::string CountdownText(double seconds);

}  // namespace tc::game
