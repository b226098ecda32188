// The input-event layer through scripted input: the hub's walk, handlers that start
// inside their registration, pointers, keys and axes; and the console geometry helpers.
#include "console/geometry.h"
#include "input/input_event.h"
#include "input/key_handlers.h"
#include "input/pointer_handlers.h"
#include "platform/core/time.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/core/screen.h"
#include "platform/physics/collider.h"
#include "platform/scene/camera.h"
#include "support/engine_fixture.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>

using namespace tc;
using namespace tc::game;
using tc::testing::EngineTest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

ScriptedInput& in() { return Input::Scripted(); }

class InputEventTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        InputHandlerPointer::PointerInUse().clear();
    }

public:
    // A callback that records "<name>:<status>" (and the handler's id when asked).
    InputHandlerDelegate note(std::string name, bool withId = false) {
        return InputHandlerDelegate([this, name, withId](InputHandler* h) {
            static const char* kStatus[] = {"None", "Start", "Change", "End"};
            std::string line = name + ":" + kStatus[int(h->status)];
            if (withId) line += ":" + std::to_string(h->id);
            heard.push_back(line);
        });
    }
    std::vector<std::string> takeHeard() { return std::exchange(heard, {}); }
    std::vector<std::string> heard;
};

// ---- the hub's walk ---------------------------------------------------------------------------

// Three key listeners on Space registered as 0, 1, 2: one frame polls 2, 1, 0. What a
// callback does to the list during the walk changes that frame as tabled.
TEST_F(InputEventTest, TheHubWalksNewestFirstAndCopesWithChangesDuringTheWalk) {
    struct Case {
        const char* what;
        int actor;  // the listener whose callback acts
        std::function<void(std::vector<std::shared_ptr<InputHandler>>&, InputEventTest&)> act;
        std::vector<std::string> thisFrame, nextPress;
    } cases[] = {
        {"nothing changes", -1, nullptr, {"2", "1", "0"}, {"2", "1", "0"}},
        {"a listener removes itself", 1,
         [](auto& l, auto&) { InputEvent::RemoveListener(l[1]); }, {"2", "1", "0"}, {"2", "0"}},
        {"a listener removes one polled already", 1,
         [](auto& l, auto&) { InputEvent::RemoveListener(l[2]); }, {"2", "1", "0"}, {"1", "0"}},
        {"removals leave the list shorter than the walk", 2,
         [](auto& l, auto&) {
             InputEvent::RemoveListener(l[0]);
             InputEvent::RemoveListener(l[1]);
         },
         {"2"}, {"2"}},
        {"a listener added during the walk waits for the next frame", 1,
         [](auto& l, auto& t) { l.push_back(InputEvent::AddListenerMouseMove(t.note("new"), 1)); },
         {"2", "1", "0"}, {"new", "2", "1", "0"}},
        {"removing one that is not registered changes nothing", 0,
         [](auto&, auto&) { InputEvent::RemoveListener(std::shared_ptr<InputHandler>()); }, {"2", "1", "0"}, {"2", "1", "0"}},
    };
    for (const Case& c : cases) {
        std::vector<std::shared_ptr<InputHandler>> listeners;
        bool acted = false;
        for (int i = 0; i < 3; ++i) {
            std::string name = std::to_string(i);
            listeners.push_back(InputEvent::AddListenerKey(KeyCode::Space, InputHandlerDelegate([&, name, i](InputHandler*) {
                heard.push_back(name);
                if (i == c.actor && !acted) {
                    acted = true;
                    c.act(listeners, *this);
                }
            }), {}));
        }
        in().MoveMouse({10, 10});
        in().KeyDown(KeyCode::Space);
        frame();
        EXPECT_EQ(takeHeard(), c.thisFrame) << c.what;
        in().KeyUp(KeyCode::Space);
        frame();
        in().MoveMouse({20, 10});
        in().KeyDown(KeyCode::Space);
        frame();
        std::vector<std::string> next = takeHeard();
        for (std::string& s : next)
            if (s.rfind("new", 0) == 0) s = "new";
        EXPECT_EQ(next, c.nextPress) << c.what;
        in().KeyUp(KeyCode::Space);
        frame();
        for (auto& l : listeners) InputEvent::RemoveListener(l);
        ASSERT_TRUE(InputEvent::current()->handlers().empty()) << c.what;
        takeHeard();
    }
}

