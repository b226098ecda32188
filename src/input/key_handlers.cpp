// Key, any-key, button and axis polls.
#include "input/key_handlers.h"

#include "platform/core/time.h"
#include "platform/input/input.h"

#include <functional>

namespace tc::game {

// The hash is cut to its low 32 bits to fit the id field. Different names may share an id, so the
// polls below read input by inputName.
static int32_t nameHash(const std::string& name) { return int32_t(uint32_t(std::hash<std::string>{}(name))); }

InputHandlerAxisButton::InputHandlerAxisButton(std::string name, const InputHandlerDelegate& onStart_,
                                               const InputHandlerDelegate& onChange_, const InputHandlerDelegate& onEnd_)
    : InputHandler(nameHash(name), onStart_, onChange_, onEnd_), inputName(std::move(name)) {}

// ---- axis ---------------------------------------------------------------------------------------

float InputHandlerAxis::axis() const { return Input::GetAxis(inputName); }

void InputHandlerAxis::Begin() {
    // The value is stored before Start fires, so the first Update compares against it. An axis
    // already at 0.4 with a rest value of 0 starts here and stays quiet until it reads something
    // other than 0.4.
    lastAxis = axis();
    if (lastAxis != axisNeutral) Start();
}

void InputHandlerAxis::Update() {
    const float v = axis();
    if (v == lastAxis) return;
    lastAxis = v;
    // With a rest value of 0, readings of 0, 0.5, 0.2, 0 give start and change at 0.5, change at
    // 0.2, then change and end at 0. The return to rest is thus reported as a change before the
    // end.
    if (status == EventStatus::Start || status == EventStatus::Change) {
        Change();
        if (v == axisNeutral) End();
    } else {
        Start();
        Change();
    }
}

// ---- button -------------------------------------------------------------------------------------

void InputHandlerButton::Begin() {
    if (Input::GetButton(inputName)) Start();
}

void InputHandlerButton::Update() {
    const bool held = Input::GetButton(inputName);
    // A button never enters Change, so Start means held, and both None and End mean released.
    if (status == EventStatus::Start) {
        if (!held) End();
    } else if (held) {
        Start();
    }
}

// ---- key ----------------------------------------------------------------------------------------

void InputHandlerKey::Begin() {
    if (Input::GetKey(key)) {
        // The time is set before Start, so the start callback can already read it.
        timePressed = Time::time();
        Start();
    }
}

void InputHandlerKey::Update() {
    if (Input::GetKeyDown(key)) {
        timePressed = Time::time();
        Start();
    } else if (Input::GetKeyUp(key)) {
        timeReleased = Time::time();
        End();
    }
}

// ---- any key ------------------------------------------------------------------------------------

InputHandlerAnyKey::InputHandlerAnyKey(const InputHandlerDelegate& onStart_, const InputHandlerDelegate& onEnd_)
    : InputHandler(-1, {}, {}, {}), allKeys(kAllKeys), OnStart(onStart_), OnEnd(onEnd_) {}

void InputHandlerAnyKey::Update() {
    // Walking backwards keeps the unvisited indexes valid across an erase.
    for (size_t i = inputHandler.size(); i-- > 0;) {
        if (inputHandler[i]->status == EventStatus::End) inputHandler.erase(inputHandler.begin() + std::ptrdiff_t(i));
        else inputHandler[i]->Update();
    }
    if (!Input::anyKey()) return;
    // This scan follows the polls above, so a new sub-handler is first polled next time. Make
    // fires the start callback before push_back, so that callback does not yet find its handler in
    // subHandlers().
    for (size_t i = allKeys.size(); i-- > 0;)
        if (Input::GetKeyDown(allKeys[i])) inputHandler.push_back(Make<InputHandlerKey>(allKeys[i], OnStart, OnEnd));
}

}  // namespace tc::game
