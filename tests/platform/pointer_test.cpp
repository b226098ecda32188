// Pointer events on colliders through the real frame loop, the interface's first say,
// the input scenario steps, and a steady frame with physics and a held pointer.
#include "platform/app/scenario.h"
#include "platform/core/events.h"
#include "platform/input/input.h"
#include "platform/input/pointer.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/scene/camera.h"
#include "support/alloc_counter.h"
#include "support/engine_fixture.h"

using namespace tc;
using tc::testing::EngineTest;
using tc::testing::Note;
using ::testing::ElementsAre;
using json = nlohmann::json;

namespace {

// Reports each callback twice over: as a note, which the fixture's tests read back with take(),
// and for presses and releases also as an event, which the scenario's expect steps count.
struct Clicky : Behaviour {
    static inline bool noteDrags = true;  // off where a test counts allocations
    static inline int drags = 0;
    void OnMouseDown() override {
        Note(gameObject()->name(), "Down");
        Events::Record("test_down", {{"on", gameObject()->name()}});
    }
    void OnMouseDrag() override {
        // Counted before the flag is looked at, so drags can still be counted while notes are off.
        ++drags;
        if (noteDrags) Note(gameObject()->name(), "Drag");
    }
    void OnMouseUp() override {
        Note(gameObject()->name(), "Up");
        Events::Record("test_up", {{"on", gameObject()->name()}});
    }
};

// The camera stands at z = -10 with the button in front of it at the origin. The MainCamera tag is
// what lets Camera::main() find it. The fixture and the scenario builder share this scene.
GameObject* makeScene() {
    GameObject* cam = World::Get().Create("Camera");
    cam->setTag("MainCamera");
    cam->transform()->setPosition({0, 0, -10});
    cam->AddComponent<Camera>();
    GameObject* button = World::Get().Create("Button");
    button->AddComponent<BoxCollider>();
    button->AddComponent<Clicky>();
    return button;
}

// Drops the depth and keeps the screen position. It uses the main camera without checking, so it
// can't be called once that camera has lost its tag.
Vector2 screenOf(const GameObject* go) { return Vector2(Camera::main()->WorldToScreenPoint(go->transform()->position())); }

class PointerTest : public EngineTest {
protected:
    // The base set-up has to run first, since makeScene() creates its objects in the world.
    void SetUp() override {
        EngineTest::SetUp();
        button = makeScene();
    }
    ScriptedInput& in() { return Input::Scripted(); }
    GameObject* button = nullptr;
};

// Runs the same sequence by mouse and by finger and expects the same notes, so both inputs must go
// through the same press, drag and release.
TEST_F(PointerTest, PressDragAndReleaseReachThePressedObject) {
    for (bool touch : {false, true}) {
        SCOPED_TRACE(touch ? "finger" : "mouse");
        Vector2 at = screenOf(button);
        // The mouse is moved first because a button press carries no position of its own, unlike a
        // touch.
        touch ? in().TouchBegin(0, at) : (in().MoveMouse(at), in().MouseDown(0));
        frame();
        EXPECT_THAT(take(), ElementsAre("Button:Down"));
        EXPECT_EQ(Pointer::pressedObject(), button);
        frame(2);  // held still: a drag every frame
        EXPECT_THAT(take(), ElementsAre("Button:Drag", "Button:Drag"));
        touch ? in().TouchMove(0, {10, 10}) : in().MoveMouse({10, 10});  // off the object: still its drag
        frame();
        EXPECT_THAT(take(), ElementsAre("Button:Drag"));
        touch ? in().TouchEnd(0, {10, 10}) : in().MouseUp(0);
        frame();
        EXPECT_THAT(take(), ElementsAre("Button:Up"));
        // One more frame shows that the release is not repeated and that nothing stays pressed
        // when the second pass begins.
        frame();
        EXPECT_TRUE(take().empty());
        EXPECT_EQ(Pointer::pressedObject(), nullptr);
    }
    // A tap within one frame: the press, then the release.
    in().MoveMouse(screenOf(button));
    in().MouseDown(0);
    // Both changes are queued before a frame runs. Neither may be lost, and no drag comes between
    // them.
    in().MouseUp(0);
    frame();
    EXPECT_THAT(take(), ElementsAre("Button:Down", "Button:Up"));
}

TEST_F(PointerTest, PressesThatHitNothingReachNoObject) {
    // Beside the object; sliding onto it while held is not a press.
    in().MoveMouse({10, 10});
    in().MouseDown(0);
    frame();
    in().MoveMouse(screenOf(button));
    frame(2);
    in().MouseUp(0);
    frame();
    EXPECT_TRUE(take().empty());

    // An object on layer 2 lets the press through to the one behind it.
    GameObject* glass = world().Create("Glass");
    // Between the camera and the button, so it would take the press if its layer were not skipped.
    // The mouse is still over the button from the part above.
    glass->transform()->setPosition({0, 0, -2});
    glass->setLayer(Physics::kIgnoreRaycastLayer);
    glass->AddComponent<BoxCollider>();
    glass->AddComponent<Clicky>();
    in().MouseDown(0);
    in().MouseUp(0);
    frame();
    EXPECT_THAT(take(), ElementsAre("Button:Down", "Button:Up"));

    // Without a main camera nothing is pressed.
    Camera::main()->gameObject()->setTag("Untagged");
    in().MouseDown(0);
    in().MouseUp(0);
    frame();
    EXPECT_TRUE(take().empty());
}

TEST_F(PointerTest, TheInterfaceTakesThePressesItWants) {
    std::vector<std::string> ui;
    // The handler holds a reference to the local list, so it must be removed before the test ends.
    Pointer::SetInterfaceHandler([&](const PointerEvent& e) {
        static const char* kinds[] = {"Down", "Drag", "Up"};
        // Uses the event kind as an index, so the names must stay in the order of the enum's
        // values.
        ui.push_back(kinds[int(e.kind)]);
        // The answer to the press settles who owns it. Later drags and the release go to the same
        // owner, even where this test of y would answer otherwise.
        return e.position.y < 100;  // a bar along the bottom of the screen
    });
    Vector2 at = screenOf(button);
    in().MoveMouse({at.x, 50});
    in().MouseDown(0);
    frame();
    EXPECT_TRUE(Pointer::interfaceHoldsPress());
    in().MoveMouse(at);  // dragged over the object: still the interface's press
    frame();
    in().MouseUp(0);
    frame();
    EXPECT_THAT(ui, ElementsAre("Down", "Drag", "Up"));
    EXPECT_TRUE(take().empty());

    ui.clear();
    in().MouseDown(0);  // over the object, where the interface declines
    frame();
    in().MouseUp(0);
    frame();
    // Having declined the press, the interface hears nothing more of it; the release goes to the
    // button alone.
    EXPECT_THAT(ui, ElementsAre("Down"));
    EXPECT_THAT(take(), ElementsAre("Button:Down", "Button:Up"));
    Pointer::SetInterfaceHandler({});
}

TEST_F(PointerTest, AnObjectDestroyedWhilePressedStopsHearing) {
    in().MoveMouse(screenOf(button));
    in().MouseDown(0);
    frame();
    // The object still hears the drag of the next frame, then nothing: the second frame adds no
    // note, and neither does the release.
    world().Destroy(button);
    frame(2);
    in().MouseUp(0);
    frame();
    EXPECT_THAT(take(), ElementsAre("Button:Down", "Button:Drag"));  // the drag of the frame it was destroyed in
    EXPECT_EQ(Pointer::pressedObject(), nullptr);
}

// The ground's top is at y = -2.5 and the bodies drop 0.1 to rest at -2.1, inside the trigger zone
// that spans -2.7 to -1.7. The counted frames therefore include resting contacts, trigger overlaps
// and a held press all at once.
TEST_F(PointerTest, ASteadyFrameWithBodiesAndAHeldPointerAllocatesNothing) {
    GameObject* ground = world().Create("Ground");
    ground->transform()->setPosition({0, -3, 0});
    ground->AddComponent<BoxCollider>()->size = {30, 1, 30};
    GameObject* zone = world().Create("Zone");
    zone->transform()->setPosition({0, -2.2f, 0});
    auto* trigger = zone->AddComponent<BoxCollider>();
    trigger->isTrigger = true;
    trigger->size = {10, 1, 10};
    for (int i = 0; i < 20; ++i) {
        GameObject* b = world().Create("Body");
        // A grid of 5 by 4, one unit apart. With a radius of 0.4 the spheres don't touch each
        // other.
        b->transform()->setPosition({float(i % 5) - 2, -2, float(i / 5)});
        b->AddComponent<SphereCollider>()->radius = 0.4f;
        b->AddComponent<Rigidbody>();
    }
    Clicky::noteDrags = false;
    in().MoveMouse(screenOf(button));
    in().MouseDown(0);
    frame(180);  // everything has fallen and settled
    Clicky::drags = 0;
    tc::testing::StartCountingAllocations();
    for (int i = 0; i < 60; ++i) {
        // A new position each frame keeps the pointer's path busy, so the count isn't taken from
        // idle input.
        in().MoveMouse({500 + float(i), 900});
        frame();
    }
    EXPECT_EQ(tc::testing::StopCountingAllocations(), 0u);
    // The flag is shared by all Clicky objects and outlives this test, so it is put back for the
    // others.
    Clicky::noteDrags = true;
    EXPECT_EQ(Clicky::drags, 60);  // a drag every frame
}

// ---- scenario steps ----------------------------------------------------------------------------

// Records the input it sees each frame as events, for the scenario report.
struct InputWatcher : Behaviour {
    // Key presses, key releases and the start of a touch show for a single frame, so each is
    // recorded in the frame that sees it and can be counted afterwards.
    void Update() override {
        if (Input::GetKeyDown(KeyCode::Space)) Events::Record("test_space_down");
        if (Input::GetKeyUp(KeyCode::Space)) Events::Record("test_space_up");
        if (Input::GetAxis("Mouse ScrollWheel") > 0) Events::Record("test_scroll");
        for (const Touch& t : Input::touches())
            if (t.phase == TouchPhase::Began) Events::Record("test_touch", {{"finger", t.fingerId}});
    }
};

// Wraps the steps in a scenario with one scene, whose builder is registered by the set-up
// callback. Returns the scenario's code: 0 when every step passed, 2 when a step is malformed.
int run(const json& steps, json& report) {
    Log::SetStderr(false);
    int code = Scenario::Run(json{{"start_scene", "PointerSteps"}, {"steps", steps}}, report, {}, [](Engine&) {
        SceneManager::SetBuildList({"PointerSteps"});
        SceneManager::RegisterBuilder("PointerSteps", [](Scene&) {
            makeScene();
            World::Get().Create("Watcher")->AddComponent<InputWatcher>();
        });
    });
    Log::SetStderr(true);
    return code;
}

// The two presses on the button are the first pointer_down and finger 2; the press at [100, 100]
// and finger 5 miss it. The first release still counts although the pointer had moved away by
// then.
TEST(InputSteps, DriveTheGameFromAScenario) {
    json report;
    int code = run(json::parse(R"([
        {"pointer_down": "Button", "wait": 3},
        {"pointer_move": [100, 100], "over": 4},
        {"pointer_up": true},
        {"pointer_down": [100, 100]},
        {"pointer_up": [100, 100]},
        {"touch": [{"finger": 2, "phase": "began", "at": "Button"}, {"finger": 5, "phase": "began", "at": [9, 9]}]},
        {"touch": {"finger": 2, "phase": "ended"}},
        {"touch": {"finger": 5, "phase": "canceled"}},
        {"key": "Space", "wait": 0},
        {"scroll": 1},
        {"expect": {"event": "test_down", "count": 2}},
        {"expect": {"event": "test_up", "count": 2}},
        {"expect": {"event": "test_touch", "count": 2}},
        {"expect": {"event": "test_space_down", "count": 1}},
        {"expect": {"event": "test_space_up", "count": 1}},
        {"expect": {"event": "test_scroll", "count": 1}}
    ])"), report);
    EXPECT_EQ(code, 0) << report.dump(2);
    EXPECT_EQ(report["failed"], json::array());
    // 15 in all: 3 waited, 4 moving, and one for each of the eight other input steps. The expect
    // steps add none.
    EXPECT_EQ(report["frames"], 3 + 4 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1);
}

TEST(InputSteps, AMalformedStepStopsTheScenarioWithItsReason) {
    struct Case {
        const char* step;
        const char* error;
    } cases[] = {
        {R"({"key": "Spacebar"})", "step 1 (key): there is no key \"Spacebar\""},
        {R"({"pointer_down": "Nowhere"})", "step 1 (pointer_down): there is no active object \"Nowhere\""},
        {R"({"pointer_down": [1]})", "step 1 (pointer_down): a screen point is [x, y]: [1]"},
        {R"({"pointer_move": [1, 2], "over": -1})", "step 1 (pointer_move): \"over\" needs a whole number of at least 0"},
        {R"({"touch": {"phase": "pressed", "at": [1, 2]}})",
         "step 1 (touch): a touch phase is \"began\", \"moved\", \"ended\" or \"canceled\": \"pressed\""},
        {R"({"touch": {"finger": 3, "phase": "ended"}})", "step 1 (touch): touch of finger 3 needs \"at\""},
        {R"({"scroll": "up"})", "step 1 (scroll): \"scroll\" needs a number or [x, y]: \"up\""},
    };
    for (const Case& c : cases) {
        json report;
        // The step is the only one in its list, which is why each message speaks of step 1.
        EXPECT_EQ(run(json::array({json::parse(c.step)}), report), 2) << c.step;
        // The whole message is compared. If the report has no error, the fallback of an empty
        // string makes the check fail rather than throw.
        EXPECT_EQ(report.value("error", ""), c.error);
    }
}

}  // namespace
