// The video-ad helper, the rewarded button and the show-on-load behaviour on the simulated
// video-ad network: the helper's log lines and one-shot callbacks, the button's cooldown
// (first run, a finished and a skipped ad, a restart, a stored text that does not read),
// callbacks that outlive a show that could not start, and the on-load timeouts.
#include "ads/orvane_ads.h"
#include "ads/orvane_ads_button.h"
#include "platform/core/events.h"
#include "platform/core/recorded_event.h"
#include "platform/device/clock.h"
#include "platform/device/device.h"
#include "platform/prefs/player_prefs.h"
#include "platform/scene/scene_data.h"
#include "platform/services/video_ads.h"
#include "support/alloc_counter.h"
#include "support/engine_fixture.h"

#include <nlohmann/json.hpp>

using namespace tc;
using namespace tc::game;
using json = nlohmann::json;

namespace {

class VideoAdsTest : public tc::testing::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Device::SetDevelopmentBuild(false);
        Clock::SetFake(*DateTime::FromParts(2026, 12, 22, 12, 0, 0));
    }
    void TearDown() override {
        Clock::ClearFake();
        Device::Reset();
        EngineTest::TearDown();
    }

    std::vector<GameObject*> build(const json& objects) {
        std::vector<std::string> errors;
        auto plan = scenedata::PlanScene(json{{"objects", objects}}.dump(), "scenes/VideoAdsTest.json", errors);
        EXPECT_TRUE(plan) << ::testing::PrintToString(errors);
        if (!plan) return {};
        return scenedata::BuildScene(*plan, nullptr);
    }
    // The home screen's button as the scenes place it: 30 s cooldown, rewarded.
    OrvaneAdsButton* makeButton(const json& fields = json::object()) {
        json button = {{"rewarded", true},
                       {"placementId", "rewardedVideo"},
                       {"cooldownTime", 30},
                       {"TotalCoin", "Shop/Watch/Coins"},
                       {"youGained", "Shop/Gained"}};
        button.update(fields);
        auto roots = build(json::array(
            {{{"name", "Shop"},
              {"children",
               {{{"name", "Watch"},
                 {"components", {{{"Button", json::object()}}, {{"OrvaneAdsButton", button}}}},
                 {"children", {{{"name", "Coins"}, {"components", {{{"Text", {{"text", "100"}}}}}}}}}},
                {{"name", "Gained"}, {"active", false}}}}}}));
        return roots.empty() ? nullptr : roots[0]->transform()->Find("Watch")->gameObject()->GetComponent<OrvaneAdsButton>();
    }
    static bool interactable(OrvaneAdsButton* b) { return b->GetComponent<Button>()->interactable; }
    void seconds(double s) { engine().RunSeconds(s); }
    void advanceClock(double s) {
        Clock::Advance(s);
        frame();
    }
    static bool logged(std::string_view text, LogLevel level) {
        for (const LogLine& l : Log::Captured())
            if (l.text == text && l.level == level) return true;
        return false;
    }
    static int count(std::string_view text) {
        int n = 0;
        for (const LogLine& l : Log::Captured()) n += l.text == text;
        return n;
    }
    static std::vector<json> shows() {
        std::vector<json> out;
        for (const RecordedEvent& e : Events::All())
            if (e.kind == "video_show") out.push_back(e.data);
        return out;
    }
};

// ---- the helper --------------------------------------------------------------------------------

TEST_F(VideoAdsTest, InitialisationLogsEachStepOnceAndAsksTheNetworkOnce) {
    VideoAds::settings().initSeconds = 1.5;
    OrvaneAdsHelper::Initialize();  // the settings asset asks for test mode; this is no development build
    OrvaneAdsHelper::Initialize();
    const std::vector<std::string> expected = {
        "Preparing for Orvane Ads initialization...",
        "Development Build must be enabled in Build Settings to enable Test Mode for Orvane Ads.",
        "Initializing Orvane Ads for game ID 14850 with Test Mode disabled...",
        "Orvane Ads is already being initialized.",
    };
    std::vector<std::string> lines;
    for (const LogLine& l : Log::Captured()) lines.push_back(l.text);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(Events::Count("video_init"), 1);
    EXPECT_FALSE(VideoAds::testMode());
    EXPECT_TRUE(OrvaneAdsHelper::isInitializing());

    seconds(2);
    EXPECT_TRUE(logged("Orvane Ads was initialized in 1.5 seconds.", LogLevel::Info));
    EXPECT_FALSE(OrvaneAdsHelper::isInitializing());
    OrvaneAdsHelper::Initialize("99999", true);
    EXPECT_TRUE(logged("Orvane Ads is initialized.", LogLevel::Info));
    EXPECT_EQ(Events::Count("video_init"), 1);
    EXPECT_EQ(GameObject::Find("OrvaneAdsHelper")->scene(), &SceneManager::survivors());
}

