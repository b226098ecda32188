// The input poll: from the source's events to the frame's state (rules in input.h).
#include "platform/input/input.h"

#include "platform/core/frame_hooks.h"
#include "platform/core/modules.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/core/screen.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

namespace tc {

using json = nlohmann::json;

namespace {

// Size of both the working slots and the published touches. A slot stays taken until the poll
// after its touch ended, so 9 live touches and 1 that ended in this poll already fill the table.
constexpr int kMaxTouches = 10;

// Working record of one finger across polls; only its Touch part is copied out to readers. A touch
// that has ended but is still to be reported keeps its slot, so one finger id can fill two slots
// for a while: the old touch and a new one.
struct TouchSlot {
    Touch touch;
    Vector2 previous{0, 0};    // position at the start of this poll
    bool simulated = false;     // made from the mouse
    bool beganNow = false;
    std::optional<TouchPhase> endNow;      // ends in this frame
    std::optional<TouchPhase> endNext;     // began and ended in one poll: ends next frame
    // False as soon as an end is recorded, even if it is reported a frame later. Further events of
    // that finger then miss this slot, and a new TouchBegin opens another.
    bool live() const { return !endNow && !endNext; }
};

// One row of the settings table. With the default rates of 1000 per second, a frame of 1/60 s may
// move the value by about 16.7, so a key axis reaches -1, 0 or 1 within one frame unless the table
// gives smaller rates.
struct Axis {
    enum class Type { Keys, Mouse };
    enum class MouseAxis { X, Y, Scroll };
    std::string name;
    Type type = Type::Keys;
    KeyCode positive = KeyCode::None, negative = KeyCode::None;
    KeyCode altPositive = KeyCode::None, altNegative = KeyCode::None;
    float gravity = 1000, sensitivity = 1000, dead = 0.001f;
    bool snap = false, invert = false;
    MouseAxis mouseAxis = MouseAxis::X;
    // Carried from poll to poll and stored before the dead zone and the inversion, which are
    // applied on reading. Mouse axes leave it at 0.
    float value = 0;  // smoothed value of a key axis
};

// Everything one frame's reads are answered from. Events change held, mouse and slots in place
// while the poll runs; the down and up sets, the scroll and mouseStart describe the current frame
// alone and start over with each poll. The covers and the raw-read count live outside, so Reset
// leaves them alone.
struct State {
    std::bitset<kKeyCodeSlots> held, down, up;
    std::array<bool, kMouseButtons> mouseHeld{}, mouseDown{}, mouseUp{};
    Vector2 mouse{0, 0}, mouseStart{0, 0}, scroll{0, 0};
    std::array<TouchSlot, kMaxTouches> slots;
    int slotCount = 0;
    // The list readers see, filled from the slots in the same order at the end of the poll.
    // Entries from touchCount on are leftovers of earlier frames.
    std::array<Touch, kMaxTouches> touches;
    int touchCount = 0;
    int mouseFinger = -1;  // the real finger driving simulated mouse button 0
    bool simulateMouse = true;
    bool simulateTouches = false;
    std::vector<Axis> axes;
    // Axis names already reported as missing, so code that asks for one each frame logs one error
    // rather than one per frame.
    std::vector<std::string> warned;
    RawInputState raw;
    ScriptedInput scripted;
    // Not owned. Null selects the scripted source, see source().
    InputSource* source = nullptr;
};

State& S() {
    static State s;
    return s;
}

InputSource& source() { return S().source ? *S().source : S().scripted; }

// The screens over the game, and whether this read is the platform's own.
std::vector<bool (*)()> g_covers;
int g_rawReads = 0;

// The game's reads see nothing while a cover is up.
bool held() {
    // A raw scope wins over the covers and skips asking them. Poll opens one itself, so key axes
    // keep following the real keys while a cover is up.
    if (g_rawReads > 0) return false;
    for (bool (*up)() : g_covers)
        if (up()) return true;
    return false;
}

bool validKey(int code) { return code >= 0 && code < kKeyCodeSlots; }
bool validButton(int b) { return b >= 0 && b < kMouseButtons; }

// ---- applying events ---------------------------------------------------------------------

enum class Origin { Source, Simulation };

void mouseMove(Vector2 p, Origin origin);
void mouseButton(int b, bool press, Origin origin);

// The finger id alone is not enough: the mouse-made touch is finger 0 too, and a real finger 0
// must not move or end it.
TouchSlot* liveSlot(int finger, bool simulated) {
    State& s = S();
    for (int i = 0; i < s.slotCount; ++i) {
        TouchSlot& t = s.slots[size_t(i)];
        if (t.touch.fingerId == finger && t.simulated == simulated && t.live()) return &t;
    }
    return nullptr;
}

bool anyRealLiveTouch() {
    State& s = S();
    for (int i = 0; i < s.slotCount; ++i)
        if (!s.slots[size_t(i)].simulated && s.slots[size_t(i)].live()) return true;
    return false;
}

// A touch needs one frame as Began before it may end. For a tap within one poll the phase waits in
// endNext, and the next poll moves it to endNow; a touch from an earlier frame ends at once.
void endSlot(TouchSlot& t, TouchPhase phase) {
    if (t.beganNow) t.endNext = phase;
    else t.endNow = phase;
}

// Handles real fingers and the one made from the mouse. A TouchBegin for a finger that is already
// down opens no second slot: it falls through and counts as a move to the new position.
void touchEvent(RawInputEvent::Kind kind, int finger, Vector2 p, bool simulated) {
    State& s = S();
    using K = RawInputEvent::Kind;
    TouchSlot* t = liveSlot(finger, simulated);
    if (kind == K::TouchBegin && !t) {
        if (!simulated) {
            // A real finger replaces a finger made from the mouse.
            if (TouchSlot* sim = liveSlot(0, true)) endSlot(*sim, TouchPhase::Canceled);
        }
        // Checked after the mouse-made finger was canceled, but that gains no room in this poll,
        // because the canceled slot is still to be reported.
        if (s.slotCount == kMaxTouches) return;  // more fingers than a phone reports
        // Slots past slotCount still hold data of finished touches, so the new one is reset before
        // it is filled.
        t = &s.slots[size_t(s.slotCount++)];
        *t = TouchSlot{};
        t->touch.fingerId = finger;
        t->touch.position = t->previous = p;
        t->simulated = simulated;
        t->beganNow = true;
        // Only a finger that lands while nothing holds button 0 takes over the mouse. A second
        // finger, or one that lands during a real mouse drag, stays a plain touch for its whole
        // life.
        if (!simulated && s.simulateMouse && s.mouseFinger < 0 && !s.mouseHeld[0]) {
            s.mouseFinger = finger;
            // Origin::Simulation keeps the two simulations from feeding each other: a mouse move
            // made from a finger must not make a touch again.
            mouseMove(p, Origin::Simulation);
            // The pointer jumps to the finger: that is no motion, so the mouse axes read
            // 0 in this frame instead of the jump (two fingers landing at once would
            // otherwise swing the view by the whole distance to the first one).
            s.mouseStart = p;
            mouseButton(0, true, Origin::Simulation);
        }
        return;
    }
    // A move or end without a live slot is ignored. This covers fingers turned away because the
    // table was full and fingers whose end was already recorded.
    if (!t) return;
    // Done before the end is handled, so the last frame of a touch carries the position of its end
    // event, and the simulated button is released there.
    t->touch.position = p;
    bool drivesMouse = !simulated && finger == s.mouseFinger;
    if (drivesMouse) mouseMove(p, Origin::Simulation);
    if (kind == K::TouchEnd || kind == K::TouchCancel) {
        endSlot(*t, kind == K::TouchEnd ? TouchPhase::Ended : TouchPhase::Canceled);
        if (drivesMouse) {
            // A canceled finger releases the button just as a lifted one does; mouse readers
            // cannot tell the two apart.
            mouseButton(0, false, Origin::Simulation);
            // Fingers still down do not inherit the mouse. Button 0 stays free until the next
            // TouchBegin or a real press.
            s.mouseFinger = -1;
        }
    }
}

void mouseMove(Vector2 p, Origin origin) {
    State& s = S();
    s.mouse = p;
    // While touches are simulated, a real mouse move drags finger 0 along. Once a real finger has
    // canceled that touch there is no live slot, and the move changes the pointer alone.
    if (origin == Origin::Source && s.simulateTouches && s.mouseHeld[0] && liveSlot(0, true))
        touchEvent(RawInputEvent::Kind::TouchMove, 0, p, true);
}

void mouseButton(int b, bool press, Origin origin) {
    State& s = S();
    if (!validButton(b)) return;
    size_t i = size_t(b);
    // Drops key-repeat style presses and releases without a press. The state is shared by the real
    // mouse and the driving finger, so a real press while a finger holds button 0 gives no second
    // down.
    if (press == s.mouseHeld[i]) return;
    s.mouseHeld[i] = press;
    (press ? s.mouseDown : s.mouseUp)[i] = true;
    if (origin == Origin::Source && b == 0 && s.simulateTouches) {
        // The press was recorded above either way; a real finger on the screen only prevents the
        // extra simulated touch.
        if (press && !anyRealLiveTouch()) touchEvent(RawInputEvent::Kind::TouchBegin, 0, s.mouse, true);
        // Needs no check for real fingers: if one has canceled the simulated touch, touchEvent
        // finds no live slot and ignores the end.
        if (!press) touchEvent(RawInputEvent::Kind::TouchEnd, 0, s.mouse, true);
    }
}

void keyEvent(int code, bool press) {
    State& s = S();
    if (!validKey(code) || code == 0) return;
    // Mouse key codes end up in the button arrays and never in the key bitsets. GetKey and its
    // siblings make the same detour, so both ways of naming a button agree.
    if (int b = MouseButtonOf(KeyCode(code)); b >= 0) return mouseButton(b, press, Origin::Source);
    size_t i = size_t(code);
    if (press == s.held[i]) return;
    s.held[i] = press;
    (press ? s.down : s.up)[i] = true;
}

void apply(const RawInputEvent& e) {
    using K = RawInputEvent::Kind;
    switch (e.kind) {
        case K::KeyDown: keyEvent(e.code, true); break;
        case K::KeyUp: keyEvent(e.code, false); break;
        case K::MouseMove: mouseMove(e.value, Origin::Source); break;
        case K::MouseDown: mouseButton(e.code, true, Origin::Source); break;
        case K::MouseUp: mouseButton(e.code, false, Origin::Source); break;
        // Scroll events of one poll add up: amounts of 1 and 2 read as 3 for the frame. Position
        // events replace the earlier position instead.
        case K::Scroll: S().scroll += e.value; break;
        case K::TouchBegin:
        case K::TouchMove:
        case K::TouchEnd:
        case K::TouchCancel: touchEvent(e.kind, e.code, e.value, false); break;
    }
}

// ---- the settings table ---------------------------------------------------------------------

bool finite(Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Builds a complete new list and returns it only when every entry passed, so a caller can keep its
// old table on failure. Fields that do not belong to an entry's type are errors, not ignored, so a
// misspelled one is noticed.
std::optional<std::vector<Axis>> parseTable(const json& table, std::string_view origin, std::string& error) {
    auto fail = [&](const std::string& what) {
        error = fmt::format("{}: {}", origin, what);
        return std::nullopt;
    };
    if (!table.is_object() || !table.contains("axes") || !table["axes"].is_array())
        return fail("the input settings need a list \"axes\"");
    for (auto& [k, v] : table.items())
        if (k != "axes") return fail(fmt::format("unknown field \"{}\"", k));
    std::vector<Axis> out;
    // Raised before use, so messages count entries from 1.
    int index = 0;
    for (const json& e : table["axes"]) {
        ++index;
        std::string where = fmt::format("axis {}", index);
        if (!e.is_object()) return fail(where + " is not an object");
        if (!e.contains("name") || !e["name"].is_string() || e["name"].get<std::string>().empty())
            return fail(where + " needs a \"name\"");
        Axis a;
        a.name = e["name"].get<std::string>();
        where += fmt::format(" (\"{}\")", a.name);
        // Lookups go by name and stop at the first match, so a second axis of the same name could
        // never be reached.
        for (const Axis& o : out)
            if (o.name == a.name) return fail(where + ": the name is used twice");
        std::string type = e.value("type", std::string("keys"));
        // The type is settled before the field loop because it sets other defaults, which the
        // fields of the entry may then override. A mouse axis starts at 0.1 per pixel.
        if (type == "keys") a.type = Axis::Type::Keys;
        else if (type == "mouse") a.type = Axis::Type::Mouse, a.sensitivity = 0.1f, a.gravity = 0, a.dead = 0;
        else return fail(where + fmt::format(": field \"type\": \"{}\" is neither \"keys\" nor \"mouse\"", type));
        for (auto& [field, v] : e.items()) {
            auto bad = [&](const std::string& need) { return fail(fmt::format("{}: field \"{}\" {}", where, field, need)); };
            if (field == "name" || field == "type") continue;
            if (field == "gravity" || field == "sensitivity" || field == "dead") {
                if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0)
                    return bad("needs a number of at least 0");
                float f = v.get<float>();
                (field == "gravity" ? a.gravity : field == "sensitivity" ? a.sensitivity : a.dead) = f;
            } else if (field == "snap" || field == "invert") {
                if (!v.is_boolean()) return bad("needs true or false");
                (field == "snap" ? a.snap : a.invert) = v.get<bool>();
            } else if (a.type == Axis::Type::Keys &&
                       (field == "positive" || field == "negative" || field == "altPositive" || field == "altNegative")) {
                if (!v.is_string()) return bad("needs a key name");
                std::optional<KeyCode> key = KeyCodeFromName(v.get<std::string>());
                if (!key) return bad(fmt::format("names no key: \"{}\"", v.get<std::string>()));
                (field == "positive" ? a.positive : field == "negative" ? a.negative
                 : field == "altPositive" ? a.altPositive : a.altNegative) = *key;
            } else if (a.type == Axis::Type::Mouse && field == "axis") {
                std::string m = v.is_string() ? v.get<std::string>() : "";
                if (m == "x") a.mouseAxis = Axis::MouseAxis::X;
                else if (m == "y") a.mouseAxis = Axis::MouseAxis::Y;
                else if (m == "scroll") a.mouseAxis = Axis::MouseAxis::Scroll;
                else return bad("needs \"x\", \"y\" or \"scroll\"");
            } else {
                // Also reached by a known field on the wrong type, such as "positive" on a mouse
                // axis; that is why the message names the type.
                return fail(fmt::format("{}: unknown field \"{}\" for a {} axis", where, field, type));
            }
        }
        if (a.type == Axis::Type::Mouse && !e.contains("axis")) return fail(where + " needs \"axis\"");
        out.push_back(std::move(a));
    }
    return out;
}

// The table in a file (comments allowed), or nothing with `error` set.
std::optional<std::vector<Axis>> readTable(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = fmt::format("{}: cannot read the input settings", path);
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        // The third argument makes the parser throw on malformed text, which the handler below
        // turns into an error message.
        return parseTable(json::parse(text.str(), nullptr, true, /*ignore_comments=*/true), path, error);
    } catch (const json::parse_error& e) {
        error = fmt::format("{}: the input settings are not valid JSON: {}", path, e.what());
        return std::nullopt;
    }
}

const std::vector<Axis>& defaultTable() {
    // Read once per process. Later Resets copy this result without looking at the file again, and
    // a failed read is remembered as an empty table.
    static const std::vector<Axis> table = [] {
        std::string error;
        std::optional<std::vector<Axis>> t = readTable(Input::DefaultSettingsPath(), error);
        if (!t) Log::Error("{}; no virtual buttons or axes are set up", error);
        return t ? std::move(*t) : std::vector<Axis>{};
    }();
    return table;
}

// The pointer leads into s.axes and is valid only until the table is replaced by a load or a
// Reset, so use it at once and do not store it.
const Axis* findAxis(std::string_view name) {
    State& s = S();
    for (const Axis& a : s.axes)
        if (a.name == name) return &a;
    if (std::find(s.warned.begin(), s.warned.end(), name) == s.warned.end()) {
        s.warned.emplace_back(name);
        Log::Error("Input axis \"{}\" is not set up.", name);
    }
    return nullptr;
}

// Opposite keys cancel out to 0, and holding both the main and the alternative key still counts as
// 1. It reads through GetKey, so the result depends on covers and on whether a raw scope is open.
float rawKeys(const Axis& a) {
    float v = 0;
    if (Input::GetKey(a.positive) || Input::GetKey(a.altPositive)) v += 1;
    if (Input::GetKey(a.negative) || Input::GetKey(a.altNegative)) v -= 1;
    return v;
}

// No frame time enters here, since the motion already is the amount for this frame. Moving from x
// = 400 to 430 at sensitivity 0.1 gives 3. The dead value of the axis is not applied.
float mouseValue(const Axis& a) {
    State& s = S();
    Vector2 d = s.mouse - s.mouseStart;
    float v = a.mouseAxis == Axis::MouseAxis::X ? d.x : a.mouseAxis == Axis::MouseAxis::Y ? d.y : s.scroll.y;
    v *= a.sensitivity;
    return a.invert ? -v : v;
}

void updateAxes(float dt) {
    for (Axis& a : S().axes) {
        if (a.type != Axis::Type::Keys) continue;
        float target = rawKeys(a);
        // The product is negative only when the value and the target have opposite signs. With
        // snap, a value of 0.8 and a target of -1 restarts at 0 in this frame instead of first
        // running back down.
        if (a.snap && target != 0 && a.value * target < 0) a.value = 0;
        // With sensitivity 3 and a frame of 0.02 s the value moves by 0.06 towards the pressed
        // side. With no key, or with opposite keys held, the target is 0 and gravity sets the
        // step.
        a.value = math::MoveTowards(a.value, target, (target != 0 ? a.sensitivity : a.gravity) * dt);
    }
}

// Each key is tested on its own. With two keys on one button, pressing the second while the first
// is held gives another down, and letting go of one gives an up while the other still holds the
// button. A mouse axis has no keys, so it reads false.
bool anyKeyOf(const Axis& a, bool (*test)(KeyCode)) {
    for (KeyCode k : {a.positive, a.negative, a.altPositive, a.altNegative})
        if (k != KeyCode::None && test(k)) return true;
    return false;
}

}  // namespace

