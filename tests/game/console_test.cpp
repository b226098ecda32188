// Console controls: the claim, hold and release timeline of the item base as recorded
// sequences, and the value of each control after scripted drags, against numbers worked
// out by hand.
#include "console/console_items.h"
#include "console/console_links.h"
#include "platform/core/time.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/core/screen.h"
#include "platform/physics/collider.h"
#include "platform/scene/camera.h"
#include "platform/scene/scene_data.h"
#include "support/engine_fixture.h"

#include <cmath>
#include <functional>

using namespace tc;
using namespace tc::game;
using tc::testing::EngineTest;

namespace {

ScriptedInput& in() { return Input::Scripted(); }

// An item that writes down every call it gets, with the frame it came in.
class Recorder final : public ConsoleItem {
public:
    // Points at the fixture's log and owns nothing. It must be set before the first event, because
    // note() writes through it unchecked.
    std::vector<std::string>* out = nullptr;
    std::string name;
    // Writes "<frame> <name> <what>". relative() cuts at the first space, so the frame number has
    // to stay in front.
    void note(const std::string& what) { out->push_back(std::to_string(Time::frameCount()) + " " + name + " " + what); }

protected:
    // The status value is the index into the table, so the names must stay in the order of the
    // enum.
    static const char* statusOf(InputHandlerPointer* ih) {
        static const char* k[] = {"None", "Start", "Change", "End"};
        return k[int(ih->status)];
    }
    // The claim has to be complete before this callback runs: the pointer is marked in use and
    // holder() returns it. If not, the suffix makes the line differ from the expected log and the
    // case fails.
    void OnInteractionStart(InputHandlerPointer* ih) override {
        note(std::string("start ") + statusOf(ih) + (ih->inUse() && holder() == ih ? "" : " (not held!)"));
    }
    void OnInteractionUpdate(InputHandlerPointer*) override { note("update"); }
    // The mirror of the start check: by now the pointer must be free and holder() empty, so that
    // an end handler sees the item as already released.
    void OnInteractionEnd(InputHandlerPointer* ih) override {
        note(std::string("end ") + statusOf(ih) + (ih->inUse() || holder() ? " (still held!)" : ""));
    }
};

// A camera at z = -10 looking along +z at the portrait screen; items are boxes at the origin.
class ConsoleTest : public EngineTest {
protected:
    // The set of pointers in use is shared by all items and outlives a test, so it is emptied
    // before each one. The MainCamera tag matters, since items without a camera of their own look
    // it up. The closing frame lets the camera start before a test projects points through it.
    void SetUp() override {
        EngineTest::SetUp();
        InputHandlerPointer::PointerInUse().clear();
        GameObject* cam = world().Create("Main Camera");
        cam->setTag("MainCamera");
        cam->transform()->setPosition({0, 0, -10});
        camera = cam->AddComponent<Camera>();
        frame();
    }
    // Builds a recording item with a box two units wide around `at`. The activate and deactivate
    // events go into the same log as the virtual calls, so the log also fixes their order:
    // activate before start, deactivate after end.
    Recorder* recorder(const std::string& name, const Vector3& at = {0, 0, 0}) {
        GameObject* go = world().Create(name);
        go->transform()->setPosition(at);
        auto* box = go->AddComponent<BoxCollider>();
        box->size = {2, 2, 2};
        auto* r = go->AddComponent<Recorder>();
        r->out = &log;
        r->name = name;
        r->interactionCollider = box;
        r->OnConsoleItemActivate += ConsoleEventHandler([r](ConsoleItem*) { r->note("activate"); });
        r->OnConsoleItemDeactivate += ConsoleEventHandler([r](ConsoleItem*) { r->note("deactivate"); });
        return r;
    }

public:
    // Public, unlike the rest of the fixture, because the scripts and drag() work through a plain
    // ConsoleTest reference and could not reach protected members such as frame().
    Vector2 centre() const { return {Screen::width() / 2.0f, Screen::height() / 2.0f}; }
    void step(int n = 1) { frame(n); }

protected:
    // Projects a world point and drops the depth, giving the pointer position whose ray passes
    // through that point.
    Vector2 screenOf(const Vector3& world) const { return Vector2(camera->WorldToScreenPoint(world)); }
    // The log with frame numbers made relative to `first`.
    std::vector<std::string> relative(int first) const {
        // With `first` at 10, "12 A update" becomes "2 A update". The space stays with the tail,
        // so none is added here.
        std::vector<std::string> out;
        for (const std::string& l : log) {
            size_t sp = l.find(' ');
            out.push_back(std::to_string(std::stoi(l.substr(0, sp)) - first) + l.substr(sp));
        }
        return out;
    }
    Camera* camera = nullptr;
    std::vector<std::string> log;
};

// ---- the timeline ----------------------------------------------------------------------------

TEST_F(ConsoleTest, ClaimHoldAndReleaseTimelines) {
    using Script = std::function<void(ConsoleTest&, std::vector<Recorder*>&)>;
    // Far enough from the centre that its ray misses the boxes at the origin.
    const Vector2 beside(60, 960);
    struct Case {
        const char* what;
        int items;
        Script play;  // frame 0 is the frame of the first press
        std::vector<std::string> want;
    } cases[] = {
        {"a press on the item", 1,
         [](ConsoleTest& t, auto&) {
             // Input set between steps is seen by the next frame. The press therefore lands in
             // frame 0, step(3) runs frames 0 to 2, and the release is seen in frame 3.
             in().MoveMouse(t.centre());
             in().MouseDown(0);
             t.step(3);
             in().MouseUp(0);
             t.step(2);
         },
         {"0 A activate", "0 A start Start", "1 A update", "2 A update", "3 A end End", "3 A deactivate"}},
        {"a press beside that slides on", 1,
         [beside](ConsoleTest& t, auto&) {
             // Frames 0 and 1 pass beside the item. The move onto it arrives in frame 2, so the
             // claim comes with status Change instead of Start.
             in().MoveMouse(beside);
             in().MouseDown(0);
             t.step(2);
             in().MoveMouse(t.centre());
             t.step(2);
             in().MoveMouse(beside);  // leaving the collider keeps the hold
             t.step();
             in().MouseUp(0);
             t.step(2);
         },
         {"2 A activate", "2 A start Change", "3 A update", "4 A update", "5 A end End", "5 A deactivate"}},
        {"overlapping items: the newest registration wins", 2,
         [](ConsoleTest& t, auto&) {
             // A registers before B and both boxes cover the centre. B takes the whole press, and
             // A must not log a single line.
             in().MoveMouse(t.centre());
             in().MouseDown(0);
             t.step(2);
             in().MouseUp(0);
             t.step(2);
         },
         {"0 B activate", "0 B start Start", "1 B update", "2 B end End", "2 B deactivate"}},
        {"a second finger waits for the first", 1,
         [](ConsoleTest& t, auto&) {
             // The second finger goes down in frame 1 while the first holds A. When the first
             // lifts in frame 3, the item ends that hold and claims the waiting finger in the same
             // frame. That finger has not moved since, so its status still reads Start.
             in().TouchBegin(0, t.centre());
             t.step();
             in().TouchBegin(1, t.centre() + Vector2(10, 0));
             t.step(2);
             in().TouchEnd(0, t.centre());
             t.step(2);
             in().TouchEnd(1, t.centre());
             t.step(2);
         },
         {"0 A activate", "0 A start Start", "1 A update", "2 A update", "3 A end End", "3 A deactivate",
          "3 A activate", "3 A start Start", "4 A update", "5 A end End", "5 A deactivate"}},
        {"disabled mid-hold: the hold ends at once and the pointer is free", 1,
         [](ConsoleTest& t, auto& items) {
             // Disabling happens between frames, after frame 1 and before frame 2, so the end is
             // logged under frame 1. The pointer has neither moved nor lifted, which is why the
             // line reads "end Start".
             in().MoveMouse(t.centre());
             in().MouseDown(0);
             t.step(2);
             items[0]->setEnabled(false);
             // Checked before another frame runs: the pointer must be freed inside setEnabled
             // itself, not by a later update.
             EXPECT_FALSE(InputHandlerPointer::AnyInUse());
             t.step();
             in().MouseUp(0);
             t.step(2);
             items[0]->setEnabled(true);  // registers again: the next press claims as usual
             // Frames 2 to 4 have passed by now, so this press is seen in frame 5 and its release
             // in frame 6.
             in().MouseDown(0);
             t.step();
             in().MouseUp(0);
             t.step(2);
         },
         {"0 A activate", "0 A start Start", "1 A update", "1 A end Start", "1 A deactivate",
          "5 A activate", "5 A start Start", "6 A end End", "6 A deactivate"}},
        {"its object deactivated mid-hold", 1,
         [](ConsoleTest& t, auto& items) {
             // Deactivating the object must end the hold just as disabling the component does,
             // again under frame 1. Nothing more is logged while the button stays down in frame 2.
             in().MoveMouse(t.centre());
             in().MouseDown(0);
             t.step(2);
             items[0]->gameObject()->SetActive(false);
             t.step();
             in().MouseUp(0);
             t.step(2);
         },
         {"0 A activate", "0 A start Start", "1 A update", "1 A end Start", "1 A deactivate"}},
        {"destroyed mid-hold", 1,
         [](ConsoleTest& t, auto& items) {
             // Destroy is deferred, unlike the two cases above. The item still gets its update in
             // frame 2 and ends the hold when it is removed in that same frame.
             in().MoveMouse(t.centre());
             in().MouseDown(0);
             t.step(2);
             Destroy(items[0]->gameObject());
             t.step();
             in().MouseUp(0);
             t.step(2);
         },
         {"0 A activate", "0 A start Start", "1 A update", "2 A update", "2 A end Start", "2 A deactivate"}},
    };
    for (const Case& c : cases) {
        log.clear();
        InputHandlerPointer::PointerInUse().clear();
        std::vector<Recorder*> items;
        // References instead of raw pointers, because the last case destroys its object itself.
        // The cleanup below then gets null and skips it.
        std::vector<Ref<GameObject>> objects;
        for (int i = 0; i < c.items; ++i) {
            items.push_back(recorder(i == 0 ? "A" : "B"));
            objects.push_back(items.back()->gameObject());
        }
        // Lets the new items start and register before the script presses anything.
        frame();
        // The next frame to run counts as frame 0, the one that sees the script's first input.
        const int first = Time::frameCount() + 1;
        c.play(*this, items);
        EXPECT_EQ(relative(first), c.want) << c.what;
        EXPECT_FALSE(InputHandlerPointer::AnyInUse()) << c.what;
        for (auto& o : objects)
            if (GameObject* g = o.get()) Destroy(g);
        // Carries out the deferred destruction, so that no item of this case can claim a press in
        // the next one.
        frame();
    }
}

TEST_F(ConsoleTest, ANewItemIsOkAndUndamagedAndUsesTheMainCameraWithoutOneOfItsOwn) {
    Recorder* r = recorder("A");
    EXPECT_EQ(r->status, ConsoleItem::Status::OK);
    EXPECT_EQ(r->damage.fire + r->damage.electrical + r->damage.structure, 3);
    EXPECT_EQ(r->ConsoleCamera(), camera);
    GameObject* other = world().Create("Other camera");
    r->consoleCamera = other->AddComponent<Camera>();
    EXPECT_EQ(r->ConsoleCamera(), r->consoleCamera.get());
    Destroy(other);
    // The destroyed camera is gone only after a frame. The item's reference then reads null and
    // the main camera takes over again.
    frame();
    EXPECT_EQ(r->ConsoleCamera(), camera);
}

// ---- values after scripted drags ----------------------------------------------------------------

// A press at `from`, moves to each point of `path` (a frame each), a release.
void drag(ConsoleTest& t, Vector2 from, std::initializer_list<Vector2> path, int settle = 1) {
    // The pointer is placed before the button goes down, so the press itself happens at `from`. An
    // empty path is a tap held for one frame. `settle` counts the frames after the release,
    // including the one that sees it; with 0 the caller reads the control as it was while still
    // held.
    in().MoveMouse(from);
    in().MouseDown(0);
    t.step(1);
    for (Vector2 p : path) {
        in().MoveMouse(p);
        t.step(1);
    }
    in().MouseUp(0);
    t.step(settle);
}

// Makes a control whose collider and console object are its own game object. The default box is
// 0.2 deep, so its front face is at z = -0.1, the depth the throttle drags aim at.
template <class T>
T* item(World& w, const char* name, const Vector3& at = {0, 0, 0}, const Vector3& box = {2, 2, 0.2f}) {
    GameObject* go = w.Create(name);
    go->transform()->setPosition(at);
    auto* c = go->AddComponent<BoxCollider>();
    c->size = box;
    T* it = go->AddComponent<T>();
    it->interactionCollider = c;
    it->consoleObject = go;
    return it;
}

// `local` is relative to the parent. It equals the world position for parents left unturned at the
// origin.
Transform* child(World& w, GameObject* parent, const char* name, const Vector3& local) {
    GameObject* go = w.Create(name, nullptr, parent->transform());
    go->transform()->setLocalPosition(local);
    return go->transform();
}

TEST_F(ConsoleTest, SpinnerSnapsToItsFacesAfterARelease) {
    auto* s = item<ConsoleItemSpinner>(world(), "Spinner", {0, 0, 0}, {2, 2, 2});
    s->transform()->setEulerAngles({-90, 0, 0});  // its up axis towards the camera
    s->lerpCurve = AnimationCurve::Linear(0, 100, 1, 0);
    s->snapCurve = AnimationCurve::Linear(0, 0, 0.1f, 1);
    struct Case {
        int faces;
        float from, to;
    } cases[] = {
        {7, 356, 357}, {7, 100, 102}, {7, 25, 0},   // 51-degree steps, the last gap 3
        {10, 50, 36}, {10, 54, 72}, {10, 725, 0}, {10, -10, 360}, {10, 0, 0}, {10, 360, 360},
    };
    for (const Case& c : cases) {
        s->faces = c.faces;
        s->angle = c.from;
        // Twenty frames are a third of a second, longer than the 0.1 the snap curve spans, so the
        // snap has finished when the angle is read.
        drag(*this, centre(), {}, 20);  // a tap: no speed, so no coasting, only the snap
        EXPECT_FLOAT_EQ(s->angle, c.to) << c.faces << " faces from " << c.from;
    }

    // A curve that falls to 0 before its last key, released with no speed: no coasting and
    // no 0/0; the snap still runs.
    s->faces = 10;
    s->lerpCurve = AnimationCurve({{0, 100, -200, -200}, {0.5f, 0, 0, 0}, {1, 0, 0, 0}});
    s->angle = 50;
    drag(*this, centre(), {}, 20);
    EXPECT_FLOAT_EQ(s->angle, 36);

    // Dragging up by 0.1 local units turns it by 0.1 x 57.29578 x 1.5, about 8.59 degrees.
    s->angle = 0;
    // In whole degrees 360 / 400 is 0, just as 360 / 7 gave 51 above.
    s->faces = 400;  // no usable spacing: it stays where it stops
    // Zero throughout, so the speed of the drag adds no coasting to the angle measured below.
    s->lerpCurve = AnimationCurve::Linear(0, 0, 0.1f, 0);
    const Vector2 a = screenOf({0, 0, 0}), b = screenOf({0, 0.1f, 0});
    drag(*this, a, {b}, 3);
    EXPECT_NEAR(s->angle, 8.5944f, 1e-2f);
}

TEST_F(ConsoleTest, ThrottleNotchesAndItsValueFromTheHitPoint) {
    auto* th = item<ConsoleItemThrottle>(world(), "Throttle", {0, 0, 0}, {0.5f, 4, 0.2f});
    // The ends at y = -1 and y = 1 make the value (y + 1) / 2 for a hit at height y.
    th->minPosition = child(world(), th->gameObject(), "Min", {0, -1, -0.2f});
    th->maxPosition = child(world(), th->gameObject(), "Max", {0, 1, -0.2f});
    th->throttle = child(world(), th->gameObject(), "Lever", {0, 0, -0.2f});
    // With n sections the lever rests on n evenly spaced stops, and halfway goes up. For 3
    // sections, 0.74 * 2 = 1.48 rounds to stop 1, or 0.5, while 0.75 * 2 = 1.5 rounds to stop 2,
    // or 1. With 0 sections the lever follows the value, limited to 1.
    struct Case {
        int sections;
        float value, lever;
    } cases[] = {{0, 0.3f, 0.3f}, {0, 1.3f, 1}, {2, 0.49f, 0}, {2, 0.5f, 1}, {3, 0.74f, 0.5f},
                 {3, 0.75f, 1}, {3, 1.3f, 1}, {5, 0.6f, 0.5f}, {5, 0.63f, 0.75f}};
    for (const Case& c : cases) {
        th->sections = c.sections;
        th->value = c.value;
        EXPECT_FLOAT_EQ(th->LeverPosition(), c.lever) << c.sections << " sections at " << c.value;
    }
    th->sections = 0;
    // The box reaches y = 2, so the ray at 1.8 still hits it. The value would be 1.4 and is
    // limited to 1.
    drag(*this, screenOf({0, 0, -0.1f}), {screenOf({0, 1.8f, -0.1f})});  // past the top end
    EXPECT_FLOAT_EQ(th->value, 1);
    EXPECT_NEAR(th->throttle->position().y, 1, 1e-5f);
    // A hit at y = -0.5 gives (-0.5 + 1) / 2 = 0.25.
    drag(*this, screenOf({0, 0, -0.1f}), {screenOf({0, -0.5f, -0.1f}), Vector2(5, 5)});  // then off every collider
    EXPECT_NEAR(th->value, 0.25f, 1e-3f);  // the last hit held; the miss changed nothing
}

TEST_F(ConsoleTest, JoystickStaysWithinItsRadiusAndGlidesBack) {
    auto* j = item<ConsoleItemJoystick>(world(), "Joystick", {0, 0, 0}, {8, 8, 0.2f});
    j->neutralPosition = child(world(), j->gameObject(), "Neutral", {0, 0, -1});
    j->lookAt = child(world(), j->gameObject(), "Target", {0, 0, -1});
    j->joystick = child(world(), j->gameObject(), "Stick", {0, 0, 0});
    j->radius = 1;
    // Half a second is 30 frames here. The 15 frames after the release bring the stick halfway
    // back, and the next 20 go past the end of the glide, so exact zeros can be expected.
    j->fadeToNeutralTime = 0.5f;
    in().MoveMouse(screenOf({0, 0, -1}));
    in().MouseDown(0);
    frame();
    in().MoveMouse(screenOf({3, 0, -1}));  // 3 units right of the neutral point, on its plane
    frame(2);
    EXPECT_NEAR(j->XY.x, 1, 1e-4f);
    EXPECT_NEAR(j->XY.y, 0, 1e-4f);
    EXPECT_NEAR(j->lookAt->position().x, 1, 1e-4f);
    in().MouseUp(0);
    frame(15);  // a quarter of a second: halfway back
    EXPECT_NEAR(j->XY.x, 0.5f, 0.1f);
    frame(20);
    EXPECT_EQ(j->XY, Vector2(0, 0));

    // A radius of 0: the stick stays centred, nothing becomes not-a-number.
    j->radius = 0;
    // No settling frames, so the checks below see the stick as it was while held off centre, not
    // after a glide back.
    drag(*this, screenOf({0, 0, -1}), {screenOf({2, 1, -1})}, 0);
    EXPECT_EQ(j->XY, Vector2(0, 0));
    EXPECT_TRUE(math::IsFinite(j->lookAt->position()));
    EXPECT_TRUE(math::IsFinite(j->joystick->forward()));
}

TEST_F(ConsoleTest, AJoystickRadiusOfZeroOrLessIsRefusedByTheDataWithItsFileObjectAndField) {
    // The control itself copes with a radius of 0, as the test above shows, but scene data must
    // not contain one. Zero is included because the limit is strict: the value has to be above 0.
    for (const char* radius : {"0", "-0.5"}) {
        std::vector<std::string> errors;
        auto plan = scenedata::PlanScene(std::string(R"({"objects": [{"name": "Desk", "children": [{"name": "Stick", "components": [{"ConsoleItemJoystick": {"radius": )") +
                                             radius + "}}]}]}]}",
                                         "scenes/Test.json", errors);
        EXPECT_FALSE(plan);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], std::string("scenes/Test.json: Desk/Stick: ConsoleItemJoystick.radius: ") + (radius[0] == '0' ? "0" : "-0.5") +
                                 " is not above 0");
    }
    // A fresh list and a small positive radius, to show that the refusal comes from the value and
    // not from the field or the layout of the scene.
    std::vector<std::string> errors;
    EXPECT_TRUE(scenedata::PlanScene(R"({"objects": [{"name": "Stick", "components": [{"ConsoleItemJoystick": {"radius": 0.2}}]}]})",
                                     "scenes/Test.json", errors));
}