TEST_F(InputEventTest, TheHubGoesWithItsObjectAndTheNextRegistrationMakesAFreshOne) {
    auto first = InputEvent::AddListenerKey(KeyCode::A, note("a"), {});
    InputEvent* hub = InputEvent::current();
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub->gameObject()->name(), "InputEvent Manager");
    EXPECT_EQ(hub->handlers().size(), 1u);
    Destroy(hub->gameObject());
    frame();
    EXPECT_EQ(InputEvent::current(), nullptr);
    InputEvent::RemoveListener(first);  // no hub: nothing happens, and none is made
    EXPECT_EQ(InputEvent::current(), nullptr);

    auto second = InputEvent::AddListenerKey(KeyCode::B, note("b"), {});
    InputEvent* fresh = InputEvent::current();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->gameObject()->name(), "InputEvent Manager");
    ASSERT_EQ(fresh->handlers().size(), 1u);
    EXPECT_EQ(fresh->handlers()[0], second);
    in().KeyDown(KeyCode::A);
    in().KeyDown(KeyCode::B);
    frame();
    EXPECT_THAT(takeHeard(), ElementsAre("b:Start"));  // the old listener went with its hub
}

// ---- starting inside the registration -----------------------------------------------------------

TEST_F(InputEventTest, AListenerWhoseInputIsActiveStartsInsideItsRegistration) {
    in().KeyDown(KeyCode::Space);  // Space: a key, and the virtual button "Jump"
    in().MoveMouse({100, 100});
    in().MouseDown(0);
    frame();
    in().MoveMouse({105, 100});  // "Mouse X" reads 0.5 this frame
    frame();
    ASSERT_FLOAT_EQ(Input::GetAxis("Mouse X"), 0.5f);

    auto key = InputEvent::AddListenerKey(KeyCode::Space, note("key"), note("key"));
    EXPECT_THAT(takeHeard(), ElementsAre("key:Start"));
    EXPECT_EQ(key->status, EventStatus::Start);
    EXPECT_FLOAT_EQ(static_cast<InputHandlerKey&>(*key).timePressed, Time::time());

    auto button = InputEvent::AddListenerButton("Jump", note("button"), note("button"));
    EXPECT_THAT(takeHeard(), ElementsAre("button:Start"));
    auto axis = InputEvent::AddListenerAxis("Mouse X", note("axis"), note("axis"), note("axis"), 0);
    EXPECT_THAT(takeHeard(), ElementsAre("axis:Start"));
    auto drag = InputEvent::AddListenerMouseDrag(0, note("drag"), note("drag"), note("drag"), 1);
    EXPECT_THAT(takeHeard(), ElementsAre("drag:Start"));

    // Nothing else moves: the key and button stay started, the axis changes once (to 0,
    // its rest value: change then end), the drag hears no motion.
    frame();
    EXPECT_THAT(takeHeard(), ElementsAre("axis:Change", "axis:End"));
    in().KeyUp(KeyCode::Space);
    in().MouseUp(0);
    frame();
    EXPECT_THAT(takeHeard(), ElementsAre("drag:End", "button:End", "key:End"));
}

// ---- keys and axes ------------------------------------------------------------------------------

TEST_F(InputEventTest, AnyKeyMakesOneSubHandlerPerTableEntryInReverseTableOrder) {
    auto any = InputEvent::AddListenerAnyKey(note("down", true), note("up", true));
    in().KeyDown(KeyCode::LeftCommand);  // code 310 stands twice in the table
    frame();
    EXPECT_THAT(takeHeard(), ElementsAre("down:Start:310", "down:Start:310"));
    in().KeyUp(KeyCode::LeftCommand);
    frame();
    EXPECT_THAT(takeHeard(), ElementsAre("up:End:310", "up:End:310"));
    frame();
    EXPECT_TRUE(static_cast<InputHandlerAnyKey&>(*any).subHandlers().empty());

    in().KeyDown(KeyCode::Space);  // early in the table
    in().KeyDown(KeyCode::A);      // later in the table: first
    frame();
    EXPECT_THAT(takeHeard(), ElementsAre("down:Start:97", "down:Start:32"));
    EXPECT_EQ(any->status, EventStatus::None);  // the container itself never moves

    // A key that goes down and up within one frame reports only the press.
    in().KeyUp(KeyCode::Space);
    in().KeyUp(KeyCode::A);
    frame(2);
    takeHeard();
    in().KeyDown(KeyCode::Z);
    in().KeyUp(KeyCode::Z);
    frame();
    EXPECT_THAT(takeHeard(), ElementsAre("down:Start:122"));
    frame(2);
    EXPECT_TRUE(takeHeard().empty());

    // A mouse click passes the gate but matches no key.
    in().MouseDown(0);
    frame();
    EXPECT_TRUE(takeHeard().empty());
}

