// Physics queries and world settings: ray casts against every collider of the scene,
// gravity, and whether ray casts see trigger colliders.
//
// Ray casts read the physics world as it was last brought up to date: at every fixed
// step and once per frame before the pointer events (Physics::SyncTransforms does it on
// demand). A ray that starts inside a collider does not hit that collider. An infinite
// maximum distance is allowed. Layers are 0..31; a collider is seen when the bit of its
// object's layer is in the mask. Depends on core and ray.h; the Bullet world behind it is
// in physics_world.h.
#pragma once

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/ray.h"

#include <limits>

namespace tc {

class Collider;
class Rigidbody;
class Transform;

struct RaycastHit {
    Vector3 point{0, 0, 0};
    Vector3 normal{0, 0, 0};
    float distance = 0;
    Ref<Collider> collider;  // empty when nothing was hit
    Transform* transform() const;
    Rigidbody* rigidbody() const;
};

enum class QueryTriggerInteraction { UseGlobal, Ignore, Collide };

class Physics {
public:
    static constexpr int kIgnoreRaycastLayer = 2;
    static constexpr int kDefaultRaycastLayers = ~(1 << kIgnoreRaycastLayer);
    static constexpr int kAllLayers = ~0;
    static constexpr float kInfinity = std::numeric_limits<float>::infinity();

    // The first collider along the ray within maxDistance. On a miss `hit` is cleared.
    static bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = kInfinity,
                        int layerMask = kDefaultRaycastLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
                        float maxDistance = kInfinity, int layerMask = kDefaultRaycastLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) {
        return Raycast(Ray(origin, direction), hit, maxDistance, layerMask, triggers);
    }

    // Whether ray casts hit trigger colliders unless a call says otherwise (default true).
    static bool queriesHitTriggers();
    static void setQueriesHitTriggers(bool on);
    static Vector3 gravity();
    static void setGravity(const Vector3& g);
    // Brings every moved transform into the physics world now.
    static void SyncTransforms();
};

}  // namespace tc
