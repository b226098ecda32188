// The input-event layer: polled input turned into start, change and end callbacks.
//
// One hub, InputEvent, keeps a list of handlers; each frame (in its Update) it lets every
// handler poll the one input source it watches, and the handler notifies its
// subscribers. Client code never polls: it calls one of the hub's static AddListener
// operations, which builds the matching handler, enlists it and returns it. The returned
// handler is the client's token for RemoveListener and the object every callback gets.
//
// What callers may rely on:
//   - A handler sets its status first and then fires its list, so a callback always reads
//     the new status. A handler with no subscribers still moves through its states.
//   - The hub walks its list from the newest registration to the oldest, reading the
//     entry at each position as it goes. A handler added during the walk is appended
//     behind it and first polled next frame. Removing the handler being polled, or one
//     polled already, leaves the rest of the walk as it was; when removals left the list
//     shorter than the next position, the walk ends for that frame. A removed handler
//     lives on until the walk is over, so a callback may remove its own listener.
//   - A start callback can run inside AddListener… when the watched input is active at
//     that moment (a key held, a button held, an axis off its rest value).
//   - The hub never drops a handler by itself; the container handlers (touch-or-mouse,
//     any key) drop their own ended sub-handlers, and callbacks of a container get the
//     sub-handler that fired, never the container.
//   - The hub lives on an object named "InputEvent Manager" in the active scene and goes
//     away with it; the next `instance` makes a fresh hub with an empty list.
//
// Handlers are shared: the hub (or a container) owns them, and a client that keeps one
// holds a second reference (shared_from_this() of the handler a callback got).
// Depends on the engine's core (behaviour, objects).
#pragma once

#include "platform/core/gameobject.h"
#include "platform/input/keycode.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tc::game {

// The last transition a handler went through.
enum class EventStatus : int32_t { None = 0, Start = 1, Change = 2, End = 3 };

class InputHandler;

// A callback with one argument and no result. Two delegates match when they are copies of
// one another or bind the same member function of the same object.
template <class Arg>
class Delegate {
public:
    using Fn = std::function<void(Arg*)>;
    Delegate() = default;
    Delegate(std::nullptr_t) {}
    template <class F, class = std::enable_if_t<std::is_invocable_v<F&, Arg*> && !std::is_same_v<std::decay_t<F>, Delegate>>>
    Delegate(F f) : fn_(std::move(f)), key_(nextKey()) {}
    // obj->method(arg), matching any other binding of the same pair.
    template <class T>
    static Delegate Bind(T* obj, void (T::*method)(Arg*)) {
        Delegate d;
        d.fn_ = [obj, method](Arg* a) { (obj->*method)(a); };
        d.target_ = obj;
        static const char tag = 0;  // one per T
        d.key_ = reinterpret_cast<uintptr_t>(&tag) ^ methodBits(method);
        return d;
    }

    explicit operator bool() const { return bool(fn_); }
    void operator()(Arg* a) const { fn_(a); }
    bool operator==(const Delegate& o) const { return key_ == o.key_ && target_ == o.target_ && bool(fn_) == bool(o.fn_); }

private:
    static uint64_t nextKey() {
        static uint64_t next = 0;
        return ++next;
    }
    template <class M>
    static uint64_t methodBits(M m) {
        unsigned char raw[sizeof(M)];
        std::memcpy(raw, &m, sizeof(M));
        uint64_t h = 1469598103934665603ull;
        for (unsigned char c : raw) h = (h ^ c) * 1099511628211ull;
        return h;
    }
    Fn fn_;
    const void* target_ = nullptr;
    uint64_t key_ = 0;
};

// An ordered list of subscribers; firing calls each in subscription order with the same
// argument, and an empty list does nothing.
template <class Arg>
class DelegateList {
public:
    void Subscribe(const Delegate<Arg>& d) {
        if (d) list_.push_back(d);
    }
    // Removes one matching subscription (the first).
    void Unsubscribe(const Delegate<Arg>& d) {
        for (size_t i = 0; i < list_.size(); ++i)
            if (list_[i] == d) {
                list_.erase(list_.begin() + std::ptrdiff_t(i));
                return;
            }
    }
    void Fire(Arg* a) const {
        for (size_t i = 0; i < list_.size(); ++i) list_[i](a);
    }
    size_t size() const { return list_.size(); }

private:
    std::vector<Delegate<Arg>> list_;
};

using InputHandlerDelegate = Delegate<InputHandler>;
using InputHandlerEvent = DelegateList<InputHandler>;