TEST_F(InputEventTest, AnAxisStartsAndChangesOffItsRestValueAndChangesAndEndsBackOnIt) {
    in().MoveMouse({100, 100});
    frame(2);  // the move itself reads as motion for one frame
    auto axis = InputEvent::AddListenerAxis("Mouse X", note("a"), note("a"), note("a"), 0);
    EXPECT_TRUE(takeHeard().empty());
    struct Step {
        float mouseX;  // where the mouse is moved this frame
        std::vector<std::string> want;
    } steps[] = {
        {105, {"a:Start", "a:Change"}},  // 0 -> 0.5
        {112, {"a:Change"}},             // 0.5 -> 0.7
        {112, {"a:Change", "a:End"}},    // back to exactly 0
        {112, {}},                       // still 0: no change at all
        {111, {"a:Start", "a:Change"}},  // -0.1
        {110, {}},                       // -0.1 again: the same value is no change
    };
    for (const Step& s : steps) {
        in().MoveMouse({s.mouseX, 100});
        frame();
        EXPECT_EQ(takeHeard(), s.want) << "mouse at " << s.mouseX;
    }
}

// ---- pointers -------------------------------------------------------------------------------------

TEST_F(InputEventTest, TouchOrMouseHearsAFingerOnceAndEachFingerOfAFrameInTouchOrder) {
    ASSERT_TRUE(Input::simulateMouseWithTouches());
    auto listener = InputEvent::AddListenerTouchOrMouse(note("s", true), note("c", true), note("e", true), 1);
    auto& container = static_cast<InputHandlerTouchOrMouse&>(*listener);

    // One finger: it also presses simulated mouse button 0, yet only a touch handler is made.
    in().TouchBegin(4, {100, 100});
    frame();
    EXPECT_THAT(takeHeard(), ElementsAre("s:Start:4"));
    ASSERT_EQ(container.subHandlers().size(), 1u);
    EXPECT_NE(dynamic_cast<InputHandlerTouch*>(container.subHandlers()[0].get()), nullptr);
    in().TouchMove(4, {120, 100});
    frame();
    EXPECT_THAT(takeHeard(), ElementsAre("c:Change:4"));
    in().TouchEnd(4, {120, 100});
    frame();
    EXPECT_THAT(takeHeard(), ElementsAre("e:End:4"));
    frame();
    EXPECT_TRUE(container.subHandlers().empty());

    // Two fingers in one frame: two touch handlers in touch order, each with its start.
    in().TouchBegin(7, {300, 300});
    in().TouchBegin(2, {600, 600});
    frame();
    EXPECT_THAT(takeHeard(), ElementsAre("s:Start:7", "s:Start:2"));
    ASSERT_EQ(container.subHandlers().size(), 2u);
    for (auto& sub : container.subHandlers()) {
        auto* p = static_cast<InputHandlerPointer*>(sub.get());
        EXPECT_EQ(p->pointHistoryLength, 1);
        EXPECT_EQ(p->positions.size(), 1u);
    }
    in().TouchEnd(7, {300, 300});
    in().TouchEnd(2, {600, 600});
    frame(2);
    takeHeard();

    // The mouse alone: a drag handler for each button that went down, 0, 1, 2 in order.
    in().MoveMouse({50, 50});
    in().MouseDown(2);
    in().MouseDown(0);
    frame();
    EXPECT_THAT(takeHeard(), ElementsAre("s:Start:0", "s:Start:2"));

    // Mouse button 0 and finger 0 share one in-use flag.
    auto* drag0 = static_cast<InputHandlerPointer*>(container.subHandlers()[0].get());
    EXPECT_FALSE(drag0->inUse());
    InputHandlerPointer::PointerInUse()[0] = true;
    EXPECT_TRUE(drag0->inUse());
    EXPECT_TRUE(InputHandlerPointer::AnyInUse());

    // Removing a sub-handler does nothing; removing the container stops everything.
    InputEvent::RemoveListener(container.subHandlers()[0]);
    in().MouseUp(0);
    frame();
    EXPECT_THAT(takeHeard(), ElementsAre("e:End:0"));
    InputEvent::RemoveListener(listener);
    in().MouseUp(2);
    frame();
    EXPECT_TRUE(takeHeard().empty());
}

