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

// A plane: the points p with dot(normal, p) + distance = 0, normal of unit length.
struct Plane {
    Vector3 normal{0, 1, 0};
    float distance = 0;
    Plane() = default;
    // Through `point`, facing `inNormal` (normalised; a zero normal makes a plane no ray meets).
    Plane(const Vector3& inNormal, const Vector3& point)
        : normal(glm::dot(inNormal, inNormal) > 0 ? glm::normalize(inNormal) : inNormal),
          distance(-glm::dot(normal, point)) {}
    float GetDistanceToPoint(const Vector3& p) const { return glm::dot(normal, p) + distance; }
    // Where the ray meets the plane: true with `enter` its distance along the ray when it
    // meets it in front of its origin (enter > 0). A ray parallel to the plane gives false
    // with enter 0; one that meets it only behind its origin gives false with that
    // (negative or zero) distance.
    bool Raycast(const Ray& ray, float& enter) const {
        float along = glm::dot(ray.direction, normal);
        float from = -glm::dot(ray.origin, normal) - distance;
        if (std::fabs(along) < 1e-12f) {
            enter = 0;
            return false;
        }
        enter = from / along;
        return enter > 0;
    }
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
