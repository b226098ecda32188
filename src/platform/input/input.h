// Input: the state of the pointer, touches, keys and the virtual axes for one frame.
//
// The engine polls the input source once per frame, before anything else reads input
// (frame step 2). The poll turns what the source saw since the previous poll into the
// frame's state: what is held, what went down and what went up this frame, the touch
// list with each finger's phase, the scroll, and the virtual buttons and axes of the
// input-settings table (assets/input_settings.json). Everything reads the same state for
// the whole frame.
//
// Frame rules, for keys and mouse buttons alike:
//   - down / up are true in the frame in which the press / release was seen;
//   - a press and a release seen in the same poll give down and up together, and the
//     key reads held for that one frame, so a quick tap is never invisible;
//   - a key already held ignores further presses (keyboard repeat).
// Touches keep the order in which their fingers went down. A touch is Began in its first
// frame, then Moved (its position changed since the previous frame) or Stationary, and
// Ended or Canceled in its last frame; the frame after, it is gone. A finger that goes
// down and up within one poll is Began in that frame and Ended in the next.
//
// Two simulations, both applied while the poll runs:
//   - mouse from touches (on by default): the first finger down while the simulated
//     button is free drives mouse button 0 and the mouse position until it lifts, so
//     everything that listens to the mouse (the pointer events on colliders) also hears
//     a finger, and "Mouse X" / "Mouse Y" follow that finger while others are down too
//     (in the frame a finger takes the mouse over they read 0: the jump is no motion);
//   - touches from the mouse (off by default; the windowed game may switch it on):
//     mouse button 0 held is reported as finger 0, so a mouse drag turns what a finger
//     turns. It only runs while no real finger is down.
//
// Sources: ScriptedInput (headless runs and tests; the engine's default) and the SDL
// source of the windowed game, both implementing InputSource. Depends on core (math,
// time, log), keycode.h and nlohmann JSON (the settings table).
#pragma once

#include "platform/core/math.h"
#include "platform/input/keycode.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vector2 position{0, 0};       // pixels, y up
    Vector2 deltaPosition{0, 0};  // since the previous frame; zero in the Began frame
    TouchPhase phase = TouchPhase::Began;
};

// One thing an input source saw. Positions are pixels with y up.
struct RawInputEvent {
    enum class Kind : uint8_t { KeyDown, KeyUp, MouseMove, MouseDown, MouseUp, Scroll, TouchBegin, TouchMove, TouchEnd, TouchCancel };
    Kind kind = Kind::MouseMove;
    int code = 0;         // key code, mouse button (0 left, 1 right, 2 middle) or finger id
    Vector2 value{0, 0};  // mouse or touch position, or the scroll amount (y up = away from the user)
};

// What a source hands over at a poll: the events since its previous poll, oldest first.
// The list is emptied before each poll and keeps its capacity.
struct RawInputState {
    std::vector<RawInputEvent> events;
};

class InputSource {
public:
    virtual ~InputSource() = default;
    // Appends everything seen since the previous poll to state.events.
    virtual void Poll(RawInputState& state) = 0;
};

// The scripted source: tests and scenarios queue events; the next poll hands them over.
class ScriptedInput final : public InputSource {
public:
    void KeyDown(KeyCode key) { push(RawInputEvent::Kind::KeyDown, int(key)); }
    void KeyUp(KeyCode key) { push(RawInputEvent::Kind::KeyUp, int(key)); }
    void MoveMouse(Vector2 position) {
        push(RawInputEvent::Kind::MouseMove, 0, position);
        queuedMouse_ = position;
    }
    void MouseDown(int button = 0) { push(RawInputEvent::Kind::MouseDown, button); }
    void MouseUp(int button = 0) { push(RawInputEvent::Kind::MouseUp, button); }
    void Scroll(Vector2 amount) { push(RawInputEvent::Kind::Scroll, 0, amount); }
    void TouchBegin(int finger, Vector2 position) { push(RawInputEvent::Kind::TouchBegin, finger, position); }
    void TouchMove(int finger, Vector2 position) { push(RawInputEvent::Kind::TouchMove, finger, position); }
    void TouchEnd(int finger, Vector2 position) { push(RawInputEvent::Kind::TouchEnd, finger, position); }
    void TouchCancel(int finger, Vector2 position) { push(RawInputEvent::Kind::TouchCancel, finger, position); }
    void Clear() {
        queue_.clear();
        queuedMouse_.reset();
    }
    // The last mouse position queued and not yet polled.
    std::optional<Vector2> queuedMousePosition() const { return queuedMouse_; }

