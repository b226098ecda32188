// The screenshot mode, end to end: a sample scene built in code is drawn offscreen and
// written as a PNG; the picture must show the scene, and the red block must appear
// where the camera projects it.
#include "platform/app/engine.h"
#include "platform/app/windowed.h"
#include "platform/core/log.h"
#include "platform/fx/light.h"
#include "platform/graphics/background.h"
#include "platform/graphics/mesh_renderer.h"
#include "platform/scene/camera.h"
#include "platform/scene/scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace tc {
namespace {

struct Shot {
    std::shared_ptr<Texture> picture;
    Vector3 blockOnScreen{0, 0, -1};  // where the camera projects the block's centre
    Vector3 ballOnScreen{0, 0, -1};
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
// right, one sun and a blue point light.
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
}

Shot TakeShot(const std::string& path) {
    Shot shot;
    WindowedOptions o;
    o.width = 270;
    o.height = 480;
    o.screenshotPath = path;
    o.frames = 3;
    o.startScene = "RenderSample";
    o.userDataFolder = (std::filesystem::temp_directory_path() / "toycube-render-test").string();
    o.setup = [&shot](Engine& engine) {
        SceneManager::SetBuildList({"RenderSample"});
        SceneManager::RegisterBuilder("RenderSample", BuildSample);
        engine.hooks.endOfFrame.push_back([&shot] {
            if (Camera* c = Camera::main()) {
                if (GameObject* b = World::Get().Find("Block")) shot.blockOnScreen = c->WorldToScreenPoint(b->transform()->position());
                if (GameObject* b = World::Get().Find("Ball")) shot.ballOnScreen = c->WorldToScreenPoint(b->transform()->position());
            }
        });
    };
    shot.code = RunWindowed(o);
    std::string error;
    shot.picture = Textures::Load(path, &error);
    return shot;
}

TEST(Screenshot, DrawsTheSampleSceneWhereTheCameraLooks) {
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string path = (std::filesystem::temp_directory_path() / "toycube-screenshot-test.png").string();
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
    Color block = t.GetPixel(int(shot.blockOnScreen.x), int(shot.blockOnScreen.y));
    EXPECT_GT(block.r, 0.5f);
    EXPECT_GT(block.r, block.g + 0.3f);
    EXPECT_GT(block.r, block.b + 0.3f);
    // The ball to its right is yellow: red and green high, blue low.
    Color ball = t.GetPixel(int(shot.ballOnScreen.x), int(shot.ballOnScreen.y));
    EXPECT_GT(ball.r, 0.5f);
    EXPECT_GT(ball.g, 0.4f);
    EXPECT_LT(ball.b, ball.g - 0.2f);
    // The sky at the top is the gradient's light blue, not the block's red.
    Color sky = t.GetPixel(t.width() / 2, t.height() - 3);
    EXPECT_GT(sky.b, 0.8f);
    EXPECT_LT(std::abs(sky.b - sky.r), 0.5f);
}

}  // namespace
}  // namespace tc
