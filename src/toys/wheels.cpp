/*
 * Turns toys by the pointer in three ways: a press starts a wheel, whose Update then follows the
 * pointer until release; drag events turn the disk; whelo casts a ray every frame. Press and
 * Update share the last pointer position. A missing sound source or camera is passed over.
 */
#include "toys/wheels.h"

#include "platform/core/time.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/scene/camera.h"
#include "platform/scene/registry.h"

namespace tc::game {

// ---- wheels ------------------------------------------------------------------------------------

void BigwheelController::OnMouseDown() {
    _isRotating = true;
    // Starting from the press point keeps the first Update from turning the wheel by the distance
    // from an older press.
    _mouseReference = Input::mousePosition();
    _mouseReference.z = 0;
}

void RotateController::Awake() {
    wheelsound = GetComponent<AudioSource>();
    cd = toys::FindExperience();
}

void RotateController::OnMouseDown() {
    toys::AddExperience(cd.get());
    // The base press starts the rotation; without this call the wheel would only score and sound.
    BigwheelController::OnMouseDown();
    if (AudioSource* s = wheelsound.get()) s->Play();
}

void BigwheelController::Update() {
    if (!_isRotating) return;
    Vector3 now = Input::mousePosition();
    now.z = 0;
    _mouseOffset = now - _mouseReference;
    // At the default 0.5, a motion of (10, 0) gives -5; the two turns below bring an untilted
    // wheel to -10.
    _rotation.z = -(_mouseOffset.x + _mouseOffset.y) * _sensitivity;
    Transform* t = transform();
    if (_rotation.z != 0) t->Rotate(_rotation);
    _mouseReference = now;
    if (_rotation.z != 0) t->setEulerAngles(t->eulerAngles() + _rotation);
}

// ---- disk and whelo ------------------------------------------------------------------------------

void DiskController::OnMouseDrag() {
    float turn = -(Input::GetAxis("Mouse X") + Input::GetAxis("Mouse Y")) * rotSpeed * Time::deltaTime();
    if (turn != 0) transform()->Rotate({0, 0, 1}, turn);
}

void whelo::Update() {
    Camera* cam = Camera::main();
    if (!cam) return;
    r = cam->ScreenPointToRay(Input::mousePosition());
    // rh describes a hit only after a successful cast, so its collider is read after this test.
    if (!Physics::Raycast(r, rh, 1000)) return;
    if (!rh.collider->CompareTag("rot") || !Input::GetMouseButton(0)) return;
    float turn = Input::GetAxis("Mouse Y") * speed * Time::deltaTime();
    if (turn != 0) transform()->Rotate({0, 1, 0}, turn, Space::World);
}

// ---- the sound of a turning toy --------------------------------------------------------------

void WheelSound::OnMouseDown() {
    if (AudioSource* s = GetComponent<AudioSource>()) s->Play();
}

void WheelSound::OnMouseUp() {
    // A sound that does not loop plays out after release.
    if (AudioSource* s = GetComponent<AudioSource>(); s && s->loop()) s->Stop();
}

// ---- registration ---------------------------------------------------------------------------

TC_REGISTER(BigwheelController, "BigwheelController") { t.toy(); }
TC_REGISTER(RotateController, "RotateController") { t.toy().base<BigwheelController>(); }
TC_REGISTER(Knob, "Knob") { t.toy(); }
TC_REGISTER(DiskController, "DiskController") { t.toy(); }
TC_REGISTER(WheelSound, "WheelSound") {}
TC_REGISTER(whelo, "whelo") { t.toy().field("speed", &whelo::speed); }

}  // namespace tc::game