TEST_F(ConsoleTest, WheelAddsItsScreenAngleAndButtonMovesAtOnceWithoutGlideTime) {
    auto* w = item<ConsoleItemWheel>(world(), "Wheel", {0, 0, 0}, {4, 4, 0.2f});
    const Vector2 c = screenOf({0, 0, 0});
    // A quarter turn clockwise on the screen, from above the centre to its right, in steps.
    std::vector<Vector2> arc;
    // Sine for x and cosine for y put 0 degrees straight up and let the angle grow clockwise. The
    // ninth point, at 90 degrees, lies 300 pixels to the right of the centre.
    for (int i = 1; i <= 9; ++i) {
        float a = float(i) * 10 * kDeg2Rad;
        arc.push_back(c + Vector2(std::sin(a), std::cos(a)) * 300.0f);
    }
    in().MoveMouse(c + Vector2(0, 300));
    in().MouseDown(0);
    frame();
    // One frame for each 10-degree step, so the wheel has to add up nine small turns to reach the
    // quarter turn.
    for (Vector2 p : arc) {
        in().MoveMouse(p);
        frame();
    }
    // Close to +90: the centre's depth makes each step a little smaller than on the screen.
    EXPECT_GT(w->angle, 85);
    EXPECT_LT(w->angle, 90.01f);
    in().MouseUp(0);
    frame();

    // Its box spans x from 2 to 4 and the wheel's ends at 2, so a press at 3 reaches the button
    // only.
    auto* b = item<ConsoleItemButton>(world(), "Button", {3, 0, 0});
    b->button = child(world(), b->gameObject(), "Cap", {0, 0, -0.5f});
    b->positionPressed = child(world(), b->gameObject(), "Pressed", {0, 0, -0.1f});
    b->positionDepressed = child(world(), b->gameObject(), "Released", {0, 0, -0.5f});
    // A glide time of 0 must put the cap at its target at once. Dividing by it would give
    // not-a-number, hence the finite check below.
    b->buttonLerpTime = 0;
    // Lets the new button register before it is pressed.
    frame();
    drag(*this, screenOf({3, 0, 0}), {}, 2);
    EXPECT_TRUE(b->toggled);
    EXPECT_EQ(b->count, 1);
    EXPECT_TRUE(math::IsFinite(b->button->position()));
    EXPECT_NEAR(b->button->position().z, -0.1f, 1e-5f);
    // Beside it, then onto it: the release changes nothing.
    drag(*this, screenOf({6, 0, 0}), {screenOf({3, 0, 0})});
    EXPECT_EQ(b->count, 1);
}

}  // namespace
