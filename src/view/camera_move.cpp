/*
 * Places the orbit camera and the sliding follower. CameraMove keeps its view as two angles and a
 * distance: its start routine reads the angles from the scene's pose, fits the distance to the
 * cube if asked, and takes the target after a wait. Update then changes those values from input
 * and rebuilds the pose from them, not from the transform. Camerasmooth instead steps from its
 * current position in LateUpdate.
 */
#include "view/camera_move.h"

#include "input/pointer_handlers.h"
#include "platform/core/time.h"
#include "platform/graphics/bounds.h"
#include "platform/graphics/mesh_renderer.h"
#include "platform/physics/rigidbody.h"
#include "platform/scene/camera.h"
#include "platform/scene/registry.h"

#include <algorithm>
#include <cmath>

namespace tc::game {

// ---- CameraMove --------------------------------------------------------------------------

float CameraMove::ClampAngle(float angle, float min, float max) {
    // Only one turn is taken off: 370 becomes 10, which the default limits of 10 to 80 keep, while
    // 730 becomes 370 and is cut to 80.
    if (angle < -360) angle += 360;
    if (angle > 360) angle -= 360;
    return math::Clamp(angle, min, max);
}

void CameraMove::Start() { StartRoutine(FindTarget()); }

Routine CameraMove::FindTarget() {
    // Read before the fit, which builds its rotation from x and y. The names cross over: x takes
    // the Euler y, because a sideways drag turns the view about the vertical axis.
    Vector3 angles = transform()->eulerAngles();
    x = angles.y;
    y = angles.x;
    if (Rigidbody* body = GetComponent<Rigidbody>()) body->freezeRotation = true;
    if (fitMargin > 0)
        if (GameObject* cube = GameObject::FindWithTag("Player")) fitCube(*cube->transform());
    co_await WaitSeconds(0.3f);
    // Without a cube the designer's target (if any) stays.
    if (GameObject* cube = GameObject::FindWithTag("Player")) target = cube->transform();
}

float CameraMove::FitDistance(const std::vector<Bounds>& boxes, const Vector3& centre, const Quaternion& rotation,
                              float tanHalfWidth, float tanHalfHeight, float margin) {
    // The inverse brings world offsets into the view's axes, where z runs away from the camera.
    const Quaternion toView = glm::inverse(rotation);
    float d = 0;
    for (const Bounds& box : boxes) {
        const Vector3 lo = box.min(), hi = box.max();
        for (int i = 0; i < 8; ++i) {
            // The three bits of i pick low or high on each axis: i = 5 is hi.x, lo.y, hi.z.
            const Vector3 corner{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
            // A corner shows when margin × |p.x| <= (d + p.z) × tanHalfWidth, and likewise for y.
            // Solved for d, p = (1, 0, -1) with margin 1.2 and tangent 0.5 needs 1.2 / 0.5 + 1 =
            // 3.4. The largest need wins; with no boxes the result is 0.
            const Vector3 p = toView * (corner - centre);
            // The corner's depth from a camera d behind the centre is d + p.z.
            d = std::max({d, margin * std::abs(p.x) / tanHalfWidth - p.z, margin * std::abs(p.y) / tanHalfHeight - p.z});
        }
    }
    return d;
}

void CameraMove::fitCube(const Transform& cube) {
    const Camera* view = GetComponent<Camera>();
    if (!view || view->orthographic) return;
    std::vector<Bounds> boxes;
    for (Renderer* r : cube.gameObject()->GetComponentsInChildren<Renderer>()) boxes.push_back(r->bounds());
    // With nothing to measure, a fitted distance of 0 would pull the camera in to minDistance.
    if (boxes.empty()) return;
    const float tanV = std::tan(glm::radians(view->fieldOfView * 0.5f));
    const float tanH = tanV * view->aspect();
    // An inset of 0.1 leaves 0.8 of the height. The cap at 0.45 leaves at least a tenth, so
    // FitDistance does not divide by zero on account of the inset.
    const float clear = 1 - 2 * math::Clamp(fitInset, 0.0f, 0.45f);
    // Same clamp and Euler order as in Update, so orbiting carries on from this pose without a
    // jump.
    const Quaternion rotation = math::Euler(ClampAngle(y, float(yMinLimit), float(yMaxLimit)), x, 0);
    const float fitted = FitDistance(boxes, cube.position(), rotation, tanH, tanV * clear, std::max(fitMargin, 1.0f));
    distance = std::max(fitted, minDistance);
    maxDistance = std::max(maxDistance, distance);
    transform()->setPosition(rotation * Vector3(0, 0, -distance) + cube.position());
    transform()->setRotation(rotation);
}

void CameraMove::Update() {
    Transform* goal = target.get();
    if (!canDrag || !goal || !GetComponent<Camera>()) return;

    distance = math::Clamp(distance + Input::GetAxis("Mouse ScrollWheel") * distance, minDistance, maxDistance);

    // While a console control holds a pointer, fingers and the mouse work the control and
    // leave the view alone.
    const int touches = game::InputHandlerPointer::AnyInUse() ? 0 : Input::touchCount();
    if (touches == 1 && Input::GetTouch(0).phase == TouchPhase::Moved) {
        touch = Input::GetTouch(0);
        // At the default xSpeed, a deltaPosition.x of 10 turns the view by 10 × 175 × 0.02 = 35
        // degrees.
        x += touch.deltaPosition.x * xSpeed * 0.02f;
        y -= touch.deltaPosition.y * ySpeed * 0.02f;
    }
    if (touches >= 2) {
        Touch first = Input::GetTouch(0), second = Input::GetTouch(1);
        if (first.phase == TouchPhase::Moved || second.phase == TouchPhase::Moved) {
            curDist = glm::length(first.position - second.position);
            // Fingers moving alike give 0, so a parallel drag does not zoom. Moving 10 each in
            // opposite directions gives 20, and a pinchSpeed of 0.1 then changes the distance by
            // 0.2.
            float d = glm::length(first.deltaPosition - second.deltaPosition);
            // Left unclamped until the next frame's zoom step.
            if (curDist > lastDist) distance += d * pinchSpeed / 10;
            else distance += d * pinchSpeed / -10;
            lastDist = curDist;
        }
    }
    if (touches == 2) {
        x += Input::GetAxis("Mouse X") * xSpeed * 0.02f;
        y -= Input::GetAxis("Mouse Y") * ySpeed * 0.02f;
    }

    y = ClampAngle(y, float(yMinLimit), float(yMaxLimit));
    Quaternion rotation = math::Euler(y, x, 0);
    Vector3 desired = rotation * Vector3(0, 0, -distance) + goal->position();
    // The follow factor is a whole number clamped to 0..1: stay, or sit on the orbit.
    if (std::clamp(cameraSpeed, 0, 1) == 1) transform()->setPosition(desired);
    // Set whatever the follow factor is: at 0 the camera still turns, but on the spot.
    transform()->setRotation(rotation);
}

// ---- Camerasmooth ------------------------------------------------------------------------

float Camerasmooth::StepTowards(float n, float goal, float speed) {
    if (n == goal) return n;
    auto sign = [](float v) { return v >= 0 ? 1.0f : -1.0f; };
    float s = sign(goal - n);
    float next = n + s * Time::deltaTime() * speed;
    // A changed sign means the step passed the goal: from 9.9 towards 10 at speed 10 and 0.02 s,
    // next is 10.1, so 10 is returned.
    return sign(goal - next) == s ? next : goal;
}

void Camerasmooth::LateUpdate() {
    Transform* goal = target.get();
    if (!goal) return;
    Vector3 p = transform()->position(), g = goal->position();
    // Each axis steps at the full trackSpeed, so on a slanted path the nearer axis arrives first.
    transform()->setPosition({StepTowards(p.x, g.x, trackSpeed), StepTowards(p.y, g.y, trackSpeed), p.z});
}

// ---- registration ------------------------------------------------------------------------

TC_REGISTER(CameraMove, "CameraMove") {
    t.field("target", &CameraMove::target);
    t.field("distance", &CameraMove::distance);
    t.field("cameraSpeed", &CameraMove::cameraSpeed);
    t.field("xSpeed", &CameraMove::xSpeed);
    t.field("ySpeed", &CameraMove::ySpeed);
    t.field("pinchSpeed", &CameraMove::pinchSpeed);
    t.field("yMinLimit", &CameraMove::yMinLimit);
    t.field("yMaxLimit", &CameraMove::yMaxLimit);
    t.field("minDistance", &CameraMove::minDistance);
    t.field("maxDistance", &CameraMove::maxDistance);
    t.field("canDrag", &CameraMove::canDrag);
    t.field("fitMargin", &CameraMove::fitMargin);
    t.field("fitInset", &CameraMove::fitInset);
    // It turns around the cube; the designer's target only stands in for a missing one.
    t.check([](const CameraMove& m, DataFindings& found) {
        if (!m.target) found.tags.emplace_back("Player");
    });
}

TC_REGISTER(Camerasmooth, "Camerasmooth") {
    t.field("target", &Camerasmooth::target);
    t.field("trackSpeed", &Camerasmooth::trackSpeed);
    // SetTarget is overloaded; the cast picks the version that takes an object.
    t.op("SetTarget", static_cast<void (Camerasmooth::*)(GameObject*)>(&Camerasmooth::SetTarget));
}

}  // namespace tc::game
