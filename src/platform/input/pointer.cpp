/*
 * Turns the state of mouse button 0 into a press, drags and a release, whose receiver is settled
 * at the press. The frame hook calls Step, which calls press and release; these share one static
 * State that lasts between frames. The receiver stays fixed until release clears it, so moving the
 * pointer onto another object changes nothing.
 */
#include "platform/input/pointer.h"

#include "platform/core/frame_hooks.h"
#include "platform/core/modules.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/scene/camera.h"

namespace tc {

namespace {
struct State {
    Pointer::InterfaceHandler handler;
    Ref<GameObject> pressed;
    bool pressActive = false;   // a press began and has not been released
    bool interfaceOwns = false;
};
State& S() {
    static State s;
    return s;
}

void send(World::MouseEvent e) {
    if (GameObject* go = S().pressed.get()) World::Get().SendMouse(*go, e);
}

// The state is cleared only after the Up has gone out, because send reads pressed and a handler
// asking interfaceHoldsPress() during its Up still gets true.
void release(Vector2 at) {
    State& s = S();
    if (s.interfaceOwns) {
        if (s.handler) s.handler({PointerEvent::Kind::Up, at});
    } else {
        send(World::MouseEvent::Up);
    }
    s.pressed.reset();
    s.pressActive = s.interfaceOwns = false;
}

void press(Vector2 at) {
    State& s = S();
    // Set even when the ray then hits nothing, so the release still runs; send finds no object and
    // does nothing.
    s.pressActive = true;
    if (s.handler && s.handler({PointerEvent::Kind::Down, at})) {
        s.interfaceOwns = true;
        return;
    }
    Camera* cam = Camera::main();
    if (!cam) return;
    Ray ray = cam->ScreenPointToRay(Vector3(at, 0));
    RaycastHit hit;
    if (Physics::Raycast(ray, hit, cam->farClipPlane - cam->nearClipPlane, Physics::kDefaultRaycastLayers)) {
        s.pressed = hit.collider->gameObject();
        send(World::MouseEvent::Down);
    }
}
}  // namespace

void Pointer::SetInterfaceHandler(InterfaceHandler handler) { S().handler = std::move(handler); }
GameObject* Pointer::pressedObject() { return S().pressed.get(); }
bool Pointer::interfaceHoldsPress() { return S().pressActive && S().interfaceOwns; }

void Pointer::Step() {
    State& s = S();
    Vector2 at(Input::mousePosition());
    bool down = Input::GetMouseButtonDown(0), up = Input::GetMouseButtonUp(0);
    // The release of an earlier press (also when the button went up and down again
    // within this frame).
    if (s.pressActive && up) release(at);
    // Comes after the release above, so a button let go and pressed again in one frame ends the
    // old press before the new one begins. The press frame sends no Drag.
    if (down) {
        press(at);
        if (!Input::MouseButtonHeldNow(0)) release(at);  // pressed and released within this frame
    } else if (s.pressActive) {
        if (s.interfaceOwns) {
            if (s.handler) s.handler({PointerEvent::Kind::Drag, at});
        } else {
            send(World::MouseEvent::Drag);
        }
    }
}

void Pointer::Reset() {
    State& s = S();
    s.handler = nullptr;
    s.pressed.reset();
    s.pressActive = s.interfaceOwns = false;
}

static const bool kPointerModule = RegisterModule(
    "pointer",
    [](FrameHooks& hooks) {
        // Drops the handler as well, so the interface has to set its own after this has run.
        Pointer::Reset();
        hooks.pointer.Add("pointer", [] {
            const Input::RawReads raw;  // a press on a screen over the game still reaches the interface
            Pointer::Step();
        });
    },
    [] { Pointer::Reset(); });

}  // namespace tc
