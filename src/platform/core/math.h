// Math types and the engine's angle conventions.
//
// Left-handed, +X right, +Y up, +Z forward. Euler angles are degrees applied Z, then X,
// then Y (q = qy * qx * qz); angles read back lie in [0, 360).
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <string_view>

namespace tc {

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Vector4 = glm::vec4;
using Quaternion = glm::quat;
using Matrix4 = glm::mat4;

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
    bool operator==(const Color&) const = default;
};

inline constexpr float kDeg2Rad = 0.017453292519943295f;
inline constexpr float kRad2Deg = 57.29577951308232f;

namespace math {

// Rotation from Euler angles in degrees, applied Z, then X, then Y.
Quaternion Euler(const Vector3& degrees);
inline Quaternion Euler(float x, float y, float z) { return Euler(Vector3(x, y, z)); }
// Euler angles in degrees of a rotation, each in [0, 360).
Vector3 ToEuler(const Quaternion& q);
Quaternion AngleAxis(float degrees, const Vector3& axis);
// Rotation whose +Z points along forward and whose +Y is as close to up as it can be.
Quaternion LookRotation(const Vector3& forward, const Vector3& up = Vector3(0, 1, 0));
// Angle in degrees between two rotations.
float Angle(const Quaternion& a, const Quaternion& b);

float Repeat(float t, float length);
float DeltaAngle(float current, float target);  // shortest signed difference in degrees
float MoveTowards(float current, float target, float maxDelta);
Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDistance);
float Clamp(float v, float lo, float hi);
float Clamp01(float v);
float Lerp(float a, float b, float t);        // t clamped to [0, 1]
float InverseLerp(float a, float b, float v);  // clamped to [0, 1]
float SmoothStep(float from, float to, float t);
bool Approximately(float a, float b);
bool IsFinite(const Vector3& v);
// The world's bounds: no position lies further than kMaxCoordinate from the origin on any
// axis, and no scale is larger than kMaxScale on any axis (either sign). Scene data
// beyond them is refused, and physics leaves out what goes beyond them.
inline constexpr float kMaxCoordinate = 1e6f;
inline constexpr float kMaxScale = 1e4f;
// Finite and within `bound` on every axis.
bool WithinBound(const Vector3& v, float bound);
// "#RRGGBB" or "#RRGGBBAA" (alpha 1 when left out); false for anything else.
bool ParseHexColor(std::string_view text, Color& out);

}  // namespace math
}  // namespace tc