// ---- the scripted source ---------------------------------------------------------------------

void ScriptedInput::Poll(RawInputState& state) {
    // Appended in the order queued, then forgotten, so each scripted event reaches exactly one
    // poll.
    state.events.insert(state.events.end(), queue_.begin(), queue_.end());
    queue_.clear();
    queuedMouse_.reset();
}

// ---- the poll ----------------------------------------------------------------------------------

void Input::Poll() {
    // Has to live until the end of the function, because updateAxes reads the keys through GetKey,
    // which would otherwise report nothing under a cover.
    const RawReads raw;  // the frame's state is built from what really happened
    State& s = S();
    // Touches that ended last frame are gone; the rest start the frame where they were.
    int w = 0;
    // Closes the gaps in place. The write index never passes the read index, so no slot is
    // overwritten before it is read, and the touches keep their order.
    for (int i = 0; i < s.slotCount; ++i) {
        TouchSlot& t = s.slots[size_t(i)];
        if (t.endNow) continue;
        t.previous = t.touch.position;
        t.beganNow = false;
        // A tap from the last poll gets its end here: it was Began then and is Ended or Canceled
        // now. It stays not live throughout, so events of a new touch with the same id cannot
        // reach it.
        t.endNow = t.endNext;
        t.endNext.reset();
        s.slots[size_t(w++)] = t;
    }
    s.slotCount = w;
    // Only the changes are cleared; held keys and buttons stay until their release arrives.
    s.down.reset();
    s.up.reset();
    s.mouseDown.fill(false);
    s.mouseUp.fill(false);
    s.scroll = {0, 0};
    // Taken before the new events are applied: the mouse delta is measured from here.
    s.mouseStart = s.mouse;

    // Sources append to the list, so without this the old events would be applied again.
    s.raw.events.clear();
    source().Poll(s.raw);
    for (const RawInputEvent& e : s.raw.events) {
        // One such position would outlast its frame: it would stay in s.mouse or a slot and spoil
        // the next frame's difference as well.
        if (!finite(e.value)) {
            Log::Error("Input event with a position or scroll that is not a number was dropped.");
            continue;
        }
        apply(e);
    }

    s.touchCount = s.slotCount;
    for (int i = 0; i < s.slotCount; ++i) {
        TouchSlot& t = s.slots[size_t(i)];
        Touch& out = t.touch;
        // Motion in the Began frame is never reported as a delta. A finger that lands at x = 100
        // and reaches 120 in the same poll is Began at 120 with delta 0, and the next frame
        // measures from 120.
        out.deltaPosition = t.beganNow ? Vector2(0, 0) : out.position - t.previous;
        // The order decides: Began first, then the end, then motion. A touch that moves and lifts
        // in one poll is therefore Ended, with its last motion still in deltaPosition.
        if (t.beganNow) out.phase = TouchPhase::Began;
        else if (t.endNow) out.phase = *t.endNow;
        else out.phase = out.deltaPosition != Vector2(0, 0) ? TouchPhase::Moved : TouchPhase::Stationary;
        s.touches[size_t(i)] = out;
    }
    // Runs after all events, so a key pressed in this poll already moves its axis in this frame.
    // Unscaled time keeps the axes going when game time is slowed or stopped.
    updateAxes(Time::unscaledDeltaTime());
}

