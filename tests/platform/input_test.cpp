// The input service: frame flags, touch phases, the two simulations, virtual axes and
// the settings table, key codes.
#include "platform/input/input.h"
#include "support/engine_fixture.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

using namespace tc;
using tc::testing::EngineTest;

namespace {

// Events fed through this reference are gathered until the next frame(). The tests therefore queue
// all events of one poll first, call frame(), and only then read Input.
ScriptedInput& in() { return Input::Scripted(); }

class InputTest : public EngineTest {};

TEST(KeyCodes, TheAnyKeyTableHoldsEveryKeyboardKeyInItsOrder) {
    ASSERT_EQ(kAllKeys.size(), 134u);
    // The first entry of each group, and the last of the table.
    struct At {
        size_t index;
        KeyCode key;
    } groups[] = {{0, KeyCode::None},    {9, KeyCode::Keypad0}, {26, KeyCode::UpArrow}, {35, KeyCode::F1},
                  {50, KeyCode::Alpha0}, {60, KeyCode::Exclaim}, {87, KeyCode::A},     {113, KeyCode::Numlock},
                  {133, KeyCode::Menu}};
    for (auto& g : groups) EXPECT_EQ(kAllKeys[g.index], g.key) << g.index;
    // The two command keys stand twice in the table, so it is not a set. A search by value stops
    // at the first of the pair, and the count of 134 includes both repeats.
    EXPECT_EQ(std::count(kAllKeys.begin(), kAllKeys.end(), KeyCode::LeftCommand), 2);
    EXPECT_EQ(std::count(kAllKeys.begin(), kAllKeys.end(), KeyCode::RightCommand), 2);
    for (KeyCode k : kAllKeys) {
        std::string_view name = KeyCodeName(k);
        ASSERT_FALSE(name.empty()) << int(k);
        // The name has to lead back to the same code, so two different codes in the table sharing
        // one name would fail here. The -1 below says that the table holds no mouse button.
        EXPECT_EQ(KeyCodeFromName(name), k) << name;
        EXPECT_EQ(MouseButtonOf(k), -1);
    }
    // The Meta spellings are aliases: printing gives the Command name, while reading accepts
    // either. Names are matched in their enum spelling, and an unknown one gives nullopt instead
    // of KeyCode::None, which is itself a valid table entry.
    EXPECT_EQ(KeyCodeName(KeyCode::LeftMeta), "LeftCommand");
    EXPECT_EQ(KeyCodeFromName("RightMeta"), KeyCode::RightCommand);
    EXPECT_EQ(KeyCodeFromName("Mouse1"), KeyCode::Mouse1);
    EXPECT_EQ(KeyCodeFromName("left ctrl"), std::nullopt);
}

// Held / went down / went up, for a key and for a mouse button fed the same way.
TEST_F(InputTest, KeyAndButtonFlagsFollowTheFrameRules) {
    struct Frame {
        const char* events;  // d = press, u = release, in order
        bool held, down, up;
    };
    // One row is one input story, one Frame per poll. For "du" within a frame, held stays true for
    // that frame although the key is already up again, so code that only asks for held still sees
    // the tap. The next frame then reads all false, with no second up. For "ud" on a held key all
    // three flags are true at once.
    struct Case {
        const char* what;
        std::vector<Frame> frames;
    } cases[] = {
        {"down and up in successive frames", {{"d", 1, 1, 0}, {"", 1, 0, 0}, {"u", 0, 0, 1}, {"", 0, 0, 0}}},
        {"down and up within one frame", {{"du", 1, 1, 1}, {"", 0, 0, 0}}},
        {"a repeated press while held", {{"d", 1, 1, 0}, {"d", 1, 0, 0}, {"u", 0, 0, 1}}},
        {"up and down again within one frame", {{"d", 1, 1, 0}, {"ud", 1, 1, 1}, {"", 1, 0, 0}, {"u", 0, 0, 1}}},
        {"a release without a press", {{"u", 0, 0, 0}}},
    };
    // Both passes run the same rows, so keys and mouse buttons have to obey identical rules.
    for (bool mouse : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mouse ? " (mouse)" : " (key)"));
            int n = 0;
            for (const Frame& f : c.frames) {
                // All letters of the string are fed before the single frame() call, which is what
                // puts them into the same poll. An empty string is a frame without events.
                for (const char* e = f.events; *e; ++e) {
                    if (mouse) {
                        *e == 'd' ? in().MouseDown(1) : in().MouseUp(1);
                    } else {
                        *e == 'd' ? in().KeyDown(KeyCode::Space) : in().KeyUp(KeyCode::Space);
                    }
                }
                frame();
                SCOPED_TRACE(++n);
                KeyCode k = mouse ? KeyCode::Mouse1 : KeyCode::Space;
                EXPECT_EQ(Input::GetKey(k), f.held);
                EXPECT_EQ(Input::GetKeyDown(k), f.down);
                EXPECT_EQ(Input::GetKeyUp(k), f.up);
                // Equal to the flags of the one key because nothing else is pressed. The mouse
                // pass shows that mouse buttons count as "any key" too.
                EXPECT_EQ(Input::anyKey(), f.held);
                EXPECT_EQ(Input::anyKeyDown(), f.down);
                if (mouse) {
                    EXPECT_EQ(Input::GetMouseButton(1), f.held);
                }
            }
            // Leaves nothing held for the next row. The present rows all end released, and a
            // release without a press changes nothing, but a row added later that ends with the
            // key down depends on this.
            in().KeyUp(KeyCode::Space);
            in().MouseUp(1);
            frame();
        }
    }
}

