// The shops and the character screen, played through button clicks in their scenes: the
// first-run grants, stepping past both ends, buying, the level gate (mended), the scene
// names that skip rules, the daily and timed rewards with the seventh day (mended), the
// background shop, the carousel and the confirm button.
#include "frame/keys.h"
#include "platform/app/check_data.h"
#include "platform/core/events.h"
#include "platform/core/recorded_event.h"
#include "platform/core/log.h"
#include "platform/core/screen.h"
#include "platform/fx/particles.h"
#include "platform/graphics/mesh_renderer.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/prefs/player_prefs.h"
#include "platform/scene/camera.h"
#include "platform/scene/scene_data.h"
#include "platform/services/video_ads.h"
#include "platform/ui/ui.h"
#include "shop/back_select.h"
#include "shop/character_selection.h"
#include "shop/cube_select.h"
#include "support/alloc_counter.h"
#include "support/assets_copy.h"
#include "support/engine_fixture.h"
#include "view/rotators.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

using namespace tc;
using namespace tc::game;

namespace {

using tc::testing::AssetsCopy;

class ShopTest : public tc::testing::EngineTest {
protected:
    // The game's own scenes, from the build list.
    void SetUp() override {
        EngineTest::SetUp();
        Screen::SetSize(1080, 1920);
        Clock::SetFake(*DateTime::FromParts(2026, 12, 22, 8));
    }
    void TearDown() override {
        Clock::ClearFake();
        Screen::Reset();
        EngineTest::TearDown();
    }
    // Builds scene `scene` from the data of scene `file` (the home scene under another name).
    void use(const char* scene, const char* file) {
        SceneManager::RegisterBuilder(scene, [file](Scene& s) {
            std::string error;
            SceneManager::Builder build = scenedata::LoadScene(file, error);
            ASSERT_TRUE(build) << error;
            build(s);
        });
    }
    void load(const char* scene) {
        ASSERT_TRUE(SceneManager::LoadNow(scene));
        frame();
    }

    static GameObject* obj(const std::string& path) { return FindObjectByPath(path); }
    static bool active(const std::string& path) {
        GameObject* g = obj(path);
        return g && g->activeInHierarchy();
    }
    static Text* text(const std::string& path) { return obj(path)->GetComponent<Text>(); }
    static int sounds(std::string_view clip) {
        int n = 0;
        for (auto& e : Events::All()) n += e.kind == "sound" && e.data.value("clip", "") == clip;
        return n;
    }
    static int pref(std::string_view key) { return PlayerPrefs::GetInt(key); }

    // Presses and releases at the centre of the control at `path`, as a player would;
    // true when the button took the click.
    bool click(const std::string& path) {
        GameObject* go = obj(path);
        if (!go || !go->activeInHierarchy()) {
            ADD_FAILURE() << path << " is missing or hidden";
            return false;
        }
        Ui::Refresh();
        const UiElement* own = nullptr;
        for (const UiElement& e : Ui::Elements())
            if (e.object == go) own = &e;
        if (!own) {
            ADD_FAILURE() << path << " is on no canvas";
            return false;
        }
        Vector2 at = own->rect.center();
        int before = Events::Count("click");
        Input::Scripted().MoveMouse(at);
        Input::Scripted().MouseDown(0);
        frame();
        Input::Scripted().MouseUp(0);
        frame();
        return Events::Count("click") > before;
    }
    void clicks(const std::string& path, int n) {
        for (int i = 0; i < n; ++i) EXPECT_TRUE(click(path)) << path << " click " << i;
    }

    CubeSelect* cubeShop() { return obj("CubeShop")->GetComponent<CubeSelect>(); }
    BackSelect* backShop() { return obj("BackShop")->GetComponent<BackSelect>(); }
};

// ---- the cube shop -------------------------------------------------------------------------

TEST_F(ShopTest, AFreshStoreOwnsCubeAndBackgroundZeroAndShowsCubeZero) {
    load("HomeScene");
    EXPECT_EQ(pref("Cube0"), 3);
    EXPECT_EQ(pref("Bok0"), 3);
    EXPECT_EQ(pref("FirstRun"), 3);
    EXPECT_FALSE(PlayerPrefs::HasKey("CubeID"));
    EXPECT_TRUE(active("CubeShop/Canvas/Select"));
    EXPECT_FALSE(active("CubeShop/Canvas/Lock"));
    EXPECT_FALSE(active("CubeShop/Canvas/Buy"));
    EXPECT_FALSE(active("CubeShop/Canvas/Open"));
    EXPECT_EQ(text("CubeShop/Canvas/Name")->text, "Plain");
    EXPECT_EQ(text("CubeShop/Canvas/Lock/Level")->text, "Buy or Required Lvl: 0");
    EXPECT_FALSE(text("CubeShop/Canvas/Buy/Price")->enabled());
    EXPECT_EQ(text("CubeShop/Canvas/Balance/Amount")->text, "0");
    GameObject* shown = GameObject::FindWithTag("Player");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->name(), "PlainCube(Clone)");
}

