// The hub's list and walk, and the handler base.
#include "input/input_event.h"

#include "input/key_handlers.h"
#include "input/pointer_handlers.h"
#include "platform/scene/registry.h"

#include <algorithm>

namespace tc::game {

// ---- the handler base ------------------------------------------------------------------------

InputHandler::InputHandler(int32_t id_, const InputHandlerDelegate& start, const InputHandlerDelegate& change,
                           const InputHandlerDelegate& end)
    : id(id_) {
    onStart.Subscribe(start);
    onChange.Subscribe(change);
    onEnd.Subscribe(end);
}

// In all three steps the status is set before the callbacks fire, so a callback that reads it sees
// the new state. Code that only polls the handler, such as LineDrawer's loop, relies on it as
// well.
void InputHandler::Start() {
    status = EventStatus::Start;
    onStart.Fire(this);
}

void InputHandler::Change() {
    status = EventStatus::Change;
    onChange.Fire(this);
}

void InputHandler::End() {
    status = EventStatus::End;
    onEnd.Fire(this);
}

// ---- the hub ------------------------------------------------------------------------------------

InputEvent::~InputEvent() = default;

// Null when there is no hub; unlike instance(), it does not create one.
InputEvent* InputEvent::current() { return me.get(); }

// Creates the hub on first need. When `me` no longer yields one, a new hub starts with an empty
// list, so earlier listeners are not carried over.
InputEvent* InputEvent::instance() {
    if (InputEvent* hub = me.get()) return hub;
    GameObject* go = GameObject::Create("InputEvent Manager");
    InputEvent* hub = go->AddComponent<InputEvent>();
    me = hub;  // also when its enable step waits for the end of a creation batch
    return hub;
}

// A hub takes the slot only when it is free; a second one leaves the first in place, and new
// listeners keep going to the first.
void InputEvent::OnEnable() {
    if (!me.get()) me = this;
}

// Every AddListener operation below ends here. The list holds one share and the caller gets
// another, so dropping the returned pointer does not stop a listener; RemoveListener does.
std::shared_ptr<InputHandler> InputEvent::enlist(std::shared_ptr<InputHandler> h) {
    instance()->inputHandler.push_back(h);
    return h;
}

// Matches by address. A handler that is not in the list is ignored, so removing it twice does no
// harm.
void InputEvent::remove(const InputHandler* h) {
    auto it = std::find_if(inputHandler.begin(), inputHandler.end(), [h](const auto& e) { return e.get() == h; });
    if (it == inputHandler.end()) return;
    // The handler may be the one whose Update is running now. Its share is parked first, because
    // erasing the last one would destroy the object in the middle of its own call. The move leaves
    // an empty entry, which the erase takes out.
    if (walking_) removedInWalk_.push_back(std::move(*it));
    inputHandler.erase(it);
}

void InputEvent::RemoveListener(InputHandler* toRemove) {
    if (!toRemove) return;
    // Reads `me` and not instance(), so a removal does not create a hub just to search it.
    if (InputEvent* hub = me.get()) hub->remove(toRemove);
}

void InputEvent::RemoveListener(const std::shared_ptr<InputHandler>& toRemove) { RemoveListener(toRemove.get()); }

void InputEvent::Update() {
    walking_ = true;
    // Walks from the back: A, B, C are updated as C, B, A. A listener that removes itself shifts
    // only entries already visited, so none is skipped.
    for (size_t i = inputHandler.size(); i-- > 0;) {
        // For example, if C removes all three, the size is 0 while i is 1.
        if (i >= inputHandler.size()) break;  // removals left the list shorter than the walk
        // Update may add listeners and make the vector reallocate, so the plain pointer is taken
        // out first and the entry is not touched after the call.
        InputHandler* h = inputHandler[i].get();
        h->Update();
    }
    walking_ = false;
    // No handler is running any more, so the parked shares can go.
    removedInWalk_.clear();
}

// ---- registration operations ---------------------------------------------------------------

std::shared_ptr<InputHandler> InputEvent::AddListenerAxis(std::string axisName, const InputHandlerDelegate& onAxisStart,
                                                          const InputHandlerDelegate& onAxisChange,
                                                          const InputHandlerDelegate& onAxisStop, float axisNeutral) {
    // Make builds a new handler on each call, so registering the same callbacks twice gives two
    // listeners, each removed through its own pointer.
    return enlist(InputHandler::Make<InputHandlerAxis>(std::move(axisName), onAxisStart, onAxisChange, onAxisStop, axisNeutral));
}

std::shared_ptr<InputHandler> InputEvent::AddListenerButton(std::string buttonName, const InputHandlerDelegate& onButtonDown,
                                                            const InputHandlerDelegate& onButtonUp) {
    return enlist(InputHandler::Make<InputHandlerButton>(std::move(buttonName), onButtonDown, onButtonUp));
}

std::shared_ptr<InputHandler> InputEvent::AddListenerKey(KeyCode key, const InputHandlerDelegate& onKeyDown,
                                                         const InputHandlerDelegate& onKeyUp) {
    return enlist(InputHandler::Make<InputHandlerKey>(key, onKeyDown, onKeyUp));
}

std::shared_ptr<InputHandler> InputEvent::AddListenerAnyKey(const InputHandlerDelegate& onKeyDown,
                                                            const InputHandlerDelegate& onKeyUp) {
    return enlist(InputHandler::Make<InputHandlerAnyKey>(onKeyDown, onKeyUp));
}

std::shared_ptr<InputHandler> InputEvent::AddListenerMouseMove(const InputHandlerDelegate& onMove, float pointHistoryLength) {
    return enlist(InputHandler::Make<InputHandlerMouseMove>(onMove, pointHistoryLength));
}

std::shared_ptr<InputHandler> InputEvent::AddListenerMouseDrag(int32_t mouseButton, const InputHandlerDelegate& onMouseDown,
                                                               const InputHandlerDelegate& onMouseMove,
                                                               const InputHandlerDelegate& onMouseUp, float pointHistoryLength) {
    return enlist(InputHandler::Make<InputHandlerMouseDrag>(mouseButton, onMouseDown, onMouseMove, onMouseUp, pointHistoryLength));
}

std::shared_ptr<InputHandler> InputEvent::AddListenerTouch(int32_t fingerId, const InputHandlerDelegate& onTouchStart,
                                                           const InputHandlerDelegate& onTouchMove,
                                                           const InputHandlerDelegate& onTouchEnd, float pointHistoryLength) {
    return enlist(InputHandler::Make<InputHandlerTouch>(fingerId, onTouchStart, onTouchMove, onTouchEnd, pointHistoryLength));
}

// InputEventExample2 casts the handler it receives from this listener to InputHandlerPointer, so
// what reaches the callbacks must keep that type.
std::shared_ptr<InputHandler> InputEvent::AddListenerTouchOrMouse(const InputHandlerDelegate& onStart,
                                                                  const InputHandlerDelegate& onChange,
                                                                  const InputHandlerDelegate& onEnd, float pointHistoryLength) {
    return enlist(InputHandler::Make<InputHandlerTouchOrMouse>(onStart, onChange, onEnd, pointHistoryLength));
}

TC_REGISTER(InputEvent, "InputEvent") {}

}  // namespace tc::game