struct Seen {
    int finger;
    TouchPhase phase;
    Vector2 delta;
};
// Keeps the order of Input::touches(), so ElementsAre checks the order and the number of touches
// as well as their contents.
std::vector<Seen> touchesNow() {
    std::vector<Seen> out;
    for (const Touch& t : Input::touches()) out.push_back({t.fingerId, t.phase, t.deltaPosition});
    return out;
}
MATCHER_P3(IsTouch, finger, phase, delta, "") { return arg.finger == finger && arg.phase == phase && arg.delta == delta; }

TEST_F(InputTest, TouchPhasesFromBeganToGone) {
    using ::testing::ElementsAre;
    using P = TouchPhase;
    // The finger id is not the index in the list: finger 3 is read below as GetTouch(0).
    in().TouchBegin(3, {100, 100});
    frame();
    EXPECT_THAT(touchesNow(), ElementsAre(IsTouch(3, P::Began, Vector2(0, 0))));
    in().TouchBegin(8, {400, 400});
    frame();
    EXPECT_THAT(touchesNow(), ElementsAre(IsTouch(3, P::Stationary, Vector2(0, 0)), IsTouch(8, P::Began, Vector2(0, 0))));
    in().TouchMove(3, {110, 95});
    // The change is measured from the last frame's position, not from the last event: (120, 90) -
    // (100, 100) = (20, -10).
    in().TouchMove(3, {120, 90});  // two moves in one frame: one Moved with the whole change
    frame();
    EXPECT_THAT(touchesNow(), ElementsAre(IsTouch(3, P::Moved, Vector2(20, -10)), IsTouch(8, P::Stationary, Vector2(0, 0))));
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(120, 90));
    // The end comes at the position already reported, so its delta is zero. An ended or canceled
    // touch stays listed for exactly one frame, and the frame() after that empties the list.
    in().TouchEnd(3, {120, 90});
    in().TouchCancel(8, {400, 400});
    frame();
    EXPECT_THAT(touchesNow(), ElementsAre(IsTouch(3, P::Ended, Vector2(0, 0)), IsTouch(8, P::Canceled, Vector2(0, 0))));
    frame();
    EXPECT_EQ(Input::touchCount(), 0);

    // Down and up within one poll: Began, then Ended in the next frame.
    in().TouchBegin(1, {5, 5});
    // The end is held back by one frame because a touch shows one phase per frame; otherwise this
    // tap would never be seen as Began.
    in().TouchEnd(1, {5, 5});
    frame();
    EXPECT_THAT(touchesNow(), ElementsAre(IsTouch(1, P::Began, Vector2(0, 0))));
    frame();
    EXPECT_THAT(touchesNow(), ElementsAre(IsTouch(1, P::Ended, Vector2(0, 0))));
    frame();
    EXPECT_EQ(Input::touchCount(), 0);
    // The default touch has the same id as a real finger 0, so callers must check touchCount() and
    // not the id.
    EXPECT_EQ(Input::GetTouch(0).fingerId, 0);  // outside the list: a default touch
}

TEST_F(InputTest, TheFirstFingerDrivesTheMouseWhileSimulationIsOn) {
    ASSERT_TRUE(Input::simulateMouseWithTouches());
    in().TouchBegin(4, {200, 300});
    frame();
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_EQ(Input::mousePosition(), Vector3(200, 300, 0));
    in().TouchBegin(6, {900, 900});  // a second finger does not move or press the mouse
    in().TouchMove(4, {230, 280});
    frame();
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
    EXPECT_EQ(Input::mousePosition(), Vector3(230, 280, 0));
    // Pixels times 0.1: (230 - 200) * 0.1 = 3 and (280 - 300) * 0.1 = -2. Finger 6 at (900, 900)
    // adds nothing.
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse X"), 3);
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse Y"), -2);
    in().TouchEnd(4, {230, 280});
    frame();
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    // The mouse is not handed on to the finger that remains.
    frame();
    EXPECT_FALSE(Input::GetMouseButton(0));  // finger 6 is still down but pressed nothing
    EXPECT_EQ(Input::touchCount(), 1);

    in().TouchEnd(6, {900, 900});
    // Two frames are needed: the first reports finger 6 as Ended, the second drops it, so that the
    // count of 1 below is the new finger alone.
    frame(2);
    Input::setSimulateMouseWithTouches(false);
    in().TouchBegin(0, {10, 10});
    frame();
    EXPECT_FALSE(Input::GetMouseButton(0));
    EXPECT_EQ(Input::touchCount(), 1);
}