// Also drops scripted events not yet polled and any table loaded since. The chosen source and the
// covers survive; those have calls of their own.
void Input::Reset() {
    State& s = S();
    InputSource* keep = s.source;
    s.held.reset();
    s.down.reset();
    s.up.reset();
    s.mouseHeld.fill(false);
    s.mouseDown.fill(false);
    s.mouseUp.fill(false);
    s.mouse = s.mouseStart = s.scroll = {0, 0};
    s.slotCount = s.touchCount = 0;
    s.mouseFinger = -1;
    s.simulateMouse = true;
    s.simulateTouches = false;
    s.axes = defaultTable();
    s.warned.clear();
    s.raw.events.clear();
    s.scripted.Clear();
    s.source = keep;
}

void Input::AddCover(bool (*up)()) { g_covers.push_back(up); }
void Input::ClearCovers() { g_covers.clear(); }
bool Input::covered() {
    for (bool (*up)() : g_covers)
        if (up()) return true;
    return false;
}
// A count rather than a flag, so scopes may nest: the reads stay raw until the outermost one
// closes.
Input::RawReads::RawReads() { ++g_rawReads; }
Input::RawReads::~RawReads() { --g_rawReads; }

// Keeps the bare pointer, so the source must live until another is set or null is passed. Keys and
// buttons already held stay held.
void Input::SetSource(InputSource* source) { S().source = source; }
ScriptedInput& Input::Scripted() { return S().scripted; }

