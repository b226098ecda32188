// The orbit camera, the cube's turning and the rotators, driven through scripted touches,
// the mouse (as the windowed game feeds it) and the pointer path onto the cube.
#include "platform/graphics/mesh_renderer.h"
#include "platform/input/input.h"
#include "platform/core/screen.h"
#include "platform/prefs/player_prefs.h"
#include "platform/physics/collider.h"
#include "platform/scene/camera.h"
#include "support/alloc_counter.h"
#include "support/engine_fixture.h"
#include "view/camera_move.h"
#include "view/rotators.h"

using namespace tc;
using namespace tc::game;
using tc::testing::EngineTest;

namespace {

constexpr float kEps = 1e-4f;

float degreesBetween(const Quaternion& a, const Quaternion& b) { return math::Angle(a, b); }

void expectNear(const Vector3& got, const Vector3& want, float eps = kEps) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

TEST(CameraMoveAngles, ClampAngleWrapsOnceThenClamps) {
    struct Case {
        float angle, min, max, want;
    } cases[] = {
        {5, 10, 80, 10},          {85, 10, 80, 80},        {45, 10, 80, 45},
        {400, 10, 80, 40},        // above 360: one turn off, then inside the band
        {800, 10, 80, 80},        // only one turn comes off
        {-400, -90, 90, -40},     // below -360: one turn on
        {-330, -360, 360, -330},  // between -360 and 360 nothing wraps
        {370, -360, 360, 10},     {-360, -360, 360, -360},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CameraMove::ClampAngle(c.angle, c.min, c.max), c.want) << c.angle << " in " << c.min << ".." << c.max;
}

// A portrait screen, the cube tagged "Player" off the origin and an orbit camera placed
// with its pitch at 40 and its heading at 30.
class OrbitTest : public EngineTest {
protected:
    static constexpr Vector3 kPlacement{0, 2, -3};
    static constexpr Vector3 kCubeAt{1, 0, 2};

    void SetUp() override {
        EngineTest::SetUp();
        cube = world().Create("Cube");
        cube->setTag("Player");
        cube->transform()->setPosition(kCubeAt);
        cube->transform()->setLocalScale({0.5f, 0.5f, 0.5f});
        cube->AddComponent<BoxCollider>();
    }

    CameraMove* makeCamera(bool canDrag = true, bool withCamera = true, std::string_view name = "Main Camera") {
        GameObject* go = world().Create(name);
        go->transform()->setPosition(kPlacement);
        go->transform()->setEulerAngles({40, 30, 0});
        if (withCamera) {
            go->setTag("MainCamera");
            go->AddComponent<Camera>();
        }
        auto* move = go->AddComponent<CameraMove>();
        move->canDrag = canDrag;
        return move;
    }

    // Where the camera sits with vertical angle y, horizontal angle x and distance d.
    Vector3 orbit(float y, float x, float d) const {
        return math::Euler(y, x, 0) * Vector3(0, 0, -d) + cube->transform()->position();
    }
    void expectOnOrbit(CameraMove* move, float y, float x, float d) {
        expectNear(move->transform()->position(), orbit(y, x, d));
        EXPECT_LT(degreesBetween(move->transform()->rotation(), math::Euler(y, x, 0)), 0.01f);
    }
    void expectAtPlacement(CameraMove* move) {
        EXPECT_EQ(move->transform()->position(), kPlacement);
        EXPECT_LT(degreesBetween(move->transform()->rotation(), math::Euler(40, 30, 0)), 1e-3f);
    }

