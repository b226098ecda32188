/*
 * Ties joints to the physics world and registers their designer fields. Enabling hands the joint
 * to the current world, and disabling or destroying withdraws it; the constraint itself is made by
 * the world, and joined only looks for it.
 */
#include "platform/physics/joint.h"

#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "platform/scene/registry.h"

namespace tc {

using physics::PhysicsWorld;

// kind() must not be reached from this Remove, as the derived joint is already gone.
Joint::~Joint() {
    if (PhysicsWorld* w = PhysicsWorld::Current(); w && binding_) w->Remove(*this);
}

// A binding alone is not enough: there is no constraint until the bodies it needs are in the
// world.
bool Joint::joined() const { return binding_ && binding_->constraint; }

void Joint::OnEnable() {
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->Add(*this);
}

void Joint::OnDisable() {
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->Remove(*this);
}

void Joint::OnDestroy() { OnDisable(); }

TC_REGISTER(Joint, "Joint") {
    t.field("connectedBody", &Joint::connectedBody);
    t.field("anchor", &Joint::anchor);
    t.field("axis", &Joint::axis);
    t.field("enableCollision", &Joint::enableCollision);
}

TC_REGISTER(HingeJoint, "HingeJoint") {
    t.base<Joint>();
    t.field("useLimits", &HingeJoint::useLimits);
    t.field("minAngle", &HingeJoint::minAngle);
    t.field("maxAngle", &HingeJoint::maxAngle);
    t.field("useSpring", &HingeJoint::useSpring);
    t.field("spring", &HingeJoint::spring);
    t.field("damper", &HingeJoint::damper);
    t.field("targetAngle", &HingeJoint::targetAngle);
}

// spring and damper belong to each type, not to Joint, and differ in default: 50 and 2 here, 10
// and 1 for the hinge.
TC_REGISTER(PointJoint, "PointJoint") {
    t.base<Joint>();
    t.field("useSpring", &PointJoint::useSpring);
    t.field("spring", &PointJoint::spring);
    t.field("damper", &PointJoint::damper);
    t.field("maxDistance", &PointJoint::maxDistance);
}

}  // namespace tc
