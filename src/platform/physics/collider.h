// Colliders: the shapes that physics, ray casts, triggers and pointer events see.
//
// A collider is a box, a sphere or a capsule placed on its object (centre and size in
// the object's local space, scaled with it). It joins the physics world when it becomes
// live (enabled on an active object) and leaves when it stops being live. A solid
// collider on or below an object with a rigid body moves with that body; any other
// collider is static and follows its transform. A trigger collider never pushes: it
// reports each collider that comes into real contact with it, once per new overlap,
// through OnTriggerEnter on both objects (at least one of the two must belong to a
// rigid body, kinematic or not). Two solid colliders that come into contact tell both
// objects through OnCollisionEnter (Collision below). Designer data is public; changes
// are taken up at the next physics step. Depends on core, ray.h and physics.h.
#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/physics/physics.h"

#include <string>

namespace tc {

namespace physics {
struct ColliderBinding;
struct ShapeDesc;
class PhysicsWorld;
}  // namespace physics

// How two touching colliders combine their friction or bounciness; when the two ask for
// different modes, the later one in this list wins.
enum class PhysicsCombine { Average, Minimum, Multiply, Maximum };

struct PhysicsMaterial {
    std::string name;
    // The physics engine has one friction coefficient per contact: dynamicFriction is
    // used; staticFriction is kept for the data.
    float dynamicFriction = 0.6f;
    float staticFriction = 0.6f;
    float bounciness = 0;  // 0 no bounce, 1 keeps all of the speed
    PhysicsCombine frictionCombine = PhysicsCombine::Average;
    PhysicsCombine bounceCombine = PhysicsCombine::Average;
};

// What OnCollisionEnter is told: the other collider, where and how hard the two met.
// Sent to the objects of both colliders in the step where they first touch (a point of
// real contact after a step with none), then not again until they have parted.
struct Collision {
    Ref<Collider> collider;            // the other one
    Vector3 point{0, 0, 0};            // a contact point, in the world
    Vector3 normal{0, 0, 0};           // from the other collider towards this one
    Vector3 relativeVelocity{0, 0, 0}; // this body's velocity minus the other's, after the step
    float impulse = 0;                 // the push the step gave the pair, mass x distance / s
};

class Collider : public Component {
public:
    ~Collider() override;

    bool isTrigger = false;
    Vector3 center{0, 0, 0};  // in the object's local space
    PhysicsMaterial material;

    // The rigid body this collider moves with, or null for a static collider.
    Rigidbody* attachedRigidbody() const;
    // The world box around the collider at its transform now.
    Bounds bounds() const;
    // The ray against this collider alone, at its transform now (also between physics
    // steps); false while the collider is not live.
    bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) const;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

protected:
    Collider() = default;
    Collider(const Collider& o) : Component(o), isTrigger(o.isTrigger), center(o.center), material(o.material) {}

private:
    friend class physics::PhysicsWorld;
    virtual physics::ShapeDesc describe() const = 0;
    physics::ColliderBinding* binding_ = nullptr;
};

class BoxCollider final : public Collider {
public:
    Vector3 size{1, 1, 1};

private:
    physics::ShapeDesc describe() const override;
};

class SphereCollider final : public Collider {
public:
    float radius = 0.5f;

private:
    physics::ShapeDesc describe() const override;
};

// A cylinder with half-sphere ends, `height` long in all along local axis `direction`
// (0 = X, 1 = Y, 2 = Z).
class CapsuleCollider final : public Collider {
public:
    float radius = 0.5f;
    float height = 2;
    int direction = 1;

private:
    physics::ShapeDesc describe() const override;
};

}  // namespace tc