// The mouse jumps to a finger that takes it over; that jump is no motion of the pointer,
// so nothing that turns by "Mouse X" / "Mouse Y" swings round in that frame. Motion of the
// finger in the same poll, after it landed, still counts.
TEST_F(InputTest, MouseAxesReadNoJumpWhenAFingerTakesTheMouseOver) {
    // The mouse starts each row at (10, 10). If the jump to (900, 1500) counted, the axes would
    // read 89 and 149 instead of 0. In the last row only the way from the landing point counts: 30
    // and -20 pixels, giving 3 and -2.
    struct Case {
        const char* what;
        std::vector<std::pair<int, Vector2>> begins;  // fingers landing in one poll
        Vector2 moveAfter;                             // where finger 1 moves in that poll (or stays)
        float wantX, wantY;
    } cases[] = {
        {"one finger", {{1, {900, 1500}}}, {900, 1500}, 0, 0},
        {"two fingers together", {{1, {900, 1500}}, {2, {100, 200}}}, {900, 1500}, 0, 0},
        {"a finger that moves after landing", {{1, {900, 1500}}}, {930, 1480}, 3, -2},
    };
    for (const Case& c : cases) {
        // Finger 1 is still down when a row ends, so without the reset the next row would not
        // begin with a fresh landing.
        Input::Reset();
        in().MoveMouse({10, 10});
        frame();
        for (auto& [finger, at] : c.begins) in().TouchBegin(finger, at);
        // In the rows where the finger stays, this is a move to the place it is already at and
        // must add no motion.
        in().TouchMove(1, c.moveAfter);
        frame();
        EXPECT_TRUE(Input::GetMouseButtonDown(0)) << c.what;
        EXPECT_EQ(Input::mousePosition(), Vector3(c.moveAfter, 0)) << c.what;
        EXPECT_FLOAT_EQ(Input::GetAxis("Mouse X"), c.wantX) << c.what;
        EXPECT_FLOAT_EQ(Input::GetAxis("Mouse Y"), c.wantY) << c.what;
        in().TouchMove(1, c.moveAfter + Vector2(10, 0));  // the next frame's motion is real
        frame();
        EXPECT_FLOAT_EQ(Input::GetAxis("Mouse X"), 1) << c.what;
    }
}

TEST_F(InputTest, TheMouseMakesFingerZeroWhenAskedTo) {
    Input::setSimulateTouchesWithMouse(true);
    in().MoveMouse({50, 60});
    in().MouseDown(0);
    frame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 0);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_TRUE(Input::GetMouseButtonDown(0));  // the mouse itself still counts
    in().MoveMouse({70, 60});
    frame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(20, 0));
    // Finger 0 stays in the list for one more frame as Canceled, ahead of the real finger. The
    // mouse button is still held at this point, yet no longer makes a touch.
    in().TouchBegin(2, {500, 500});  // a real finger takes over
    frame();
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Canceled);
    EXPECT_EQ(Input::GetTouch(1).fingerId, 2);
    in().TouchEnd(2, {500, 500});
    in().MouseUp(0);
    frame(2);
    EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(InputTest, VirtualAxesAndButtons) {
    // Gives the mouse a known position first, so the next move measures 30 and -20 pixels.
    in().MoveMouse({100, 100});
    frame();
    in().MoveMouse({130, 80});
    in().Scroll({0, 2});
    frame();
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse X"), 3);  // pixels x 0.1
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse Y"), -2);
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse ScrollWheel"), 0.2f);
    frame();
    EXPECT_EQ(Input::GetAxis("Mouse X"), 0);
    EXPECT_EQ(Input::GetAxis("Mouse ScrollWheel"), 0);

    // "Horizontal": towards the held direction at 3 per second, back at 3, snapping on a reversal.
    in().KeyDown(KeyCode::RightArrow);
    // Ten frames reach 0.5 at 3 per second, which is 0.05 per frame. Five frames after the release
    // take off 0.25 again, while the raw value drops to 0 at once.
    frame(10);
    EXPECT_NEAR(Input::GetAxis("Horizontal"), 0.5f, 1e-5f);
    EXPECT_EQ(Input::GetAxisRaw("Horizontal"), 1);
    EXPECT_TRUE(Input::GetButton("Horizontal"));
    in().KeyUp(KeyCode::RightArrow);
    frame(5);
    EXPECT_NEAR(Input::GetAxis("Horizontal"), 0.25f, 1e-5f);
    EXPECT_EQ(Input::GetAxisRaw("Horizontal"), 0);
    // A is a second key for the negative side. The axis still stands at 0.25, and the snap sets it
    // to 0 before the step, giving -0.05; without it the value would be 0.2. The negative key also
    // counts as a press of the button "Horizontal".
    in().KeyDown(KeyCode::A);
    frame();
    EXPECT_NEAR(Input::GetAxis("Horizontal"), -0.05f, 1e-5f);
    EXPECT_TRUE(Input::GetButtonDown("Horizontal"));
    in().KeyUp(KeyCode::A);

    in().MouseDown(0);
    frame();
    EXPECT_TRUE(Input::GetButtonDown("Fire1"));
    in().MouseUp(0);
    frame();
    EXPECT_TRUE(Input::GetButtonUp("Fire1"));
    EXPECT_FALSE(Input::GetButton("Jump"));

    EXPECT_EQ(Input::GetAxis("Nope"), 0);
    EXPECT_FALSE(Input::GetButton("Nope"));
    // Two queries for the unknown name, one as an axis and one as a button, log the message once,
    // so a query in every frame does not flood the log.
    EXPECT_EQ(std::count_if(Log::Captured().begin(), Log::Captured().end(),
                            [](const LogLine& l) { return l.text == "Input axis \"Nope\" is not set up."; }),
              1);
}

