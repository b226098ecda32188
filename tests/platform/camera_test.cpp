// Cameras: the main camera, and the conversions between world, viewport and screen.
#include "platform/core/screen.h"
#include "platform/scene/camera.h"
#include "support/engine_fixture.h"

#include <random>

using namespace tc;
using tc::testing::EngineTest;

namespace {

// Compares component by component, so a failure names the axis that is off. eps is an absolute
// tolerance; callers with distant points have to scale it themselves.
void ExpectNear(const Vector3& a, const Vector3& b, float eps) {
    EXPECT_NEAR(a.x, b.x, eps) << "x";
    EXPECT_NEAR(a.y, b.y, eps) << "y";
    EXPECT_NEAR(a.z, b.z, eps) << "z";
}

class CameraTest : public EngineTest {
protected:
    // Builds an object in the fixture's world and tags it before adding the camera. The default
    // tag makes the camera a candidate for Camera::main(), so the order of calls to this helper
    // matters to tests that ask for the main camera.
    Camera* make(const char* name, const Vector3& position, const Vector3& euler, const char* tag = "MainCamera") {
        GameObject* go = world().Create(name);
        go->setTag(tag);
        go->transform()->setPosition(position);
        go->transform()->setEulerAngles(euler);
        return go->AddComponent<Camera>();
    }
};

TEST_F(CameraTest, KnownProjectionOfAStraightAheadCamera) {
    Screen::SetSize(1000, 1000);
    Camera* cam = make("Cam", {0, 0, 0}, {0, 0, 0});
    cam->fieldOfView = 90;  // at depth d the view spans -d .. d both ways
    // Screen z is the depth in world units, not a 0 to 1 value. At depth 1 the view reaches x = 1,
    // so the next point lands on the right edge, 1000; at depth 2, y = -2 is the bottom edge, 0.
    ExpectNear(cam->WorldToScreenPoint({0, 0, 5}), {500, 500, 5}, 1e-3f);
    ExpectNear(cam->WorldToScreenPoint({1, 0, 1}), {1000, 500, 1}, 1e-3f);
    ExpectNear(cam->WorldToScreenPoint({0, -2, 2}), {500, 0, 2}, 1e-3f);
    // Backwards: pixel 250 of 1000 is halfway from the centre to the left edge, and at depth 4
    // that half is -2.
    ExpectNear(cam->ScreenToWorldPoint({250, 750, 4}), {-2, 2, 4}, 1e-4f);
    Ray r = cam->ScreenPointToRay({1000, 500, 0});
    // Rays start on the near plane, not at the camera. With this field of view the right edge
    // there is as far sideways as it is forward.
    ExpectNear(r.origin, {cam->nearClipPlane, 0, cam->nearClipPlane}, 1e-5f);
    ExpectNear(r.direction, glm::normalize(Vector3(1, 0, 1)), 1e-5f);

    cam->orthographic = true;
    cam->orthographicSize = 2;
    // orthographicSize is half the view's height, so y = 1 of 2 gives 750 at whatever depth.
    ExpectNear(cam->WorldToScreenPoint({2, 1, 7}), {1000, 750, 7}, 1e-3f);
    r = cam->ScreenPointToRay({0, 0, 0});
    ExpectNear(r.origin, {-2, -2, cam->nearClipPlane}, 1e-5f);
    ExpectNear(r.direction, {0, 0, 1}, 1e-6f);
}

// World -> screen -> world, world -> viewport -> world, and rays through projected points,
// for cameras turned by Euler angles and by look-at, with odd viewports and aspects.
TEST_F(CameraTest, ConversionsRoundTrip) {
    struct Case {
        const char* what;
        int width, height;
        bool ortho;
        ViewRect rect;
        Vector3 position, euler;
    } cases[] = {
        {"portrait perspective", 1080, 1920, false, {}, {0, 1, -3}, {20, 30, 0}},
        {"landscape, rolled", 1920, 1080, false, {}, {4, -2, 1}, {-35, 200, 15}},
        {"part of the screen", 800, 600, false, {0.25f, 0.1f, 0.5f, 0.6f}, {0, 0, -10}, {0, 0, 0}},
        {"orthographic, turned", 1080, 1920, true, {0.1f, 0.2f, 0.7f, 0.5f}, {1, 2, 3}, {60, -45, 10}},
    };
    // The fixed seed makes a failure repeatable. The generator is shared by the cases, so
    // inserting one changes the points drawn for those after it.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.05f, 0.95f), depth(0.5f, 50.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen::SetSize(c.width, c.height);
        Camera* cam = make(c.what, c.position, c.euler);
        cam->orthographic = c.ortho;
        cam->rect = c.rect;
        // Taken after the mode and rect are set, since the projection depends on both.
        Matrix4 clipFromWorld = cam->projectionMatrix() * cam->worldToCameraMatrix();
        for (int i = 0; i < 20; ++i) {
            Vector3 vp(u(rng), u(rng), depth(rng));
            Vector3 world = cam->ViewportToWorldPoint(vp);
            // The tolerance grows with depth, because float error in world units does: 0.01 at
            // depth 50.
            ExpectNear(cam->WorldToViewportPoint(world), vp, 2e-4f * vp.z);
            Vector3 screen = cam->WorldToScreenPoint(world);
            ExpectNear(cam->ScreenToWorldPoint(screen), world, 2e-4f * vp.z);
            // The renderer's matrices put the point where the conversions do.
            Vector4 clip = clipFromWorld * Vector4(world, 1);
            // Dividing by w gives -1 to 1, which is mapped to 0 to 1. This matches viewport rather
            // than screen coordinates, as the matrices don't include the rect's offset.
            EXPECT_NEAR((clip.x / clip.w + 1) * 0.5f, vp.x, 1e-4f);
            EXPECT_NEAR((clip.y / clip.w + 1) * 0.5f, vp.y, 1e-4f);
            // The ray through the screen point passes through the world point.
            Ray r = cam->ScreenPointToRay(screen);
            // The direction has unit length, so the dot product is the distance along the ray to
            // the point nearest to world.
            float along = glm::dot(world - r.origin, r.direction);
            EXPECT_GT(along, 0);
            ExpectNear(r.GetPoint(along), world, 2e-4f * vp.z);
            // Measured along forward, since a perspective ray's origin is farther than
            // nearClipPlane from the camera when off-centre.
            EXPECT_NEAR(glm::dot(r.origin - cam->transform()->position(), cam->transform()->forward()),
                        cam->nearClipPlane, 1e-4f);
        }
        cam->gameObject()->SetActive(false);
    }
}

