// Geometry helpers of the console controls: ExtensionLibrary (rays from a camera through
// a screen point, curve length, layers and scale on transform trees, component-wise
// vector arithmetic, box corners) and Mather (signed angles between three points, the
// parameter of the nearest point on a line). Static operations only, never instances.
//
// Plain 32-bit float arithmetic with the usual IEEE results: a division by zero gives an
// infinity, 0/0 not-a-number, and nothing is checked, except that the ray against one
// collider reports no hit (with a cleared hit record) when the collider is missing.
// Depends on the engine's core, camera, physics and curves.
#pragma once

#include "platform/core/curve.h"
#include "platform/core/gameobject.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/scene/camera.h"

#include <array>

namespace tc::game {

class ExtensionLibrary {
public:
    ExtensionLibrary() = delete;

    // The layer of the object and of every object below it (children last to first).
    static void SetLayerRecursively(GameObject* go, int32_t layer);

    // The ray from `camera` through `screenPoint` (pixels) against every collider on every
    // layer but layer 2 (triggers as the physics setting says), within `distance`.
    static bool Raycast(const Camera& camera, const Vector3& screenPoint, RaycastHit& hit);
    static bool Raycast(const Camera& camera, const Vector3& screenPoint, RaycastHit& hit, float distance);
    // The same ray against `collider` alone; a missing collider is no hit, with `hit`
    // cleared and no ray built.
    static bool Raycast(const Camera& camera, const Vector3& screenPoint, const Collider* collider, RaycastHit& hit,
                        float distance);

    // The time of the curve's last key (0 for a curve without keys).
    static float Duration(const AnimationCurve& curve);

    static void SetLossyScale(Transform* transform, float lossyScale);
    static void SetLossyScale(Transform* transform, const Vector3& lossyScale);

    static Vector3 Inverse(const Vector3& v);
    static Vector3 ScaleBy(const Vector3& v, const Vector3& scale);
    static Vector3 DivideFloatByMe(const Vector3& v, float f);
    static Vector3 DivideBy(float f, const Vector3& v);
    // The top face (+y) first, then the bottom, each from (-x, +z) through (+x, +z) and
    // (+x, -z) to (-x, -z).
    static std::array<Vector3, 8> GetCorners(const Bounds& b);

private:
    static void SetLayerRecursively(Transform* t, int32_t layer);
};

class Mather {
public:
    Mather() = delete;

    // Signed angle in degrees at B between the directions to A and to C: negative when
    // (A - B) x (C - B) points along `normal`, positive against it; 0 when two of the
    // points coincide (closer than 0.00001).
    static float Angle(const Vector3& A, const Vector3& B, const Vector3& C, const Vector3& normal);
    static float Angle(const Vector3& A, const Vector3& B, const Vector3& C);
    // For screen points: positive when the turn from A to C about B is clockwise on the
    // screen. Third components (depths) still enter the size of the angle.
    static float ScreenAngle(const Vector3& A, const Vector3& B, const Vector3& C);
    // The parameter of the point of the line nearest to `point`: 0 at lineStart, 1 at
    // lineEnd; held within 0..1 when `clamp`. A zero-length line gives not-a-number.
    static float NearestOnLine(const Vector3& lineStart, const Vector3& lineEnd, const Vector3& point, bool clamp);
};

}  // namespace tc::game
