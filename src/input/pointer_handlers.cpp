// Pointer polls, the history rule and the touch-or-mouse container.
#include "input/pointer_handlers.h"

#include "platform/core/time.h"
#include "platform/input/input.h"

namespace tc::game {

InputHandlerPointer::Vector3Time::Vector3Time(const Vector3& p) : position(p), time(Time::time()) {}

std::unordered_map<int32_t, bool>& InputHandlerPointer::PointerInUse() {
    static std::unordered_map<int32_t, bool> flags;
    return flags;
}

bool InputHandlerPointer::AnyInUse() {
    // Released pointers stay in the map as false entries, so a non-empty map does not mean that
    // one is claimed.
    for (const auto& [id, on] : PointerInUse())
        if (on) return true;
    return false;
}

InputHandlerPointer::InputHandlerPointer(int32_t id_, const InputHandlerDelegate& start, const InputHandlerDelegate& change,
                                         const InputHandlerDelegate& end, float historyLength)
    : InputHandler(id_, start, change, end), pointHistoryLength(historyLength) {}

bool InputHandlerPointer::inUse() const {
    // Looking up with find keeps a mere question from adding an entry to the shared map.
    const auto& flags = PointerInUse();
    auto it = flags.find(id);
    return it != flags.end() && it->second;
}

void InputHandlerPointer::setInUse(bool on) { PointerInUse()[id] = on; }

// With a window of 0.5 at time 10 the cutoff is 9.5. Points made at 9.0, 9.3, 9.6 and 9.9 lose
// only the first: 9.3 is older than the cutoff, so 9.0 is no longer needed as the anchor, while
// 9.6 is inside the window and stops the loop.
void InputHandlerPointer::Trim() {
    const float cutoff = Time::time() - pointHistoryLength;
    // Drop the oldest while more than two remain and the second-oldest is too old.
    size_t drop = 0;
    while (positions.size() - drop > 2 && positions[drop + 1].time < cutoff) ++drop;
    // The points are counted first and erased in one go, so the rest of the vector shifts only
    // once.
    if (drop) positions.erase(positions.begin(), positions.begin() + std::ptrdiff_t(drop));
}

void InputHandlerPointer::AddPosition(const Vector3& position) {
    Vector3Time point(position);
    // Only an empty slot is filled, so a handler that goes through several gestures keeps the
    // first point of the first one.
    if (!initialPosition) initialPosition = point;
    positions.push_back(point);
}

// Compares squared lengths to avoid a square root: 1e-10 is 0.00001 squared. It reads the newest
// point, so the history must not be empty.
bool InputHandlerPointer::movedFrom(const Vector3& position) const {
    Vector3 d = position - currentPosition();
    return glm::dot(d, d) >= 1e-10f;
}

// ---- mouse drag ------------------------------------------------------------------------------

void InputHandlerMouseDrag::Begin() {
    if (Input::GetMouseButton(id)) {
        // The point is recorded before Start, so a start callback can read currentPosition().
        AddPosition(Input::mousePosition());
        Start();
    }
}

void InputHandlerMouseDrag::Update() {
    Trim();
    // End lasts until the next poll, which lets a container see it and drop the handler first. A
    // directly registered handler goes back to None here and can start again in this same poll.
    if (status == EventStatus::End) status = EventStatus::None;
    const bool held = Input::GetMouseButton(id);
    if (status == EventStatus::None) {
        if (held) {
            AddPosition(Input::mousePosition());
            Start();
        }
    } else if (held) {
        Vector3 at = Input::mousePosition();
        // Start is reached only after AddPosition, and Trim keeps the newest points, so there is a
        // point to compare with.
        if (movedFrom(at)) {
            AddPosition(at);
            Change();
        }
    } else {
        // The release adds no point, so an end callback reads the last position recorded while the
        // button was held.
        End();
    }
}

// ---- touch ------------------------------------------------------------------------------------

static Vector3 touchPoint(const Touch& t) { return Vector3(t.position, 0); }

void InputHandlerTouch::Begin() {
    if (Input::touchCount() == 0) return;
    for (const Touch& t : Input::touches()) {
        // A finger that is already lifting does not start the handler, but one that is moving or
        // resting does.
        if (t.fingerId != id || t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) continue;
        AddPosition(touchPoint(t));
        Start();
    }
}

void InputHandlerTouch::Update() {
    Trim();
    if (Input::touchCount() == 0) return;
    for (const Touch& t : Input::touches()) {
        if (t.fingerId != id) continue;
        switch (t.phase) {
            case TouchPhase::Ended:
            case TouchPhase::Canceled: End(); break;
            // Movement is taken from the reported phase, without the distance test that the mouse
            // handlers use.
            case TouchPhase::Moved:
                AddPosition(touchPoint(t));
                Change();
                break;
            // This starts a directly registered handler again when its finger id comes back. The
            // container creates its touch handlers after polling the existing ones, so a start
            // made in Begin is not repeated here in the same poll.
            case TouchPhase::Began:
                AddPosition(touchPoint(t));
                Start();
                break;
            case TouchPhase::Stationary: break;
        }
    }
}

// ---- mouse move -------------------------------------------------------------------------------

void InputHandlerMouseMove::Begin() { AddPosition(Input::mousePosition()); }

void InputHandlerMouseMove::Update() {
    Trim();
    Vector3 at = Input::mousePosition();
    // Begin recorded the cursor, so the history holds a point from the first poll on.
    if (movedFrom(at)) {
        AddPosition(at);
        Change();
    }
}

// ---- touch or mouse ---------------------------------------------------------------------------

InputHandlerTouchOrMouse::InputHandlerTouchOrMouse(const InputHandlerDelegate& onStart_, const InputHandlerDelegate& onChange_,
                                                   const InputHandlerDelegate& onEnd_, float historyLength)
    : InputHandler(-1, {}, {}, {}), pointHistoryLength(historyLength), OnStart(onStart_), OnChange(onChange_), OnEnd(onEnd_) {}

void InputHandlerTouchOrMouse::Update() {
    // Ended sub-handlers go without a poll; the others poll. Newest first.
    for (size_t i = inputHandler.size(); i-- > 0;) {
        // This test has to come before the poll, because a mouse drag's Update would turn End back
        // into None and the finished handler would stay in the list.
        if (inputHandler[i]->status == EventStatus::End) inputHandler.erase(inputHandler.begin() + std::ptrdiff_t(i));
        else inputHandler[i]->Update();
    }
    const int touches = Input::touchCount();
    // With one touch present and simulation on, only the touch loop below runs. With simulation
    // off, mouse presses and touches are both heard in the same poll.
    if (touches == 0 || !Input::simulateMouseWithTouches()) {
        for (int button = 0; button < 3; ++button)
            if (Input::GetMouseButtonDown(button))
                inputHandler.push_back(Make<InputHandlerMouseDrag>(button, OnStart, OnChange, OnEnd, pointHistoryLength));
    }
    if (touches > 0) {
        for (const Touch& t : Input::touches())
            if (t.phase == TouchPhase::Began)
                inputHandler.push_back(Make<InputHandlerTouch>(t.fingerId, OnStart, OnChange, OnEnd, pointHistoryLength));
    }
}

}  // namespace tc::game
