// Key, button and axis handlers: the non-pointer input of the event layer.
//
//   InputHandlerKey     one key: start at each press, end at each release, never change.
//                       A press and a release in one frame report only the press.
//   InputHandlerAnyKey  every key of the engine's key table (kAllKeys, 134 entries, codes
//                       309 and 310 twice): one key sub-handler per press, made in
//                       reverse table order, alive until the poll after its release.
//                       Mouse buttons pass its "anything held" gate but match no entry.
//   InputHandlerButton  a virtual button by name: start while held, end on release.
//   InputHandlerAxis    an axis by name: start+change when it leaves its rest value,
//                       change on each further change, change+end when it is back on the
//                       rest value exactly.
// Registered through the hub (input_event.h). Depends on the engine's input and time.
#pragma once

#include "input/input_event.h"

#include <array>

namespace tc::game {

class InputHandlerAxisButton : public InputHandler {
public:
    std::string inputName;

protected:
    InputHandlerAxisButton(std::string name, const InputHandlerDelegate& onStart, const InputHandlerDelegate& onChange,
                           const InputHandlerDelegate& onEnd);
};

class InputHandlerAxis final : public InputHandlerAxisButton {
public:
    float axisNeutral = 0;
    // The axis value now (not the one read at the last poll).
    float axis() const;
    void Update() override;

private:
    friend class InputHandler;
    InputHandlerAxis(std::string name, const InputHandlerDelegate& onStart, const InputHandlerDelegate& onChange,
                     const InputHandlerDelegate& onEnd, float neutral)
        : InputHandlerAxisButton(std::move(name), onStart, onChange, onEnd), axisNeutral(neutral) {}
    void Begin() override;
    float lastAxis = 0;
};

class InputHandlerButton final : public InputHandlerAxisButton {
public:
    void Update() override;

private:
    friend class InputHandler;
    InputHandlerButton(std::string name, const InputHandlerDelegate& onStart, const InputHandlerDelegate& onEnd)
        : InputHandlerAxisButton(std::move(name), onStart, {}, onEnd) {}
    void Begin() override;
};

class InputHandlerKey final : public InputHandler {
public:
    KeyCode key = KeyCode::None;
    float timePressed = 0;
    float timeReleased = 0;
    void Update() override;

private:
    friend class InputHandler;
    InputHandlerKey(KeyCode k, const InputHandlerDelegate& onStart, const InputHandlerDelegate& onEnd)
        : InputHandler(int32_t(k), onStart, {}, onEnd), key(k) {}
    void Begin() override;
};

class InputHandlerAnyKey final : public InputHandler {
public:
    void Update() override;
    const std::vector<std::shared_ptr<InputHandler>>& subHandlers() const { return inputHandler; }

private:
    friend class InputHandler;
    InputHandlerAnyKey(const InputHandlerDelegate& onStart, const InputHandlerDelegate& onEnd);
    std::vector<std::shared_ptr<InputHandler>> inputHandler;
    std::array<KeyCode, 134> allKeys;
    InputHandlerDelegate OnStart, OnEnd;
};

}  // namespace tc::game
