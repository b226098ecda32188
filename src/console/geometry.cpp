/*
 * Gives the console controls their pointer and angle arithmetic. The ray helpers turn a screen
 * point into a camera ray and test it against the whole scene or a single collider. The shorter
 * overloads of Raycast, Angle and SetLossyScale forward to the fuller ones with a default filled
 * in. No state is kept between calls.
 */
#include "console/geometry.h"

#include "platform/core/log.h"

#include <algorithm>
#include <cmath>

namespace tc::game {

// ---- ExtensionLibrary -------------------------------------------------------------------------

void ExtensionLibrary::SetLayerRecursively(GameObject* go, int32_t layer) {
    if (!go) return;
    go->setLayer(layer);
    const std::vector<Transform*>& kids = go->transform()->children();
    // Goes through the private Transform overload, which calls back into this one for the child's
    // object, so the two recurse together down the tree. Testing before the decrement lets the
    // unsigned index stop at 0 without wrapping.
    for (size_t i = kids.size(); i-- > 0;) SetLayerRecursively(kids[i], layer);
}

void ExtensionLibrary::SetLayerRecursively(Transform* t, int32_t layer) { t->gameObject()->SetLayerRecursively(layer); }

bool ExtensionLibrary::Raycast(const Camera& camera, const Vector3& screenPoint, RaycastHit& hit) {
    return Raycast(camera, screenPoint, hit, Physics::kInfinity);
}

bool ExtensionLibrary::Raycast(const Camera& camera, const Vector3& screenPoint, RaycastHit& hit, float distance) {
    // As a bit mask, -5 has every bit set except bit 2.
    return Physics::Raycast(camera.ScreenPointToRay(screenPoint), hit, distance, -5, QueryTriggerInteraction::UseGlobal);
}

bool ExtensionLibrary::Raycast(const Camera& camera, const Vector3& screenPoint, const Collider* collider, RaycastHit& hit,
                               float distance) {
    if (!collider) {
        hit = RaycastHit{};
        return false;
    }
    return collider->Raycast(camera.ScreenPointToRay(screenPoint), hit, distance);
}

float ExtensionLibrary::Duration(const AnimationCurve& curve) { return curve.duration(); }

void ExtensionLibrary::SetLossyScale(Transform* transform, float lossyScale) {
    SetLossyScale(transform, Vector3(lossyScale, lossyScale, lossyScale));
}

void ExtensionLibrary::SetLossyScale(Transform* transform, const Vector3& lossyScale) { transform->SetLossyScale(lossyScale); }

Vector3 ExtensionLibrary::Inverse(const Vector3& v) { return Vector3(1.0f / v.x, 1.0f / v.y, 1.0f / v.z); }
Vector3 ExtensionLibrary::ScaleBy(const Vector3& v, const Vector3& s) { return Vector3(v.x * s.x, v.y * s.y, v.z * s.z); }
Vector3 ExtensionLibrary::DivideFloatByMe(const Vector3& v, float f) { return Vector3(f / v.x, f / v.y, f / v.z); }
Vector3 ExtensionLibrary::DivideBy(float f, const Vector3& v) { return Vector3(f / v.x, f / v.y, f / v.z); }

std::array<Vector3, 8> ExtensionLibrary::GetCorners(const Bounds& b) {
    const Vector3 c = b.center, e = b.extents;
    // Corner i + 4 has the same x and z as corner i, on the opposite y face.
    return {Vector3(c.x - e.x, c.y + e.y, c.z + e.z), Vector3(c.x + e.x, c.y + e.y, c.z + e.z),
            Vector3(c.x + e.x, c.y + e.y, c.z - e.z), Vector3(c.x - e.x, c.y + e.y, c.z - e.z),
            Vector3(c.x - e.x, c.y - e.y, c.z + e.z), Vector3(c.x + e.x, c.y - e.y, c.z + e.z),
            Vector3(c.x + e.x, c.y - e.y, c.z - e.z), Vector3(c.x - e.x, c.y - e.y, c.z - e.z)};
}

// ---- Mather -------------------------------------------------------------------------------------

static bool same(const Vector3& a, const Vector3& b) {
    Vector3 d = a - b;
    // Compares squared lengths, so the limit is 0.00001 squared.
    return glm::dot(d, d) < 1e-10f;
}

static std::string text(const Vector3& v) { return fmt::format("({:.2f}, {:.2f}, {:.2f})", v.x, v.y, v.z); }

float Mather::Angle(const Vector3& A, const Vector3& B, const Vector3& C, const Vector3& normal) {
    // Coincident points would give a zero-length arm and a 0/0 below.
    if (same(A, C) || same(A, B) || same(B, C)) return 0;
    const Vector3 w = A - B, u = C - B;
    const float dot = glm::dot(w, u);
    // Rounding can push the quotient of nearly parallel arms just past 1 or -1, where acos gives
    // not-a-number.
    const float cosine = std::clamp(dot / (std::sqrt(glm::dot(w, w)) * std::sqrt(glm::dot(u, u))), -1.0f, 1.0f);
    const float theta = std::acos(cosine) * 57.29578f;
    if (std::isnan(theta)) Log::Info("{} => {} => {} => {}", text(w), text(u), dot, std::acos(dot));
    const Vector3 cross(w.y * u.z - w.z * u.y, w.z * u.x - w.x * u.z, w.x * u.y - w.y * u.x);
    const float s = glm::dot(normal, cross);
    // With A (1,0,0), B at the origin, C (0,0,1) and normal (0,1,0), the cross product is
    // (0,-1,0), so s is -1 and the result +90. When s is 0, as for a straight line, the negative
    // branch is taken and gives -180.
    return s < 0 ? theta : -theta;
}

float Mather::Angle(const Vector3& A, const Vector3& B, const Vector3& C) { return Angle(A, B, C, Vector3(0, 1, 0)); }

float Mather::ScreenAngle(const Vector3& A, const Vector3& B, const Vector3& C) { return Angle(A, B, C, Vector3(0, 0, 1)); }

float Mather::NearestOnLine(const Vector3& lineStart, const Vector3& lineEnd, const Vector3& point, bool clamp) {
    const Vector3 d = lineEnd - lineStart;
    // Projects the point onto the line: from (0,0,0) to (4,0,0), the point (1,3,0) gives 4 / 16 =
    // 0.25.
    const float t = glm::dot(point - lineStart, d) / glm::dot(d, d);
    if (!clamp) return t;
    if (t < 0) return 0;
    // The argument order matters: std::min returns its first argument when the comparison fails,
    // so not-a-number passes through instead of becoming 1.
    return std::min(t, 1.0f);
}

}  // namespace tc::game
