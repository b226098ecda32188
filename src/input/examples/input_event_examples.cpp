/*
 * Drives two demonstrations from input-event callbacks. In the runner, Start registers one any-key
 * listener; its callback PushStart swaps it for two lasting ones and launches the ball, PushUp
 * adds each jump, and FixedUpdate moves the follower, camera and obstacle along. In the line demo
 * each pointer start begins a LineDrawer coroutine, which redraws from the handler's positions
 * until its status is End, then shrinks the line and destroys it.
 */
#include "input/examples/input_event_examples.h"

#include "input/key_handlers.h"
#include "platform/core/world.h"
#include "platform/graphics/line_renderer.h"
#include "platform/graphics/material.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/scene/camera.h"
#include "platform/scene/registry.h"
#include "platform/scene/scene.h"
#include "platform/ui/gui.h"

namespace tc::game {

// ---- the runner -------------------------------------------------------------------------------

void InputEventExample::Start() {
    anyKeyListener = InputEvent::AddListenerAnyKey(InputHandlerDelegate::Bind(this, &InputEventExample::PushStart), {});
    Transform* ball = sphere.get();
    if (!ball) return;
    if (Rigidbody* body = ball->GetComponent<Rigidbody>()) body->Sleep();
    if (Collider* collider = ball->GetComponent<Collider>()) {
        PhysicsMaterial bouncy;
        bouncy.name = "Bouncy";
        bouncy.bounceCombine = PhysicsCombine::Maximum;
        bouncy.bounciness = 0.8f;
        bouncy.staticFriction = 0.4f;
        bouncy.dynamicFriction = 0.4f;
        collider->material = bouncy;
    }
}

void InputEventExample::PushStart(InputHandler* input) {
    // The hub keeps a handler removed during its walk until the walk ends, so `input` is still
    // valid for the cast below, even after anyKeyListener drops its share.
    InputEvent::RemoveListener(anyKeyListener);
    anyKeyListener.reset();
    // The cast is unchecked, so PushStart may be bound only to listeners that pass an
    // InputHandlerKey.
    key = static_cast<InputHandlerKey*>(input)->key;
    // The returned pointers are not kept: the hub's list holds a share of both handlers and keeps
    // them alive.
    InputEvent::AddListenerKey(key, InputHandlerDelegate::Bind(this, &InputEventExample::PushUp), {});
    InputEvent::AddListenerTouchOrMouse(InputHandlerDelegate::Bind(this, &InputEventExample::PushUp), {}, {}, 5);
    started = true;
    if (Transform* ball = sphere.get())
        if (Rigidbody* body = ball->GetComponent<Rigidbody>()) body->AddForce({5, 0, 0}, ForceMode::VelocityChange);
}

void InputEventExample::PushUp(InputHandler*) {
    ++jumps;
    if (Transform* ball = sphere.get())
        if (Rigidbody* body = ball->GetComponent<Rigidbody>()) body->AddForce({0, upForce, 0}, ForceMode::VelocityChange);
}

void InputEventExample::FixedUpdate() {
    Transform* ball = sphere.get();
    if (!ball) return;
    // Follower and camera take only x from the ball and keep their own y and z, so jumps do not
    // move them.
    const float x = ball->position().x;
    if (Transform* follower = cube.get()) {
        Vector3 p = follower->position();
        follower->setPosition({x, p.y, p.z});
    }
    Camera* cam = Camera::main();
    if (cam) {
        Vector3 p = cam->transform()->position();
        cam->transform()->setPosition({x, p.y, p.z});
    }
    if (Rigidbody* body = ball->GetComponent<Rigidbody>(); body && body->velocity().x < 0) {
        // FixedUpdate may run again before the load takes hold; the flag lets the request go out
        // once.
        if (reloading_) return;
        reloading_ = true;
        SceneManager::LoadScene(SceneManager::GetActiveScene().name());
        return;
    }
    if (Transform* obstacle = capsule.get(); obstacle && cam) {
        // Viewport x runs from 0 at the left edge to 1 at the right. An obstacle at -0.05 stays;
        // at -0.15 it is moved to 1.1, just past the right edge. Passing v.z measures that 1.1 at
        // the obstacle's own depth, and only the resulting x is used. The camera has already moved
        // above, so both conversions use its new position.
        Vector3 v = cam->WorldToViewportPoint(obstacle->position());
        if (v.x < -0.1f) {
            Vector3 p = obstacle->position();
            obstacle->setPosition({cam->ViewportToWorldPoint({1.1f, v.y, v.z}).x, p.y, p.z});
        }
    }
}

std::string InputEventExample::keyName() const { return started ? std::string(KeyCodeName(key)) : std::string(); }

void InputEventExample::OnGUI() {
    if (!started) GUI::Label(Rect(5, 5, 200, 50), "Press any key to start");
    else GUI::Label(Rect(5, 5, 200, 50), "Key: " + keyName() + ", or mouse click, or touch to go up");
}

// ---- the lines -----------------------------------------------------------------------------------

void InputEventExample2::Start() {
    listener_ = InputEvent::AddListenerTouchOrMouse(InputHandlerDelegate::Bind(this, &InputEventExample2::TouchOrMouseHandler),
                                                    {}, {}, pointHistoryLength);
    if (GameObject* line = goLineRenderer.get()) {
        if (LineRenderer* lr = line->GetComponent<LineRenderer>()) lr->setMaterial(Materials::Make("Particles/Alpha Blended"));
        line->SetActive(false);
    }
}

void InputEventExample2::TouchOrMouseHandler(InputHandler* handler) {
    // The coroutine needs a share of its own, so that the handler and its positions outlive their
    // entry in the hub's list.
    auto pointer = std::static_pointer_cast<InputHandlerPointer>(handler->shared_from_this());
    pointer->pointHistoryLength = pointHistoryLength;
    StartRoutine(LineDrawer(std::move(pointer)));
}

// The pointer is taken by value so the coroutine's frame owns it across every wait; a reference
// would dangle once TouchOrMouseHandler returned.
Routine InputEventExample2::LineDrawer(std::shared_ptr<InputHandlerPointer> pointer) {
    GameObject* templ = goLineRenderer.get();
    if (!templ) co_return;
    Ref<GameObject> clone = Instantiate(*templ);
    // The template was hidden in Start, so its copy has to be switched on.
    clone->SetActive(true);
    Ref<LineRenderer> line = clone->GetComponent<LineRenderer>();
    if (!line) co_return;
    line->setPositionCount(0);
    while (pointer->status != EventStatus::End) {
        Camera* cam = Camera::main();
        // Looked up again each frame, because the clone can be destroyed while the coroutine
        // waits.
        LineRenderer* lr = line.get();
        if (!lr) co_return;
        const int count = int(pointer->positions.size());
        lr->setPositionCount(count);
        // Positions are written in reverse: of three, slot 0 gets positions[2] and slot 2 gets
        // positions[0]. The added z of 1 moves the point away from the camera's own position.
        if (cam)
            for (int j = 0; j < count; ++j)
                lr->SetPosition(j, cam->ScreenToWorldPoint(pointer->positions[size_t(count - 1 - j)].position + Vector3(0, 0, 1)));
        co_await NextFrame{};
    }
    // Newest first, so a shorter line loses its oldest point.
    while (LineRenderer* lr = line.get()) {
        if (lr->positionCount() <= 0) break;
        // One point goes per frame, so a line of 30 points is gone after 30 frames.
        lr->setPositionCount(lr->positionCount() - 1);
        co_await NextFrame{};
    }
    if (GameObject* go = clone.get()) Destroy(go);
}

void InputEventExample2::OnGUI() {
    GUI::Button(Rect(5, 5, 250, 75),
                "This example supports multitouch.\nSeveral lines can be drawn at once\nwith a remote touch device attached.");
}

// ---- registration --------------------------------------------------------------------------------

TC_REGISTER(InputEventExample, "InputEventExample") {
    t.field("sphere", &InputEventExample::sphere);
    t.field("cube", &InputEventExample::cube);
    t.field("capsule", &InputEventExample::capsule);
    t.field("started", &InputEventExample::started);
    t.field("upForce", &InputEventExample::upForce);
    t.field("jumps", &InputEventExample::jumps);
}

TC_REGISTER(InputEventExample2, "InputEventExample2") {
    t.field("pointHistoryLength", &InputEventExample2::pointHistoryLength);
    t.field("goLineRenderer", &InputEventExample2::goLineRenderer);
}

}  // namespace tc::game