    GameObject* cube = nullptr;
};

TEST_F(OrbitTest, StaysAtItsPlacementUntilTheCubeIsFoundAndWithoutCanDragOrACamera) {
    CameraMove* live = makeCamera();
    CameraMove* off = makeCamera(false, true, "Off");
    CameraMove* blind = makeCamera(true, false, "Blind");
    engine().RunSeconds(0.25);
    for (CameraMove* m : {live, off, blind}) expectAtPlacement(m);
    engine().RunSeconds(0.1);
    expectOnOrbit(live, 40, 30, 1.5f);
    expectAtPlacement(off);
    expectAtPlacement(blind);

    // The cube gone: the camera stops where it was.
    Vector3 last = live->transform()->position();
    Destroy(cube);
    frame(2);
    EXPECT_EQ(live->transform()->position(), last);
}

TEST_F(OrbitTest, FollowFactorIsAWholeNumberClampedToZeroOrOne) {
    struct Case {
        int32_t cameraSpeed;
        bool follows;
    } cases[] = {{5, true}, {1, true}, {0, false}, {-3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cameraSpeed);
        CameraMove* move = makeCamera();
        move->cameraSpeed = c.cameraSpeed;
        engine().RunSeconds(0.35);
        cube->transform()->setPosition(kCubeAt + Vector3(0.5f, 0, 0));
        frame();
        if (c.follows) {
            // On the orbit around the cube's new place, in the frame it moved.
            expectNear(move->transform()->position(), orbit(40, 30, 1.5f), 1e-5f);
        } else {
            EXPECT_EQ(move->transform()->position(), kPlacement);
        }
        // The view turns towards the orbit angles either way.
        EXPECT_LT(degreesBetween(move->transform()->rotation(), math::Euler(40, 30, 0)), 0.01f);
        Destroy(move->gameObject());
        cube->transform()->setPosition(kCubeAt);
        frame();
    }
}

TEST_F(OrbitTest, WheelZoomIsProportionalToTheDistanceAndStaysInRange) {
    CameraMove* move = makeCamera();
    move->distance = 1.0f;
    engine().RunSeconds(0.35);
    auto wheel = [&](float notches) {
        Input::Scripted().Scroll({0, notches});  // a notch reads 0.1 on "Mouse ScrollWheel"
        frame();
        return move->distance;
    };
    EXPECT_FLOAT_EQ(wheel(2), 1.2f);
    EXPECT_FLOAT_EQ(wheel(2), 1.44f);
    EXPECT_FLOAT_EQ(wheel(2), 1.5f);  // 1.728 held at the maximum
    EXPECT_FLOAT_EQ(wheel(2), 1.5f);
    expectOnOrbit(move, 40, 30, 1.5f);
    EXPECT_FLOAT_EQ(wheel(-5), 0.75f);
    EXPECT_FLOAT_EQ(wheel(-5), 0.5f);  // 0.375 held at the minimum
}

TEST_F(OrbitTest, OneMovingFingerTurnsTheViewAndTheBandHoldsThePitch) {
    CameraMove* move = makeCamera();
    engine().RunSeconds(0.35);
    auto& in = Input::Scripted();
    in.TouchBegin(0, {200, 300});
    frame();
    expectOnOrbit(move, 40, 30, 1.5f);  // a touch that has not moved turns nothing
    in.TouchMove(0, {210, 304});
    frame();
    expectOnOrbit(move, 40 - 4 * 75 * 0.02f, 30 + 10 * 175 * 0.02f, 1.5f);
    frame();  // stationary
    expectOnOrbit(move, 34, 65, 1.5f);
    in.TouchMove(0, {210, 200});  // far down: the pitch stops at the top of the band
    frame();
    expectOnOrbit(move, 80, 65, 1.5f);
    in.TouchMove(0, {-400, 600});  // far up: the bottom; the heading is unbounded
    frame();
    expectOnOrbit(move, 10, 65 - 610 * 3.5f, 1.5f);
    in.TouchEnd(0, {-400, 600});
    frame(2);
    expectOnOrbit(move, 10, 65 - 610 * 3.5f, 1.5f);
}

TEST_F(OrbitTest, TwoFingersPinchUnclampedThisFrameAndTurnWithTheMouseAxes) {
    CameraMove* move = makeCamera();
    move->distance = 1.4f;
    move->pinchSpeed = 0.1f;
    engine().RunSeconds(0.35);
    auto& in = Input::Scripted();
    // One finger, then the second. The first drives the simulated mouse; as it lands the
    // mouse jumps to it, and "Mouse X" reads that jump in the landing frame.
    in.TouchBegin(0, {400, 500});
    frame();
    in.TouchBegin(1, {600, 500});
    frame();
    expectOnOrbit(move, 40, 30, 1.4f);
    // Apart by 10 each: d = 20, the fingers spread, so +20 × 0.1 / 10. The first finger
    // drives the mouse: "Mouse X" reads -1, turning by -1 × 175 × 0.02.
    in.TouchMove(0, {390, 500});
    in.TouchMove(1, {610, 500});
    frame();
    EXPECT_FLOAT_EQ(move->distance, 1.6f);
    expectOnOrbit(move, 40, 26.5f, 1.6f);  // beyond the maximum until the next frame
    frame();
    EXPECT_FLOAT_EQ(move->distance, 1.5f);
    // Together by 5 each: d = 10, closing, so -10 × 0.1 / 10.
    in.TouchMove(0, {395, 500});
    in.TouchMove(1, {605, 500});
    frame();
    EXPECT_FLOAT_EQ(move->distance, 1.4f);
    expectOnOrbit(move, 40, 28.25f, 1.4f);
    // A third finger: still a pinch, no longer a two-finger turn.
    in.TouchBegin(2, {100, 100});
    in.TouchMove(0, {385, 500});
    frame();
    EXPECT_FLOAT_EQ(move->distance, 1.5f);
    expectOnOrbit(move, 40, 28.25f, 1.5f);
}

TEST_F(OrbitTest, PinchSpeedZeroChangesNothing) {
    CameraMove* move = makeCamera();
    move->distance = 1.0f;
    engine().RunSeconds(0.35);
    auto& in = Input::Scripted();
    in.TouchBegin(0, {400, 500});
    in.TouchBegin(1, {600, 500});
    frame();
    in.TouchMove(0, {300, 500});
    in.TouchMove(1, {700, 500});
    frame();
    EXPECT_EQ(move->distance, 1.0f);
}

// The windowed game makes touches from the mouse: a drag is one finger, the wheel zooms,
// and a drag that starts on the cube turns the cube as well as the view.
TEST_F(OrbitTest, MouseDragOrbitsAndTurnsTheCubeWhenTouchesComeFromTheMouse) {
    Input::setSimulateTouchesWithMouse(true);
    cube->AddComponent<CubeRotation>();
    CameraMove* move = makeCamera();
    engine().RunSeconds(0.35);
    auto& in = Input::Scripted();
    in.MoveMouse({100, 100});
    in.MouseDown(0);
    frame();
    in.MoveMouse({104, 100});
    frame();
    expectOnOrbit(move, 40, 30 + 4 * 3.5f, 1.5f);
    EXPECT_EQ(cube->transform()->rotation(), Quaternion(1, 0, 0, 0));  // pressed off the cube
    in.MouseUp(0);
    in.Scroll({0, -2});
    frame();
    EXPECT_FLOAT_EQ(move->distance, 1.2f);

    Vector3 onCube = Camera::main()->WorldToScreenPoint(cube->transform()->position());
    in.MoveMouse({onCube.x, onCube.y});
    in.MouseDown(0);
    frame();
    in.MoveMouse({onCube.x + 10, onCube.y});
    frame();
    expectOnOrbit(move, 40, 44 + 35, 1.2f);
    EXPECT_NEAR(cube->transform()->eulerAngles().y, 360 - 1.2217305f, 1e-3f);
    expectNear(cube->transform()->position(), kCubeAt);
}

TEST_F(OrbitTest, OrbitingTurningAndSpinningAllocateNothingInASteadyFrame) {
    cube->AddComponent<CubeRotation>();
    CameraMove* move = makeCamera();
    move->pinchSpeed = -0.015f;
    GameObject* deco = world().Create("Deco");
    deco->AddComponent<circlerotat>();
    deco->AddComponent<DAX_Rotator>();
    deco->AddComponent<DAX_Rotator_XYZ>();
    world().Create("Follower")->AddComponent<Camerasmooth>()->SetTarget(cube->transform());
    auto& in = Input::Scripted();
    Vector3 at = Camera::main()->WorldToScreenPoint(kCubeAt);
    in.TouchBegin(0, {at.x, at.y});
    in.TouchBegin(1, {at.x + 200, at.y});
    auto drag = [&](int frames, int from) {
        for (int i = from; i < from + frames; ++i) {
            in.TouchMove(0, {at.x + float(i % 7), at.y});
            in.TouchMove(1, {at.x + 200 - float(i % 5), at.y});
            in.Scroll({0, i % 2 ? 1.0f : -1.0f});
            frame();
        }
    };
    drag(40, 0);  // warm up past the 0.3 s start
    tc::testing::StartCountingAllocations();
    drag(60, 40);
    EXPECT_EQ(tc::testing::StopCountingAllocations(), 0u);
}

// ---- Camerasmooth ---------------------------------------------------------------------------

TEST_F(OrbitTest, CamerasmoothStepsTowardsTheTargetWithoutPassingIt) {
    GameObject* go = world().Create("Follower");
    go->transform()->setPosition({0, 0, 3});
    auto* smooth = go->AddComponent<Camerasmooth>();
    frame(2);
    EXPECT_EQ(go->transform()->position(), Vector3(0, 0, 3));  // no target: still

    GameObject* mark = world().Create("Mark");
    mark->transform()->setPosition({0.1f, -2, 9});
    smooth->SetTarget(mark->transform());
    frame();
    Vector3 p = go->transform()->position();
    EXPECT_EQ(p.x, 0.1f);  // a step of 1/6 would pass it: it lands on it
    EXPECT_NEAR(p.y, -10.0f / 60, 1e-6f);
    EXPECT_EQ(p.z, 3);
    frame(10);
    EXPECT_NEAR(go->transform()->position().y, -2 + 1.0f / 6, 1e-5f);
    frame(2);
    EXPECT_EQ(go->transform()->position(), Vector3(0.1f, -2, 3));
    frame(3);
    EXPECT_EQ(go->transform()->position(), Vector3(0.1f, -2, 3));
}

// ---- CubeRotation -----------------------------------------------------------------------------

TEST(CubeRotationHome, HomeSceneIsNamedInAnyCase) {
    for (std::string_view name : {"HomeScene", "Homescene", "HOMESCENE", "MyHomeScene2"})
        EXPECT_TRUE(CubeRotation::IsHomeScene(name)) << name;
    for (std::string_view name : {"gamescene", "Home Scene", "Homescen", "", "FirstScene"})
        EXPECT_FALSE(CubeRotation::IsHomeScene(name)) << name;
}

class CubeTurnTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        SceneManager::SetBuildList({"HomeScene", "gamescene"});
        auto build = [](Scene&) {
            GameObject* c = World::Get().Create("Cube");
            c->setTag("Player");
            c->AddComponent<BoxCollider>();
            c->AddComponent<CubeRotation>();
            GameObject* cam = World::Get().Create("Main Camera");
            cam->setTag("MainCamera");
            cam->AddComponent<Camera>();
            cam->transform()->setPosition({0, 0, -5});
        };
        SceneManager::RegisterBuilder("HomeScene", build);
        SceneManager::RegisterBuilder("gamescene", build);
    }
    Quaternion spun(int frames) const {
        Quaternion q(1, 0, 0, 0);
        for (int i = 0; i < frames; ++i) q = q * math::Euler(0.2f, -0.5f, 0);
        return q;
    }
    Transform* cube() const { return GameObject::Find("Cube")->transform(); }
};