TEST_F(ShopTest, SteppingPastBothEndsKeepsTheIndexAndStillRecreatesThePreview) {
    load("HomeScene");
    Ref<GameObject> first = GameObject::FindWithTag("Player");
    EXPECT_TRUE(click("CubeShop/Canvas/Prev"));
    EXPECT_EQ(pref("CubeID"), 0);
    EXPECT_FALSE(first);  // the preview was made again
    EXPECT_EQ(GameObject::FindWithTag("Player")->name(), "PlainCube(Clone)");
    EXPECT_EQ(sounds("click"), 1);

    clicks("CubeShop/Canvas/Next", 5);
    EXPECT_EQ(GameObject::FindWithTag("Player")->name(), "ShopMysteryCube(Clone)");
    EXPECT_EQ(text("CubeShop/Canvas/Name")->text, "Mystery");
    const int lastIndex = int(cubeShop()->brimlets.size()) - 1;
    clicks("CubeShop/Canvas/Next", lastIndex - 5);
    Ref<GameObject> last = GameObject::FindWithTag("Player");
    const std::string lastName = last->name();
    EXPECT_TRUE(click("CubeShop/Canvas/Next"));
    EXPECT_EQ(pref("CubeID"), lastIndex);
    EXPECT_EQ(cubeShop()->ID, lastIndex);
    EXPECT_FALSE(last);
    EXPECT_EQ(GameObject::FindWithTag("Player")->name(), lastName);
    EXPECT_EQ(sounds("click"), lastIndex + 2);
}

TEST_F(ShopTest, EachCubeOnShowTellsWhetherItCanBePlayedBoughtOrHowToGetIt) {
    // Level 1, 500 coins, one cube bought: every cube stepped to, and again a frame later
    // (the per-frame rules must agree with what the step showed).
    struct Case {
        const char* name;
        bool select, lock, buy;
        const char* line;  // the level line under the lock ("" when the lock is hidden)
    } cases[] = {
        {"Plain", true, false, false, ""},
        {"Mint", false, true, false, "Day 7 reward"},
        {"Sun", true, false, false, ""},  // bought
        {"Coral", false, true, true, "Buy or Required Lvl: 10"},
        {"Violet", false, true, true, "Buy or Required Lvl: 15"},
        {"Mystery", false, true, false, "Coming soon"},
    };
    PlayerPrefs::SetInt("Lvl Value", 1);
    PlayerPrefs::SetInt("Cube2", 3);
    load("HomeScene");
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        if (i > 0) {
            EXPECT_TRUE(click("CubeShop/Canvas/Next"));
        }
        for (int frames : {0, 2}) {
            SCOPED_TRACE(::testing::Message() << c.name << " after " << frames << " frames");
            frame(frames);
            EXPECT_EQ(text("CubeShop/Canvas/Name")->text, c.name);
            EXPECT_EQ(active("CubeShop/Canvas/Select"), c.select);
            EXPECT_EQ(active("CubeShop/Canvas/Lock"), c.lock);
            EXPECT_EQ(active("CubeShop/Canvas/Buy"), c.buy);
            EXPECT_FALSE(active("CubeShop/Canvas/Open"));
            // The price shows with the buy button only, the level line with the lock only.
            EXPECT_EQ(active("CubeShop/Canvas/Buy/Price") && text("CubeShop/Canvas/Buy/Price")->enabled(), c.buy);
            const bool line = active("CubeShop/Canvas/Lock/Level") && text("CubeShop/Canvas/Lock/Level")->enabled();
            EXPECT_EQ(line ? text("CubeShop/Canvas/Lock/Level")->text : std::string(), c.line);
        }
    }
    // A cube not for sale that opens by level says which level.
    cubeShop()->Values[4] = 1;
    EXPECT_TRUE(click("CubeShop/Canvas/Prev"));
    EXPECT_EQ(text("CubeShop/Canvas/Lock/Level")->text, "Reach level 15");
    EXPECT_FALSE(active("CubeShop/Canvas/Buy"));
    EXPECT_TRUE(active("CubeShop/Canvas/Lock"));
}

