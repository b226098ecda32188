/*
 * Lets one pointer at a time take hold of a console item. Enabling registers a touch-or-mouse
 * listener, each press starts a routine that waits for a hit and then reports the hold to the
 * subclass, and both the end of the pointer and a disable go through release. currentHandler and
 * the pointer's in-use flag change together, so neither side is left claimed.
 */
#include "console/console_item.h"

#include "platform/scene/registry.h"

namespace tc::game {

namespace {
// One name for starting and stopping, so OnDisable can end the routines by it.
constexpr const char* kInteraction = "CheckForConsoleInteraction";
}

Camera* ConsoleItem::ConsoleCamera() const {
    if (Camera* cam = consoleCamera.get()) return cam;
    return Camera::main();
}

Transform* ConsoleItem::consoleTransform() const {
    GameObject* go = consoleObject.get();
    return go ? go->transform() : nullptr;
}

void ConsoleItem::OnEnable() {
    inputHandler = InputEvent::AddListenerTouchOrMouse(InputHandlerDelegate::Bind(this, &ConsoleItem::OnTouchBegin), {}, {}, 1);
}

void ConsoleItem::OnDisable() {
    InputEvent::RemoveListener(inputHandler);
    inputHandler.reset();
    StopRoutine(kInteraction);
    // A copy of its own, because release clears currentHandler while still using the handler.
    if (std::shared_ptr<InputHandlerPointer> ih = currentHandler) {
        // While this is set releaseRoutinesAllowed() is false, so OnInteractionEnd starts no
        // coasting or fade on an item being disabled.
        cuttingHold_ = true;
        release(ih);
        cuttingHold_ = false;
    }
}

void ConsoleItem::OnTouchBegin(InputHandler* handler) {
    auto ih = std::static_pointer_cast<InputHandlerPointer>(handler->shared_from_this());
    StartRoutine(kInteraction, CheckForConsoleInteraction(std::move(ih)));
}

void ConsoleItem::release(const std::shared_ptr<InputHandlerPointer>& ih) {
    // Cleared before OnInteractionEnd, since the release routines started there stop as soon as
    // they see a holder.
    currentHandler.reset();
    ih->setInUse(false);
    OnInteractionEnd(ih.get());
    ConsoleItemDeactivate();
}

Routine ConsoleItem::CheckForConsoleInteraction(std::shared_ptr<InputHandlerPointer> ih) {
    for (;;) {
        // Waiting.
        if (ih->status == EventStatus::End) co_return;
        if (!currentHandler && !ih->inUse()) {
            RaycastHit hit;
            Camera* cam = ConsoleCamera();
            if (cam && ExtensionLibrary::Raycast(*cam, ih->currentPosition(), interactionCollider.get(), hit, Physics::kInfinity)) {
                currentHandler = ih;
                ih->setInUse(true);
                ConsoleItemActivate();
                OnInteractionStart(ih.get());
                co_await NextFrame{};
                // Holding.
                for (;;) {
                    if (ih->status == EventStatus::End) {
                        release(ih);
                        break;
                    }
                    OnInteractionUpdate(ih.get());
                    co_await NextFrame{};
                }
            }
        }
        co_await NextFrame{};
    }
}

TC_REGISTER_ENUM(ConsoleItem::Status, {"Unknown", ConsoleItem::Status::Unknown}, {"OK", ConsoleItem::Status::OK},
                 {"Broken", ConsoleItem::Status::Broken});

// Subclasses take these fields in by naming ConsoleItem as their base.
TC_REGISTER(ConsoleItem, "ConsoleItem") {
    t.field("consoleCamera", &ConsoleItem::consoleCamera);
    t.field("status", &ConsoleItem::status);
    t.field("consoleObject", &ConsoleItem::consoleObject);
    t.field("interactionCollider", &ConsoleItem::interactionCollider);
}

}  // namespace tc::game