TEST_F(CubeTurnTest, SpinsByItselfInTheHomeSceneOnlyAndKeepsSpinningOnceItHas) {
    ASSERT_TRUE(SceneManager::LoadNow("HomeScene"));
    frame(3);
    EXPECT_LT(degreesBetween(cube()->rotation(), spun(3)), 1e-3f);
    // Per frame, whatever the frame time.
    engine().RunFrames(2, 0.2);
    EXPECT_LT(degreesBetween(cube()->rotation(), spun(5)), 1e-3f);

    // Kept alive into the play scene it keeps spinning; the play scene's own cube does not.
    GameObject* keep = cube()->gameObject();
    keep->setName("Kept");
    SceneManager::DontDestroyOnLoad(keep);
    SceneManager::LoadScene("gamescene");
    frame();  // the load happens at the end of this frame
    frame(4);
    EXPECT_LT(degreesBetween(keep->transform()->rotation(), spun(10)), 1e-3f);
    EXPECT_EQ(cube()->rotation(), Quaternion(1, 0, 0, 0));
}

TEST_F(CubeTurnTest, DragTurnsAboutWorldAxesThroughItsPositionAndAStillDragTurnsNothing) {
    ASSERT_TRUE(SceneManager::LoadNow("gamescene"));
    cube()->setPosition({0.2f, 0.1f, 0});
    cube()->setEulerAngles({0, 0, 30});  // a tilted cube still turns about the world axes
    const Quaternion start = cube()->rotation();
    frame();
    auto& in = Input::Scripted();
    Vector3 at = Camera::main()->WorldToScreenPoint(cube()->position());
    in.MoveMouse({at.x, at.y});
    in.MouseDown(0);
    frame();
    frame(3);  // held still
    EXPECT_EQ(cube()->rotation(), start);
    in.MoveMouse({at.x + 10, at.y - 20});  // "Mouse X" 1, "Mouse Y" -2
    frame();
    const float k = 70 * 0.017453292f;
    Quaternion want = math::AngleAxis(-2 * k, {1, 0, 0}) * math::AngleAxis(-1 * k, {0, 1, 0}) * start;
    EXPECT_LT(degreesBetween(cube()->rotation(), want), 1e-3f);
    EXPECT_EQ(cube()->position(), Vector3(0.2f, 0.1f, 0));
    // Released, the pointer's motion no longer turns it.
    in.MouseUp(0);
    frame();
    in.MoveMouse({at.x + 50, at.y});
    frame();
    EXPECT_LT(degreesBetween(cube()->rotation(), want), 1e-3f);
}