// The abstract handler. Not a scene object: a plain object the hub or a container owns.
class InputHandler : public std::enable_shared_from_this<InputHandler> {
public:
    virtual ~InputHandler() = default;
    InputHandler(const InputHandler&) = delete;
    InputHandler& operator=(const InputHandler&) = delete;

    // Which source the handler watches: a key code, the hash of an input name, a mouse
    // button, a finger id; -1 for those that watch no single source.
    int32_t id = -1;
    EventStatus status = EventStatus::None;

    // The per-frame poll; called by the hub or a container, never by clients.
    virtual void Update() = 0;

    // Builds a handler and runs what its kind does at construction (which may fire its
    // start callback), once the handler is owned, so callbacks may keep it.
    template <class T, class... A>
    static std::shared_ptr<T> Make(A&&... args) {
        std::shared_ptr<T> h(new T(std::forward<A>(args)...));
        h->Begin();
        return h;
    }

protected:
    InputHandler(int32_t id, const InputHandlerDelegate& onStart, const InputHandlerDelegate& onChange,
                 const InputHandlerDelegate& onEnd);
    // What the kind does at construction, after the fields are set.
    virtual void Begin() {}

    void Start();
    void Change();
    void End();

    InputHandlerEvent onStart, onChange, onEnd;
};

class InputHandlerTouchOrMouse;

// The hub. A behaviour on the object "InputEvent Manager".
class InputEvent final : public Behaviour {
public:
    InputEvent() = default;
    // A copy (a cloned template) is a private hub with an empty list.
    InputEvent(const InputEvent& o) : Behaviour(o) {}
    ~InputEvent() override;

    // The shared hub, made on an object of its own when there is none.
    static InputEvent* instance();
    // The shared hub, or null; never makes one.
    static InputEvent* current();

    // Removes the first occurrence of `toRemove` from the shared hub's list; nothing
    // happens when it is not there (or there is no hub).
    static void RemoveListener(const std::shared_ptr<InputHandler>& toRemove);
    static void RemoveListener(InputHandler* toRemove);

    static std::shared_ptr<InputHandler> AddListenerAxis(std::string axisName, const InputHandlerDelegate& onAxisStart,
                                                         const InputHandlerDelegate& onAxisChange,
                                                         const InputHandlerDelegate& onAxisStop, float axisNeutral = 0);
    static std::shared_ptr<InputHandler> AddListenerButton(std::string buttonName, const InputHandlerDelegate& onButtonDown,
                                                           const InputHandlerDelegate& onButtonUp);
    static std::shared_ptr<InputHandler> AddListenerKey(KeyCode key, const InputHandlerDelegate& onKeyDown,
                                                        const InputHandlerDelegate& onKeyUp);
    static std::shared_ptr<InputHandler> AddListenerAnyKey(const InputHandlerDelegate& onKeyDown,
                                                           const InputHandlerDelegate& onKeyUp);
    static std::shared_ptr<InputHandler> AddListenerMouseMove(const InputHandlerDelegate& onMove, float pointHistoryLength);
    static std::shared_ptr<InputHandler> AddListenerMouseDrag(int32_t mouseButton, const InputHandlerDelegate& onMouseDown,
                                                              const InputHandlerDelegate& onMouseMove,
                                                              const InputHandlerDelegate& onMouseUp, float pointHistoryLength);
    static std::shared_ptr<InputHandler> AddListenerTouch(int32_t fingerId, const InputHandlerDelegate& onTouchStart,
                                                          const InputHandlerDelegate& onTouchMove,
                                                          const InputHandlerDelegate& onTouchEnd, float pointHistoryLength);
    static std::shared_ptr<InputHandler> AddListenerTouchOrMouse(const InputHandlerDelegate& onStart,
                                                                 const InputHandlerDelegate& onChange,
                                                                 const InputHandlerDelegate& onEnd, float pointHistoryLength);

    // The registered handlers, oldest first.
    const std::vector<std::shared_ptr<InputHandler>>& handlers() const { return inputHandler; }

    void OnEnable() override;
    void Update() override;

private:
    static std::shared_ptr<InputHandler> enlist(std::shared_ptr<InputHandler> h);
    void remove(const InputHandler* h);

    static inline Ref<InputEvent> me;
    std::vector<std::shared_ptr<InputHandler>> inputHandler;
    // Handlers removed during the walk, kept alive until it ends.
    std::vector<std::shared_ptr<InputHandler>> removedInWalk_;
    bool walking_ = false;
};

}  // namespace tc::game