TEST_F(InputEventTest, TheHistoryKeepsOneAnchorBeforeItsWindowAndNeverItsTwoNewestPoints) {
    auto moveHandler = InputEvent::AddListenerMouseMove({}, 1);
    auto& p = static_cast<InputHandlerPointer&>(*moveHandler);
    const float now = Time::time();
    struct Case {
        const char* what;
        std::vector<float> ages;  // seconds before now, oldest first
        std::vector<float> keep;
    } cases[] = {
        {"two old points go", {2.2f, 1.7f, 1.2f, 0.7f, 0.2f}, {1.2f, 0.7f, 0.2f}},
        {"all older than the window: the two newest stay", {5, 4, 3, 2}, {3, 2}},
        {"a point exactly at the cut-off is not too old", {1.5f, 1.0f, 0.5f}, {1.5f, 1.0f, 0.5f}},
        {"two points are never trimmed", {9, 8}, {9, 8}},
    };
    for (const Case& c : cases) {
        p.positions.clear();
        for (float age : c.ages) p.positions.emplace_back(Vector3(age, 0, 0), now - age);
        p.Trim();
        std::vector<float> got;
        for (auto& v : p.positions) got.push_back(v.position.x);
        EXPECT_EQ(got, c.keep) << c.what;
    }

    // A drag that moves, then holds still past its window, keeps its last two points;
    // its first point stays as initialPosition.
    auto dragHandler = InputEvent::AddListenerMouseDrag(0, {}, {}, {}, 0.5f);
    auto& drag = static_cast<InputHandlerPointer&>(*dragHandler);
    in().MoveMouse({10, 10});
    in().MouseDown(0);
    frame();
    for (int i = 1; i <= 5; ++i) {
        in().MoveMouse({10.0f + 10 * i, 10});
        frame();
    }
    EXPECT_EQ(drag.positions.size(), 6u);
    frame(60);
    ASSERT_EQ(drag.positions.size(), 2u);
    EXPECT_EQ(drag.startPosition(), Vector3(50, 10, 0));
    EXPECT_EQ(drag.currentPosition(), Vector3(60, 10, 0));
    ASSERT_TRUE(drag.initialPosition.has_value());
    EXPECT_EQ(drag.initialPosition->position, Vector3(10, 10, 0));
    in().MouseUp(0);
    frame();
    EXPECT_EQ(drag.status, EventStatus::End);
    EXPECT_EQ(drag.positions.size(), 2u);  // the release records no point
    frame();
    EXPECT_EQ(drag.status, EventStatus::None);  // ready for the next press
}

// ---- geometry helpers ---------------------------------------------------------------------------

TEST(Mather, SignedAnglesAndNearestPointsOnASmallTable) {
    struct AngleCase {
        Vector3 a, b, c;
        bool screen;
        float want;
    } angles[] = {
        {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, true, -90},   // counter-clockwise on the screen
        {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, true, 90},    // clockwise
        {{1, 0, 0}, {0, 0, 0}, {-1, 0, 0}, false, -180},
        {{1, 0, 0}, {0, 0, 0}, {2, 0, 0}, false, 0},
        {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, false, 0},     // A on B
        {{1, 0, 0}, {0, 0, 0}, {0.000001f, 0, 0}, false, 0},  // B and C closer than 0.00001
        {{100, 0, 0}, {0, 0, 10}, {0, 100, 0}, true, -89.4327f},  // the depth shortens it
        {{0, 0, 1}, {0, 0, 0}, {1, 0, 0}, false, -90},  // (0,0,1) x (1,0,0) = +y: along the normal
    };
    for (const AngleCase& c : angles) {
        float got = c.screen ? Mather::ScreenAngle(c.a, c.b, c.c) : Mather::Angle(c.a, c.b, c.c);
        EXPECT_NEAR(got, c.want, 1e-3f) << c.a.x << "," << c.a.y << " / " << c.c.x << "," << c.c.y;
    }
    EXPECT_TRUE(std::signbit(Mather::Angle({1, 0, 0}, {0, 0, 0}, {2, 0, 0})));  // -0

    struct LineCase {
        Vector3 point;
        bool clamp;
        float want;
    } lines[] = {{{1, 5, 0}, true, 0.5f}, {{3, 0, 0}, true, 1}, {{3, 0, 0}, false, 1.5f},
                 {{-1, 0, 0}, true, 0}, {{-1, 0, 0}, false, -0.5f}};
    for (const LineCase& c : lines)
        EXPECT_FLOAT_EQ(Mather::NearestOnLine({0, 0, 0}, {2, 0, 0}, c.point, c.clamp), c.want) << c.point.x;
    for (bool clamp : {false, true}) EXPECT_TRUE(std::isnan(Mather::NearestOnLine({1, 1, 1}, {1, 1, 1}, {2, 0, 0}, clamp)));
}