    void Poll(RawInputState& state) override;

private:
    void push(RawInputEvent::Kind kind, int code, Vector2 value = {0, 0}) { queue_.push_back({kind, code, value}); }
    std::vector<RawInputEvent> queue_;
    std::optional<Vector2> queuedMouse_;
};

class Input {
public:
    // ---- keys (mouse key codes read the mouse buttons) -----------------------------------
    static bool GetKey(KeyCode key);
    static bool GetKeyDown(KeyCode key);
    static bool GetKeyUp(KeyCode key);
    // Any key or mouse button held / gone down this frame.
    static bool anyKey();
    static bool anyKeyDown();

    // ---- mouse -----------------------------------------------------------------------
    // Pixels, y up, z = 0.
    static Vector3 mousePosition();
    // The mouse position change this frame, in pixels.
    static Vector2 mouseDelta();
    static Vector2 mouseScrollDelta();
    // Button 0 left, 1 right, 2 middle.
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    // Whether the button is down after the last event of this frame (GetMouseButton also
    // reads a press and release within the frame as held). For the pointer step.
    static bool MouseButtonHeldNow(int button);

    // ---- touches ------------------------------------------------------------------------
    static int touchCount();
    // Touch i of this frame (0 <= i < touchCount()); a default touch outside that range.
    static Touch GetTouch(int index);
    static std::span<const Touch> touches();
    static bool simulateMouseWithTouches();
    static void setSimulateMouseWithTouches(bool on);
    static bool simulateTouchesWithMouse();
    static void setSimulateTouchesWithMouse(bool on);

    // ---- virtual buttons and axes (the input-settings table) -------------------------
    // Key axes move towards -1, 0 or 1 at their sensitivity per second and fall back at
    // their gravity; mouse axes are this frame's motion (or scroll) times the sensitivity
    // ("Mouse X" is the pointer's horizontal motion in pixels × 0.1). An unknown name reads
    // 0 and logs an error once per name.
    static float GetAxis(std::string_view name);
    // Key axes without smoothing: -1, 0 or 1. Mouse axes as GetAxis.
    static float GetAxisRaw(std::string_view name);
    // A virtual button: any of its keys held / gone down / gone up this frame.
    static bool GetButton(std::string_view name);
    static bool GetButtonDown(std::string_view name);
    static bool GetButtonUp(std::string_view name);
    static bool HasAxis(std::string_view name);

    // Replaces the table. A table with an error is refused as a whole: the message names
    // the origin, the entry and the field, and the previous table stays.
    static bool LoadSettings(const nlohmann::json& table, std::string_view origin, std::string* error = nullptr);
    static bool LoadSettingsFile(const std::string& path, std::string* error = nullptr);
    static std::string DefaultSettingsPath();

    // ---- screens over the game ----------------------------------------------------------
    // A screen the platform lays over the game (a full-screen ad) holds the input while
    // one of the covers reports it is up: every read above then reports nothing (no key,
    // button, touch, scroll or axis; the pointer position stays), so no behaviour hears
    // a press, a drag or a key meant for the ad. The platform's own interface steps read
    // through a RawReads scope, so the ad's controls and the interface still work.
    // Covers are kept until ClearCovers (each engine's input module starts with none).
    static void AddCover(bool (*up)());
    static void ClearCovers();
    // A cover is up now (whatever the scope).
    static bool covered();
    struct RawReads {
        RawReads();
        ~RawReads();
        RawReads(const RawReads&) = delete;
        RawReads& operator=(const RawReads&) = delete;
    };

    // ---- engine side --------------------------------------------------------------------
    // The source polled every frame; null restores the scripted source.
    static void SetSource(InputSource* source);
    static ScriptedInput& Scripted();
    // The frame's input step.
    static void Poll();
    // Forgets every held key, button and touch and every setting change; loads the table.
    static void Reset();
};

}  // namespace tc
