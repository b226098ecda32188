// The scene flow on the real scenes: the splash timer, the play scene's loaders, the
// objects that survive loads, the utility buttons clicked as a player would, and the
// game settings they read.
#include "frame/loaders.h"
#include "frame/scene_flow.h"
#include "frame/survivors.h"
#include "frame/utility_buttons.h"
#include "platform/core/events.h"
#include "platform/core/recorded_event.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/prefs/player_prefs.h"
#include "platform/scene/camera.h"
#include "platform/scene/scene_data.h"
#include "platform/services/game_settings.h"
#include "platform/ui/ui.h"
#include "support/engine_fixture.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <sstream>

using namespace tc;
using namespace tc::game;
using json = nlohmann::json;

namespace {

class FrameTest : public tc::testing::EngineTest {
protected:
    void TearDown() override {
        Device::Reset();
        EngineTest::TearDown();
    }
    const std::string& scene() { return SceneManager::GetActiveScene().name(); }

    // Presses and releases the pointer over the control at `path`, one frame each.
    void click(const char* path) {
        GameObject* go = FindObjectByPath(path);
        ASSERT_TRUE(go && go->activeInHierarchy()) << path;
        Ui::Refresh();
        for (const UiElement& e : Ui::Elements())
            if (e.object == go) {
                const Vector2 at = e.rect.center();
                Input::Scripted().MoveMouse(at);
                Input::Scripted().MouseDown(0);
                frame();
                Input::Scripted().MoveMouse(at);
                Input::Scripted().MouseUp(0);
                frame();
                return;
            }
        FAIL() << path << " is not on screen";
    }
    static std::vector<json> events(std::string_view kind) {
        std::vector<json> out;
        for (const RecordedEvent& e : Events::All())
            if (e.kind == kind) out.push_back(e.data);
        return out;
    }
    static std::vector<GameObject*> tagged(std::string_view tag) { return GameObject::FindGameObjectsWithTag(tag); }
};

TEST_F(FrameTest, TheSplashMovesOnOnlyAfterMoreThanItsTime) {
    // The first frame whose accumulated frame time is more than 1.6 s, counted exactly.
    struct Case {
        double frameTime;
        int firstFrame;
    } cases[] = {{1.0 / 60, 97}, {0.1, 17}, {0.2, 9}, {1.0 / 30, 49}, {0.016, 101}, {0.25, 7}, {0.02, 81}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "frames of " << c.frameTime << " s");
        ASSERT_TRUE(SceneManager::LoadNow("Splash"));
        int frames = 0;
        while (scene() == "Splash" && frames < 1000) {
            engine().Frame(c.frameTime);
            ++frames;
        }
        EXPECT_EQ(frames, c.firstFrame);
        EXPECT_EQ(scene(), "FirstScene");
    }
}

