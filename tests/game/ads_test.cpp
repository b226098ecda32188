// The ad manager on the simulated ad network: the interstitial cycle, test mode and the
// banner's place, the rewarded ad, failures, clicks, the window's close and skip
// controls, and what the manager leaves behind when it goes.
#include "ads/ad_manager.h"
#include "platform/core/events.h"
#include "platform/core/recorded_event.h"
#include "platform/prefs/player_prefs.h"
#include "platform/scene/scene_data.h"
#include "platform/services/ad_network.h"
#include "platform/services/game_settings.h"
#include "support/alloc_counter.h"
#include "support/engine_fixture.h"

#include <nlohmann/json.hpp>

using namespace tc;
using namespace tc::game;
using json = nlohmann::json;

namespace {

class AdsTest : public tc::testing::EngineTest {
protected:
    // An "AdsInit" object built from scene data, as the game's scenes hold it.
    AdManager* makeAdsInit(const json& fields = json::object()) {
        json manager = {{"androidBannerID", "designer-banner"},
                        {"androidInterstitialID", "designer-interstitial"},
                        {"androidRewardedAdID", "designer-rewarded"}};
        manager.update(fields);
        json scene = {{"objects", {{{"name", "AdsInit"},
                                    {"components", {{{"AdManager", manager}}, {{"AdsInito", json::object()}}}}}}}};
        std::vector<std::string> errors;
        auto plan = scenedata::PlanScene(scene.dump(), "scenes/AdsTest.json", errors);
        EXPECT_TRUE(plan) << ::testing::PrintToString(errors);
        if (!plan) return nullptr;
        auto roots = scenedata::BuildScene(*plan, nullptr);
        return roots.at(0)->GetComponent<AdManager>();
    }
    void seconds(double s) { engine().RunSeconds(s); }

    static int logged(std::string_view text) {
        int n = 0;
        for (const LogLine& l : Log::Captured()) n += l.text == text && l.level == LogLevel::Info;
        return n;
    }
    // Recorded ad events of `kind` whose data holds every key of `match`.
    static std::vector<json> events(std::string_view kind, const json& match = json::object()) {
        std::vector<json> out;
        for (const RecordedEvent& e : Events::All()) {
            if (e.kind != kind) continue;
            bool ok = true;
            for (auto& [k, v] : match.items()) ok = ok && e.data.contains(k) && e.data[k] == v;
            if (ok) out.push_back(e.data);
        }
        return out;
    }
    static int indexOf(std::string_view kind) {
        const auto& all = Events::All();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].kind == kind) return int(i);
        return -1;
    }
};

const json kInterstitial = {{"format", "interstitial"}};

TEST_F(AdsTest, TheInterstitialCycle) {
    AdManager* m = makeAdsInit();
    ASSERT_TRUE(m);
    frame();  // Start: initialise, then ask for all three ads
    EXPECT_EQ(Events::Count("ad_init"), 1);
    EXPECT_EQ(events("ad_load").size(), 3u);

    // Asked before the first interstitial has loaded: nothing shows and nothing is logged.
    const size_t lines = Log::Captured().size();
    m->ShowInterstitialAd();
    EXPECT_EQ(Log::Captured().size(), lines);
    EXPECT_TRUE(events("ad_show").empty());

    seconds(0.6);
    EXPECT_EQ(logged("HandleAdLoaded event received"), 2);  // banner and interstitial share the text
    EXPECT_EQ(logged("HandleRewardedAdLoaded event received"), 1);

    std::shared_ptr<InterstitialAd> first = m->currentInterstitial();
    m->ShowInterstitialAd();
    EXPECT_EQ(events("ad_show", {{"format", "interstitial"}, {"result", "shown"}}).size(), 1u);
    frame();
    EXPECT_EQ(logged("HandleAdOpened event received"), 1);
    EXPECT_TRUE(AdNetwork::Overlay().showing);

    // Closed: the handlers leave the closed ad, the close is logged, a fresh one loads.
    seconds(1.1);
    EXPECT_EQ(logged("HandleAdClosed event received"), 1);
    EXPECT_FALSE(AdNetwork::Overlay().showing);
    EXPECT_EQ(first->OnAdLoaded.handlerCount() + first->OnAdFailedToLoad.handlerCount() +
                  first->OnAdOpening.handlerCount() + first->OnAdClosed.handlerCount() +
                  first->OnAdLeavingApplication.handlerCount(),
              0);
    ASSERT_NE(m->currentInterstitial(), first);
    EXPECT_EQ(events("ad_load", kInterstitial).size(), 2u);
    seconds(0.6);
    EXPECT_EQ(logged("HandleAdLoaded event received"), 3);

    // A late event of the closed interstitial reaches no handler.
    first->LoadAd(AdRequest{});
    seconds(0.6);
    EXPECT_EQ(events("ad_loaded", kInterstitial).size(), 3u);
    EXPECT_EQ(logged("HandleAdLoaded event received"), 3);

    // And the cycle goes on with the fresh one.
    m->ShowInterstitialAd();
    seconds(1.2);
    EXPECT_EQ(logged("HandleAdClosed event received"), 2);
    EXPECT_EQ(events("ad_load", kInterstitial).size(), 4u);  // the manager's three and the late one
}

