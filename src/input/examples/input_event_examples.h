// Two small showcases of the input-event layer, each on a scene of its own outside the
// game's flow ("InputEventExample", "InputEventExample2"; `toycube --scene NAME`).
//
// InputEventExample, a one-button runner: any key starts the ball rolling; from then on
// that key, a mouse click or a new finger makes it jump over the capsule that keeps
// coming back in front of the camera. A ball that rolls back (it hit the capsule)
// reloads the scene. The any-key listener removes itself inside its own callback.
//
// InputEventExample2 draws the recent path of every pointer (mouse button or finger) as a
// line that fades from its oldest point once the pointer lifts, read from the pointer
// handler's position history.
// Depends on the input-event layer and the engine's physics, camera, line renderer,
// immediate-mode interface and scenes.
#pragma once

#include "input/input_event.h"
#include "input/pointer_handlers.h"
#include "platform/core/routine.h"

namespace tc::game {

class InputEventExample final : public Behaviour {
public:
    std::shared_ptr<InputHandler> anyKeyListener;
    Ref<Transform> sphere;   // the ball, with a rigid body and a collider
    Ref<Transform> cube;     // follows the ball along x
    Ref<Transform> capsule;  // the obstacle, recycled in front of the camera
    bool started = false;
    float upForce = 10;      // upward velocity change per jump
    KeyCode key = KeyCode::None;
    int32_t jumps = 0;       // jumps given this run, for scenarios and tests

    InputEventExample() = default;
    // A copy registers nothing until it starts.
    InputEventExample(const InputEventExample& o)
        : Behaviour(o), sphere(o.sphere), cube(o.cube), capsule(o.capsule), started(o.started), upForce(o.upForce), key(o.key) {}

    void Start() override;
    void FixedUpdate() override;
    void OnGUI() override;

    // The name of the chosen key ("" before the start), for the label and scenarios.
    std::string keyName() const;

private:
    void PushStart(InputHandler* input);
    void PushUp(InputHandler* input);
    bool reloading_ = false;
};

class InputEventExample2 final : public Behaviour {
public:
    float pointHistoryLength = 3;  // seconds of path kept for each line
    Ref<GameObject> goLineRenderer;  // the line template, hidden at start, cloned per pointer

    InputEventExample2() = default;
    InputEventExample2(const InputEventExample2& o)
        : Behaviour(o), pointHistoryLength(o.pointHistoryLength), goLineRenderer(o.goLineRenderer) {}

    void Start() override;
    void OnGUI() override;

private:
    void TouchOrMouseHandler(InputHandler* handler);
    Routine LineDrawer(std::shared_ptr<InputHandlerPointer> pointer);
    std::shared_ptr<InputHandler> listener_;
};

}  // namespace tc::game