TEST_F(FrameTest, ThePlaySceneBuildsTheStoredCubeAndBackground) {
    // In through a shop's play button, as a player would. Each shop stores only its own
    // choice, so a stale key of the other kind reaches the play scene's loaders as it is:
    // browsed to but not the player's, it gives way to entry 0.
    struct Case {
        std::optional<int> cubeId, bokId;
        const char* shop;    // the scene whose play button leads in
        const char* button;  // that play button
        std::vector<const char*> owned;  // what the player owns besides the first ones
        int level;
        const char* cube;
        const char* background;
        const char* warning;
    } cases[] = {
        {{}, {}, "HomeScene", "CubeShop/Canvas/Select", {}, 0, "PlainCube(Clone)", "Meadow(Clone)", nullptr},
        {1, 2, "HomeScene", "CubeShop/Canvas/Select", {"Cube1", "Bok2"}, 0, "MintCube(Clone)", "Rings(Clone)", nullptr},
        {70, 1, "BackgroundScene", "BackShop/Canvas/Select", {"Bok1"}, 0, "PlainCube(Clone)", "Bubbles(Clone)",
         "Stored \"CubeID\" 70 lies outside the {cubes} cube templates; cube 0 is created instead."},
        {2, -1, "HomeScene", "CubeShop/Canvas/Select", {"Cube2"}, 0, "SunCube(Clone)", "Meadow(Clone)",
         "Stored \"BokID\" -1 lies outside the {backgrounds} background templates; background 0 is created instead."},
        // Browsed to, not owned: the locked cube, the "Soon" one, a locked background.
        {2, 0, "BackgroundScene", "BackShop/Canvas/Select", {}, 4, "PlainCube(Clone)", "Meadow(Clone)",
         "Stored \"CubeID\" 2 is a cube the player does not have yet; cube 0 is created instead."},
        {5, 0, "BackgroundScene", "BackShop/Canvas/Select", {}, 20, "PlainCube(Clone)", "Meadow(Clone)",
         "Stored \"CubeID\" 5 is a cube the player does not have yet; cube 0 is created instead."},
        {0, 3, "HomeScene", "CubeShop/Canvas/Select", {}, 0, "PlainCube(Clone)", "Meadow(Clone)",
         "Stored \"BokID\" 3 is a background the player does not have yet; background 0 is created instead."},
        // Open by level, not bought: played.
        {3, 0, "BackgroundScene", "BackShop/Canvas/Select", {}, 10, "ShopCoralCube(Clone)", "Meadow(Clone)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cube << " " << c.background << " " << (c.warning ? c.warning : ""));
        PlayerPrefs::DeleteAll();
        if (c.cubeId) PlayerPrefs::SetInt("CubeID", *c.cubeId);
        if (c.bokId) PlayerPrefs::SetInt("BokID", *c.bokId);
        for (const char* key : c.owned) PlayerPrefs::SetInt(key, 3);
        if (c.level) PlayerPrefs::SetInt("Lvl Value", c.level);
        ASSERT_TRUE(SceneManager::LoadNow(c.shop));
        frame();
        Log::ClearCapture();  // the shop has its own say on the stored index it shows
        click(c.button);
        for (int i = 0; i < 10 && scene() != "gamescene"; ++i) frame();
        ASSERT_EQ(scene(), "gamescene");
        auto cubes = tagged("Player");
        auto backgrounds = tagged("Background");
        ASSERT_EQ(cubes.size(), 1u);
        ASSERT_EQ(backgrounds.size(), 1u);
        EXPECT_EQ(cubes[0]->name(), c.cube);
        EXPECT_EQ(backgrounds[0]->name(), c.background);
        EXPECT_EQ(cubes[0]->transform()->position(), GameObject::Find("CubeLoader")->transform()->position());
        int warnings = 0;
        for (const LogLine& l : Log::Captured()) warnings += l.level == LogLevel::Warning;
        EXPECT_EQ(warnings, c.warning ? 1 : 0);
        if (c.warning) {
            // The warning names how many cubes and backgrounds the play scene lists.
            std::string warning = c.warning;
            auto put = [&warning](const std::string& key, size_t n) {
                if (size_t at = warning.find(key); at != std::string::npos) warning.replace(at, key.size(), std::to_string(n));
            };
            put("{cubes}", GameObject::Find("CubeLoader")->GetComponent<CubeLoader>()->brimlets.size());
            put("{backgrounds}", GameObject::Find("BackLoader")->GetComponent<BackLoader>()->boks.size());
            EXPECT_TRUE(Log::Contains(warning)) << warning;
        }
    }
}

TEST_F(FrameTest, ALoaderLeavesADesignerPlacedCubeOrBackgroundAlone) {
    // The loaders come first in the file: they still see the objects listed after them.
    const char* loaders = R"({"name": "Loaders", "components": [{"CubeLoader": {"brimlets": ["PlainCube"]}},
                                                                  {"BackLoader": {"boks": ["Meadow"]}}]})";
    const char* placed =
        R"(, {"name": "Placed cube", "tag": "Player"}, {"name": "Placed background", "tag": "Background"})";
    for (bool designerPlaced : {true, false}) {
        SCOPED_TRACE(designerPlaced ? "placed by the designer" : "nothing placed");
        std::string text = std::string(R"({"objects": [)") + loaders + (designerPlaced ? placed : "") + "]}";
        std::vector<std::string> errors;
        auto plan = scenedata::PlanScene(text, "scenes/Play.json", errors);
        ASSERT_TRUE(plan) << ::testing::PrintToString(errors);
        auto roots = scenedata::BuildScene(*plan, nullptr);
        auto cubes = tagged("Player");
        auto backgrounds = tagged("Background");
        ASSERT_EQ(cubes.size(), 1u);
        ASSERT_EQ(backgrounds.size(), 1u);
        EXPECT_EQ(cubes[0]->name(), designerPlaced ? "Placed cube" : "PlainCube(Clone)");
        EXPECT_EQ(backgrounds[0]->name(), designerPlaced ? "Placed background" : "Meadow(Clone)");
        for (GameObject* g : roots) world().DestroyImmediate(g);
        for (GameObject* g : tagged("Player")) world().DestroyImmediate(g);
        for (GameObject* g : tagged("Background")) world().DestroyImmediate(g);
    }
}

