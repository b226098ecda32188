// Pointer events: the press, drag and release of the primary pointer (mouse button 0,
// or a finger through the mouse simulation) handed to the interface or to colliders.
//
// Runs once per frame after the fixed steps (frame step 5):
//   1. A press goes first to the interface handler. If the handler takes it (returns
//      true), the interface owns the press: it gets a Drag every frame while the button
//      is held and the Up at the release, and no collider hears of this press.
//   2. Otherwise a ray from the main camera through the pointer, as far as the camera's
//      far plane, picks the first collider on every layer but layer 2 (triggers as
//      Physics::queriesHitTriggers says). Its object gets OnMouseDown in the press frame,
//      OnMouseDrag every later frame while the button is held (moved or not), and
//      OnMouseUp in the release frame, wherever the pointer is then. A press that hits
//      nothing, or comes with no main camera, reaches no object.
//   3. A press and a release in one frame give the press and then the release, both in
//      that frame. An object destroyed while pressed just stops hearing.
// The raw input state stays readable by everyone (input.h). Depends on input, camera and
// physics.
#pragma once

#include "platform/core/gameobject.h"

#include <functional>

namespace tc {

struct PointerEvent {
    enum class Kind { Down, Drag, Up };
    Kind kind = Kind::Down;
    Vector2 position{0, 0};  // pixels, y up
};

class Pointer {
public:
    // The interface's say over presses. The handler gets every Down; returning true takes
    // the press (see above). Drag and Up come only for presses it took. An empty function
    // removes the handler.
    using InterfaceHandler = std::function<bool(const PointerEvent&)>;
    static void SetInterfaceHandler(InterfaceHandler handler);

    // The object holding the current press, or null (also while the interface holds it).
    static GameObject* pressedObject();
    static bool interfaceHoldsPress();

    // The frame's pointer step.
    static void Step();
    static void Reset();
};

}  // namespace tc
