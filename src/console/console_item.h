// ConsoleItem: what every console control shares (push button, heading display, effect
// switch, screen, joystick, throttles, spinner, wheel).
//
// While enabled, an item listens to every mouse press and every new finger through one
// touch-or-mouse listener of the input hub. Each press starts one interaction routine on
// the item, whose first step runs at once, inside the hub's poll in the frame of the
// press; then one step a frame, after the hub's poll of that frame:
//   waiting  the pointer ended: finish. The item is free and the pointer not in use, and
//            the ray from the console camera through the pointer hits the interaction
//            collider: claim it (currentHandler, the pointer's in-use flag), raise the
//            activate notification, then OnInteractionStart; hold from the next frame.
//   holding  the pointer ended: let go (currentHandler none, in-use flag cleared), then
//            OnInteractionEnd, then the deactivate notification; one more waiting step
//            sees the end and finishes. Otherwise OnInteractionUpdate, every frame.
// So: the first update comes one frame after the start; a pointer that slides onto the
// item claims it in the first frame its ray hits; one pointer holds one item and one item
// is held by one pointer; on overlapping items the newest registration wins (the hub
// polls newest first); a second finger on a held item waits and claims it if it is still
// over it when the first lifts.
//
// A hold still in progress when the item is disabled, or its object deactivated or
// destroyed, ends there and then: the pointer is freed, OnInteractionEnd runs and the
// deactivate notification is raised (otherwise no one would ever free that pointer id,
// since the listener is gone and its handlers are no longer polled).
//
// `status` and `damage` are data for other code; nothing here reads them.
// Depends on the input-event layer, the geometry helpers and the engine's camera.
#pragma once

#include "console/geometry.h"
#include "input/input_event.h"
#include "input/pointer_handlers.h"
#include "platform/core/routine.h"

namespace tc::game {

class ConsoleItem;
using ConsoleEventHandler = Delegate<ConsoleItem>;

// A notification: anyone may subscribe and unsubscribe; only the item raises it.
class ConsoleEvent {
public:
    void Subscribe(const ConsoleEventHandler& h) { list_.Subscribe(h); }
    void Unsubscribe(const ConsoleEventHandler& h) { list_.Unsubscribe(h); }
    ConsoleEvent& operator+=(const ConsoleEventHandler& h) {
        Subscribe(h);
        return *this;
    }
    ConsoleEvent& operator-=(const ConsoleEventHandler& h) {
        Unsubscribe(h);
        return *this;
    }
    size_t subscribers() const { return list_.size(); }

private:
    friend class ConsoleItem;
    DelegateList<ConsoleItem> list_;
};

class ConsoleItem : public Behaviour {
public:
    enum class Status : int32_t { Unknown = 0, OK = 1, Broken = 2 };
    struct Damage {
        float fire = 1;
        float electrical = 1;
        float structure = 1;
    };

    ConsoleEvent OnConsoleItemActivate;
    ConsoleEvent OnConsoleItemChange;
    ConsoleEvent OnConsoleItemDeactivate;
    Ref<Camera> consoleCamera;  // optional; the main camera otherwise
    Status status = Status::OK;
    Damage damage;
    Ref<GameObject> consoleObject;
    Ref<Collider> interactionCollider;

    // consoleCamera when set and alive, else the scene's main camera (null without one).
    Camera* ConsoleCamera() const;
    Transform* consoleTransform() const;
    // The pointer holding the item, or null.
    InputHandlerPointer* holder() const { return currentHandler.get(); }

    void OnEnable() override;
    void OnDisable() override;

protected:
    ConsoleItem() = default;
    // A copy (a cloned template) keeps the designer's data, not the subscribers or a hold.
    ConsoleItem(const ConsoleItem& o)
        : Behaviour(o), consoleCamera(o.consoleCamera), status(o.status), damage(o.damage),
          consoleObject(o.consoleObject), interactionCollider(o.interactionCollider) {}

    virtual void OnInteractionStart(InputHandlerPointer* ih) = 0;
    virtual void OnInteractionUpdate(InputHandlerPointer* ih) = 0;
    virtual void OnInteractionEnd(InputHandlerPointer* ih) { (void)ih; }

    void ConsoleItemActivate() { OnConsoleItemActivate.list_.Fire(this); }
    void ConsoleItemChange() { OnConsoleItemChange.list_.Fire(this); }
    void ConsoleItemDeactivate() { OnConsoleItemDeactivate.list_.Fire(this); }

    // Whether release routines may run (not while a hold is cut short by a disable).
    bool releaseRoutinesAllowed() const { return !cuttingHold_ && isActiveAndEnabled(); }

    std::shared_ptr<InputHandlerPointer> currentHandler;

private:
    void OnTouchBegin(InputHandler* handler);
    Routine CheckForConsoleInteraction(std::shared_ptr<InputHandlerPointer> ih);
    // Frees the pointer of a hold and tells the subclass and the subscribers.
    void release(const std::shared_ptr<InputHandlerPointer>& ih);

    std::shared_ptr<InputHandler> inputHandler;
    bool cuttingHold_ = false;
};

}  // namespace tc::game
