// The windowed game, end to end. The screenshot mode draws a sample scene built in code
// offscreen and writes a PNG: the picture must show the scene, each object where the
// camera projects it (block, ball, line), a second camera's picture on a screen, a
// third camera in its corner, and the interface over it all. The window plays with the
// audio device pulling the mixer and quits on close with the preferences on disk; with
// no display it fails in one clear line.
#include "platform/app/engine.h"
#include "platform/app/windowed.h"
#include "platform/audio/audio_system.h"
#include "platform/core/log.h"
#include "platform/fx/light.h"
#include "platform/graphics/background.h"
#include "platform/graphics/line_renderer.h"
#include "platform/graphics/mesh_renderer.h"
#include "platform/prefs/player_prefs.h"
#include "platform/scene/camera.h"
#include "platform/scene/scene.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <unistd.h>

// The system's GL driver keeps a few allocations until the process ends. It is kept
// loaded, so the leak checker can name it, and its allocations are not counted as ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\nleak:libEGL_mesa.so\nleak:libLLVM\nleak:libglapi.so\nleak:libEGL.so\n";
}
static void* const kKeepDriver = [] {
    const char* paths[] = {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libEGL_mesa.so.0"};
    void* h = nullptr;
    for (const char* p : paths) h = dlopen(p, RTLD_NOW | RTLD_NODELETE);
    return h;
}();

namespace tc {
namespace {

struct Shot {
    std::shared_ptr<Texture> picture;
    // Where the main camera projects the centres of the block, the ball and the screen.
    Vector3 blockOnScreen{0, 0, -1};
    Vector3 ballOnScreen{0, 0, -1};
    Vector3 screenOnScreen{0, 0, -1};
    Vector3 lineOnScreen{0, 0, -1};  // the middle of the line
    Rect button;  // the interface button, in screen pixels
    int code = -1;
};

GameObject* Solid(const char* name, const char* mesh, const Color& color, Vector3 at, Vector3 scale = {1, 1, 1}) {
    GameObject* go = World::Get().Create(name);
    go->transform()->setPosition(at);
    go->transform()->setLocalScale(scale);
    go->AddComponent<MeshFilter>()->setSharedMesh(Meshes::Find(mesh));
    auto* r = go->AddComponent<MeshRenderer>();
    auto m = Materials::Make(name, color);
    m->smoothness = 0.7f;
    r->setSharedMaterial(m);
    return go;
}

// A stage: gradient sky, a floor, a red rounded block in the middle, a yellow ball to the
// right, one sun and a blue point light; a screen above the block showing what a second
// camera (magenta background, looking at nothing) draws into a texture; a cyan line
// over the floor; a third camera drawing only its green background into the top right
// corner, after the main camera; an orange interface button at the bottom.
void BuildSample(Scene&) {
    GameObject* cam = World::Get().Create("Main Camera");
    cam->setTag("MainCamera");
    cam->transform()->setPosition({0, 2.2f, -6});
    cam->transform()->LookAt(Vector3(0, 0.4f, 0));
    cam->AddComponent<Camera>()->fieldOfView = 45;
    cam->AddComponent<BackgroundGradient>();

    GameObject* sun = World::Get().Create("Sun");
    sun->transform()->setEulerAngles({50, -30, 0});
    auto* l = sun->AddComponent<Light>();
    l->lightType = LightType::Directional;
    l->intensity = 1.0f;
    GameObject* lamp = World::Get().Create("Lamp");
    lamp->transform()->setPosition({-2, 1.5f, -1});
    auto* p = lamp->AddComponent<Light>();
    p->lightType = LightType::Point;
    p->color = {0.4f, 0.6f, 1.0f, 1};
    p->range = 5;

    Solid("Floor", "Plane", {0.93f, 0.92f, 0.96f, 1}, {0, 0, 0}, {0.6f, 1, 0.6f});
    Solid("Block", "RoundedCube", {0.95f, 0.2f, 0.2f, 1}, {0, 0.6f, 0}, {1.2f, 1.2f, 1.2f});
    Solid("Ball", "Sphere", {1.0f, 0.8f, 0.15f, 1}, {1.9f, 0.45f, 0.3f}, {0.9f, 0.9f, 0.9f});
    Solid("Ring", "Torus", {0.25f, 0.75f, 0.45f, 1}, {-1.9f, 0.2f, 0.4f});

    auto target = std::make_shared<RenderTexture>(64, 64);
    GameObject* eye = World::Get().Create("Screen Camera");
    eye->transform()->setPosition({0, -50, 0});
    auto* ec = eye->AddComponent<Camera>();
    ec->backgroundColor = {1, 0, 1, 1};
    ec->targetTexture = target->target();
    GameObject* screen = Solid("Screen", "Quad", {1, 1, 1, 1}, {0, 1.9f, 0}, {1.2f, 0.5f, 1});
    auto* sm = screen->GetComponent<MeshRenderer>()->material();
    sm->mainTexture = target;
    sm->unlit = true;

    GameObject* path = World::Get().Create("Path");
    auto* line = path->AddComponent<LineRenderer>();
    line->SetPositions({{-1.2f, 0.05f, -1.6f}, {0, 0.05f, -1.9f}, {1.2f, 0.05f, -1.6f}});
    line->setWidth(0.12f);
    line->setColor({0, 0.9f, 1, 1});
    line->setSharedMaterial(Materials::Find("Line"));

    GameObject* corner = World::Get().Create("Corner Camera");
    auto* cc = corner->AddComponent<Camera>();
    cc->rect = {0.8f, 0.85f, 0.2f, 0.15f};
    cc->depth = 1;
    cc->cullingMask = 0;
    cc->backgroundColor = {0, 1, 0, 1};

    GameObject* canvas = World::Get().Create("Canvas");
    canvas->AddComponent<Canvas>();
    GameObject* button = World::Get().Create("Play", nullptr, canvas->transform());
    auto* rt = button->AddComponent<RectTransform>();
    rt->anchorMin = rt->anchorMax = {0.5f, 0};
    rt->anchoredPosition = {0, 200};
    rt->sizeDelta = {500, 160};
    button->AddComponent<Button>();
    auto* img = button->AddComponent<Image>();
    img->sprite = Assets::Load<Sprite>("rounded");
    img->color = {1, 0.5f, 0.1f, 1};
}

Shot TakeShot(const std::string& path) {
    Shot shot;
    WindowedOptions o;
    o.width = 270;
    o.height = 480;
    o.screenshotPath = path;
    o.frames = 3;
    o.startScene = "RenderSample";
    o.userDataFolder = (std::filesystem::temp_directory_path() / ("toycube-render-test-" + std::to_string(getpid()))).string();
    o.setup = [&shot](Engine& engine) {
        SceneManager::SetBuildList({"RenderSample"});
        SceneManager::RegisterBuilder("RenderSample", BuildSample);
        engine.hooks.endOfFrame.Add("tools", [&shot] {
            if (Camera* c = Camera::main()) {
                if (GameObject* b = World::Get().Find("Block")) shot.blockOnScreen = c->WorldToScreenPoint(b->transform()->position());
                if (GameObject* b = World::Get().Find("Ball")) shot.ballOnScreen = c->WorldToScreenPoint(b->transform()->position());
                if (GameObject* b = World::Get().Find("Screen")) shot.screenOnScreen = c->WorldToScreenPoint(b->transform()->position());
                shot.lineOnScreen = c->WorldToScreenPoint(Vector3(0, 0.05f, -1.9f));
                if (GameObject* b = World::Get().Find("Canvas/Play")) shot.button = b->GetComponent<RectTransform>()->screenRect();
            }
        });
    };
    shot.code = RunWindowed(o);
    std::string error;
    shot.picture = Textures::Load(path, &error);
    return shot;
}

// Sets an environment variable for one scope, restoring what was there.
struct Env {
    std::string name, old;
    bool had;
    Env(const char* n, const char* value) : name(n), had(std::getenv(n) != nullptr) {
        if (had) old = std::getenv(n);
        value ? setenv(n, value, 1) : unsetenv(n);
    }
    ~Env() { had ? setenv(name.c_str(), old.c_str(), 1) : unsetenv(name.c_str()); }
};

Color At(const Texture& t, Vector3 screen) { return t.GetPixel(int(screen.x), int(screen.y)); }

TEST(Screenshot, DrawsTheSampleSceneWhereTheCameraLooks) {
    Env driver("SDL_VIDEODRIVER", std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "offscreen");
    std::string path = (std::filesystem::temp_directory_path() / ("toycube-screenshot-test-" + std::to_string(getpid()) + ".png")).string();
    std::filesystem::remove(path);
    Shot shot = TakeShot(path);
    ASSERT_EQ(shot.code, 0);
    ASSERT_TRUE(shot.picture) << "no PNG at " << path;
    const Texture& t = *shot.picture;
    ASSERT_EQ(t.width(), 270);
    ASSERT_EQ(t.height(), 480);

    // Not blank: many distinct colours across the picture.
    std::set<uint32_t> colours;
    for (int y = 0; y < t.height(); y += 4)
        for (int x = 0; x < t.width(); x += 4) colours.insert(t.GetPixel32(x, y) & 0xF0F0F0);
    EXPECT_GT(colours.size(), 40u);

    // The block is drawn where the camera projects it (PNG rows were read back bottom
    // first, so screen points index the picture directly), and it is red.
    ASSERT_GT(shot.blockOnScreen.z, 0);
    Color block = At(t, shot.blockOnScreen);
    EXPECT_GT(block.r, 0.5f);
    EXPECT_GT(block.r, block.g + 0.3f);
    EXPECT_GT(block.r, block.b + 0.3f);
    // The ball to its right is yellow: red and green high, blue low.
    Color ball = At(t, shot.ballOnScreen);
    EXPECT_GT(ball.r, 0.5f);
    EXPECT_GT(ball.g, 0.4f);
    EXPECT_LT(ball.b, ball.g - 0.2f);
    // The sky at the top is the gradient's light blue, not the block's red.
    Color sky = t.GetPixel(t.width() / 2, t.height() - 3);
    EXPECT_GT(sky.b, 0.8f);
    EXPECT_LT(std::abs(sky.b - sky.r), 0.5f);
    // The screen shows the second camera's picture: its magenta background.
    Color screen = At(t, shot.screenOnScreen);
    EXPECT_GT(screen.r, 0.9f);
    EXPECT_LT(screen.g, 0.1f);
    EXPECT_GT(screen.b, 0.9f);
    // The line is drawn where its middle point projects.
    Color line = At(t, shot.lineOnScreen);
    EXPECT_LT(line.r, 0.2f);
    EXPECT_GT(line.g, 0.8f);
    EXPECT_GT(line.b, 0.9f);
    // The corner camera draws its own viewport after the main camera, and only there.
    EXPECT_EQ(t.GetPixel(int(t.width() * 0.9f), int(t.height() * 0.92f)), Color(0, 1, 0, 1));
    EXPECT_NE(t.GetPixel(int(t.width() * 0.7f), int(t.height() * 0.92f)), Color(0, 1, 0, 1));
    // The interface button is drawn over the scene in its rectangle, at canvas scale.
    ASSERT_GT(shot.button.width, 100);
    Color button = At(t, Vector3(shot.button.center(), 0));
    EXPECT_GT(button.r, 0.9f);
    EXPECT_NEAR(button.g, 0.5f, 0.1f);
    EXPECT_LT(button.b, 0.2f);
}

// The window plays real-time frames with the audio device pulling the mixer; closing it
// ends the run cleanly, and what the game stored is on disk.
TEST(Window, ClosingItQuitsWithThePreferencesCommitted) {
    Env driver("SDL_VIDEODRIVER", "offscreen");
    Env audio("SDL_AUDIODRIVER", "dummy");  // a device that takes samples and plays nothing
    std::string folder = (std::filesystem::temp_directory_path() / ("toycube-window-test-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(folder);
    WindowedOptions o;
    o.width = 90;
    o.height = 160;
    o.startScene = "RenderSample";
    o.userDataFolder = folder;
    int frames = 0;
    bool deviceDriven = false;
    o.setup = [&](Engine& engine) {
        SceneManager::SetBuildList({"RenderSample"});
        SceneManager::RegisterBuilder("RenderSample", BuildSample);
        engine.hooks.endOfFrame.Add("tools", [&] {
            if (AudioSystem* a = AudioSystem::Current()) deviceDriven = a->deviceDriven();
            if (++frames == 5) PlayerPrefs::SetInt("Coins", 42);
            if (frames == 6) {
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
            }
        });
    };
    EXPECT_EQ(RunWindowed(o), 0);
    EXPECT_EQ(frames, 6);
    EXPECT_TRUE(deviceDriven);
    {
        Engine reopened(EngineOptions{folder, false});
        EXPECT_EQ(PlayerPrefs::GetInt("Coins"), 42);
    }
    std::filesystem::remove_all(folder);
}

TEST(Window, WithoutADisplayItSaysSoInOneLineAndFails) {
    Env driver("SDL_VIDEODRIVER", "x11");
    Env display("DISPLAY", nullptr);
    Env wayland("WAYLAND_DISPLAY", nullptr);
    ::testing::internal::CaptureStderr();
    WindowedOptions o;
    o.userDataFolder = (std::filesystem::temp_directory_path() / ("toycube-render-test-" + std::to_string(getpid()))).string();
    int code = RunWindowed(o);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(code, 0);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("--headless"), std::string::npos) << err;
    EXPECT_NE(err.find("--screenshot"), std::string::npos) << err;
}

}  // namespace
}  // namespace tc