TEST_F(FrameTest, SurvivorsOutliveLoadsAndTheMusicStartsAgainInEachScene) {
    ASSERT_TRUE(SceneManager::LoadNow("FirstScene"));
    // Kept alive by code, twice: DontDestroyOnLoad has no duplicate check.
    for (const char* name : {"Keeper A", "Keeper B"}) world().Create(name)->AddComponent<DontDestroyOnLoad>();
    frame(2);
    Ref<GameObject> music = GameObject::Find("Music");
    ASSERT_TRUE(music);
    EXPECT_EQ(events("sound").size(), 1u);

    SceneManager::LoadScene("HomeScene");
    frame(3);
    ASSERT_EQ(scene(), "HomeScene");
    // The home scene brought its own music player: that copy removed itself.
    int players = 0;
    world().ForEachObject([&](GameObject& g) { players += g.name() == "Music"; });
    EXPECT_EQ(players, 1);
    ASSERT_TRUE(music);
    auto* replay = GameObject::Find("Audiosceneload")->GetComponent<Audiosceneload>();
    EXPECT_EQ(replay->musicPlayer.get(), music.get());
    auto sounds = events("sound");
    ASSERT_EQ(sounds.size(), 2u);  // played from the beginning in each scene
    for (const json& s : sounds) {
        EXPECT_EQ(s["clip"], "music_home");
        EXPECT_EQ(s["oneShot"], false);
    }
    EXPECT_TRUE(GameObject::Find("Keeper A") && GameObject::Find("Keeper B"));

    // The play scene switches the same player to its own track, and home switches it back.
    for (const char* next : {"gamescene", "HomeScene"}) {
        SCOPED_TRACE(next);
        Events::Clear();
        SceneManager::LoadScene(next);
        frame(3);
        ASSERT_EQ(scene(), next);
        ASSERT_TRUE(music);
        players = 0;
        world().ForEachObject([&](GameObject& g) { players += g.name() == "Music"; });
        EXPECT_EQ(players, 1);
        auto played = events("sound");
        std::erase_if(played, [](const json& s) { return s["object"] != "Music"; });
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0]["clip"], std::string(next) == "gamescene" ? "music_play" : "music_home");
        auto* source = music->GetComponent<AudioSource>();
        EXPECT_TRUE(source->isPlaying());
        EXPECT_TRUE(source->loop());
    }
}

TEST_F(FrameTest, UtilityButtonsOpenTheirLinksShareAfterTheFrameAndQuit) {
    const GameSettings& s = GameSettings::Get();
    ASSERT_TRUE(SceneManager::LoadNow("FirstScene"));
    frame();
    EXPECT_EQ(FindObjectByPath("Canvas/Coins")->GetComponent<Text>()->text, "0 C");
    struct Case {
        const char* button;
        const std::string& url;
    } links[] = {{"Canvas/Rate", s.storeUrl},
                 {"Canvas/Privacy", s.privacyPolicyUrl},
                 {"Canvas/Website", s.websiteUrl},
                 {"Canvas/More", s.otherGameUrl}};
    for (const Case& c : links) {
        SCOPED_TRACE(c.button);
        Events::Clear();
        click(c.button);
        auto opened = events("open_url");
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0]["url"], c.url);
        EXPECT_EQ(c.url.rfind("https://", 0), 0u);
    }

    // The share sheet opens at the end of the frame of the click, after its click sound.
    Events::Clear();
    auto* share = GameObject::Find("Flow")->GetComponent<ShareAndRate>();
    share->OnAndroidTextSharingClick();
    EXPECT_EQ(Events::Count("share"), 0);
    EXPECT_EQ(Events::Count("sound"), 1);
    frame();
    auto shared = events("share");
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0], (json{{"chooser_title", "Share Via"},
                               {"mime_type", "text/plain"},
                               {"subject", "Play " + s.gameTitle},
                               {"text", s.shareText}}));

    // A link that is not an absolute URL never reaches the platform.
    auto* credits = GameObject::Find("Flow")->AddComponent<CreditsButton>();
    credits->OpenURL("https://example.com/credits");
    credits->OpenURL("x; rm -rf ~");
    EXPECT_EQ(events("open_url").size(), 1u);

    click("Canvas/Quit");
    EXPECT_TRUE(Device::QuitRequested());
}