TEST_F(AdsTest, DesignerSettingsPickTheUnitsAndTheBannersPlace) {
    const GameSettings& s = GameSettings::Get();
    struct Case {
        bool testMode, bottom, top;
        const char* position;
        bool topAfterLoad;
    } cases[] = {
        {false, true, true, "bottom", false},  // both set in the data: Bottom wins, Top is cleared
        {true, false, false, "bottom", false},  // neither set: the bottom, and the other ads still come
        {false, false, true, "top", true},
        {true, true, false, "bottom", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "testMode " << c.testMode << " Bottom " << c.bottom << " Top " << c.top);
        Events::Clear();
        AdManager* m = makeAdsInit({{"testMode", c.testMode}, {"Bottom", c.bottom}, {"Top", c.top}});
        ASSERT_TRUE(m);
        json top;
        std::string error;
        ASSERT_TRUE(Registry::GetField(*m, "Top", top, error)) << error;
        EXPECT_EQ(top, c.topAfterLoad);
        frame();
        auto unitOf = [&](const char* format) {
            auto loads = events("ad_load", {{"format", format}});
            return loads.size() == 1 ? loads[0]["unit"].get<std::string>() : std::string("?");
        };
        EXPECT_EQ(unitOf("banner"), c.testMode ? s.testBannerUnit : "designer-banner");
        EXPECT_EQ(unitOf("interstitial"), c.testMode ? s.testInterstitialUnit : "designer-interstitial");
        EXPECT_EQ(unitOf("rewarded"), c.testMode ? s.testRewardedUnit : "designer-rewarded");
        auto banner = events("ad_load", {{"format", "banner"}});
        ASSERT_EQ(banner.size(), 1u);
        EXPECT_EQ(banner[0]["position"], c.position);
        world().DestroyImmediate(m->gameObject());
    }
}

TEST_F(AdsTest, ARewardedAdLogsItsRewardBeforeClosingAndChangesNoBalance) {
    PlayerPrefs::SetInt("Coins", 120);
    AdNetwork::settings().reward = Reward{"coins", 2.5};
    AdManager* m = makeAdsInit();
    ASSERT_TRUE(m);
    frame();
    m->ShowRewardedAd();  // not loaded yet: nothing
    EXPECT_TRUE(events("ad_show").empty());
    seconds(0.6);
    m->ShowRewardedAd();
    seconds(1.2);
    EXPECT_EQ(logged("HandleRewardedAdOpening event received"), 1);
    EXPECT_EQ(logged("HandleRewardedAdRewarded event received for 2.5 coins"), 1);
    EXPECT_EQ(logged("HandleRewardedAdClosed event received"), 1);
    EXPECT_LT(indexOf("ad_reward"), indexOf("ad_closed"));
    EXPECT_EQ(PlayerPrefs::GetInt("Coins"), 120);
    // A fresh rewarded ad replaces the closed one.
    EXPECT_EQ(events("ad_load", {{"format", "rewarded"}}).size(), 2u);

    struct Amount {
        double value;
        const char* text;
    } amounts[] = {{10, "10"}, {0.5, "0.5"}, {2.25, "2.25"}, {-3, "-3"}, {1e21, "1E+21"}};
    for (const Amount& a : amounts) EXPECT_EQ(DoubleText(a.value), a.text);
}

TEST_F(AdsTest, FailuresAreLoggedWithTheNetworksMessageAndNotRetried) {
    AdNetwork::ScriptLoads(AdFormat::Banner, {AdLoadResult::Fail("No fill.")});
    AdNetwork::ScriptLoads(AdFormat::Interstitial, {AdLoadResult::Fail("Network error.")});
    AdNetwork::ScriptShows(AdFormat::Rewarded, {AdShowResult::Fail("Ad expired.")});
    AdManager* m = makeAdsInit();
    ASSERT_TRUE(m);
    seconds(0.7);
    EXPECT_EQ(logged("HandleFailedToReceiveAd event received with message: No fill."), 1);
    EXPECT_EQ(logged("HandleFailedToReceiveAd event received with message: Network error."), 1);
    EXPECT_TRUE(AdNetwork::Banners().empty());
    m->ShowInterstitialAd();
    m->ShowRewardedAd();
    seconds(3);
    EXPECT_EQ(logged("HandleRewardedAdFailedToShow event received with message: Ad expired."), 1);
    EXPECT_EQ(events("ad_show", kInterstitial).size(), 0u);
    EXPECT_EQ(events("ad_load").size(), 3u);  // nothing asked again
}