// A cube with a part beyond the world (z = 1e24) once passed the data check and, paged to
// in the shop, broke the physics world's trees. Moved or sized there by code, or given a
// place that is not a number, the part is now left out of physics with one warning; written
// so in a template, the check and the game's loader (when the cube is first shown) refuse
// it with its file, object and field.
TEST_F(ShopTest, ACubeWithAPartBeyondTheWorldIsLeftOutOfPhysicsOrRefused) {
    load("HomeScene");
    EXPECT_TRUE(click("CubeShop/Canvas/Next"));  // the mint cube
    GameObject* mint = GameObject::FindWithTag("Player");
    ASSERT_TRUE(mint);
    const float nan = std::nanf("");
    const std::pair<const char*, std::function<void(GameObject&)>> parts[] = {
        {"Far", [](GameObject& g) { g.transform()->setLocalPosition({0, 0, 1e24f}); }},
        {"Huge", [](GameObject& g) { g.transform()->setLocalScale({1e38f, 1, 1}); }},
        {"Lost", [nan](GameObject& g) { g.transform()->setLocalPosition({0, nan, 0}); }},
        // A behaviour that turns it by a speed that is not a number, every frame.
        {"Spun", [nan](GameObject& g) { g.AddComponent<DAX_Rotator>()->AngularSpeed = nan; }},
    };
    for (const auto& [name, setUp] : parts) {
        GameObject* part = world().Create(name, nullptr, mint->transform());
        part->AddComponent<BoxCollider>();
        setUp(*part);
    }
    frame(3);
    clicks("CubeShop/Canvas/Next", 1);
    clicks("CubeShop/Canvas/Prev", 1);
    for (const auto& [name, setUp] : parts)
        EXPECT_EQ(std::count_if(Log::Captured().begin(), Log::Captured().end(), [name = std::string(name)](const LogLine& l) {
                      return l.text.starts_with("Collider on \"" + name + "\" is beyond the world's bounds");
                  }), 1) << name;

    AssetsCopy copy({{"templates/cubes/MintCube.json", "\"children\": [",
                      R"("children": [{"name": "Far", "transform": {"position": [0, 0, 1e24]}, "components": [{"BoxCollider": {}}]},
                                   {"name": "Huge", "transform": {"scale": [1e38, 1, 1]}, "components": [{"BoxCollider": {}}]},)"}});
    const std::string root = copy.root;
    const std::string refusal =
        "templates/cubes/MintCube.json: MintCube/Far: transform.position: 1e+24 is out of bounds (at most 1000000 either way)";
    const std::string oldRoot = Assets::Root();
    std::ostringstream out;
    EXPECT_EQ(CheckData(out, root), 1);
    EXPECT_NE(out.str().find(refusal + "\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("templates/cubes/MintCube.json: MintCube/Huge: transform.scale: 1e+38 is out of bounds (at most "
                             "10000 either way)\n"),
              std::string::npos)
        << out.str();
    Assets::SetRoot(root);
    scenedata::ClearCaches();
    // The home scene names the cube but does not hold it: it loads, the shop (still on
    // the mint cube) is refused its template and shows no cube, and pages on as before.
    ASSERT_TRUE(SceneManager::LoadNow("HomeScene"));
    frame(1);
    EXPECT_TRUE(std::any_of(Log::Captured().begin(), Log::Captured().end(), [&](const LogLine& l) {
        return l.text == "Template \"MintCube\" was not loaded: " + refusal + " (and 1 more)";  // the scale
    }));
    EXPECT_FALSE(GameObject::FindWithTag("Player"));
    EXPECT_TRUE(click("CubeShop/Canvas/Next"));
    frame(1);
    EXPECT_TRUE(GameObject::FindWithTag("Player"));
    Assets::SetRoot(oldRoot);
    scenedata::ClearCaches();
}

// The data check knows what the shops and the flow need: lists of one shop that disagree,
// a play-scene loader whose cubes are not its shop's, a scene without the object a
// behaviour on it finds, and a build list without a scene the game loads.
TEST_F(ShopTest, TheDataCheckRefusesShopsWhoseListsDisagreeAndAFlowThatLacksAScene) {
    AssetsCopy copy({
        {"templates/shop/CubeShop.json", R"("Names": [)", R"("Names": ["Extra", )"},
        {"templates/shop/BackShop.json", R"("boks": [)", R"("boks": ["Meadow", )"},
        {"scenes/gamescene.json", R"("brimlets": [)", R"("brimlets": ["MintCube", )"},
        {"scenes/FirstScene.json", R"("name": "clicksound")", R"("name": "click sound")"},
        {"scenes/build.json", "\"gamescene\",", ""},
    });
    std::ostringstream out;
    EXPECT_EQ(CheckData(out, copy.root), 1);
    for (const char* line : {
             "\nscenes/FirstScene.json: Flow: stivs: finds the object \"clicksound\", which the scene lacks\n",
             "\ntemplates/shop/CubeShop.json: CubeShop: CubeSelect: Names has ",
             "\ntemplates/shop/BackShop.json: BackShop: BackSelect: Values has ",
             "\ntemplates/shop/BackShop.json: BackShop: BackSelect: Names has ",
             "\nscenes/gamescene.json: CubeLoader: CubeLoader: brimlets (",
             "\nscenes/build.json: the game loads scene \"gamescene\" (",
         })
        EXPECT_NE(("\n" + out.str()).find(line), std::string::npos) << line << "\n" << out.str();
}

TEST_F(ShopTest, BuyingNeedsCoinsOnlyAndAFailedBuyOpensTheShopPanel) {
    struct Case {
        const char* what;
        int coins;
        int steps;      // clicks on Next from cube 0
        int price;      // -1: the shop's own price
        bool bought;
        int coinsAfter;
    } cases[] = {
        {"one coin short", 99, 2, -1, false, 99},
        {"exactly enough", 100, 2, -1, true, 0},
        {"price 0 with a balance of 0", 0, 3, 0, true, 0},
    };
    for (const Case& c : cases) {
        PlayerPrefs::DeleteAll();
        PlayerPrefs::SetInt("Coins", c.coins);
        load("HomeScene");
        clicks("CubeShop/Canvas/Next", c.steps);
        if (c.price >= 0) cubeShop()->Values[size_t(c.steps)] = c.price;
        Events::Clear();
        EXPECT_TRUE(click("CubeShop/Canvas/Buy")) << c.what;
        std::string key = keys::Cube(c.steps);
        EXPECT_EQ(pref("Coins"), c.coinsAfter) << c.what;
        EXPECT_EQ(PlayerPrefs::HasKey(key), c.bought) << c.what;
        EXPECT_EQ(active("CubeShop/Canvas/ShopPanel"), !c.bought) << c.what;
        EXPECT_EQ(active("CubeShop/Canvas/Buy"), !c.bought) << c.what;
        EXPECT_EQ(active("CubeShop/Canvas/Lock"), !c.bought) << c.what;
        EXPECT_EQ(active("CubeShop/Canvas/Select"), c.bought) << c.what;
        EXPECT_EQ(sounds("pop"), 1) << c.what;
        EXPECT_EQ(sounds("buy"), c.bought ? 1 : 0) << c.what;
        EXPECT_EQ(text("CubeShop/Canvas/Balance/Amount")->text, std::to_string(c.coinsAfter)) << c.what;
        if (c.bought) {
            EXPECT_EQ(pref(key), 3) << c.what;
        }
    }
    // The balance after a buy is grouped.
    PlayerPrefs::DeleteAll();
    PlayerPrefs::SetInt("Coins", 1600);
    load("HomeScene");
    clicks("CubeShop/Canvas/Next", 4);
    EXPECT_TRUE(click("CubeShop/Canvas/Buy"));
    EXPECT_EQ(text("CubeShop/Canvas/Balance/Amount")->text, "1,100");
}

TEST_F(ShopTest, ACubeAvailableByLevelShowsSelectAndPlays) {
    PlayerPrefs::SetInt("Lvl Value", 10);
    load("HomeScene");
    clicks("CubeShop/Canvas/Next", 4);  // Violet, level 15: not yet
    EXPECT_FALSE(active("CubeShop/Canvas/Select"));
    EXPECT_TRUE(active("CubeShop/Canvas/Buy"));
    cubeShop()->SelectCube();  // no button for it: only the start sound
    frame(2);
    EXPECT_EQ(sounds("whoosh"), 1);
    EXPECT_FALSE(SceneManager::loadPending());
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "HomeScene");

    EXPECT_TRUE(click("CubeShop/Canvas/Prev"));  // Coral, level 10: available, not owned
    EXPECT_TRUE(active("CubeShop/Canvas/Select"));
    for (const char* hidden : {"Buy", "Lock", "Open"}) EXPECT_FALSE(active(std::string("CubeShop/Canvas/") + hidden)) << hidden;
    EXPECT_TRUE(click("CubeShop/Canvas/Select"));
    EXPECT_EQ(sounds("whoosh"), 2);
    EXPECT_EQ(pref("CubeID"), 3);
    frame(2);
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "gamescene");
    EXPECT_FALSE(PlayerPrefs::HasKey("Cube3"));  // played, not owned
}

TEST_F(ShopTest, TheSceneNameDecidesWhatTheStartAndTheFrameRulesTouch) {
    // Coral (3) is shown and not owned; level 20 meets its requirement (rule 3 would show
    // the select button and hide the lock).
    struct Case {
        const char* scene;
        bool select;
        bool lock;
        bool priceEnabled;
        const char* name;
    } cases[] = {
        {"HomeScene", true, false, false, "Coral"},
        {"FirstScene", true, true, true, "Plain"},  // the start leaves select and price alone
        {"BackgroundScene", false, true, true, "Plain"},
    };
    // The home scene's shop, loaded under each name.
    use("FirstScene", "HomeScene");
    use("BackgroundScene", "HomeScene");
    for (const Case& c : cases) {
        PlayerPrefs::DeleteAll();
        PlayerPrefs::SetInt("CubeID", 3);
        PlayerPrefs::SetInt("Lvl Value", 20);
        load(c.scene);
        frame(3);
        EXPECT_EQ(active("CubeShop/Canvas/Select"), c.select) << c.scene;
        EXPECT_EQ(active("CubeShop/Canvas/Lock"), c.lock) << c.scene;
        EXPECT_EQ(text("CubeShop/Canvas/Buy/Price")->enabled(), c.priceEnabled) << c.scene;
        EXPECT_EQ(text("CubeShop/Canvas/Name")->text, c.name) << c.scene;
        EXPECT_EQ(pref("FirstRun"), 3) << c.scene;
    }
}

TEST_F(ShopTest, DailyRewardsPayThroughThePanelOncePerDay) {
    load("HomeScene");
    EXPECT_TRUE(click("CubeShop/Canvas/Daily"));
    EXPECT_TRUE(active("CubeShop/Canvas/DailyRew"));
    Log::ClearCapture();
    EXPECT_TRUE(click("CubeShop/Canvas/DailyRew/Card/Claim"));
    EXPECT_EQ(pref("Coins"), 100);
    ASSERT_EQ(Log::Captured().size(), 2u);
    EXPECT_EQ(Log::Captured()[0].text, "Coins");
    EXPECT_EQ(Log::Captured()[1].text, "100");
    EXPECT_EQ(Log::Captured()[1].level, LogLevel::Info);
    EXPECT_EQ(text("CubeShop/Canvas/Balance/Amount")->text, "100");
    EXPECT_EQ(sounds("buy"), 1);

    EXPECT_FALSE(click("CubeShop/Canvas/DailyRew/Card/Claim"));  // claimed today
    EXPECT_EQ(pref("Coins"), 100);
    EXPECT_TRUE(click("CubeShop/Canvas/DailyRew/Card/Close"));
    EXPECT_FALSE(active("CubeShop/Canvas/DailyRew"));
    EXPECT_EQ(sounds("pop"), 1);

    // Paid by the shop only while it is enabled.
    Clock::Advance(86'400);
    cubeShop()->setEnabled(false);
    obj("CubeShop/Canvas/DailyRew")->GetComponent<DailyRewards>()->Claim();
    EXPECT_EQ(pref("Coins"), 100);
    EXPECT_EQ(pref("DailyRewardsDay"), 2);
}

TEST_F(ShopTest, TheSeventhDayGrantsCubeOneAndShowsTheShownCubesRealLock) {
    // The reward's own frame shows the truth, whichever way the lock was before.
    struct Case {
        int shown;
        bool lockBefore;  // the lock as it stood, right or wrong
        bool lockAfter;
    } cases[] = {
        {2, false, true},  // Sun, not owned: a lock hidden earlier comes back
        {2, true, true},
        {1, true, false},  // Mint, the reward itself: the lock goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cube " << c.shown << " lock before " << c.lockBefore);
        PlayerPrefs::DeleteAll();
        Events::Clear();
        PlayerPrefs::SetInt("DailyRewardsDay", 6);
        PlayerPrefs::SetString("DailyRewardsLastClaim", "12/21/2026 19:30:00");
        PlayerPrefs::SetInt("Coins", 10);
        PlayerPrefs::SetInt("CubeID", c.shown);
        load("HomeScene");
        EXPECT_TRUE(click("CubeShop/Canvas/Daily"));
        obj("CubeShop/Canvas/Lock")->SetActive(c.lockBefore);
        obj("CubeShop/Canvas/DailyRew")->GetComponent<DailyRewards>()->Claim();
        EXPECT_EQ(pref("Cube1"), 3);
        EXPECT_EQ(pref("Coins"), 510);
        EXPECT_EQ(text("CubeShop/Canvas/Balance/Amount")->text, "510");
        EXPECT_EQ(sounds("buy"), 0);
        EXPECT_EQ(active("CubeShop/Canvas/Lock"), c.lockAfter);
        EXPECT_EQ(active("CubeShop/Canvas/Buy"), c.lockAfter);
        EXPECT_EQ(active("CubeShop/Canvas/Select"), !c.lockAfter);
    }
    // Stepping to Mint afterwards finds it owned.
    EXPECT_TRUE(click("CubeShop/Canvas/DailyRew/Card/Close"));
    EXPECT_TRUE(click("CubeShop/Canvas/Next"));
    EXPECT_EQ(text("CubeShop/Canvas/Name")->text, "Sun");
    EXPECT_TRUE(click("CubeShop/Canvas/Prev"));
    EXPECT_TRUE(active("CubeShop/Canvas/Select"));
    EXPECT_FALSE(active("CubeShop/Canvas/Lock"));
}

TEST_F(ShopTest, TimedRewardsPayInTheShopScene) {
    load("Shop");
    Log::ClearCapture();
    EXPECT_TRUE(click("CoinShop/Canvas/Gifts/Row1/Claim"));
    EXPECT_EQ(pref("Coins"), 60);
    ASSERT_GE(Log::Captured().size(), 2u);
    EXPECT_EQ(Log::Captured()[0].text, "Coins");
    EXPECT_EQ(Log::Captured()[1].text, "60");
    EXPECT_EQ(text("CoinShop/Canvas/Balance/Amount")->text, "60");
    EXPECT_EQ(sounds("buy"), 1);
    EXPECT_FALSE(click("CoinShop/Canvas/Gifts/Row1/Claim"));
    EXPECT_EQ(text("CoinShop/Canvas/Gifts/Row1/Timer")->text, "01:00:00");
    EXPECT_TRUE(click("CoinShop/Canvas/Gifts/Row0/Claim"));
    EXPECT_EQ(pref("Coins"), 80);
}

TEST_F(ShopTest, SteadyFramesOfTheShopsAndTheirCountdownsAllocateNothing) {
    auto counted = [&] {
        tc::testing::StartCountingAllocations();
        for (int i = 0; i < 60; ++i) {
            Clock::Advance(0.5);  // the countdowns change every other frame
            frame();
        }
        return tc::testing::StopCountingAllocations();
    };
    load("HomeScene");
    engine().RunSeconds(2);  // the video offer has initialised the network and has its ad
    EXPECT_TRUE(click("CubeShop/Canvas/Daily"));
    EXPECT_TRUE(click("CubeShop/Canvas/DailyRew/Card/Claim"));
    frame(2);
    std::string before = text("CubeShop/Canvas/DailyRew/Card/Timer")->text;
    EXPECT_EQ(counted(), 0u) << "home scene";
    EXPECT_NE(text("CubeShop/Canvas/DailyRew/Card/Timer")->text, before);

    load("Shop");
    engine().RunSeconds(6);  // the video shown on arrival has played
    EXPECT_TRUE(click("CoinShop/Canvas/Gifts/Row0/Claim"));
    EXPECT_TRUE(click("CoinShop/Canvas/Gifts/Row2/Claim"));
    frame(2);
    EXPECT_EQ(counted(), 0u) << "shop scene";
    EXPECT_EQ(text("CoinShop/Canvas/Gifts/Row0/Timer")->text, "00:09:30");
}

// ---- the background shop ---------------------------------------------------------------------

TEST_F(ShopTest, TheBackgroundShopGrantsStepsBuysAndSelects) {
    // The ad manager comes from the first scene and survives into this one.
    Instantiate(*Resources::LoadTemplate("AdsInit"))->setName("AdsInit");
    frame();
    load("BackgroundScene");
    EXPECT_EQ(pref("Bok0"), 3);
    EXPECT_EQ(pref("FirstRun"), 3);
    EXPECT_FALSE(PlayerPrefs::HasKey("Cube0"));  // this shop grants background 0 only
    EXPECT_EQ(text("BackShop/Canvas/Buy/Price Tag/Price")->text, "0 C");
    EXPECT_FALSE(active("BackShop/Canvas/Lock"));
    EXPECT_EQ(GameObject::FindWithTag("Background")->name(), "Meadow(Clone)");

    EXPECT_TRUE(click("BackShop/Canvas/Prev"));
    EXPECT_EQ(pref("BokID"), 0);
    EXPECT_EQ(GameObject::FindWithTag("Background")->name(), "Meadow(Clone)");
    // Stepping stops at the last background, and every step clicks.
    const int last = int(backShop()->boks.size()) - 1;
    clicks("BackShop/Canvas/Next", last + 1);
    EXPECT_EQ(pref("BokID"), last);
    clicks("BackShop/Canvas/Prev", last - 3);
    EXPECT_EQ(pref("BokID"), 3);
    EXPECT_EQ(GameObject::FindWithTag("Background")->name(), "GearsBackdrop(Clone)");
    EXPECT_EQ(sounds("click"), 1 + (last + 1) + (last - 3));
    EXPECT_EQ(text("BackShop/Canvas/Buy/Price Tag/Price")->text, "600 C");
    EXPECT_TRUE(active("BackShop/Canvas/Lock"));

    // Too few coins: the shop panel at once, nothing else.
    PlayerPrefs::SetInt("Coins", 599);
    Events::Clear();
    EXPECT_TRUE(click("BackShop/Canvas/Buy"));
    EXPECT_TRUE(active("BackShop/Canvas/ShopPanel"));
    EXPECT_EQ(pref("Coins"), 599);
    EXPECT_FALSE(PlayerPrefs::HasKey("Bok3"));
    EXPECT_EQ(sounds("pop"), 1);
    EXPECT_EQ(Events::Count("sound"), 1);
    EXPECT_TRUE(click("BackShop/Canvas/ShopPanel/Card/Close"));

    // Not owned: the play button is greyed and takes no press; its operation still asks
    // for an ad and loads nothing.
    engine().RunSeconds(1);  // the interstitial has loaded meanwhile
    EXPECT_FALSE(obj("BackShop/Canvas/Select")->GetComponent<Button>()->interactable);
    EXPECT_FALSE(click("BackShop/Canvas/Select"));
    EXPECT_EQ(Events::Count("ad_show"), 0);
    backShop()->SelectBok();
    EXPECT_EQ(Events::Count("ad_show"), 1);
    EXPECT_FALSE(SceneManager::loadPending());
    EXPECT_EQ(text("BackShop/Canvas/Name/Text")->text, "Gears");
    // The interstitial takes every press while it is up: the shop is reached once it closes.
    EXPECT_FALSE(click("BackShop/Canvas/Buy"));
    engine().RunSeconds(1.2);

    // Price 0 with a balance of 0; the balance then reads "0 C".
    PlayerPrefs::SetInt("Coins", 0);
    backShop()->Values[3] = 0;
    EXPECT_TRUE(click("BackShop/Canvas/Buy"));
    EXPECT_EQ(pref("Bok3"), 3);
    EXPECT_EQ(text("BackShop/Canvas/Balance/Amount")->text, "0 C");
    EXPECT_FALSE(active("BackShop/Canvas/Lock"));
    EXPECT_FALSE(active("BackShop/Canvas/Buy/Price Tag/Price"));  // owned: no price
    EXPECT_TRUE(obj("BackShop/Canvas/Select")->GetComponent<Button>()->interactable);

    // Owned: the ad is requested and the play scene starts loading in the same press.
    engine().RunSeconds(2);
    int ads = Events::Count("ad_show");
    EXPECT_TRUE(click("BackShop/Canvas/Select"));
    EXPECT_EQ(Events::Count("ad_show"), ads + 1);
    EXPECT_TRUE(SceneManager::loadPending());
    EXPECT_EQ(pref("BokID"), 3);
    EXPECT_EQ(sounds("whoosh"), 1);
}

// Every background in the shop's list, as the play scene would show it: tagged, its moving
// parts turning no faster than a gentle 120 degrees a second (a rotator left to its default
// also spins about Z at 360), something in it moving, and nothing casting shadows onto the cube.
TEST_F(ShopTest, EveryBackgroundMovesGentlyAndCastsNoShadow) {
    load("BackgroundScene");
    const std::vector<TemplateRef> boks = backShop()->boks;
    ASSERT_GE(boks.size(), 6u);
    for (const TemplateRef& bok : boks) {
        GameObject* bg = Instantiate(*Resources::LoadTemplate(bok.name()));
        ASSERT_TRUE(bg) << bok.name();
        EXPECT_EQ(bg->tag(), "Background") << bok.name();
        for (Renderer* r : bg->GetComponentsInChildren<Renderer>(true))
            EXPECT_FALSE(r->castShadows) << bok.name() << ": " << r->gameObject()->name();
        frame();
        std::vector<std::pair<Transform*, Quaternion>> before;
        for (Transform* t : bg->GetComponentsInChildren<Transform>(true)) before.emplace_back(t, t->rotation());
        frame();  // one frame of 1/60 s
        int moving = 0;
        for (auto& [t, q] : before) {
            const float turned = glm::degrees(glm::angle(glm::normalize(glm::inverse(q) * t->rotation())));
            EXPECT_LE(turned, 2.0f) << bok.name() << ": " << t->gameObject()->name();
            moving += turned > 1e-3f;
        }
        for (ParticleSystem* ps : bg->GetComponentsInChildren<ParticleSystem>(true)) moving += ps->particleCount() > 0;
        EXPECT_GT(moving, 0) << bok.name() << " stands still";
        Destroy(bg);
    }
}

// ---- the character screen ------------------------------------------------------------------

TEST_F(ShopTest, TheCarouselWrapsAroundItsThreeCharactersAndTurnsTheShownOne) {
    PlayerPrefs::SetInt("CharacterSelected", 2);
    load("Shop");
    GameObject* list = obj("CoinShop/CharacterScreen/CharacterList");
    ASSERT_EQ(list->transform()->childCount(), 3);
    auto shownNames = [&] {
        std::vector<std::string> out;
        for (Transform* c : list->transform()->children())
            if (c->gameObject()->activeSelf()) out.push_back(c->gameObject()->name());
        return out;
    };
    EXPECT_EQ(shownNames(), std::vector<std::string>{"Bolt"});
    EXPECT_EQ(text("CoinShop/CharacterScreen/Canvas/CharName")->text, "Bolt");
    EXPECT_TRUE(click("CoinShop/CharacterScreen/Canvas/Previous"));
    EXPECT_EQ(shownNames(), std::vector<std::string>{"Sunny"});
    EXPECT_EQ(text("CoinShop/CharacterScreen/Canvas/CharName")->text, "Sunny");
    EXPECT_TRUE(click("CoinShop/CharacterScreen/Canvas/Next"));
    EXPECT_EQ(shownNames(), std::vector<std::string>{"Bolt"});

    Transform* bolt = list->transform()->GetChild(0);
    Quaternion before = bolt->localRotation();
    frame(10);
    float turned = glm::degrees(glm::angle(glm::inverse(before) * bolt->localRotation()));
    EXPECT_NEAR(turned, 5.0f, 1e-3f);

    // The podiums show only the first, whatever was chosen before; confirm stores the
    // character on show (mended: it used to write back the 2 it read).
    std::vector<bool> podiums;
    for (Transform* p : obj("CoinShop/CharacterScreen/Podiums")->transform()->children())
        podiums.push_back(p->gameObject()->activeSelf());
    EXPECT_EQ(podiums, (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(click("CoinShop/CharacterScreen/Canvas/Confirm"));
    EXPECT_EQ(pref("CharacterSelected"), 0);
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "gamescene");
}

// The screen rectangle of what an object draws, in pixels.
Rect drawnRect(GameObject* g) {
    Camera* view = Camera::main();
    Vector2 lo{1e9f, 1e9f}, hi{-1e9f, -1e9f};
    for (Renderer* r : g->GetComponentsInChildren<Renderer>()) {
        const Bounds b = r->bounds();
        for (int i = 0; i < 8; ++i) {
            const Vector3 c{i & 1 ? b.max().x : b.min().x, i & 2 ? b.max().y : b.min().y, i & 4 ? b.max().z : b.min().z};
            const Vector3 p = view->WorldToScreenPoint(c);
            lo = glm::min(lo, Vector2(p)), hi = glm::max(hi, Vector2(p));
        }
    }
    return Rect{lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

TEST_F(ShopTest, ConfirmStoresTheCharacterOnShowAndThePlaySceneStandsItBesideTheCube) {
    struct Case {
        std::vector<const char*> steps;  // arrow clicks before PLAY AS
        int stored;
        const char* character;
    } cases[] = {
        {{}, 0, "Bolt"},  // a fresh store: character 0
        {{"Next"}, 1, "Coral"},
        {{"Next", "Next", "Next"}, 0, "Bolt"},  // round again
        {{"Previous"}, 2, "Sunny"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.character);
        PlayerPrefs::DeleteAll();
        load("Shop");
        if (GameObject* ad = GameObject::Find("AdsOnLoad")) world().DestroyImmediate(ad);  // no video on arrival
        for (int i = 0; i < 600 && VideoAds::isShowing(); ++i) frame();  // or one from before has played
        for (const char* arrow : c.steps) EXPECT_TRUE(click(std::string("CoinShop/CharacterScreen/Canvas/") + arrow));
        EXPECT_TRUE(click("CoinShop/CharacterScreen/Canvas/Confirm"));
        EXPECT_EQ(pref("CharacterSelected"), c.stored);
        frame(2);
        ASSERT_EQ(SceneManager::GetActiveScene().name(), "gamescene");
        GameObject* shown = GameObject::Find(c.character);
        ASSERT_TRUE(shown);
        // Standing, beside the cube and never over it, as the view turns round it.
        GameObject* cube = GameObject::FindWithTag("Player");
        for (int turn = 0; turn < 4; ++turn) {
            frame(20);
            EXPECT_NEAR(shown->transform()->up().y, 1.0f, 1e-4f);
            const Rect who = drawnRect(shown), what = drawnRect(cube);
            EXPECT_GT(who.height, 40.0f);
            EXPECT_TRUE(!shown->activeSelf() || who.x + who.width < what.x || who.y + who.height < what.y)
                << "turn " << turn << " who " << who.x << "," << who.y << " " << who.width << "x" << who.height << " what "
                << what.x << "," << what.y << " " << what.width << "x" << what.height;
            EXPECT_GE(who.x, 0.0f);
            EXPECT_GE(who.y, 0.0f);
            Input::Scripted().TouchBegin(0, {540, 900});
            frame();
            Input::Scripted().TouchMove(0, {840, 1000});
            frame();
            Input::Scripted().TouchEnd(0, {840, 1000});
        }
    }
    // A stored character outside the folder: the first one, with a warning.
    PlayerPrefs::SetInt("CharacterSelected", 9);
    load("gamescene");
    EXPECT_TRUE(GameObject::Find("Bolt"));
    EXPECT_TRUE(Log::Contains("Stored \"CharacterSelected\" 9 lies outside the 3 characters; character 0 is shown instead."));
}

TEST_F(ShopTest, ACarouselOfOneOrNoneAndAnIndexOutsideTheList) {
    // A folder of its own, with one character.
    std::string root = tc::testing::MakeTempDir("toycube-prefab");
    std::filesystem::create_directories(root + "/templates/Prefab");
    std::ofstream(root + "/templates/Prefab/Solo.json") << R"({"name": "Solo"})";
    std::string old = Assets::Root();
    Assets::SetRoot(root);
    scenedata::ClearCaches();
    auto screen = [&](int index) {
        world().Create("CharacterList");
        world().Create("CharName")->AddComponent<Text>();
        GameObject* g = world().Create("Carousel");
        g->SetActive(false);
        auto* c = g->AddComponent<CharacterSelector>();
        c->index = index;
        g->SetActive(true);
        frame();
        return c;
    };
    CharacterSelector* c = screen(0);
    ASSERT_EQ(c->characterList.size(), 1u);
    for (int i = 0; i < 3; ++i) {
        i % 2 ? c->Next() : c->Previous();
        EXPECT_EQ(c->index, 0);
        EXPECT_TRUE(c->characterList[0]->activeSelf());
        EXPECT_EQ(world().Find("CharName")->GetComponent<Text>()->text, "Solo");
    }
    c = screen(4);
    EXPECT_TRUE(Log::Contains("CharacterSelector: index 4 lies outside the 1 characters; showing the first"));
    EXPECT_EQ(c->index, 0);

    std::filesystem::remove(root + "/templates/Prefab/Solo.json");
    scenedata::ClearCaches();
    c = screen(0);
    EXPECT_TRUE(c->characterList.empty());
    c->Next();
    c->Previous();
    frame();

    Assets::SetRoot(old);
    scenedata::ClearCaches();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

}  // namespace
