// Joints: two rigid bodies held together at a point, or one body held to where it stood.
//
// A joint sits on an object with a Rigidbody and joins that body to `connectedBody`, or,
// when there is none, to the place in the world where the joint was made. Where the two
// stand when the joint joins the physics world (its first step with both bodies there)
// is its rest: the anchor is taken in both bodies at that moment, so scene data places
// the parts where they rest and the joint keeps them so.
//
//   HingeJoint  turns about `axis` through `anchor` and nothing else (a door, a pendulum,
//               a cradle ball on its strings); optionally held between two angles, and
//               pulled by a spring towards an angle.
//   PointJoint  keeps `anchor` on the other body's matching point and lets the body turn
//               freely about it (a ball on a rod); with a spring the point may move away
//               and is pulled back (a stick that springs back), at most `maxDistance`
//               along each axis when that is above 0.
// Angles in degrees from the rest, about the axis by the left-hand rule; spring in
// force per unit (torque per radian for the hinge), damper in force per unit of speed.
// A change of designer data makes the joint anew at the next step, from where the bodies
// are then. A joint goes before either of its bodies leaves the physics world and comes
// back with them. Depends on core and physics.h.
#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace tc {

class Rigidbody;

namespace physics {
struct JointBinding;
class PhysicsWorld;
}  // namespace physics

class Joint : public Component {
public:
    ~Joint() override;

    Ref<Rigidbody> connectedBody;  // null: held by the world
    Vector3 anchor{0, 0, 0};       // in this object's local space
    Vector3 axis{1, 0, 0};         // in this object's local space
    bool enableCollision = false;  // whether the two joined bodies still collide

    // Whether the joint is in the physics world now.
    bool joined() const;
    virtual int kind() const = 0;  // 1 hinge, 2 point

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

protected:
    Joint() = default;
    Joint(const Joint& o)
        : Component(o), connectedBody(o.connectedBody), anchor(o.anchor), axis(o.axis), enableCollision(o.enableCollision) {}

private:
    friend class physics::PhysicsWorld;
    physics::JointBinding* binding_ = nullptr;
};

class HingeJoint final : public Joint {
public:
    bool useLimits = false;
    float minAngle = -45, maxAngle = 45;
    bool useSpring = false;
    float spring = 10, damper = 1;
    float targetAngle = 0;

    int kind() const override { return 1; }
};

class PointJoint final : public Joint {
public:
    bool useSpring = false;
    float spring = 50, damper = 2;
    float maxDistance = 0;  // 0: as far as the spring lets it

    int kind() const override { return 2; }
};

}  // namespace tc