TEST_F(CameraTest, LookAtPutsTheTargetInTheMiddleOfTheViewport) {
    Camera* cam = make("Cam", {3, 4, -5}, {0, 0, 0});
    cam->rect = {0.5f, 0, 0.5f, 1};
    Vector3 target(-1, 0.5f, 2);
    cam->transform()->LookAt(target);
    // Depth equals the full distance only because the target lies on the view axis.
    ExpectNear(cam->WorldToViewportPoint(target), {0.5f, 0.5f, glm::distance(target, Vector3(3, 4, -5))}, 1e-4f);
    Vector3 screen = cam->WorldToScreenPoint(target);
    // The rect covers the right half, so its middle is 0.5 + 0.5 * 0.5 = 0.75 of the width.
    EXPECT_NEAR(screen.x, Screen::width() * 0.75f, 0.05f);
    EXPECT_NEAR(screen.y, Screen::height() * 0.5f, 0.05f);
}

TEST_F(CameraTest, MainIsTheFirstLiveCameraTaggedMainCamera) {
    EXPECT_EQ(Camera::main(), nullptr);
    Camera* other = make("Other", {}, {}, "Untagged");
    Camera* first = make("First", {}, {});
    Camera* second = make("Second", {}, {});
    EXPECT_EQ(Camera::main(), first);
    first->setEnabled(false);
    EXPECT_EQ(Camera::main(), second);
    first->setEnabled(true);  // enabled again: now after the second
    EXPECT_EQ(Camera::main(), second);
    second->gameObject()->SetActive(false);
    EXPECT_EQ(Camera::main(), first);
    world().Destroy(first->gameObject());
    // The checks on the destroyed camera come after a frame has run. By then second is inactive
    // and other has the wrong tag, so there is no main camera, yet other is still listed.
    frame();
    EXPECT_EQ(Camera::main(), nullptr);
    EXPECT_EQ(Camera::allCameras().size(), 1u);
    EXPECT_EQ(Camera::allCameras()[0], other);
}

TEST_F(CameraTest, ARenderTargetSetsThePixelSize) {
    Camera* cam = make("Cam", {}, {});
    cam->targetTexture = {7, 300, 200};
    cam->rect = {0, 0, 0.5f, 1};
    ViewRect px = cam->pixelRect();
    // Half of the target's 300 pixels by all of its 200, hence the aspect of 150 / 200 = 0.75.
    EXPECT_EQ(px, (ViewRect{0, 0, 150, 200}));
    EXPECT_FLOAT_EQ(cam->aspect(), 0.75f);
    // Without a target the same half rect applies to the screen again.
    cam->targetTexture = {};
    EXPECT_EQ(cam->pixelWidth(), Screen::width() / 2);
}

}  // namespace
