// Rigid bodies: objects that the physics world moves.
//
// A live Rigidbody turns the solid colliders on its object and below it into one moving
// body. Dynamic bodies fall, collide and bounce; each fixed step writes their pose back
// to the transform. A kinematic body is moved only by its transform and pushes dynamic
// bodies without being pushed. Moving a transform by code teleports the body at the next
// step (a dynamic body keeps its velocity). Designer data is public and taken up at the
// next step; velocities and forces act on the physics world at once. Values that are not
// finite are refused with an error and change nothing. Depends on core and physics.h.
#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"

#include <cstdint>

namespace tc {

namespace physics {
struct BodyBinding;
class PhysicsWorld;
}  // namespace physics

enum class ForceMode {
    Force,           // mass × distance / s², spread over the next step
    Acceleration,    // distance / s², spread over the next step, whatever the mass
    Impulse,         // mass × distance / s, at once
    VelocityChange,  // distance / s, at once, whatever the mass
};

// World axes a body may not move along or turn about.
enum RigidbodyConstraints : uint32_t {
    kFreezeNone = 0,
    kFreezePositionX = 1u << 1,
    kFreezePositionY = 1u << 2,
    kFreezePositionZ = 1u << 3,
    kFreezeRotationX = 1u << 4,
    kFreezeRotationY = 1u << 5,
    kFreezeRotationZ = 1u << 6,
    kFreezePosition = kFreezePositionX | kFreezePositionY | kFreezePositionZ,
    kFreezeRotation = kFreezeRotationX | kFreezeRotationY | kFreezeRotationZ,
};

class Rigidbody final : public Component {
public:
    Rigidbody() = default;
    Rigidbody(const Rigidbody& o);
    ~Rigidbody() override;

    float mass = 1;            // kept above zero
    float drag = 0;            // the velocity decays as e^(-drag × t)
    float angularDrag = 0.05f;
    bool useGravity = true;
    bool isKinematic = false;
    bool freezeRotation = false;  // the same as kFreezeRotation in constraints
    uint32_t constraints = kFreezeNone;

    Vector3 velocity() const;
    void setVelocity(const Vector3& v);
    // Radians per second about each world axis.
    Vector3 angularVelocity() const;
    void setAngularVelocity(const Vector3& w);
    // Does nothing on a kinematic body. Wakes a sleeping body.
    void AddForce(const Vector3& force, ForceMode mode = ForceMode::Force);

    // A sleeping body stays still until a force, a velocity or a moving body wakes it.
    void Sleep();
    void WakeUp();
    bool IsSleeping() const;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class physics::PhysicsWorld;
    physics::BodyBinding* binding_ = nullptr;
    // Kept while the body is not in a physics world.
    Vector3 velocity_{0, 0, 0};
    Vector3 angularVelocity_{0, 0, 0};
    bool asleep_ = false;
};

}  // namespace tc
