/*
 * Creates the banner, interstitial and rewarded ads, listens to their events and replaces the two
 * full-screen ones after use. Start runs the three request methods; each makes an ad object,
 * starts its load and attaches handlers that for the most part just log. The two closing handlers
 * for full-screen ads call the matching request method again, which puts a new object in the
 * member that the show methods read. Showing is a single attempt: an ad that is not loaded at that
 * moment is skipped, not queued. Handlers are attached with the manager as key, and the same key
 * removes them.
 */
#include "ads/ad_manager.h"

#include "platform/core/log.h"
#include "platform/scene/scene.h"
#include "platform/services/game_settings.h"

#include <fmt/format.h>

#include <cmath>

namespace tc::game {

namespace {

// Subscribes a handler of the manager. The handler holds a weak handle, so an event that
// outlives the manager reaches nothing.
template <class Sender, class Args>
void subscribe(AdEvent<Sender, Args>& event, AdManager* self, void (AdManager::*handler)(Sender&, const Args&)) {
    // The manager is passed twice for different reasons: self is the key that Unsubscribe(this)
    // later matches, while ref is what the handler uses to reach the object. Capturing self in the
    // lambda instead would leave a dangling pointer once the manager is gone.
    event.Subscribe(self, [ref = Ref<AdManager>(self), handler](Sender& sender, const Args& args) {
        if (AdManager* m = ref.get()) (m->*handler)(sender, args);
    });
}

}  // namespace

// Builds on fmt's shortest round-trip form and changes only the spelling: 10.0 gives "10", and
// 1e21 comes out of fmt as "1e+21" and leaves as "1E+21".
std::string DoubleText(double value) {
    // The special values return early because fmt would write them as "nan" and "inf", and the
    // loop below only touches a lower-case e.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    std::string text = fmt::format("{}", value);
    for (char& c : text)
        if (c == 'e') c = 'E';
    return text;
}

// Looks the object up by name on every call and keeps no pointer. The result is null both when the
// object is absent and when it has no AdManager, so callers must test it.
AdManager* AdManager::OnAdsInit() {
    GameObject* go = GameObject::Find("AdsInit");
    return go ? go->GetComponent<AdManager>() : nullptr;
}

// Does nothing when no manager is found, so a screen can call it without checking first.
void AdManager::ShowOnAdsInit() {
    if (AdManager* m = OnAdsInit()) m->ShowInterstitialAd();
}

// The rule the editor applies to the designer's flags, applied as the scene data arrives.
void AdManager::Awake() {
    // With both flags set, Top is cleared here, before Start asks for the banner.
    if (Bottom) Top = false;
}

// The requests follow Initialize directly; its completion callback is empty, so nothing here waits
// for the network to report ready.
void AdManager::Start() {
    AdNetwork::Initialize([](const AdInitStatus&) {});
    SceneManager::DontDestroyOnLoad(gameObject());
    RequestBanner();
    RequestInterstitial();
    RequestRewarded();
}

void AdManager::OnDestroy() {
    DestroyBannerAds();
    DestroyInterstitialAds();
}

void AdManager::RequestBanner() {
    // The reference is bound to a string owned by the settings or by this object, so no copy is
    // made. Test mode picks the unit here, at request time, so a change of the flag affects the
    // next request and not an ad already made.
    const std::string& adUnitId = testMode ? GameSettings::Get().testBannerUnit : androidBannerID;
    // Neither flag set: the bottom, so the banner still has a place.
    const AdPosition position = Top && !Bottom ? AdPosition::Top : AdPosition::Bottom;
    bannerView = BannerView::Create(adUnitId, AdSize::Banner(), position);
    bannerView->LoadAd(AdRequest{});
    subscribe(bannerView->OnAdLoaded, this, &AdManager::HandleOnBannerAdLoaded);
    subscribe(bannerView->OnAdFailedToLoad, this, &AdManager::HandleOnBannerAdFailedToLoad);
    subscribe(bannerView->OnAdOpening, this, &AdManager::HandleOnBannerAdOpened);
    subscribe(bannerView->OnAdClosed, this, &AdManager::HandleOnBannerAdClosed);
    subscribe(bannerView->OnAdLeavingApplication, this, &AdManager::HandleOnBannerAdLeavingApplication);
}

void AdManager::RequestInterstitial() {
    // Assigning the new object drops this class's hold on the previous interstitial. Any handler
    // still wanted off the old one must be removed before this call, as the closing handler does.
    interstitial = InterstitialAd::Create(testMode ? GameSettings::Get().testInterstitialUnit : androidInterstitialID);
    interstitial->LoadAd(AdRequest{});
    subscribe(interstitial->OnAdLoaded, this, &AdManager::HandleOnInterstitialAdLoaded);
    subscribe(interstitial->OnAdFailedToLoad, this, &AdManager::HandleOnInterstitialAdFailedToLoad);
    subscribe(interstitial->OnAdOpening, this, &AdManager::HandleOnInterstitialAdOpened);
    subscribe(interstitial->OnAdClosed, this, &AdManager::HandleOnInterstitialAdClosed);
    subscribe(interstitial->OnAdLeavingApplication, this, &AdManager::HandleOnAdLeavingApplication);
}

void AdManager::RequestRewarded() {
    // Also called after a rewarded ad closes, when the new object takes the place of the closed
    // one.
    rewardedAd = RewardedAd::Create(testMode ? GameSettings::Get().testRewardedUnit : androidRewardedAdID);
    rewardedAd->LoadAd(AdRequest{});
    subscribe(rewardedAd->OnAdLoaded, this, &AdManager::HandleRewardedAdLoaded);
    subscribe(rewardedAd->OnAdFailedToLoad, this, &AdManager::HandleRewardedAdFailedToLoad);
    subscribe(rewardedAd->OnAdOpening, this, &AdManager::HandleRewardedAdOpening);
    subscribe(rewardedAd->OnAdFailedToShow, this, &AdManager::HandleRewardedAdFailedToShow);
    subscribe(rewardedAd->OnUserEarnedReward, this, &AdManager::HandleUserEarnedReward);
    subscribe(rewardedAd->OnAdClosed, this, &AdManager::HandleRewardedAdClosed);
}

void AdManager::ShowInterstitialAd() {
    // The null test covers calls made before Start has requested anything; the loaded test covers
    // an ad still loading or one whose load failed.
    if (interstitial && interstitial->IsLoaded()) interstitial->Show();
}

void AdManager::ShowRewardedAd() {
    if (rewardedAd && rewardedAd->IsLoaded()) rewardedAd->Show();
}

// Nothing to destroy before the first request (an object destroyed before it started).
void AdManager::DestroyBannerAds() {
    if (!bannerView) return;
    bannerView->Destroy();
    // This list mirrors the subscriptions in RequestBanner. An event added there needs its line
    // here too.
    bannerView->OnAdLoaded.Unsubscribe(this);
    bannerView->OnAdFailedToLoad.Unsubscribe(this);
    bannerView->OnAdOpening.Unsubscribe(this);
    bannerView->OnAdClosed.Unsubscribe(this);
    bannerView->OnAdLeavingApplication.Unsubscribe(this);
}

void AdManager::DestroyInterstitialAds() {
    if (!interstitial) return;
    interstitial->Destroy();
    // Acts on the current interstitial only; earlier ones had their handlers removed when they
    // closed.
    interstitial->OnAdLoaded.Unsubscribe(this);
    interstitial->OnAdFailedToLoad.Unsubscribe(this);
    interstitial->OnAdOpening.Unsubscribe(this);
    interstitial->OnAdClosed.Unsubscribe(this);
    interstitial->OnAdLeavingApplication.Unsubscribe(this);
}

// ---- banner --------------------------------------------------------------------------------

void AdManager::HandleOnBannerAdLoaded(BannerView&, const AdEventArgs&) { Log::Info("HandleAdLoaded event received"); }

void AdManager::HandleOnBannerAdFailedToLoad(BannerView&, const AdErrorEventArgs& args) {
    Log::Info("HandleFailedToReceiveAd event received with message: " + args.message);
}

void AdManager::HandleOnBannerAdOpened(BannerView&, const AdEventArgs&) { Log::Info("HandleAdOpened event received"); }

void AdManager::HandleOnBannerAdClosed(BannerView&, const AdEventArgs&) { Log::Info("HandleAdClosed event received"); }

void AdManager::HandleOnBannerAdLeavingApplication(BannerView&, const AdEventArgs&) {
    Log::Info("HandleAdLeavingApplication event received");
}

// ---- interstitial ------------------------------------------------------------------------------

void AdManager::HandleOnInterstitialAdLoaded(InterstitialAd&, const AdEventArgs&) {
    Log::Info("HandleAdLoaded event received");
}

void AdManager::HandleOnInterstitialAdFailedToLoad(InterstitialAd&, const AdErrorEventArgs& args) {
    Log::Info("HandleFailedToReceiveAd event received with message: " + args.message);
}

void AdManager::HandleOnInterstitialAdOpened(InterstitialAd&, const AdEventArgs&) {
    Log::Info("HandleAdOpened event received");
}

// The closed interstitial keeps no handler of ours; a fresh one starts loading.
void AdManager::HandleOnInterstitialAdClosed(InterstitialAd& sender, const AdEventArgs&) {
    // The handlers come off the sender, not the member, because RequestInterstitial below replaces
    // the member and the closed object can then no longer be reached through it.
    sender.OnAdLoaded.Unsubscribe(this);
    sender.OnAdFailedToLoad.Unsubscribe(this);
    sender.OnAdOpening.Unsubscribe(this);
    sender.OnAdClosed.Unsubscribe(this);
    sender.OnAdLeavingApplication.Unsubscribe(this);
    Log::Info("HandleAdClosed event received");
    RequestInterstitial();
}

void AdManager::HandleOnAdLeavingApplication(InterstitialAd&, const AdEventArgs&) {
    Log::Info("HandleAdLeavingApplication event received");
}

// ---- rewarded ------------------------------------------------------------------------------------

void AdManager::HandleRewardedAdLoaded(RewardedAd&, const AdEventArgs&) {
    Log::Info("HandleRewardedAdLoaded event received");
}

void AdManager::HandleRewardedAdFailedToLoad(RewardedAd&, const AdErrorEventArgs& args) {
    Log::Info("HandleRewardedAdFailedToLoad event received with message: " + args.message);
}

void AdManager::HandleRewardedAdOpening(RewardedAd&, const AdEventArgs&) {
    Log::Info("HandleRewardedAdOpening event received");
}

void AdManager::HandleRewardedAdFailedToShow(RewardedAd&, const AdErrorEventArgs& args) {
    Log::Info("HandleRewardedAdFailedToShow event received with message: " + args.message);
}

void AdManager::HandleRewardedAdClosed(RewardedAd&, const AdEventArgs&) {
    Log::Info("HandleRewardedAdClosed event received");
    // Until the new ad has loaded, ShowRewardedAd does nothing.
    RequestRewarded();
}

void AdManager::HandleUserEarnedReward(RewardedAd&, const Reward& args) {
    // An amount of 10 and a type of "coins" end the line with "for 10 coins". No balance is
    // changed here.
    Log::Info("HandleRewardedAdRewarded event received for " + DoubleText(args.amount) + " " + args.type);
}

// ---- AdsInito --------------------------------------------------------------------------------------

void AdsInito::Start() {
    // Start order between the two components does not matter for correctness: if the manager has
    // not requested its interstitial yet, or it is still loading, ShowInterstitialAd simply
    // returns.
    if (AdManager* m = GetComponent<AdManager>()) m->ShowInterstitialAd();
    SceneManager::DontDestroyOnLoad(gameObject());
}

// The strings tie names to members and methods, so renaming a C++ member need not change its
// registered name. The ios ids are registered too, though the requests above read only the android
// ones.
TC_REGISTER(AdManager, "AdManager") {
    t.field("androidBannerID", &AdManager::androidBannerID);
    t.field("androidInterstitialID", &AdManager::androidInterstitialID);
    t.field("androidRewardedAdID", &AdManager::androidRewardedAdID);
    t.field("iosBannerID", &AdManager::iosBannerID);
    t.field("iosInterstitialID", &AdManager::iosInterstitialID);
    t.field("iosRewardedAdID", &AdManager::iosRewardedAdID);
    t.field("Bottom", &AdManager::Bottom);
    t.field("Top", &AdManager::Top);
    t.field("testMode", &AdManager::testMode);
    t.op("ShowInterstitialAd", &AdManager::ShowInterstitialAd);
    t.op("ShowRewardedAd", &AdManager::ShowRewardedAd);
    t.op("DestroyBannerAds", &AdManager::DestroyBannerAds);
    t.op("DestroyInterstitialAds", &AdManager::DestroyInterstitialAds);
}

TC_REGISTER(AdsInito, "AdsInito") {}

}  // namespace tc::game
