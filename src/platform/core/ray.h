// Rays and axis-aligned boxes: the plain geometry that cameras, ray casts, colliders
// and renderers hand each other. Depends on math.h.
#pragma once

#include "platform/core/math.h"

namespace tc {

struct Ray {
    Vector3 origin{0, 0, 0};
    Vector3 direction{0, 0, 1};  // unit length when made by the engine
    Ray() = default;
    // The direction is normalised; a zero direction stays zero (such a ray hits nothing).
    Ray(const Vector3& o, const Vector3& d) : origin(o), direction(glm::dot(d, d) > 0 ? glm::normalize(d) : d) {}
    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

// An axis-aligned box in world space: centre and half-sizes.
struct Bounds {
    Vector3 center{0, 0, 0};
    Vector3 extents{0, 0, 0};
    Vector3 size() const { return extents * 2.0f; }
    Vector3 min() const { return center - extents; }
    Vector3 max() const { return center + extents; }
    bool Contains(const Vector3& p) const {
        Vector3 d = glm::abs(p - center);
        return d.x <= extents.x && d.y <= extents.y && d.z <= extents.z;
    }
};

}  // namespace tc