// ---- reading -------------------------------------------------------------------------------------

bool Input::GetKey(KeyCode key) {
    if (held()) return false;
    int c = int(key);
    if (int b = MouseButtonOf(key); b >= 0) return GetMouseButton(b);
    // The down set is included for quick taps: after a press and release in one poll, held is
    // already false but down is true, so the key reads as held for this frame.
    return validKey(c) && c != 0 && (S().held[size_t(c)] || S().down[size_t(c)]);
}
bool Input::GetKeyDown(KeyCode key) {
    if (held()) return false;
    int c = int(key);
    if (int b = MouseButtonOf(key); b >= 0) return GetMouseButtonDown(b);
    return validKey(c) && S().down[size_t(c)];
}
bool Input::GetKeyUp(KeyCode key) {
    if (held()) return false;
    int c = int(key);
    if (int b = MouseButtonOf(key); b >= 0) return GetMouseButtonUp(b);
    return validKey(c) && S().up[size_t(c)];
}
bool Input::anyKey() {
    if (held()) return false;
    State& s = S();
    if (s.held.any() || s.down.any()) return true;
    // Mouse buttons are not in the key bitsets, so they need a pass of their own.
    for (int b = 0; b < kMouseButtons; ++b)
        if (GetMouseButton(b)) return true;
    return false;
}
bool Input::anyKeyDown() {
    if (held()) return false;
    State& s = S();
    if (s.down.any()) return true;
    for (bool d : s.mouseDown)
        if (d) return true;
    return false;
}