TEST_F(AdsTest, ClicksLeaveTheApplicationAndAreLogged) {
    AdManager* m = makeAdsInit();
    ASSERT_TRUE(m);
    seconds(0.7);
    ASSERT_EQ(AdNetwork::Banners().size(), 1u);
    EXPECT_EQ(AdNetwork::Banners()[0].position, AdPosition::Bottom);
    const size_t before = Log::Captured().size();
    ASSERT_TRUE(AdNetwork::ClickBanner());
    frame();
    std::vector<std::string> lines;
    for (size_t i = before; i < Log::Captured().size(); ++i) lines.push_back(Log::Captured()[i].text);
    EXPECT_EQ(lines, (std::vector<std::string>{"HandleAdOpened event received",
                                               "HandleAdLeavingApplication event received",
                                               "HandleAdClosed event received"}));

    m->ShowInterstitialAd();
    frame();
    ASSERT_TRUE(AdNetwork::ClickShowing());
    frame();
    EXPECT_EQ(logged("HandleAdLeavingApplication event received"), 2);
}

// The window hands closing to the player: the overlay offers skip before a rewarded ad has
// paid and close afterwards; one full-screen ad at a time.
TEST_F(AdsTest, InTheWindowThePlayerClosesOrSkipsTheAd) {
    AdNetwork::SetAutoClose(false);
    auto first = RewardedAd::Create("unit-a");
    auto second = RewardedAd::Create("unit-b");
    auto inter = InterstitialAd::Create("unit-c");
    std::vector<std::string> heard;
    for (auto* ad : {first.get(), second.get()}) {
        ad->OnUserEarnedReward.Subscribe(this, [&](RewardedAd& s, const Reward& r) {
            heard.push_back(s.unitId() + " reward " + DoubleText(r.amount));
        });
        ad->OnAdClosed.Subscribe(this, [&](RewardedAd& s, const AdEventArgs&) {
            heard.push_back(s.unitId() + " closed");
        });
        ad->OnAdFailedToShow.Subscribe(this, [&](RewardedAd& s, const AdErrorEventArgs& e) {
            heard.push_back(s.unitId() + " failed: " + e.message);
        });
        ad->LoadAd(AdRequest{});
    }
    inter->LoadAd(AdRequest{});
    seconds(0.6);

    inter->Show();
    EXPECT_TRUE(AdNetwork::Overlay().canClose);
    first->Show();  // another ad is on screen
    seconds(3);
    EXPECT_TRUE(AdNetwork::Overlay().showing);  // nothing closes by itself
    ASSERT_TRUE(AdNetwork::CloseShowing());
    frame();

    first->Show();
    frame();
    const AdOverlayState& o = AdNetwork::Overlay();
    EXPECT_TRUE(o.showing && o.canSkip && !o.canClose);
    EXPECT_EQ(o.format, AdFormat::Rewarded);
    ASSERT_TRUE(AdNetwork::SkipShowing());  // before it paid: no reward
    frame();

    second->Show();
    seconds(1.1);
    EXPECT_TRUE(o.showing && o.rewardEarned && o.canClose && !o.canSkip);
    ASSERT_TRUE(AdNetwork::CloseShowing());
    frame();
    EXPECT_FALSE(AdNetwork::CloseShowing());
    EXPECT_EQ(heard, (std::vector<std::string>{"unit-a failed: Another ad is already showing.", "unit-a closed",
                                               "unit-b reward 10", "unit-b closed"}));
    EXPECT_EQ(events("ad_closed", {{"unit", "unit-a"}, {"rewarded", false}}).size(), 1u);
    EXPECT_EQ(events("ad_closed", {{"unit", "unit-b"}, {"rewarded", true}}).size(), 1u);

    // An ad its owner drops hears nothing more.
    second->LoadAd(AdRequest{});
    second.reset();
    seconds(0.6);
    EXPECT_EQ(events("ad_loaded", {{"unit", "unit-b"}}).size(), 1u);
}

TEST_F(AdsTest, TheManagerSurvivesLoadsAndTakesItsAdsDownWhenItGoes) {
    SceneManager::SetBuildList({"Other"});
    SceneManager::RegisterBuilder("Other", [](Scene&) {});
    AdManager* m = makeAdsInit();
    ASSERT_TRUE(m);
    Ref<AdManager> manager = m;
    seconds(0.7);
    SceneManager::LoadScene("Other");
    frame();
    ASSERT_TRUE(manager);
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "Other");
    EXPECT_EQ(AdNetwork::Banners().size(), 1u);  // the banner stays across scenes

    // A steady frame with the banner on screen and the ads waiting allocates nothing.
    frame();
    tc::testing::StartCountingAllocations();
    frame(30);
    EXPECT_EQ(tc::testing::StopCountingAllocations(), 0u);

    world().Destroy(manager->gameObject());
    frame();
    EXPECT_FALSE(manager);
    EXPECT_EQ(events("ad_destroy", {{"format", "banner"}}).size(), 1u);
    EXPECT_EQ(events("ad_destroy", kInterstitial).size(), 1u);
    EXPECT_TRUE(AdNetwork::Banners().empty());
    EXPECT_EQ(AdNetwork::pendingCount(), 0);
}

}  // namespace