// ---- rotators ---------------------------------------------------------------------------------

using EngineTestRotators = EngineTest;

TEST_F(EngineTestRotators, TurnTheirOwnObjectAboutItsOwnAxes) {
    auto make = [&](const char* name) {
        GameObject* g = world().Create(name);
        g->transform()->setEulerAngles({0, 90, 0});
        return g->transform();
    };
    Transform* still = make("Still");
    still->gameObject()->AddComponent<DAX_Rotator_XYZ>()->ZRotation = false;
    Transform* zOnly = make("Z");
    zOnly->gameObject()->AddComponent<DAX_Rotator_XYZ>();
    Transform* xy = make("XY");
    auto* r = xy->gameObject()->AddComponent<DAX_Rotator_XYZ>();
    r->XRotation = r->YRotation = true;
    r->ZRotation = false;
    r->XAngularSpeed = 60;
    r->YAngularSpeed = -120;
    Transform* dax = make("Dax");
    dax->gameObject()->AddComponent<DAX_Rotator>()->AngularSpeed = 90;
    Transform* follow = make("Follow");
    follow->gameObject()->AddComponent<circlerotat>();
    Transform* twin = make("Twin");
    auto* t = twin->gameObject()->AddComponent<CircleRotation>();
    t->horizontalSpeed = 3;
    t->verticalSpeed = -1;

    const Quaternion base = still->rotation();
    Input::Scripted().MoveMouse({50, 20});  // no press: "Mouse X" 5, "Mouse Y" 2
    engine().RunFrames(1, 0.1);

    EXPECT_EQ(still->rotation(), base);  // all three flags off
    struct Case {
        Transform* object;
        Vector3 turn;  // Euler angles applied in the object's own frame
    } cases[] = {
        {zOnly, {0, 0, 36}},   // the defaults: 360 degrees per second about Z
        {xy, {6, -12, 0}},
        {dax, {0, 0, 9}},
        {follow, {2 * 2, 2 * 5, 0}},
        {twin, {-1 * 2, 3 * 5, 0}},
    };
    for (const Case& c : cases)
        EXPECT_LT(degreesBetween(c.object->rotation(), base * math::Euler(c.turn)), 1e-3f) << c.object->gameObject()->name();
}

}  // namespace