Vector3 Input::mousePosition() { return Vector3(S().mouse, 0); }
Vector2 Input::mouseDelta() { return held() ? Vector2(0, 0) : S().mouse - S().mouseStart; }
Vector2 Input::mouseScrollDelta() { return held() ? Vector2(0, 0) : S().scroll; }
bool Input::GetMouseButton(int b) {
    return validButton(b) && !held() && (S().mouseHeld[size_t(b)] || S().mouseDown[size_t(b)]);
}
bool Input::GetMouseButtonDown(int b) { return validButton(b) && !held() && S().mouseDown[size_t(b)]; }
bool Input::GetMouseButtonUp(int b) { return validButton(b) && !held() && S().mouseUp[size_t(b)]; }
bool Input::MouseButtonHeldNow(int b) { return validButton(b) && !held() && S().mouseHeld[size_t(b)]; }

// GetTouch and touches() take their length from here, which is how they turn empty under a cover.
int Input::touchCount() { return held() ? 0 : S().touchCount; }
Touch Input::GetTouch(int i) { return i >= 0 && i < touchCount() ? S().touches[size_t(i)] : Touch{}; }
// A view into the live state, not a copy: the next poll overwrites what it shows. Copy the touches
// to keep them for longer.
std::span<const Touch> Input::touches() { return {S().touches.data(), size_t(touchCount())}; }
bool Input::simulateMouseWithTouches() { return S().simulateMouse; }
// Decides only whether a new finger may take the mouse. One that drives it already goes on until
// it lifts.
void Input::setSimulateMouseWithTouches(bool on) { S().simulateMouse = on; }
bool Input::simulateTouchesWithMouse() { return S().simulateTouches; }
void Input::setSimulateTouchesWithMouse(bool on) { S().simulateTouches = on; }

