// AdManager and AdsInito: the game's display ads, on the scene object "AdsInit".
//
// AdManager owns the three ad objects of the ad network: a banner fixed at the top or the
// bottom of the screen for the whole run, an interstitial shown at a few screen changes
// and a rewarded ad. At start it initialises the network, marks its object to survive
// scene loads and requests all three; it logs every event the network reports, and loads
// a fresh interstitial or rewarded ad after one has closed (a failed load is never
// retried). Its rewarded ad only logs the reward: coins for videos come from the video-ad
// button. AdsInito, on the same object, asks for an interstitial as soon as it starts.
//
// Other screens find the object by name and call ShowInterstitialAd (ShowOnAdsInit).
// With testMode set every request uses the network's test ad units (game settings)
// whatever the designer ids hold. Bottom wins over Top when the scene data sets both,
// and with neither set the banner goes to the bottom. Depends on the ad network
// (platform/services), the game settings and scenes.
#pragma once

#include "platform/core/gameobject.h"
#include "platform/scene/registry.h"
#include "platform/services/ad_network.h"

#include <memory>
#include <string>

namespace tc::game {

class AdManager : public Behaviour {
public:
    // The AdManager of the scene object "AdsInit", or null when there is none.
    static AdManager* OnAdsInit();
    // Every interstitial request of the game: "AdsInit"'s ShowInterstitialAd, if it exists.
    static void ShowOnAdsInit();

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    void ShowInterstitialAd();
    void ShowRewardedAd();
    void DestroyBannerAds();
    void DestroyInterstitialAds();

    // What the network calls.
    void HandleOnBannerAdLoaded(BannerView& sender, const AdEventArgs& args);
    void HandleOnBannerAdFailedToLoad(BannerView& sender, const AdErrorEventArgs& args);
    void HandleOnBannerAdOpened(BannerView& sender, const AdEventArgs& args);
    void HandleOnBannerAdClosed(BannerView& sender, const AdEventArgs& args);
    void HandleOnBannerAdLeavingApplication(BannerView& sender, const AdEventArgs& args);
    void HandleOnInterstitialAdLoaded(InterstitialAd& sender, const AdEventArgs& args);
    void HandleOnInterstitialAdFailedToLoad(InterstitialAd& sender, const AdErrorEventArgs& args);
    void HandleOnInterstitialAdOpened(InterstitialAd& sender, const AdEventArgs& args);
    void HandleOnInterstitialAdClosed(InterstitialAd& sender, const AdEventArgs& args);
    void HandleOnAdLeavingApplication(InterstitialAd& sender, const AdEventArgs& args);
    void HandleRewardedAdLoaded(RewardedAd& sender, const AdEventArgs& args);
    void HandleRewardedAdFailedToLoad(RewardedAd& sender, const AdErrorEventArgs& args);
    void HandleRewardedAdOpening(RewardedAd& sender, const AdEventArgs& args);
    void HandleRewardedAdFailedToShow(RewardedAd& sender, const AdErrorEventArgs& args);
    void HandleRewardedAdClosed(RewardedAd& sender, const AdEventArgs& args);
    void HandleUserEarnedReward(RewardedAd& sender, const Reward& args);

    // The current ad objects (tests and the overlay read them).
    const std::shared_ptr<BannerView>& banner() const { return bannerView; }
    const std::shared_ptr<InterstitialAd>& currentInterstitial() const { return interstitial; }
    const std::shared_ptr<RewardedAd>& currentRewarded() const { return rewardedAd; }

private:
    TC_REGISTRY_ACCESS(AdManager);
    void RequestBanner();
    void RequestInterstitial();
    void RequestRewarded();

    std::shared_ptr<BannerView> bannerView;
    std::shared_ptr<InterstitialAd> interstitial;
    std::shared_ptr<RewardedAd> rewardedAd;
    std::string androidBannerID;
    std::string androidInterstitialID;
    std::string androidRewardedAdID;
    std::string iosBannerID;
    std::string iosInterstitialID;
    std::string iosRewardedAdID;
    bool Bottom = false;
    bool Top = false;
    bool testMode = false;
};

class AdsInito : public Behaviour {
public:
    void Start() override;
};

// A double as the game's log writes it: the shortest text that reads back the same
// ("10", "0.5", "1E+21").
std::string DoubleText(double value);

}  // namespace tc::game
