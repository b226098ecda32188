/*
 * Connects a body component to the current physics world and lets code read and change its motion.
 * Enabling adds it to that world, and disabling or destroying it takes it out. While binding_ is
 * set, velocity, force and sleep calls go straight to the Bullet body; without it they work on
 * fields kept in the component. Velocities and forces that are not finite are refused before
 * either path is taken.
 */
#include "platform/physics/rigidbody.h"

#include "platform/core/gameobject.h"
#include "platform/core/log.h"
#include "platform/physics/physics_world.h"
#include "platform/scene/registry.h"

namespace tc {

using physics::PhysicsWorld;

namespace {
btVector3 bt(const Vector3& v) { return {v.x, v.y, v.z}; }
Vector3 glmOf(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

// Returns true when the value was refused, so callers must return at once and leave the state as
// it was.
bool refuse(const Rigidbody& r, const char* what, const Vector3& v) {
    if (math::IsFinite(v)) return false;
    Log::Error("Rigidbody on \"{}\": {} that is not a number was refused.", r.gameObject()->name(), what);
    return true;
}
}  // namespace

// Copies designer data only. binding_, the kept velocities and asleep_ start at their defaults, so
// a copy never shares its source's Bullet body.
Rigidbody::Rigidbody(const Rigidbody& o)
    : Component(o), mass(o.mass), drag(o.drag), angularDrag(o.angularDrag), useGravity(o.useGravity),
      isKinematic(o.isKinematic), freezeRotation(o.freezeRotation), constraints(o.constraints) {}

Rigidbody::~Rigidbody() {
    if (PhysicsWorld* w = PhysicsWorld::Current(); w && binding_) w->Remove(*this);
}

void Rigidbody::OnEnable() {
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->Add(*this);
}

void Rigidbody::OnDisable() {
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->Remove(*this);
}

void Rigidbody::OnDestroy() { OnDisable(); }

Vector3 Rigidbody::velocity() const { return binding_ ? glmOf(binding_->body->getLinearVelocity()) : velocity_; }

void Rigidbody::setVelocity(const Vector3& v) {
    if (refuse(*this, "a velocity", v)) return;
    if (!binding_) {
        velocity_ = v;
        return;
    }
    // props holds what the last sync saw, so a change of isKinematic counts here only after the
    // next sync.
    if (binding_->props.kinematic) return;
    binding_->body->setLinearVelocity(bt(v));
    binding_->body->activate(true);
}

Vector3 Rigidbody::angularVelocity() const { return binding_ ? glmOf(binding_->body->getAngularVelocity()) : angularVelocity_; }

void Rigidbody::setAngularVelocity(const Vector3& w) {
    if (refuse(*this, "an angular velocity", w)) return;
    if (!binding_) {
        angularVelocity_ = w;
        return;
    }
    if (binding_->props.kinematic) return;
    binding_->body->setAngularVelocity(bt(w));
    binding_->body->activate(true);
}

void Rigidbody::AddForce(const Vector3& f, ForceMode mode) {
    if (refuse(*this, "a force", f)) return;
    if (!binding_) {
        if (isKinematic) return;
        // Not in a physics world: only the changes that act at once are kept.
        if (mode == ForceMode::VelocityChange) velocity_ += f;
        // An impulse of 6 on a mass of 2 adds 3; the mass check keeps a zero mass from dividing.
        if (mode == ForceMode::Impulse && mass > 0) velocity_ += f / mass;
        return;
    }
    if (binding_->props.kinematic) return;
    btRigidBody& b = *binding_->body;
    b.activate(true);
    switch (mode) {
        case ForceMode::Force: b.applyCentralForce(bt(f)); break;
        // Bullet divides forces by the mass, so this cancels out: an acceleration of 3 at mass 4
        // goes in as a force of 12.
        case ForceMode::Acceleration: b.applyCentralForce(bt(f * binding_->props.mass)); break;
        case ForceMode::Impulse: b.applyCentralImpulse(bt(f)); break;
        // Setting a velocity bypasses the linear factor that Bullet applies to forces and
        // impulses, so it is applied by hand: (2, 5, 0) with factor (1, 0, 1) adds (2, 0, 0).
        case ForceMode::VelocityChange: b.setLinearVelocity(b.getLinearVelocity() + bt(f) * b.getLinearFactor()); break;
    }
}

void Rigidbody::Sleep() {
    if (!binding_) {
        asleep_ = true;
        velocity_ = angularVelocity_ = Vector3(0);
        return;
    }
    if (binding_->props.kinematic) return;
    btRigidBody& b = *binding_->body;
    // Bullet keeps velocities through sleep, so they are cleared first; otherwise the body would
    // resume its old motion on waking.
    b.setLinearVelocity(btVector3(0, 0, 0));
    b.setAngularVelocity(btVector3(0, 0, 0));
    b.setActivationState(ISLAND_SLEEPING);
}

void Rigidbody::WakeUp() {
    if (!binding_) {
        asleep_ = false;
        return;
    }
    if (!binding_->props.kinematic) binding_->body->activate(true);
}

bool Rigidbody::IsSleeping() const {
    return binding_ ? binding_->body->getActivationState() == ISLAND_SLEEPING : asleep_;
}

}  // namespace tc

// ---- registration ------------------------------------------------------------------------------

namespace tc {

TC_REGISTER(Rigidbody, "Rigidbody") {
    t.field("mass", &Rigidbody::mass);
    t.field("drag", &Rigidbody::drag);
    t.field("angularDrag", &Rigidbody::angularDrag);
    t.field("useGravity", &Rigidbody::useGravity);
    t.field("isKinematic", &Rigidbody::isKinematic);
    t.field("freezeRotation", &Rigidbody::freezeRotation);
    t.op("Sleep", &Rigidbody::Sleep);
    t.op("WakeUp", &Rigidbody::WakeUp);
}

}  // namespace tc