TEST(ExtensionLibrary, VectorsCornersAndCurves) {
    EXPECT_EQ(ExtensionLibrary::Inverse({2, 4, 0.5f}), Vector3(0.5f, 0.25f, 2));
    EXPECT_EQ(ExtensionLibrary::DivideBy(1, {2, 4, 0.5f}), ExtensionLibrary::Inverse({2, 4, 0.5f}));
    EXPECT_EQ(ExtensionLibrary::DivideFloatByMe({2, 4, 0.5f}, 1), ExtensionLibrary::Inverse({2, 4, 0.5f}));
    EXPECT_TRUE(std::isinf(ExtensionLibrary::Inverse({0, 1, 1}).x));
    EXPECT_EQ(ExtensionLibrary::ScaleBy({1, 2, 3}, {4, 5, 6}), Vector3(4, 10, 18));
    Bounds box;
    box.extents = {1, 2, 3};
    auto corners = ExtensionLibrary::GetCorners(box);
    EXPECT_EQ(corners[0], Vector3(-1, 2, 3));
    EXPECT_EQ(corners[2], Vector3(1, 2, -3));
    EXPECT_EQ(corners[7], Vector3(-1, -2, -3));
    EXPECT_EQ(ExtensionLibrary::Duration(AnimationCurve({{0, 1, 0, 0}, {1.5f, 0, 0, 0}})), 1.5f);
    EXPECT_EQ(ExtensionLibrary::Duration(AnimationCurve()), 0);
}

TEST_F(InputEventTest, RaysFromACameraScaleAndLayersOnATree) {
    GameObject* root = world().Create("Root");
    root->transform()->setLocalScale({2, 2, 2});
    GameObject* mid = world().Create("Mid", nullptr, root->transform());
    mid->transform()->setLocalScale({1, 3, 1});
    GameObject* leaf = world().Create("Leaf", nullptr, mid->transform());
    ExtensionLibrary::SetLossyScale(leaf->transform(), 1.0f);
    EXPECT_NEAR(leaf->transform()->localScale().x, 0.5f, 1e-6f);
    EXPECT_NEAR(leaf->transform()->localScale().y, 1.0f / 6, 1e-6f);
    EXPECT_NEAR(leaf->transform()->lossyScale().y, 1, 1e-5f);
    ExtensionLibrary::SetLayerRecursively(root, 5);
    EXPECT_EQ(root->layer() + mid->layer() + leaf->layer(), 15);

    // A camera looking along +z at a box 1000 units away, far past its far plane.
    GameObject* camGo = world().Create("Cam");
    Camera* cam = camGo->AddComponent<Camera>();
    GameObject* far = world().Create("Far");
    far->transform()->setPosition({0, 0, 1000});
    auto* box = far->AddComponent<BoxCollider>();
    box->size = {10, 10, 10};
    frame();
    Vector3 centre(Screen::width() / 2.0f, Screen::height() / 2.0f, 0);
    RaycastHit hit;
    EXPECT_TRUE(ExtensionLibrary::Raycast(*cam, centre, box, hit, Physics::kInfinity));
    EXPECT_NEAR(hit.distance, 995 - cam->nearClipPlane, 1e-2f);
    EXPECT_FALSE(ExtensionLibrary::Raycast(*cam, centre, box, hit, 100));
    EXPECT_TRUE(ExtensionLibrary::Raycast(*cam, centre, hit));
    EXPECT_EQ(hit.collider.get(), box);
    hit.distance = 7;
    EXPECT_FALSE(ExtensionLibrary::Raycast(*cam, centre, nullptr, hit, Physics::kInfinity));
    EXPECT_EQ(hit.distance, 0);
    EXPECT_EQ(hit.collider.get(), nullptr);
    far->setLayer(2);  // "ignore ray casts": the scene-wide ray no longer sees it
    frame();
    EXPECT_FALSE(ExtensionLibrary::Raycast(*cam, centre, hit));

    // The ray to a plane: in front, behind, parallel.
    Plane plane(Vector3(0, 0, -1), Vector3(0, 0, 5));
    float enter = 0;
    EXPECT_TRUE(plane.Raycast(Ray({0, 0, 0}, {0, 0, 1}), enter));
    EXPECT_FLOAT_EQ(enter, 5);
    EXPECT_FALSE(plane.Raycast(Ray({0, 0, 0}, {0, 0, -1}), enter));
    EXPECT_FLOAT_EQ(enter, -5);
    EXPECT_FALSE(plane.Raycast(Ray({0, 0, 0}, {1, 0, 0}), enter));
    EXPECT_EQ(enter, 0);
}

}  // namespace