// ---- the play scene's first view -------------------------------------------------------

class FirstViewTest : public EngineTest {
protected:
    void TearDown() override {
        Screen::Reset();
        EngineTest::TearDown();
    }
};

TEST_F(FirstViewTest, ThePlaySceneOpensOnTheWholeCubeWithAMarginInEitherShape) {
    // Every corner of the boxes of what the cube draws lies inside the first frame's
    // view and clear of the bar at its top, with room to spare, and the nearest one comes close to the margin (the cube
    // is not lost in the distance), portrait and landscape, for a small and a big cube.
    struct Case {
        int width, height;
        const char* cube;
        int cubeId;
    } cases[] = {{540, 960, "PlainCube", 0}, {960, 540, "PlainCube", 0}, {540, 960, "ShopMysteryCube", 5},
                 {1280, 720, "ShopMysteryCube", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cube << " at " << c.width << "x" << c.height);
        Screen::SetSize(c.width, c.height);
        PlayerPrefs::DeleteAll();
        PlayerPrefs::SetInt("CubeID", c.cubeId);
        PlayerPrefs::SetInt(std::string("Cube") + std::to_string(c.cubeId), 3);
        ASSERT_TRUE(SceneManager::LoadNow("gamescene"));
        frame();
        GameObject* cube = GameObject::FindWithTag("Player");
        ASSERT_TRUE(cube);
        Camera* view = Camera::main();
        ASSERT_TRUE(view);
        float spare = 1;  // the least room left between a corner and the view's edge
        for (Renderer* r : cube->GetComponentsInChildren<Renderer>()) {
            const Bounds b = r->bounds();
            for (int i = 0; i < 8; ++i) {
                const Vector3 lo = b.min(), hi = b.max();
                const Vector3 p = view->WorldToViewportPoint({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
                ASSERT_GT(p.z, 0);
                // Clear of the bar at the top (its share of the height below and above).
                spare = std::min({spare, p.x, 1 - p.x, p.y - 0.15f, 0.85f - p.y});
            }
        }
        EXPECT_GT(spare, 0.04f);
        EXPECT_LT(spare, 0.12f) << view->GetComponent<CameraMove>()->distance;
        // The wheel can still zoom out to where the view starts, and no further back in.
        auto* orbit = view->GetComponent<CameraMove>();
        EXPECT_GE(orbit->maxDistance, orbit->distance);
        frame(30);  // the orbit has taken over: the same view, no jump
        const Vector3 p = view->WorldToViewportPoint(cube->transform()->position());
        EXPECT_NEAR(p.x, 0.5f, 1e-3f);
        EXPECT_NEAR(p.y, 0.5f, 1e-3f);
    }
}
