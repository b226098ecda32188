// Collider shapes as plain geometry: what a collider asks for (ShapeDesc, in its object's
// space), where that puts it in the world (ShapeGeometry, scale applied), and the exact
// ray and box tests on it. Ray casts use these tests rather than the physics engine's
// iterative ones, so a hit lies on the surface to float precision. Depends on core/math.h
// and ray.h.
#pragma once

#include "platform/core/math.h"
#include "platform/core/ray.h"

#include <cstdint>

namespace tc::physics {

enum class ShapeKind : uint8_t { Box, Sphere, Capsule };

struct ShapeDesc {
    ShapeKind kind = ShapeKind::Box;
    Vector3 center{0, 0, 0};
    Vector3 size{1, 1, 1};  // box
    float radius = 0.5f;    // sphere, capsule
    float height = 2;       // capsule, end to end
    int direction = 1;      // capsule axis
    bool operator==(const ShapeDesc&) const = default;
};

struct ShapeGeometry {
    ShapeKind kind = ShapeKind::Box;
    Vector3 position{0, 0, 0};      // centre of the shape in the world
    Quaternion rotation{1, 0, 0, 0};
    Vector3 halfExtents{0, 0, 0};  // box
    float radius = 0;               // sphere, capsule
    float halfHeight = 0;           // capsule: half the distance between its end centres
    int axis = 1;                   // capsule
};

// The shape of `desc` on an object at this world position, rotation and scale (the
// absolute scale sizes it; a sphere takes the largest component, a capsule's radius the
// larger of the two across its axis).
ShapeGeometry MakeGeometry(const ShapeDesc& desc, const Vector3& position, const Quaternion& rotation,
                           const Vector3& scale);
// The shape of `local` (placed in a frame) once that frame is at (position, rotation).
ShapeGeometry Compose(const ShapeGeometry& local, const Vector3& position, const Quaternion& rotation);
bool IsFinite(const ShapeGeometry& g);

// First entry of the ray (unit direction) into the shape within [0, maxDistance]. A ray
// starting inside the shape does not hit it.
bool RayHit(const ShapeGeometry& g, const Vector3& origin, const Vector3& direction, float maxDistance,
            float& distance, Vector3& normal);
Bounds BoundsOf(const ShapeGeometry& g);

}  // namespace tc::physics