TEST_F(VideoAdsTest, InitialisationRefusals) {
    struct Case {
        const char* name;
        bool supported;
        OptionalText gameId;
        const char* line;
        LogLevel level;
    } cases[] = {
        {"unsupported", false, "14850", "Orvane Ads is not supported on the current runtime platform.", LogLevel::Warning},
        {"no id", true, std::nullopt, "Failed to initialize Orvane Ads. A valid game ID is required.", LogLevel::Error},
        {"empty id", true, "", "Failed to initialize Orvane Ads. A valid game ID is required.", LogLevel::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log::ClearCapture();
        VideoAds::settings().supported = c.supported;
        OrvaneAdsHelper::Initialize(c.gameId, false);
        ASSERT_EQ(Log::Captured().size(), 1u);
        EXPECT_TRUE(logged(c.line, c.level));
        EXPECT_FALSE(OrvaneAdsHelper::isInitializing());
    }
    EXPECT_EQ(Events::Count("video_init"), 0);

    // In a development build test mode is honoured.
    VideoAds::settings().supported = true;
    Device::SetDevelopmentBuild(true);
    OrvaneAdsHelper::Initialize(" 12345 ", true);  // an id from a caller is used as given
    EXPECT_TRUE(logged("Initializing Orvane Ads for game ID  12345  with Test Mode enabled...", LogLevel::Info));
    EXPECT_TRUE(VideoAds::testMode());
}

// Each result logs its line and runs its own callback once; then all three are gone.
TEST_F(VideoAdsTest, ResultsLogRunTheirCallbackAndClearAllThree) {
    struct Case {
        VideoShowResult result;
        const char* line;
        LogLevel level;
        int finished, skipped, failed;
    } cases[] = {
        {VideoShowResult::Finished, "The ad was successfully shown.", LogLevel::Info, 1, 0, 0},
        {VideoShowResult::Skipped, "The ad was skipped before reaching the end.", LogLevel::Warning, 0, 1, 0},
        {VideoShowResult::Failed, "The ad failed to be shown.", LogLevel::Error, 0, 0, 1},
    };
    OrvaneAdsHelper::Initialize();
    for (const Case& c : cases) {
        SCOPED_TRACE(VideoShowResultName(c.result));
        int finished = 0, skipped = 0, failed = 0;
        OrvaneAdsHelper::onFinished = [&] { ++finished; };
        OrvaneAdsHelper::onSkipped = [&] { ++skipped; };
        OrvaneAdsHelper::onFailed = [&] { ++failed; };
        VideoAds::ScriptShows({c.result});
        seconds(2);  // initialised, and the placement has an ad again
        ASSERT_TRUE(OrvaneAdsHelper::IsReady());
        Log::ClearCapture();
        OrvaneAdsHelper::ShowAd();
        EXPECT_TRUE(logged("Showing ad now...", LogLevel::Info));
        EXPECT_TRUE(OrvaneAdsHelper::isShowing());
        seconds(6);
        EXPECT_FALSE(OrvaneAdsHelper::isShowing());
        EXPECT_TRUE(logged(c.line, c.level));
        EXPECT_EQ(std::tie(finished, skipped, failed), std::tie(c.finished, c.skipped, c.failed));
        EXPECT_FALSE(OrvaneAdsHelper::onFinished || OrvaneAdsHelper::onSkipped || OrvaneAdsHelper::onFailed);
        OrvaneAdsHelper::HandleShowResult(int(c.result));  // a second result runs nothing
        EXPECT_EQ(finished + skipped + failed, 1);
    }
    // A value the network does not send: no line, no callback, and still cleared.
    int ran = 0;
    OrvaneAdsHelper::onFinished = [&] { ++ran; };
    Log::ClearCapture();
    OrvaneAdsHelper::HandleShowResult(7);
    EXPECT_TRUE(Log::Captured().empty());
    EXPECT_FALSE(OrvaneAdsHelper::onFinished);
    EXPECT_EQ(ran, 0);
}

TEST_F(VideoAdsTest, PlacementsAndThePlayerId) {
    VideoAds::settings().placements = {{"video", -1}, {"rewardedVideo", 0.5}};
    OrvaneAdsHelper::Initialize();
    seconds(1.2);
    // Spaces only: the default placement, which has no ad; the warning names "default".
    OrvaneAdsHelper::ShowAd("   ");
    EXPECT_TRUE(logged("Unable to show ad. The ad placement zone default is not ready.", LogLevel::Warning));
    OrvaneAdsHelper::ShowAd("nowhere", true);
    EXPECT_TRUE(logged("Unable to show ad. The ad placement zone nowhere is not ready.", LogLevel::Warning));
    EXPECT_TRUE(shows().empty());

    OrvaneAdsHelper::setGamerSID("   ");
    EXPECT_FALSE(OrvaneAdsHelper::gamerSID());
    OrvaneAdsHelper::setGamerSID("  player-7 ");
    EXPECT_EQ(OrvaneAdsHelper::gamerSID(), OptionalText("player-7"));
    OrvaneAdsHelper::ShowAd(" rewardedVideo ", true);
    seconds(6);
    OrvaneAdsHelper::ShowAd("rewardedVideo");
    auto s = shows();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], json({{"placement", "rewardedVideo"}, {"gamer_sid", "player-7"}, {"result", "shown"}}));
    EXPECT_EQ(s[1], json({{"placement", "rewardedVideo"}, {"result", "shown"}}));  // not rewarded: no id
}