TEST_F(FrameTest, TheLockButtonShowsItsStateAndStopsDragsTurningTheCubeOrTheView) {
    ASSERT_TRUE(SceneManager::LoadNow("gamescene"));
    Input::setSimulateTouchesWithMouse(true);  // as the windowed game: a mouse drag is a finger
    frame(30);                                  // the camera has found the cube
    GameObject* cube = GameObject::FindWithTag("Player");
    auto* box = cube->GetComponent<BoxCollider>();
    ASSERT_TRUE(box);
    Transform* view = Camera::main()->transform();
    const Text* label = FindObjectByPath("Canvas/Lock/Label")->GetComponent<Text>();
    // A mouse drag across the cube: how far it turned the cube and the view, in degrees.
    auto drag = [&] {
        const Quaternion cubeBefore = cube->transform()->rotation(), viewBefore = view->rotation();
        const Vector3 at = Camera::main()->WorldToScreenPoint(cube->transform()->position());
        Input::Scripted().MoveMouse({at.x, at.y});
        Input::Scripted().MouseDown(0);
        frame();
        for (int i = 1; i <= 10; ++i) {
            Input::Scripted().MoveMouse({at.x + 12.0f * float(i), at.y + 4.0f * float(i)});
            frame();
        }
        Input::Scripted().MouseUp(0);
        frame();
        return std::pair{math::Angle(cubeBefore, cube->transform()->rotation()), math::Angle(viewBefore, view->rotation())};
    };
    struct Step {
        bool locked;
        const char* label;
    } steps[] = {{true, "LOCKED"}, {false, "LOCK"}};
    EXPECT_EQ(label->text, "LOCK");
    auto [cubeTurn, viewTurn] = drag();
    EXPECT_GT(cubeTurn, 1.0f);
    EXPECT_GT(viewTurn, 1.0f);
    Events::Clear();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.label);
        click("Canvas/Lock");
        EXPECT_EQ(box->enabled(), !s.locked);
        EXPECT_EQ(label->text, s.label);
        EXPECT_EQ(FindObjectByPath("Canvas/Lock/Locked Icon")->activeSelf(), s.locked);
        EXPECT_EQ(FindObjectByPath("Canvas/Lock/Open Icon")->activeSelf(), !s.locked);
        std::tie(cubeTurn, viewTurn) = drag();
        if (s.locked) {
            EXPECT_LT(cubeTurn, 1e-3f);
        }
        EXPECT_EQ(viewTurn > 1.0f, !s.locked) << viewTurn;
    }
    auto sounds = events("sound");
    std::erase_if(sounds, [](const json& e) { return e["clip"] != "snap"; });
    EXPECT_EQ(sounds.size(), 2u);
    Input::setSimulateTouchesWithMouse(false);
}

TEST_F(FrameTest, GameSettingsNameWhatTheyCannotRead) {
    std::vector<std::string> errors;
    std::ifstream in(std::string(TOYCUBE_SOURCE_DIR) + "/assets/settings/game.json");
    std::stringstream shipped;
    shipped << in.rdbuf();
    GameSettings s = GameSettings::Parse(shipped.str(), "settings/game.json", errors);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    EXPECT_FALSE(s.storeUrl.empty() || s.privacyPolicyUrl.empty() || s.websiteUrl.empty() || s.otherGameUrl.empty());

    struct Bad {
        const char* text;
        const char* error;
    } bad[] = {
        {R"({"links": {"store": 3}})", "g.json: links.store: expected a text"},
        {R"({"links": {"shop": "https://a.example/"}})", "g.json: links.shop: there is no such setting"},
        {R"({"title": "Toycube"})", "g.json: title: there is no such setting"},
        {R"({"test_ad_units": ["a"]})", "g.json: test_ad_units: expected an object of texts"},
        {R"({"game_title": "Toy)", "g.json: not valid JSON"},
    };
    for (const Bad& b : bad) {
        errors.clear();
        GameSettings g = GameSettings::Parse(b.text, "g.json", errors);
        EXPECT_EQ(errors, std::vector<std::string>{b.error}) << b.text;
        EXPECT_EQ(g.testBannerUnit, GameSettings{}.testBannerUnit);  // what is left keeps its default
    }
    // The share text falls back to the store page.
    errors.clear();
    GameSettings g = GameSettings::Parse(R"({"links": {"store": "https://s.example/"}})", "g.json", errors);
    EXPECT_EQ(g.shareText, "https://s.example/");
}

}  // namespace