TEST_F(InputTest, ABrokenSettingsTableIsRefusedWhole) {
    struct Case {
        const char* table;
        const char* message;
    } cases[] = {
        {R"([])", "t: the input settings need a list \"axes\""},
        {R"({"axes": [], "extra": 1})", "t: unknown field \"extra\""},
        {R"({"axes": [{"type": "keys"}]})", "t: axis 1 needs a \"name\""},
        {R"({"axes": [{"name": "A"}, {"name": "A"}]})", "t: axis 2 (\"A\"): the name is used twice"},
        {R"({"axes": [{"name": "A", "positive": "LeftCtrl"}]})", "t: axis 1 (\"A\"): field \"positive\" names no key: \"LeftCtrl\""},
        {R"({"axes": [{"name": "A", "gravity": -1}]})", "t: axis 1 (\"A\"): field \"gravity\" needs a number of at least 0"},
        {R"({"axes": [{"name": "M", "type": "mouse"}]})", "t: axis 1 (\"M\") needs \"axis\""},
        {R"({"axes": [{"name": "M", "type": "mouse", "axis": "x", "positive": "A"}]})",
         "t: axis 1 (\"M\"): unknown field \"positive\" for a mouse axis"},
        {R"({"axes": [{"name": "P", "type": "pad"}]})", "t: axis 1 (\"P\"): field \"type\": \"pad\" is neither \"keys\" nor \"mouse\""},
    };
    // The "t" passed in names the source and starts every message. Axes are numbered from 1, so a
    // repeated name is reported at its second use, axis 2.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Input::LoadSettings(nlohmann::json::parse(c.table), "t", &error));
        EXPECT_EQ(error, c.message);
        EXPECT_TRUE(Log::Contains(c.message));
    }
    EXPECT_TRUE(Input::HasAxis("Mouse X"));  // the table in use stays
    // A good table replaces the old one as a whole instead of being merged into it, so "Mouse X"
    // is gone afterwards.
    EXPECT_TRUE(Input::LoadSettings(nlohmann::json::parse(R"({"axes": [{"name": "Spin", "positive": "Q"}]})"), "t"));
    EXPECT_FALSE(Input::HasAxis("Mouse X"));
    in().KeyDown(KeyCode::Q);
    frame();
    EXPECT_TRUE(Input::GetButton("Spin"));
    std::string error;
    EXPECT_FALSE(Input::LoadSettingsFile(folder_ + "/missing.json", &error));
    EXPECT_EQ(error, folder_ + "/missing.json: cannot read the input settings");
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is loaded. The comment is accepted; the unclosed list is what makes the load fail.
    std::ofstream(folder_ + "/broken.json") << "// a comment is fine\n{\"axes\": [";
    EXPECT_FALSE(Input::LoadSettingsFile(folder_ + "/broken.json", &error));
    // rfind with position 0 tests for a prefix. The JSON library's own wording follows it and is
    // left open.
    EXPECT_EQ(error.rfind(folder_ + "/broken.json: the input settings are not valid JSON: ", 0), 0u) << error;
    // Q has been held since the good table was loaded, so this shows that neither failed file load
    // displaced "Spin".
    EXPECT_TRUE(Input::GetButton("Spin"));
}

}  // namespace