float Input::GetAxis(std::string_view name) {
    // Looked up before the cover check, so an unknown name is logged even while a cover is up.
    const Axis* a = findAxis(name);
    if (!a || held()) return 0;
    if (a->type == Axis::Type::Mouse) return mouseValue(*a);
    // Values inside the dead zone read 0, and the rest pass unscaled: with dead 0.25, 0.2 reads 0
    // and 0.3 reads 0.3.
    float v = std::fabs(a->value) < a->dead ? 0 : a->value;
    return a->invert ? -v : v;
}

float Input::GetAxisRaw(std::string_view name) {
    const Axis* a = findAxis(name);
    if (!a || held()) return 0;
    if (a->type == Axis::Type::Mouse) return mouseValue(*a);
    // Reads the keys directly, so neither the smoothed value nor the dead zone plays a part.
    float v = rawKeys(*a);
    return a->invert ? -v : v;
}

bool Input::GetButton(std::string_view name) {
    const Axis* a = findAxis(name);
    return a && anyKeyOf(*a, &Input::GetKey);
}
bool Input::GetButtonDown(std::string_view name) {
    const Axis* a = findAxis(name);
    return a && anyKeyOf(*a, &Input::GetKeyDown);
}
bool Input::GetButtonUp(std::string_view name) {
    const Axis* a = findAxis(name);
    return a && anyKeyOf(*a, &Input::GetKeyUp);
}
bool Input::HasAxis(std::string_view name) {
    for (const Axis& a : S().axes)
        if (a.name == name) return true;
    return false;
}

