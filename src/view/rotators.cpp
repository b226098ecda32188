/*
 * Turns objects by small relative steps, so the transform itself holds the result and no angle is
 * stored here. CubeRotation applies the drag's turns and the home scene's spin separately, and
 * both can act on the cube in the same frame. The followers and spinners work out an Euler step
 * and hand it to turnSelf.
 */
#include "view/rotators.h"

#include "input/pointer_handlers.h"
#include "platform/core/time.h"
#include "platform/input/input.h"
#include "platform/scene/registry.h"
#include "platform/scene/scene.h"

namespace tc::game {

// ---- CubeRotation ------------------------------------------------------------------------

bool CubeRotation::IsHomeScene(std::string_view sceneName) {
    // Must stay in lower case, since only the scene's name is folded before the comparison.
    constexpr std::string_view kHome = "homescene";
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // Adding on the left keeps the unsigned sizes from wrapping: for "Home", 0 + 9 <= 4 fails at
    // once and the answer is false.
    for (size_t i = 0; i + kHome.size() <= sceneName.size(); ++i) {
        size_t k = 0;
        while (k < kHome.size() && lower(sceneName[i + k]) == kHome[k]) ++k;
        if (k == kHome.size()) return true;
    }
    return false;
}

void CubeRotation::Start() { cube_ = GameObject::FindWithTag("Player"); }

void CubeRotation::OnMouseDrag() {
    // A console control holds the pointer: the drag is the control's, not the cube's.
    if (game::InputHandlerPointer::AnyInUse()) return;
    const float h = Input::GetAxis("Mouse X") * rotSpeed * -0.017453292f;
    const float v = Input::GetAxis("Mouse Y") * rotSpeed * 0.017453292f;
    Transform* t = transform();
    // A still pointer turns nothing, so the cube is left exactly as it was.
    if (h != 0) t->RotateAround(t->position(), {0, 1, 0}, h);
    // Both axes are the world's, so an upward drag tilts the cube the same way however far it has
    // already turned.
    if (v != 0) t->RotateAround(t->position(), {1, 0, 0}, v);
}

void CubeRotation::Update() {
    // The flag only goes from false to true, so the name search stops after the first match.
    if (!home_) home_ = IsHomeScene(SceneManager::GetActiveScene().name());
    if (home_) transform()->Rotate({0.2f, -0.5f, 0});
}

// ---- pointer followers and spinners ------------------------------------------------------

// Turns in the object's own frame; no turn leaves the rotation exactly as it was.
static void turnSelf(Transform* t, const Vector3& euler) {
    if (euler != Vector3(0, 0, 0)) t->Rotate(euler);
}

void PointerRotator::Update() {
    turnSelf(transform(), {verticalSpeed * Input::GetAxis("Mouse Y"), horizontalSpeed * Input::GetAxis("Mouse X"), 0});
}

// At 360 and a frame of 0.02 s the step is 7.2 degrees.
void DAX_Rotator::Update() { turnSelf(transform(), {0, 0, AngularSpeed * Time::deltaTime()}); }

void DAX_Rotator_XYZ::Update() {
    const float dt = Time::deltaTime();
    // An axis switched off adds 0; with the defaults only Z turns.
    turnSelf(transform(), {XRotation ? XAngularSpeed * dt : 0, YRotation ? YAngularSpeed * dt : 0,
                           ZRotation ? ZAngularSpeed * dt : 0});
}

// ---- registration ------------------------------------------------------------------------

TC_REGISTER(CubeRotation, "CubeRotation") {}
// The speeds live in PointerRotator but are registered per subclass, so a new field there needs a
// line in both blocks.
TC_REGISTER(circlerotat, "circlerotat") {
    t.field("horizontalSpeed", &circlerotat::horizontalSpeed);
    t.field("verticalSpeed", &circlerotat::verticalSpeed);
}
TC_REGISTER(CircleRotation, "CircleRotation") {
    t.field("horizontalSpeed", &CircleRotation::horizontalSpeed);
    t.field("verticalSpeed", &CircleRotation::verticalSpeed);
}
TC_REGISTER(DAX_Rotator, "DAX_Rotator") { t.field("AngularSpeed", &DAX_Rotator::AngularSpeed); }
TC_REGISTER(DAX_Rotator_XYZ, "DAX_Rotator_XYZ") {
    t.field("XAngularSpeed", &DAX_Rotator_XYZ::XAngularSpeed);
    t.field("XRotation", &DAX_Rotator_XYZ::XRotation);
    t.field("YAngularSpeed", &DAX_Rotator_XYZ::YAngularSpeed);
    t.field("YRotation", &DAX_Rotator_XYZ::YRotation);
    t.field("ZAngularSpeed", &DAX_Rotator_XYZ::ZAngularSpeed);
    t.field("ZRotation", &DAX_Rotator_XYZ::ZRotation);
}

}  // namespace tc::game
