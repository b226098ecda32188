// Pointer handlers: one pointer (a mouse button held, one finger, the cursor) followed
// through a gesture, with a short history of where it went.
//
// The history is bounded by time, not count: every poll first trims it (Trim), keeping
// exactly one point older than the window as an anchor in front of the points inside
// it, and never dropping the two newest points. A pointer held still keeps two points.
// `initialPosition` is the first point ever recorded and is never trimmed.
//
// The in-use flag is one per pointer id for the whole process, shared by every pointer
// handler, so mouse button n and finger n share one. Handlers never set it themselves:
// clients (the console controls) set it when they claim a pointer and clear it when they
// let it go.
//
// InputHandlerTouchOrMouse is the one listener for every press and every finger: it
// makes a mouse-drag handler per mouse press (buttons 0, 1, 2) and a touch handler per
// new finger, hands them the listener's callbacks and drops each one at the poll after
// it ended. While touches are present and the engine turns them into simulated mouse
// presses, the mouse is skipped, so a finger is heard once (as a touch).
// Depends on input_event.h and the engine's input service and time.
#pragma once

#include "input/input_event.h"
#include "platform/core/math.h"

#include <optional>
#include <unordered_map>

namespace tc::game {

class InputHandlerPointer : public InputHandler {
public:
    // One recorded point: a screen position in pixels and the game time it was made.
    struct Vector3Time {
        Vector3 position{0, 0, 0};
        float time = 0;
        Vector3Time() = default;
        // Stamped with the current game time.
        explicit Vector3Time(const Vector3& p);
        Vector3Time(const Vector3& p, float t) : position(p), time(t) {}
    };

    // The process-wide in-use flags, by pointer id.
    static std::unordered_map<int32_t, bool>& PointerInUse();
    // Whether any pointer is claimed now.
    static bool AnyInUse();

    std::vector<Vector3Time> positions;  // oldest first
    std::optional<Vector3Time> initialPosition;
    float pointHistoryLength = 0;

    bool inUse() const;
    void setInUse(bool on);
    // The oldest point still in the history, and the newest. Defined on a non-empty history.
    Vector3 startPosition() const { return positions.front().position; }
    Vector3 currentPosition() const { return positions.back().position; }

    // Drops points that fell out of the window (see the top of this file).
    void Trim();
    void Update() override { Trim(); }

protected:
    InputHandlerPointer(int32_t id, const InputHandlerDelegate& onStart, const InputHandlerDelegate& onChange,
                        const InputHandlerDelegate& onEnd, float pointHistoryLength);
    void AddPosition(const Vector3& position);
    // Whether a position differs from the newest point (closer than 0.00001 px is the same).
    bool movedFrom(const Vector3& position) const;
};

using Vector3Time = InputHandlerPointer::Vector3Time;

// A mouse button held down: start at the press, change on each frame it moved, end at
// the release; then back to None, so a directly registered handler starts again.
class InputHandlerMouseDrag final : public InputHandlerPointer {
public:
    void Update() override;

private:
    friend class InputHandler;
    InputHandlerMouseDrag(int32_t button, const InputHandlerDelegate& onStart, const InputHandlerDelegate& onChange,
                          const InputHandlerDelegate& onEnd, float pointHistoryLength)
        : InputHandlerPointer(button, onStart, onChange, onEnd, pointHistoryLength) {}
    void Begin() override;
};

// One finger id: start on a began phase, change on each moved phase, end on ended or
// canceled. Touch positions are recorded with z = 0.
class InputHandlerTouch final : public InputHandlerPointer {
public:
    void Update() override;

private:
    friend class InputHandler;
    InputHandlerTouch(int32_t finger, const InputHandlerDelegate& onStart, const InputHandlerDelegate& onChange,
                      const InputHandlerDelegate& onEnd, float pointHistoryLength)
        : InputHandlerPointer(finger, onStart, onChange, onEnd, pointHistoryLength) {}
    void Begin() override;
};

// The cursor: a change on every frame it moved; it never starts or ends.
class InputHandlerMouseMove final : public InputHandlerPointer {
public:
    void Update() override;

private:
    friend class InputHandler;
    InputHandlerMouseMove(const InputHandlerDelegate& onChange, float pointHistoryLength)
        : InputHandlerPointer(-1, {}, onChange, {}, pointHistoryLength) {}
    void Begin() override;
};

class InputHandlerTouchOrMouse final : public InputHandler {
public:
    float pointHistoryLength = 0;
    void Update() override;
    // The live sub-handlers, in creation order.
    const std::vector<std::shared_ptr<InputHandler>>& subHandlers() const { return inputHandler; }

private:
    friend class InputHandler;
    InputHandlerTouchOrMouse(const InputHandlerDelegate& onStart, const InputHandlerDelegate& onChange,
                             const InputHandlerDelegate& onEnd, float pointHistoryLength);
    std::vector<std::shared_ptr<InputHandler>> inputHandler;
    InputHandlerDelegate OnStart, OnChange, OnEnd;
};

}  // namespace tc::game