// ---- the rewarded button ----------------------------------------------------------------------

TEST_F(VideoAdsTest, ButtonFirstRunFinishedAndSkippedAds) {
    PlayerPrefs::SetInt("Coins", 100);
    OrvaneAdsButton* b = makeButton();
    ASSERT_TRUE(b);
    frame();
    EXPECT_EQ(b->cooldownKey(), "CooldownTimeWatchShop/Watch");
    EXPECT_FALSE(interactable(b));  // no ad yet
    seconds(1.6);
    EXPECT_TRUE(interactable(b));  // first run: no cooldown
    EXPECT_FALSE(PlayerPrefs::HasKey(b->cooldownKey()));

    // Skipped: nothing granted, still ready once the next ad has loaded.
    VideoAds::ScriptShows({VideoShowResult::Skipped});
    b->ShowAd();
    seconds(3);
    EXPECT_EQ(PlayerPrefs::GetInt("Coins"), 100);
    EXPECT_FALSE(PlayerPrefs::HasKey(b->cooldownKey()));
    seconds(1.1);
    EXPECT_TRUE(interactable(b));

    // Finished at 12:00:00 (the clock stands still while the video plays).
    b->ShowAd();
    seconds(5.5);
    EXPECT_EQ(PlayerPrefs::GetString(b->cooldownKey()), "12/22/2026 12:00:30");
    EXPECT_TRUE(logged("Cooldown timer set. Next ad available in 30 seconds.", LogLevel::Info));
    EXPECT_EQ(PlayerPrefs::GetInt("Coins"), 115);
    EXPECT_EQ(b->transform()->Find("Coins")->gameObject()->GetComponent<Text>()->text, "115 C");
    EXPECT_TRUE(GameObject::Find("Shop/Gained"));
    b->Closegained();
    EXPECT_FALSE(GameObject::Find("Shop/Gained"));
    seconds(1.1);  // an ad is ready again, the cooldown holds the button
    EXPECT_TRUE(OrvaneAdsHelper::IsReady("rewardedVideo"));
    EXPECT_FALSE(interactable(b));
    advanceClock(30);  // 12:00:30 exactly still waits
    EXPECT_FALSE(interactable(b));
    advanceClock(1);
    EXPECT_TRUE(interactable(b));
}

// The key names the button by its place in the scene, so the cooldown outlives the run.
TEST_F(VideoAdsTest, ARestartDuringTheCooldownKeepsIt) {
    OrvaneAdsButton* b = makeButton();
    seconds(1.6);
    b->ShowAd();
    seconds(5.5);
    const std::string key = b->cooldownKey();
    ASSERT_EQ(PlayerPrefs::GetString(key), "12/22/2026 12:00:30");

    engine_.reset();  // the game closes; the store is reopened by the next run
    engine_ = std::make_unique<Engine>(EngineOptions{folder_, false});
    Clock::Advance(10);
    b = makeButton();
    seconds(1.6);
    EXPECT_EQ(b->cooldownKey(), key);
    EXPECT_TRUE(OrvaneAdsHelper::IsReady("rewardedVideo"));
    EXPECT_FALSE(interactable(b));
    EXPECT_NEAR(b->cooldownLeft(), 20, 1e-6);
    // The button and its label count down without allocating.
    auto* label = world().Create("Label")->AddComponent<VideoButtonLabel>();
    label->button = b;
    label->label = b->transform()->Find("Coins")->gameObject()->GetComponent<Text>();
    frame(2);
    EXPECT_EQ(label->label->text, "Next video in 0:20");
    tc::testing::StartCountingAllocations();
    for (int i = 0; i < 30; ++i) advanceClock(0.5);
    EXPECT_EQ(tc::testing::StopCountingAllocations(), 0u);
    EXPECT_EQ(label->label->text, "Next video in 0:05");
    advanceClock(5.5);
    EXPECT_TRUE(interactable(b));
    EXPECT_EQ(label->label->text, "Watch a video: +15 C");

    // A development build resets a cooldown that an earlier run set.
    b->ShowAd();
    seconds(5.5);
    engine_.reset();
    engine_ = std::make_unique<Engine>(EngineOptions{folder_, false});
    Device::SetDevelopmentBuild(true);
    Log::ClearCapture();
    b = makeButton();
    seconds(1.6);
    EXPECT_TRUE(logged("Cooldown timer reset for Watch.", LogLevel::Info));
    EXPECT_TRUE(interactable(b));
}