// A read table takes the place of the axes; a refused one is logged and changes nothing.
static bool install(std::optional<std::vector<Axis>> table, const std::string& why, std::string* error) {
    if (!table) {
        Log::Error("{}", why);
        if (error) *error = why;
        return false;
    }
    // The old axes go with their smoothed values, so a key held during the switch starts again
    // from the new axis's 0.
    S().axes = std::move(*table);
    // A name missing from the old table may be missing from the new one too, and deserves a fresh
    // error.
    S().warned.clear();
    return true;
}

bool Input::LoadSettings(const json& table, std::string_view origin, std::string* error) {
    std::string why;
    auto t = parseTable(table, origin, why);
    return install(std::move(t), why, error);
}

bool Input::LoadSettingsFile(const std::string& path, std::string* error) {
    std::string why;
    auto t = readTable(path, why);
    return install(std::move(t), why, error);
}

std::string Input::DefaultSettingsPath() { return std::string(TOYCUBE_ASSET_DIR) + "/input_settings.json"; }

// ---- the frame hook ------------------------------------------------------------------------------

static const bool kInputModule = RegisterModule(
    "input",
    [](FrameHooks& hooks) {
        // Puts the scripted source back at each start of the module, so another source has to be
        // set after this has run.
        Input::SetSource(nullptr);
        Input::Reset();
        // Needed next to Reset, which does not touch the covers.
        Input::ClearCovers();
        Screen::Reset();
        hooks.input.Add("input", [] { Input::Poll(); });
    },
    [] { Input::SetSource(nullptr); });

}  // namespace tc
