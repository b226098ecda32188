/*
 * Converts between degrees, quaternions and direction vectors, and supplies the stateless number,
 * vector and colour helpers that go with them. Euler composes three AngleAxis turns, and ToEuler
 * undoes that by reading entries of the matrix for the same Y * X * Z product, so a change of
 * order in one must be matched in the other. Degenerate input such as a zero axis or a zero
 * forward vector yields the identity rotation instead of a division by zero.
 */
#include "platform/core/math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tc::math {

Quaternion AngleAxis(float degrees, const Vector3& axis) {
    float len = glm::length(axis);
    if (len < 1e-12f) return Quaternion(1, 0, 0, 0);
    return glm::angleAxis(degrees * kDeg2Rad, axis / len);
}

Quaternion Euler(const Vector3& d) {
    // The rightmost factor acts first, which gives the order Z, X, Y.
    return AngleAxis(d.y, {0, 1, 0}) * AngleAxis(d.x, {1, 0, 0}) * AngleAxis(d.z, {0, 0, 1});
}

// fmod keeps the sign, so -90 stays -90 and becomes 270 here. A tiny negative such as -1e-9 rounds
// to exactly 360 after the addition, and the last test brings it back to 0.
static float wrap360(float deg) {
    float r = std::fmod(deg, 360.0f);
    if (r < 0) r += 360.0f;
    if (r >= 360.0f) r -= 360.0f;
    return r;
}

Vector3 ToEuler(const Quaternion& q) {
    // M = Ry * Rx * Rz; glm matrices are indexed [column][row].
    glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    auto at = [&](int row, int col) { return m[col][row]; };
    // Entry (1, 2) of this product is -sin(x). Rounding can push it just past 1, where asin would
    // return NaN, hence the clamp.
    float sx = std::clamp(-at(1, 2), -1.0f, 1.0f);
    float x = std::asin(sx);
    float y, z;
    if (std::fabs(sx) < 0.9999995f) {
        y = std::atan2(at(0, 2), at(2, 2));
        z = std::atan2(at(1, 0), at(1, 1));
    } else {  // looking straight up or down: put the whole turn into y
        // Here cos(x) is almost 0, so the entries used above vanish and only a combination of y
        // and z can be recovered.
        y = std::atan2(-at(2, 0), at(0, 0));
        z = 0;
    }
    return {wrap360(x * kRad2Deg), wrap360(y * kRad2Deg), wrap360(z * kRad2Deg)};
}

Quaternion LookRotation(const Vector3& forward, const Vector3& up) {
    float fl = glm::length(forward);
    if (fl < 1e-12f) return Quaternion(1, 0, 0, 0);
    Vector3 f = forward / fl;
    // up x forward gives the right-hand side: (0,1,0) x (0,0,1) = (1,0,0).
    Vector3 r = glm::cross(up, f);
    if (glm::length(r) < 1e-6f) {  // up parallel to forward: pick any perpendicular
        r = glm::cross(std::fabs(f.y) < 0.99f ? Vector3(0, 1, 0) : Vector3(1, 0, 0), f);
    }
    r = glm::normalize(r);
    Vector3 u = glm::cross(f, r);
    glm::mat3 m(r, u, f);  // columns
    return glm::normalize(glm::quat_cast(m));
}

float Angle(const Quaternion& a, const Quaternion& b) {
    // q and -q are the same rotation, so the sign of the dot product is dropped.
    float d = std::min(std::fabs(glm::dot(glm::normalize(a), glm::normalize(b))), 1.0f);
    // Near 1, rounding in the dot product would show up as a false angle; differences below
    // roughly 0.16 degrees therefore read as 0.
    return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * kRad2Deg;
}

// floor makes negatives wrap upwards: Repeat(-30, 360) = -30 + 360 = 330. The length must be
// positive.
float Repeat(float t, float length) { return std::clamp(t - std::floor(t / length) * length, 0.0f, length); }
float DeltaAngle(float current, float target) {
    // From 350 to 10 the difference -340 repeats to 20; from 10 to 350 it is 340, which becomes
    // -20. Exactly half a turn stays +180.
    float d = Repeat(target - current, 360.0f);
    return d > 180.0f ? d - 360.0f : d;
}
float MoveTowards(float current, float target, float maxDelta) {
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + (target > current ? maxDelta : -maxDelta);
}
Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDistance) {
    Vector3 d = target - current;
    float len = glm::length(d);
    // The zero test matters for a negative maxDistance, where the first test fails at length 0 and
    // the division would produce NaN.
    if (len <= maxDistance || len == 0.0f) return target;
    return current + d / len * maxDistance;
}
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
float Clamp01(float v) { return Clamp(v, 0, 1); }
float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
float InverseLerp(float a, float b, float v) { return a == b ? 0.0f : Clamp01((v - a) / (b - a)); }
float SmoothStep(float from, float to, float t) {
    t = Clamp01(t);
    t = -2.0f * t * t * t + 3.0f * t * t;
    return to * t + from * (1.0f - t);
}
bool Approximately(float a, float b) {
    // The tolerance grows with the values, about 0.001 at 1000, with a fixed floor so that numbers
    // close to zero can still match.
    return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), std::numeric_limits<float>::epsilon() * 8);
}
bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool WithinBound(const Vector3& v, float bound) {
    return std::fabs(v.x) <= bound && std::fabs(v.y) <= bound && std::fabs(v.z) <= bound;  // false for NaN
}

bool ParseHexColor(std::string_view s, Color& out) {
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
    float c[4] = {1, 1, 1, 1};
    // Each pair of digits fills one channel: "#FF8000" gives 255, 128 and 0, so 1, 0.502 and 0,
    // and alpha keeps its 1. A bad digit returns before `out` is touched.
    for (size_t i = 1, k = 0; i < s.size(); i += 2, ++k) {
        int v = 0;
        for (size_t j = i; j < i + 2; ++j) {
            const char ch = s[j];
            const int d = ch >= '0' && ch <= '9'   ? ch - '0'
                          : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                          : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                   : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        c[k] = float(v) / 255.0f;
    }
    out = Color(c[0], c[1], c[2], c[3]);
    return true;
}

}  // namespace tc::math