TEST_F(VideoAdsTest, AStoredCooldownThatDoesNotReadIsNoCooldown) {
    PlayerPrefs::SetString("CooldownTimeWatchShop/Watch", "22.12.2026 12:00:30");
    OrvaneAdsButton* b = makeButton();
    seconds(1.6);
    EXPECT_TRUE(interactable(b));
    EXPECT_EQ(count("The stored cooldown of Watch (\"22.12.2026 12:00:30\") is not a date and time; the button has no cooldown."), 1);
    b->ShowAd();
    seconds(5.5);
    EXPECT_EQ(PlayerPrefs::GetString(b->cooldownKey()), "12/22/2026 12:00:30");  // a good text replaces it
}

// A click while no ad is ready leaves no callbacks behind: the next ad shown (here one
// shown on a scene load) does not pay the button's coins or start its cooldown.
TEST_F(VideoAdsTest, ACallerWhoseShowCouldNotStartIsNotPaidForTheNextAd) {
    PlayerPrefs::SetInt("Coins", 100);
    VideoAds::settings().placements = {{"video", 1.0}, {"rewardedVideo", -1}};
    OrvaneAdsButton* b = makeButton();
    seconds(1.6);
    b->ShowAd();
    EXPECT_TRUE(logged("Unable to show ad. The ad placement zone rewardedVideo is not ready.", LogLevel::Warning));
    EXPECT_FALSE(OrvaneAdsHelper::onFinished || OrvaneAdsHelper::onSkipped || OrvaneAdsHelper::onFailed);
    OrvaneAdsHelper::ShowAd();
    seconds(5.5);
    EXPECT_TRUE(logged("The ad was successfully shown.", LogLevel::Info));
    EXPECT_EQ(PlayerPrefs::GetInt("Coins"), 100);
    EXPECT_FALSE(PlayerPrefs::HasKey(b->cooldownKey()));
}

// ---- ads on load -------------------------------------------------------------------------------

TEST_F(VideoAdsTest, OnLoadWaitsWithinItsTimeouts) {
    struct Case {
        const char* name;
        float initTimeout;
        double initSeconds;
        const char* placementId;
        double wait;
        const char* line;  // null: shown
    } cases[] = {
        {"init times out", 15, 100, "", 16,
         "Orvane Ads failed to initialize in a timely manner. An ad for the default ad placement will not be shown on load."},
        {"no init limit", 0, 40, "", 42, nullptr},
        {"never ready", 15, 0.5, "nowhere", 17,
         "Orvane Ads failed to be ready in a timely manner. An ad for nowhere will not be shown on load."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine_.reset();
        engine_ = std::make_unique<Engine>(EngineOptions{folder_, false});
        Log::ClearCapture();
        VideoAds::settings().initSeconds = c.initSeconds;
        build(json::array({{{"name", "OnLoad"},
                            {"components", {{{"OrvaneAdsOnLoad", {{"initTimeout", c.initTimeout}, {"placementId", c.placementId}}}}}}}}));
        seconds(c.wait - 1.5);
        EXPECT_EQ(count(c.line ? c.line : "Showing ad now..."), 0);
        seconds(1.5);
        if (c.line) {
            EXPECT_EQ(count(c.line), 1);
            EXPECT_TRUE(shows().empty());
        } else {
            EXPECT_EQ(count("Orvane Ads has finished initializing. Waiting for ads to be ready..."), 1);
            EXPECT_EQ(count("Ads for the default ad placement are available and ready."), 1);
            EXPECT_EQ(shows().size(), 1u);
        }
    }
}

TEST(VideoCountdown, TextsRoundUpToWholeSeconds) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{27, "0:27"}, {26.2, "0:27"}, {65, "1:05"}, {0, "0:00"}, {-3, "0:00"}, {3660, "61:00"}};
    for (const Case& c : cases) EXPECT_EQ(CountdownText(c.seconds), c.text) << c.seconds;
}

}  // namespace
