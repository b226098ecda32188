#include "platform/physics/physics_world.h"

#include "platform/core/frame_hooks.h"
#include "platform/core/modules.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace tc::physics {

namespace {

PhysicsWorld* g_world = nullptr;

// Which Bullet objects may touch: static against static and kinematic against static or
// kinematic never matter; a trigger needs at least one side with a rigid body.
enum Group : int {
    kStatic = 1,
    kDynamic = 2,
    kKinematic = 4,
    kStaticTrigger = 8,
    kBodyTrigger = 16,
    kEvery = 31,
};
int maskOf(int group) {
    switch (group) {
        case kStatic: return kDynamic | kBodyTrigger;
        case kKinematic: return kDynamic | kStaticTrigger | kBodyTrigger;
        case kStaticTrigger: return kDynamic | kKinematic | kBodyTrigger;
        default: return kEvery;
    }
}

// What a Bullet object's user pointer is.
enum Tag : int { kTagCollider = 1, kTagBody = 2 };

btVector3 bt(const Vector3& v) { return {v.x, v.y, v.z}; }
btQuaternion bt(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
btTransform bt(const Vector3& p, const Quaternion& q) { return btTransform(bt(q), bt(p)); }
Vector3 glmOf(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
Quaternion glmOf(const btQuaternion& q) { return Quaternion(q.w(), q.x(), q.y(), q.z()); }

bool sameDims(const ShapeGeometry& a, const ShapeGeometry& b) {
    return a.kind == b.kind && a.halfExtents == b.halfExtents && a.radius == b.radius && a.halfHeight == b.halfHeight &&
           a.axis == b.axis;
}

std::unique_ptr<btCollisionShape> makeShape(const ShapeGeometry& g) {
    switch (g.kind) {
        case ShapeKind::Box: {
            auto box = std::make_unique<btBoxShape>(bt(g.halfExtents));
            // The margin lies inside the box; keep it small against small boxes.
            float smallest = std::min({g.halfExtents.x, g.halfExtents.y, g.halfExtents.z});
            box->setMargin(std::min(0.04f, smallest * 0.2f));
            return box;
        }
        case ShapeKind::Sphere: return std::make_unique<btSphereShape>(g.radius);
        case ShapeKind::Capsule:
            if (g.axis == 0) return std::make_unique<btCapsuleShapeX>(g.radius, g.halfHeight * 2);
            if (g.axis == 2) return std::make_unique<btCapsuleShapeZ>(g.radius, g.halfHeight * 2);
            return std::make_unique<btCapsuleShape>(g.radius, g.halfHeight * 2);
    }
    return nullptr;
}

const PhysicsMaterial& materialOf(const btCollisionObject* o) {
    static const PhysicsMaterial kDefault;
    if (o->getUserIndex() == kTagCollider) return static_cast<ColliderBinding*>(o->getUserPointer())->owner->material;
    if (o->getUserIndex() == kTagBody) {
        // A body touches with the material of its first collider.
        auto* b = static_cast<BodyBinding*>(o->getUserPointer());
        if (!b->parts.empty()) return b->parts.front()->owner->material;
    }
    return kDefault;
}

float combine(PhysicsCombine a, PhysicsCombine b, float x, float y) {
    switch (std::max(a, b)) {
        case PhysicsCombine::Average: return (x + y) * 0.5f;
        case PhysicsCombine::Minimum: return std::min(x, y);
        case PhysicsCombine::Multiply: return x * y;
        case PhysicsCombine::Maximum: return std::max(x, y);
    }
    return x;
}

btScalar combinedFriction(const btCollisionObject* a, const btCollisionObject* b) {
    const PhysicsMaterial &ma = materialOf(a), &mb = materialOf(b);
    return combine(ma.frictionCombine, mb.frictionCombine, ma.dynamicFriction, mb.dynamicFriction);
}

btScalar combinedRestitution(const btCollisionObject* a, const btCollisionObject* b) {
    const PhysicsMaterial &ma = materialOf(a), &mb = materialOf(b);
    return combine(ma.bounceCombine, mb.bounceCombine, ma.bounciness, mb.bounciness);
}

// The pose of `t` relative to its ancestor `top`, from the local values alone (so a
// moving ancestor leaves it unchanged to the last bit).
void relativeTo(const Transform* t, const Transform* top, Vector3& p, Quaternion& q, Vector3& s) {
    p = Vector3(0);
    q = Quaternion(1, 0, 0, 0);
    s = Vector3(1);
    for (; t && t != top; t = t->parent()) {
        p = t->localPosition() + t->localRotation() * (t->localScale() * p);
        q = t->localRotation() * q;
        s = t->localScale() * s;
    }
}

// Bullet is only ever handed places and sizes that are numbers within the world's bounds
// (beyond them its trees break). Anything else is left out of the world, with one warning,
// until it is back.
bool placeable(const Vector3& p, const Quaternion& q) {
    return math::WithinBound(p, math::kMaxCoordinate) && std::isfinite(glm::dot(q, q));
}
bool placeable(const ShapeGeometry& g) {
    return IsFinite(g) && math::WithinBound(g.position, math::kMaxCoordinate) &&
           math::WithinBound(g.halfExtents, math::kMaxCoordinate) && std::fabs(g.radius) <= math::kMaxCoordinate &&
           std::fabs(g.halfHeight) <= math::kMaxCoordinate;
}
void leftOut(bool& warned, const char* what, const Component& c) {
    if (warned) return;
    warned = true;
    Log::Warning("{} on \"{}\" is beyond the world's bounds or not a number; it is left out of physics until it is back.",
                 what, c.gameObject()->name());
}

int placementEpoch = 0;  // moves on whenever a rigid body comes or goes

// The component's object is being deactivated or destroyed (it, or an object above it,
// is no longer active): the component's own removal follows in the same walk.
bool Going(const Component& c) {
    for (const Transform* t = c.transform(); t; t = t->parent())
        if (!t->gameObject()->activeInHierarchy()) return true;
    return false;
}

// The designer data of a body as the physics world uses it: sizes kept finite and in range.
BodyProps propsOf(const Rigidbody& r, float previousMass) {
    auto atLeast0 = [](float v) { return std::isfinite(v) ? std::max(v, 0.0f) : 0.0f; };
    BodyProps p;
    p.mass = std::isfinite(r.mass) ? std::max(r.mass, 1e-7f) : previousMass;
    p.drag = atLeast0(r.drag);
    p.angularDrag = atLeast0(r.angularDrag);
    p.kinematic = r.isKinematic;
    p.gravity = r.useGravity;
    p.constraints = r.constraints | (r.freezeRotation ? uint32_t(kFreezeRotation) : 0u);
    return p;
}

}  // namespace

// ---- the world ---------------------------------------------------------------------------------

PhysicsWorld::PhysicsWorld() {
    // Contact pools sized for a toy cube's few hundred touching pairs rather than the
    // library's 4,096 of each (about 3.5 MB); past them Bullet takes from the heap.
    btDefaultCollisionConstructionInfo pools;
    pools.m_defaultMaxPersistentManifoldPoolSize = 512;
    pools.m_defaultMaxCollisionAlgorithmPoolSize = 512;
    config_ = std::make_unique<btDefaultCollisionConfiguration>(pools);
    dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
    broadphase_ = std::make_unique<btDbvtBroadphase>();
    solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
    world_ = std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(), config_.get());
    world_->setGravity(btVector3(0, -9.81f, 0));
    // Static colliders update their boxes when they move; sleeping bodies do not move.
    world_->setForceUpdateAllAabbs(false);
    if (!g_world) {
        g_world = this;
        previousFriction_ = gCalculateCombinedFrictionCallback;
        previousRestitution_ = gCalculateCombinedRestitutionCallback;
        gCalculateCombinedFrictionCallback = &combinedFriction;
        gCalculateCombinedRestitutionCallback = &combinedRestitution;
    }
}

PhysicsWorld::~PhysicsWorld() {
    for (auto& j : joints_) {
        unjoin(*j);
        j->owner->binding_ = nullptr;
    }
    joints_.clear();
    for (auto& b : bodies_) {
        removeBody(*b);
        b->owner->binding_ = nullptr;
    }
    for (auto& c : colliders_) {
        if (c->object) world_->removeCollisionObject(c->object.get());
        c->owner->binding_ = nullptr;
    }
    bodies_.clear();
    bodyOf_.clear();
    colliders_.clear();
    if (g_world == this) {
        g_world = nullptr;
        gCalculateCombinedFrictionCallback = previousFriction_;
        gCalculateCombinedRestitutionCallback = previousRestitution_;
    }
}

PhysicsWorld* PhysicsWorld::Current() { return g_world; }

Vector3 PhysicsWorld::gravity() const { return glmOf(world_->getGravity()); }

void PhysicsWorld::setGravity(const Vector3& g) {
    if (!math::IsFinite(g)) {
        Log::Error("Gravity that is not a number was refused.");
        return;
    }
    world_->setGravity(bt(g));
    for (auto& b : bodies_)
        if (!b->props.gravity) b->body->setGravity(btVector3(0, 0, 0));
}

// ---- colliders -----------------------------------------------------------------------------------

void PhysicsWorld::Add(Collider& c) {
    if (c.binding_) return;
    auto b = std::make_unique<ColliderBinding>();
    b->owner = &c;
    b->index = int(colliders_.size());
    c.binding_ = b.get();
    colliders_.push_back(std::move(b));
    syncCollider(*c.binding_);
    // A body is rebuilt once before the next step or ray, not once per collider it gains:
    // an object with many colliders is added in time linear in their number.
    if (!touched_.empty()) rebuildsDue_ = true;
    if (!rebuildsDue_) retired_.clear();
}

void PhysicsWorld::rebuildDue() {
    if (!rebuildsDue_) return;
    rebuildTouched();
    retired_.clear();
    rebuildsDue_ = false;
}

void PhysicsWorld::Remove(Collider& c) {
    ColliderBinding* b = c.binding_;
    if (!b) return;
    BodyBinding* body = b->body;
    detach(*b);
    if (body) {
        // Its shape stays until the body that holds it is rebuilt, once before the next
        // step or ray; a body whose object goes in the same walk (a scene unload, a toy
        // destroyed) is removed next, and not rebuilt at all.
        if (b->shape) retired_.push_back(std::move(b->shape));
        if (!Going(*body->owner)) {
            touched_.push_back(body);
            rebuildsDue_ = true;
        }
    }
    forgetPairs(c);
    int i = b->index;
    c.binding_ = nullptr;
    std::swap(colliders_[size_t(i)], colliders_.back());
    colliders_[size_t(i)]->index = i;
    colliders_.pop_back();
}

Rigidbody* PhysicsWorld::nearestBody(const Collider& c) const {
    for (const Transform* t = c.transform(); t; t = t->parent())
        if (auto it = bodyOf_.find(t->gameObject()); it != bodyOf_.end()) return it->second->owner;
    return nullptr;
}

void PhysicsWorld::detach(ColliderBinding& b) {
    if (b.body) {
        auto& parts = b.body->parts;
        parts.erase(std::remove(parts.begin(), parts.end(), &b), parts.end());
        b.body->dirty = true;
        touched_.push_back(b.body);
        b.body = nullptr;
        b.child = -1;
    }
    if (b.object) {
        world_->removeCollisionObject(b.object.get());
        b.object.reset();
    }
}

void PhysicsWorld::syncCollider(ColliderBinding& b) {
    Collider& c = *b.owner;
    const Transform* t = c.transform();
    bool trigger = c.isTrigger;
    // Placement: a part of the nearest rigid body, or standalone. It is looked up again
    // only when a rigid body came or went or the trigger flag changed.
    bool placed = b.body || b.object;
    BodyBinding* want = b.body;
    if (!placed || trigger != b.trigger || b.epoch != placementEpoch) {
        Rigidbody* r = nearestBody(c);
        b.underBody = r != nullptr;
        want = r && !trigger ? r->binding_ : nullptr;
        b.epoch = placementEpoch;
    }
    int group = want ? 0 : trigger ? (b.underBody ? kBodyTrigger : kStaticTrigger) : kStatic;
    bool moved = !placed || want != b.body || (!want && group != b.group);

    // Where it is: relative to the body for a part (from local values, so a moving body
    // leaves it unchanged), in the world for a standalone collider.
    Vector3 p, s;
    Quaternion q;
    if (want) {
        const Transform* top = want->owner->transform();
        relativeTo(t, top, p, q, s);
        Vector3 bodyScale = top->lossyScale();
        p *= bodyScale;
        s *= bodyScale;
    } else {
        p = t->position();
        q = t->rotation();
        s = t->lossyScale();
    }
    ShapeDesc d = c.describe();
    if (!moved && d == b.desc && p == b.position && q == b.rotation && s == b.scale) return;
    ShapeGeometry g = MakeGeometry(d, p, q, s);
    if (!placeable(g)) {
        leftOut(b.warned, "Collider", c);
        detach(b);  // placed again, from the start, once it is back
        return;
    }
    b.warned = false;
    b.desc = d;
    b.position = p;
    b.rotation = q;
    b.scale = s;
    b.trigger = trigger;

    bool newShape = !b.shape || !sameDims(g, b.shaped);
    if (moved) detach(b);
    if (newShape) {
        if (b.object) world_->removeCollisionObject(b.object.get());
        if (b.body) {
            b.body->dirty = true;
            touched_.push_back(b.body);
        }
        // A body (the one it is part of, or the one it just left) may still hold the old
        // shape until it is rebuilt: keep it alive until then.
        if (b.shape) retired_.push_back(std::move(b.shape));
        b.shape = makeShape(g);
        b.shaped = g;
        if (b.object) {
            b.object->setCollisionShape(b.shape.get());
            b.object->setWorldTransform(bt(g.position, g.rotation));
            world_->addCollisionObject(b.object.get(), b.group, maskOf(b.group));
        }
    }
    if (want) {
        if (moved) {
            want->parts.push_back(&b);
            b.body = want;
        }
        b.local = g;
        b.world = Compose(g, want->position, want->rotation);
        want->dirty = true;
        touched_.push_back(want);
        return;
    }
    b.world = g;
    if (!b.object) {
        b.object = std::make_unique<btCollisionObject>();
        b.object->setCollisionShape(b.shape.get());
        b.object->setUserPointer(&b);
        b.object->setUserIndex(kTagCollider);
        int flags = btCollisionObject::CF_STATIC_OBJECT;
        if (trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        b.object->setCollisionFlags(flags);
        // Standalone objects rest: Bullet tests them only against awake bodies.
        b.object->forceActivationState(ISLAND_SLEEPING);
        b.object->setWorldTransform(bt(g.position, g.rotation));
        b.group = group;
        world_->addCollisionObject(b.object.get(), group, maskOf(group));
        ++added_;
    } else {
        b.object->setWorldTransform(bt(g.position, g.rotation));
        world_->updateSingleAabb(b.object.get());
    }
    // A trigger that came or moved looks at sleeping bodies too, for the next step.
    if (trigger) wake(b);
}

void PhysicsWorld::wake(ColliderBinding& b) {
    if (b.object->getActivationState() == ACTIVE_TAG) return;
    b.object->forceActivationState(ACTIVE_TAG);
    awake_.push_back(b.owner);
}

void PhysicsWorld::forgetPairs(const Collider& c) {
    uint64_t id = c.instanceId();
    auto has = [&](const Pair& p) { return p.a == id || p.b == id; };
    touching_.erase(std::remove_if(touching_.begin(), touching_.end(), has), touching_.end());
    solidTouching_.erase(std::remove_if(solidTouching_.begin(), solidTouching_.end(), has), solidTouching_.end());
}

// ---- rigid bodies ----------------------------------------------------------------------------------

void PhysicsWorld::Add(Rigidbody& r) {
    if (r.binding_) return;
    auto owned = std::make_unique<BodyBinding>();
    BodyBinding& b = *owned;
    b.owner = &r;
    b.index = int(bodies_.size());
    b.compound = std::make_unique<btCompoundShape>(false);
    btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, b.compound.get());
    b.body = std::make_unique<btRigidBody>(info);
    b.body->setUserPointer(&b);
    b.body->setUserIndex(kTagBody);
    // Toys are small: a body sleeps below 0.1 units and 0.5 radians per second.
    b.body->setSleepingThresholds(0.1f, 0.5f);
    const Transform* t = r.transform();
    b.position = t->position();
    b.rotation = t->rotation();
    if (!placeable(b.position, b.rotation)) {
        leftOut(b.warned, "Rigidbody", r);
        b.outside = true;
    }
    btTransform x = b.outside ? btTransform::getIdentity() : bt(b.position, b.rotation);
    b.body->setWorldTransform(x);
    b.body->setInterpolationWorldTransform(x);
    r.binding_ = &b;
    bodies_.push_back(std::move(owned));
    bodyOf_.try_emplace(r.gameObject(), &b);

    // The solid colliders below it that are live now move with it.
    ++placementEpoch;
    for (Collider* c : r.GetComponentsInChildren<Collider>(true))
        if (c->binding_) syncCollider(*c->binding_);
    touched_.push_back(&b);
    rebuildTouched();  // this one, and any that gave up parts to it
    retired_.clear();
    rebuildsDue_ = false;
    b.body->setLinearVelocity(bt(r.velocity_));
    b.body->setAngularVelocity(bt(r.angularVelocity_));
    if (r.asleep_ && !b.props.kinematic) b.body->setActivationState(ISLAND_SLEEPING);
}

void PhysicsWorld::Remove(Rigidbody& r) {
    BodyBinding* b = r.binding_;
    if (!b) return;
    unjoinBody(*b);
    r.velocity_ = glmOf(b->body->getLinearVelocity());
    r.angularVelocity_ = glmOf(b->body->getAngularVelocity());
    r.asleep_ = b->body->getActivationState() == ISLAND_SLEEPING;
    removeBody(*b);
    r.binding_ = nullptr;
    if (auto it = bodyOf_.find(r.gameObject()); it != bodyOf_.end() && it->second == b) {
        bodyOf_.erase(it);
        for (Component* comp : r.gameObject()->components())  // another bound body on the object
            if (auto* other = dynamic_cast<Rigidbody*>(comp); other && other->binding_) {
                bodyOf_.emplace(r.gameObject(), other->binding_);
                break;
            }
    }
    // Its colliders become static, or parts of a body further up.
    ++placementEpoch;
    std::vector<ColliderBinding*> parts;
    parts.swap(b->parts);
    for (ColliderBinding* p : parts) {
        p->body = nullptr;
        p->child = -1;
    }
    for (ColliderBinding* p : parts)
        if (!Going(*p->owner)) syncCollider(*p);  // the others are removed next
    std::erase(touched_, b);
    rebuildTouched();
    retired_.clear();
    rebuildsDue_ = false;
    int i = b->index;
    std::swap(bodies_[size_t(i)], bodies_.back());
    bodies_[size_t(i)]->index = i;
    bodies_.pop_back();
}

void PhysicsWorld::addBody(BodyBinding& b) {
    int group = b.props.kinematic ? kKinematic : kDynamic;
    world_->addRigidBody(b.body.get(), group, maskOf(group));
    b.inWorld = true;
    if (b.props.kinematic) b.body->forceActivationState(DISABLE_DEACTIVATION);
    if (!b.props.gravity && !b.props.kinematic) b.body->setGravity(btVector3(0, 0, 0));
}

void PhysicsWorld::rebuildTouched() {
    for (size_t i = 0; i < touched_.size(); ++i)
        if (touched_[i]->dirty) rebuild(*touched_[i]);
    touched_.clear();
}

void PhysicsWorld::removeBody(BodyBinding& b) {
    if (!b.inWorld) return;
    world_->removeRigidBody(b.body.get());
    b.inWorld = false;
}

void PhysicsWorld::updateParts(BodyBinding& b) {
    for (ColliderBinding* p : b.parts) p->world = Compose(p->local, b.position, b.rotation);
}

void PhysicsWorld::rebuild(BodyBinding& b) {
    removeBody(b);
    Rigidbody& r = *b.owner;
    btRigidBody& body = *b.body;

    // One collider at the body's origin is the body's shape; more, or one placed off the
    // origin, make a fresh compound (the old one may still name shapes that were replaced).
    auto compound = std::make_unique<btCompoundShape>(false, int(b.parts.size()));
    for (size_t i = 0; i < b.parts.size(); ++i) {
        ColliderBinding& p = *b.parts[i];
        compound->addChildShape(bt(p.local.position, p.local.rotation), p.shape.get());
        p.child = int(i);
    }
    bool single = b.parts.size() == 1 && b.parts[0]->local.position == Vector3(0) &&
                  b.parts[0]->local.rotation == Quaternion(1, 0, 0, 0);
    body.setCollisionShape(single ? b.parts[0]->shape.get() : compound.get());
    b.compound = std::move(compound);

    bool wasKinematic = body.isKinematicObject();
    b.props = propsOf(r, b.props.mass);
    const BodyProps& pr = b.props;

    if (pr.kinematic) {
        body.setMassProps(0, btVector3(0, 0, 0));
        body.setCollisionFlags(body.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        body.setLinearVelocity(btVector3(0, 0, 0));
        body.setAngularVelocity(btVector3(0, 0, 0));
    } else {
        btVector3 inertia(pr.mass, pr.mass, pr.mass);  // a body without colliders
        if (single)
            b.parts[0]->shape->calculateLocalInertia(pr.mass, inertia);
        else if (!b.parts.empty())
            b.compound->calculateLocalInertia(pr.mass, inertia);
        body.setMassProps(pr.mass, inertia);  // clears the static flag that mass 0 set
        body.setCollisionFlags(body.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        if (wasKinematic) {
            body.forceActivationState(ACTIVE_TAG);
            body.setLinearVelocity(btVector3(0, 0, 0));
            body.setAngularVelocity(btVector3(0, 0, 0));
        }
        body.activate(true);
    }
    body.updateInertiaTensor();
    if (pr.gravity) body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    else body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
    // Drag as a continuous decay: v(t) = v(0) e^(-drag t).
    body.setDamping(1 - std::exp(-pr.drag), 1 - std::exp(-pr.angularDrag));
    auto free = [&](uint32_t bit) { return (pr.constraints & bit) ? 0.0f : 1.0f; };
    body.setLinearFactor(btVector3(free(kFreezePositionX), free(kFreezePositionY), free(kFreezePositionZ)));
    body.setAngularFactor(btVector3(free(kFreezeRotationX), free(kFreezeRotationY), free(kFreezeRotationZ)));
    if (pr.constraints & kFreezeRotation) {
        btVector3 w = body.getAngularVelocity();
        body.setAngularVelocity(btVector3(w.x() * free(kFreezeRotationX), w.y() * free(kFreezeRotationY),
                                          w.z() * free(kFreezeRotationZ)));
    }
    updateParts(b);
    if (!b.outside) addBody(b);
    b.dirty = false;
}

void PhysicsWorld::syncBody(BodyBinding& b) {
    Rigidbody& r = *b.owner;
    if (!(propsOf(r, b.props.mass) == b.props)) b.dirty = true;
    const Transform* t = r.transform();
    Vector3 p = t->position();
    Quaternion q = t->rotation();
    if (p == b.position && q == b.rotation) return;
    b.position = p;
    b.rotation = q;
    if (!placeable(p, q)) {
        leftOut(b.warned, "Rigidbody", r);
        removeBody(b);
        b.outside = true;
        return;
    }
    b.warned = false;
    // Moved by code: a teleport. A dynamic body keeps its velocity.
    btTransform x = bt(p, q);
    b.body->setWorldTransform(x);
    b.body->setInterpolationWorldTransform(x);
    if (!b.props.kinematic) b.body->activate(true);
    updateParts(b);
    if (b.outside) {  // back within the bounds
        b.outside = false;
        if (!b.dirty) addBody(b);  // else the rebuild adds it
    } else if (b.inWorld) {
        world_->updateSingleAabb(b.body.get());
    }
}

// ---- joints ----------------------------------------------------------------------------------------

void PhysicsWorld::Add(Joint& j) {
    if (j.binding_) return;
    auto b = std::make_unique<JointBinding>();
    b->owner = &j;
    b->index = int(joints_.size());
    j.binding_ = b.get();
    joints_.push_back(std::move(b));
}

void PhysicsWorld::Remove(Joint& j) {
    JointBinding* b = j.binding_;
    if (!b) return;
    unjoin(*b);
    int i = b->index;
    j.binding_ = nullptr;
    std::swap(joints_[size_t(i)], joints_.back());
    joints_[size_t(i)]->index = i;
    joints_.pop_back();
}

void PhysicsWorld::unjoin(JointBinding& j) {
    if (!j.constraint) return;
    world_->removeConstraint(j.constraint.get());
    j.constraint.reset();
    j.a = j.b = nullptr;
}

void PhysicsWorld::unjoinBody(const BodyBinding& b) {
    for (auto& j : joints_)
        if (j->a == &b || j->b == &b) unjoin(*j);
}

namespace {

JointDesc describeJoint(const Joint& j) {
    JointDesc d;
    d.connected = j.connectedBody.get();
    d.collide = j.enableCollision;
    d.values = {j.anchor.x, j.anchor.y, j.anchor.z, j.axis.x, j.axis.y, j.axis.z};
    d.kind = j.kind();
    if (d.kind == 1) {
        auto* h = static_cast<const HingeJoint*>(&j);
        d.limits = h->useLimits;
        d.spring = h->useSpring;
        d.values[6] = h->minAngle;
        d.values[7] = h->maxAngle;
        d.values[8] = h->spring;
        d.values[9] = h->damper;
        d.values[10] = h->targetAngle;
    } else {
        auto* p = static_cast<const PointJoint*>(&j);
        d.spring = p->useSpring;
        d.values[6] = p->maxDistance;
        d.values[8] = p->spring;
        d.values[9] = p->damper;
    }
    return d;
}

bool finite(const JointDesc& d) {
    for (float v : d.values)
        if (!std::isfinite(v)) return false;
    return true;
}

// A frame whose X axis is `axis` (unit length), at `origin`.
btTransform frameOn(const Vector3& origin, const Vector3& axis) {
    btVector3 x = bt(axis), y, z;
    btPlaneSpace1(x, y, z);
    btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return btTransform(basis, bt(origin));
}

constexpr float kDegrees = 0.017453292f;

}  // namespace

void PhysicsWorld::syncJoint(JointBinding& j) {
    Joint& joint = *j.owner;
    JointDesc d = describeJoint(joint);
    Rigidbody* own = joint.GetComponent<Rigidbody>();
    Rigidbody* other = joint.connectedBody.get();
    BodyBinding* a = own ? own->binding_ : nullptr;
    BodyBinding* b = other ? other->binding_ : nullptr;
    if (j.constraint && d == j.desc && j.a == a && j.b == b) return;
    unjoin(j);
    // A connected body that is gone (or not in the world now) holds nothing: the joint
    // waits for it rather than holding its body to the world instead.
    bool waiting = joint.connectedBody.assigned() && (!b || !b->inWorld);
    if (!a || !a->inWorld || waiting || a == b) {
        if (!own && !j.warned) {
            j.warned = true;
            Log::Error("{} on \"{}\" needs a Rigidbody on its object.", joint.type().name, joint.gameObject()->name());
        }
        return;
    }
    if (!finite(d) || glm::dot(joint.axis, joint.axis) == 0) {
        if (!j.warned) Log::Error("{} on \"{}\" has an anchor or axis that is not a number or zero; it joins nothing.",
                                  joint.type().name, joint.gameObject()->name());
        j.warned = true;
        j.desc = d;
        return;
    }
    j.warned = false;
    j.desc = d;

    // The joint's frame on its own body, in the body's units; the same world frame seen
    // from the other body (or the world) is where it rests.
    const Transform* t = own->transform();
    btTransform frameA = frameOn(joint.anchor * t->lossyScale(), glm::normalize(joint.axis));
    btTransform world = a->body->getWorldTransform() * frameA;
    btRigidBody& bodyB = b ? *b->body : btTypedConstraint::getFixedBody();
    btTransform frameB = b ? b->body->getWorldTransform().inverse() * world : world;
    auto c = std::make_unique<btGeneric6DofSpring2Constraint>(*a->body, bodyB, frameA, frameB, RO_XYZ);

    const float free = 1, locked = 0;  // lower above upper: free
    if (d.kind == 1) {
        auto* h = static_cast<const HingeJoint*>(&joint);
        c->setLinearLowerLimit(btVector3(0, 0, 0));
        c->setLinearUpperLimit(btVector3(0, 0, 0));
        float lo = h->useLimits ? std::min(h->minAngle, h->maxAngle) * kDegrees : free;
        float hi = h->useLimits ? std::max(h->minAngle, h->maxAngle) * kDegrees : -free;
        c->setAngularLowerLimit(btVector3(lo, locked, locked));
        c->setAngularUpperLimit(btVector3(hi, locked, locked));
        if (h->useSpring) {
            c->enableSpring(3, true);
            c->setStiffness(3, std::max(0.0f, h->spring));
            c->setDamping(3, std::max(0.0f, h->damper));
            c->setEquilibriumPoint(3, h->targetAngle * kDegrees);
        }
    } else {
        auto* p = static_cast<const PointJoint*>(&joint);
        float reach = p->maxDistance > 0 ? p->maxDistance : 0;
        if (p->useSpring) {
            c->setLinearLowerLimit(reach > 0 ? btVector3(-reach, -reach, -reach) : btVector3(free, free, free));
            c->setLinearUpperLimit(reach > 0 ? btVector3(reach, reach, reach) : btVector3(-free, -free, -free));
            for (int i = 0; i < 3; ++i) {
                c->enableSpring(i, true);
                c->setStiffness(i, std::max(0.0f, p->spring));
                c->setDamping(i, std::max(0.0f, p->damper));
                c->setEquilibriumPoint(i, 0);
            }
        } else {
            c->setLinearLowerLimit(btVector3(0, 0, 0));
            c->setLinearUpperLimit(btVector3(0, 0, 0));
        }
        c->setAngularLowerLimit(btVector3(free, free, free));
        c->setAngularUpperLimit(btVector3(-free, -free, -free));
    }
    world_->addConstraint(c.get(), !joint.enableCollision);
    a->body->activate(true);
    j.constraint = std::move(c);
    j.a = a;
    j.b = b;
}

// ---- the step ------------------------------------------------------------------------------------

void PhysicsWorld::SyncIn() {
    for (auto& b : bodies_) syncBody(*b);
    for (auto& c : colliders_) syncCollider(*c);
    for (auto& b : bodies_)
        if (b->dirty) rebuild(*b);
    for (auto& j : joints_) syncJoint(*j);
    touched_.clear();
    rebuildsDue_ = false;
    // After a scene's worth of new colliders, rebuild the broadphase trees in one go
    // rather than leaving them to Bullet's slow incremental tidying.
    if (added_ >= kOptimizeAfter) {
        broadphase_->optimize();
        added_ = 0;
    }
    retired_.clear();
}

void PhysicsWorld::syncOut() {
    for (auto& bp : bodies_) {
        BodyBinding& b = *bp;
        if (b.props.kinematic || !b.inWorld || !b.body->isActive()) continue;
        const btTransform& x = b.body->getWorldTransform();
        Vector3 p = glmOf(x.getOrigin());
        Quaternion q = glmOf(x.getRotation());
        if (!placeable(p, q)) {  // flung out of the world: it stays where it was last seen
            leftOut(b.warned, "Rigidbody", *b.owner);
            removeBody(b);
            b.outside = true;
            continue;
        }
        Transform* t = b.owner->transform();
        t->setPosition(p);
        t->setRotation(q);
        // Keep what the transform holds now, so the next sync sees no move by code.
        b.position = t->position();
        b.rotation = t->rotation();
        updateParts(b);
    }
}

void PhysicsWorld::Step(float dt) {
    SyncIn();
    world_->stepSimulation(dt, 0);
    syncOut();
    triggers();
    collisions();
}

namespace {
Collider* colliderOf(const btCollisionObject* o, int child) {
    if (o->getUserIndex() == kTagCollider) return static_cast<ColliderBinding*>(o->getUserPointer())->owner;
    if (o->getUserIndex() == kTagBody) {
        auto& parts = static_cast<BodyBinding*>(o->getUserPointer())->parts;
        if (child >= 0 && size_t(child) < parts.size()) return parts[size_t(child)]->owner;
        if (!parts.empty()) return parts.front()->owner;
    }
    return nullptr;
}
// Only triggers have no contact response; the flag sits on the object itself.
bool isTriggerObject(const btCollisionObject* o) { return !o->hasContactResponse(); }
}  // namespace

void PhysicsWorld::triggers() {
    now_.clear();
    for (int i = 0, n = dispatcher_->getNumManifolds(); i < n; ++i) {
        const btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
        const btCollisionObject *o0 = m->getBody0(), *o1 = m->getBody1();
        if (!isTriggerObject(o0) && !isTriggerObject(o1)) continue;
        for (int j = 0; j < m->getNumContacts(); ++j) {
            const btManifoldPoint& pt = m->getContactPoint(j);
            if (pt.getDistance() > 0) continue;  // near, not touching
            Collider* a = colliderOf(o0, pt.m_index0);
            Collider* b = colliderOf(o1, pt.m_index1);
            if (!a || !b) break;
            if (b->instanceId() < a->instanceId()) std::swap(a, b);
            now_.push_back(Pair{a->instanceId(), b->instanceId(), Ref<Collider>(a), Ref<Collider>(b)});
            break;
        }
    }
    for (const Ref<Collider>& c : awake_)
        if (c && c->binding_ && c->binding_->object) c->binding_->object->forceActivationState(ISLAND_SLEEPING);
    awake_.clear();
    std::sort(now_.begin(), now_.end());
    now_.erase(std::unique(now_.begin(), now_.end()), now_.end());
    entered_.clear();
    std::set_difference(now_.begin(), now_.end(), touching_.begin(), touching_.end(), std::back_inserter(entered_));
    touching_.swap(now_);

    // Handlers may disable, move or destroy anything; every pair is checked as it comes.
    World& world = World::Get();
    for (const Pair& p : entered_) {
        Collider *a = p.ca.get(), *b = p.cb.get();
        if (!a || !b) continue;
        if (b->isTrigger && !a->isTrigger) std::swap(a, b);  // the trigger's object hears first
        Ref<Collider> ra(a), rb(b);
        if (!a->isActiveAndEnabled() || !b->isActiveAndEnabled()) continue;
        world.SendTriggerEnter(*a->gameObject(), *b);
        if (!ra || !rb || !a->isActiveAndEnabled() || !b->isActiveAndEnabled()) continue;
        world.SendTriggerEnter(*b->gameObject(), *a);
    }
}

void PhysicsWorld::collisions() {
    hits_.clear();
    for (int i = 0, n = dispatcher_->getNumManifolds(); i < n; ++i) {
        const btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
        const btCollisionObject *o0 = m->getBody0(), *o1 = m->getBody1();
        if (isTriggerObject(o0) || isTriggerObject(o1) || m->getNumContacts() == 0) continue;
        Collider *a = nullptr, *b = nullptr;
        float impulse = 0;
        const btManifoldPoint* first = nullptr;
        for (int j = 0; j < m->getNumContacts(); ++j) {
            const btManifoldPoint& pt = m->getContactPoint(j);
            if (pt.getDistance() > 0) continue;
            impulse += pt.getAppliedImpulse();
            if (first) continue;
            first = &pt;
            a = colliderOf(o0, pt.m_index0);
            b = colliderOf(o1, pt.m_index1);
        }
        if (!first || !a || !b) continue;
        if (!World::HearsCollisions(*a->gameObject()) && !World::HearsCollisions(*b->gameObject())) continue;
        // Bullet's normal points from body 1 towards body 0.
        Vector3 point = glmOf(first->getPositionWorldOnB()), normal = glmOf(first->m_normalWorldOnB);
        if (b->instanceId() < a->instanceId()) {
            std::swap(a, b);
            normal = -normal;
        }
        hits_.push_back(Hit{Pair{a->instanceId(), b->instanceId(), Ref<Collider>(a), Ref<Collider>(b)}, point, normal, impulse});
    }
    std::sort(hits_.begin(), hits_.end());
    hits_.erase(std::unique(hits_.begin(), hits_.end(), [](const Hit& x, const Hit& y) { return x.pair == y.pair; }),
                hits_.end());
    hitsEntered_.clear();
    solidNow_.clear();
    for (const Hit& h : hits_) {
        solidNow_.push_back(h.pair);
        if (!std::binary_search(solidTouching_.begin(), solidTouching_.end(), h.pair)) hitsEntered_.push_back(h);
    }
    solidTouching_.swap(solidNow_);

    World& world = World::Get();
    auto velocityOf = [](const Collider& c) {
        Rigidbody* r = c.attachedRigidbody();
        return r ? r->velocity() : Vector3(0);
    };
    for (const Hit& h : hitsEntered_) {
        Collider *a = h.pair.ca.get(), *b = h.pair.cb.get();
        if (!a || !b || !a->isActiveAndEnabled() || !b->isActiveAndEnabled()) continue;
        Ref<Collider> ra(a), rb(b);
        Collision toA{rb, h.point, h.normal, velocityOf(*a) - velocityOf(*b), h.impulse};
        Collision toB{ra, h.point, -h.normal, -toA.relativeVelocity, h.impulse};
        world.SendCollisionEnter(*a->gameObject(), toA);
        if (!ra || !rb || !a->isActiveAndEnabled() || !b->isActiveAndEnabled()) continue;
        world.SendCollisionEnter(*b->gameObject(), toB);
    }
}

// ---- ray casts -----------------------------------------------------------------------------------

namespace {

// The nearest hit along a ray: candidates come from the broadphase trees, nearest box
// first, and a branch is left out once its box starts beyond the best hit so far.
struct RayQuery {
    Vector3 origin, direction, inverse;
    float best = 0;
    uint32_t mask = 0;
    bool triggers = true;
    ColliderBinding* hit = nullptr;
    Vector3 normal{0, 0, 0};

    void candidate(const btCollisionObject* o) {
        if (o->getUserIndex() == kTagCollider) {
            test(*static_cast<ColliderBinding*>(o->getUserPointer()));
        } else if (o->getUserIndex() == kTagBody) {
            for (ColliderBinding* p : static_cast<const BodyBinding*>(o->getUserPointer())->parts) test(*p);
        }
    }
    void test(ColliderBinding& b) {
        int layer = b.owner->gameObject()->layer();
        if (layer < 0 || layer > 31 || !(mask & (1u << layer))) return;
        if (b.trigger && !triggers) return;
        float t;
        Vector3 n;
        if (RayHit(b.world, origin, direction, best, t, n) && (!hit || t < best)) {
            best = t;
            hit = &b;
            normal = n;
        }
    }
    // Where the ray enters the node's box, or a negative number when it misses it
    // within the best distance.
    float enter(const btDbvtNode* node) const {
        const btVector3 &lo = node->volume.Mins(), &hi = node->volume.Maxs();
        float t0 = 0, t1 = best;
        for (int i = 0; i < 3; ++i) {
            float a = (lo[i] - origin[i]) * inverse[i], b = (hi[i] - origin[i]) * inverse[i];
            t0 = std::max(t0, std::min(a, b));
            t1 = std::min(t1, std::max(a, b));
        }
        return t0 <= t1 ? t0 : -1;
    }
    void walk(const btDbvtNode* root, std::vector<std::pair<const btDbvtNode*, float>>& stack) {
        if (!root) return;
        stack.clear();
        if (float t = enter(root); t >= 0) stack.emplace_back(root, t);
        while (!stack.empty()) {
            auto [node, t] = stack.back();
            stack.pop_back();
            if (t > best) continue;
            if (node->isleaf()) {
                candidate(static_cast<const btCollisionObject*>(static_cast<const btBroadphaseProxy*>(node->data)->m_clientObject));
                continue;
            }
            float ta = enter(node->childs[0]), tb = enter(node->childs[1]);
            const btDbvtNode *a = node->childs[0], *b = node->childs[1];
            if (ta > tb) std::swap(ta, tb), std::swap(a, b);  // the nearer one comes off the stack first
            if (tb >= 0) stack.emplace_back(b, tb);
            if (ta >= 0) stack.emplace_back(a, ta);
        }
    }
};

// Where a ray leaves a box, or a negative number when it misses it.
float exitDistance(const Vector3& o, const Vector3& d, const Vector3& lo, const Vector3& hi) {
    float t0 = 0, t1 = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 3; ++i) {
        if (d[i] == 0) {
            if (o[i] < lo[i] || o[i] > hi[i]) return -1;
            continue;
        }
        float a = (lo[i] - o[i]) / d[i], b = (hi[i] - o[i]) / d[i];
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1) return -1;
    }
    return t1;
}

}  // namespace

bool PhysicsWorld::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, int layerMask, bool hitTriggers) {
    hit = RaycastHit{};
    if (!math::IsFinite(ray.origin) || !math::IsFinite(ray.direction) || std::isnan(maxDistance)) {
        Log::Error("Physics.Raycast: the ray or its distance is not a number.");
        return false;
    }
    float len2 = glm::dot(ray.direction, ray.direction);
    if (len2 == 0 || maxDistance < 0 || colliders_.empty()) return false;
    rebuildDue();
    Vector3 dir = ray.direction / std::sqrt(len2);

    // An endless ray ends where it leaves the box around every collider.
    btVector3 lo, hi;
    broadphase_->getBroadphaseAabb(lo, hi);
    float out = exitDistance(ray.origin, dir, glmOf(lo), glmOf(hi));
    if (out < 0) return false;
    float length = std::min(maxDistance, out * 1.0001f + 1e-3f);

    RayQuery q;
    q.origin = ray.origin;
    q.direction = dir;
    for (int i = 0; i < 3; ++i) q.inverse[i] = dir[i] == 0 ? 1e30f : 1 / dir[i];
    q.best = length;
    q.mask = uint32_t(layerMask);
    q.triggers = hitTriggers;
    for (const btDbvt& tree : broadphase_->m_sets) q.walk(tree.m_root, rayStack_);
    if (!q.hit) return false;
    hit.distance = q.best;
    hit.point = ray.origin + dir * q.best;
    hit.normal = q.normal;
    hit.collider = q.hit->owner;
    return true;
}

}  // namespace tc::physics

// ---- the game-facing statics ------------------------------------------------------------------------

namespace tc {

using physics::PhysicsWorld;

Transform* RaycastHit::transform() const { return collider ? collider->transform() : nullptr; }
Rigidbody* RaycastHit::rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }

bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, int layerMask, QueryTriggerInteraction triggers) {
    PhysicsWorld* w = PhysicsWorld::Current();
    if (!w) {
        hit = RaycastHit{};
        return false;
    }
    bool hitTriggers = triggers == QueryTriggerInteraction::UseGlobal ? w->hitTriggers : triggers == QueryTriggerInteraction::Collide;
    return w->Raycast(ray, hit, maxDistance, layerMask, hitTriggers);
}

bool Physics::queriesHitTriggers() { return PhysicsWorld::Current() ? PhysicsWorld::Current()->hitTriggers : true; }
void Physics::setQueriesHitTriggers(bool on) {
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->hitTriggers = on;
}
Vector3 Physics::gravity() { return PhysicsWorld::Current() ? PhysicsWorld::Current()->gravity() : Vector3(0, -9.81f, 0); }
void Physics::setGravity(const Vector3& g) {
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->setGravity(g);
}
void Physics::SyncTransforms() {
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->SyncIn();
}

// ---- the frame hook ------------------------------------------------------------------------------------

namespace {
std::unique_ptr<PhysicsWorld> g_owned;
}

static const bool kPhysicsModule = RegisterModule(
    "physics",
    [](FrameHooks& hooks) {
        g_owned = std::make_unique<PhysicsWorld>();
        hooks.physicsStep.Add("physics", [](float dt) {
            if (PhysicsWorld* w = PhysicsWorld::Current()) w->Step(dt);
        });
        // Transforms moved since the last step reach the world before the pointer's ray.
        hooks.pointer.Add("physics", [] { Physics::SyncTransforms(); });
    },
    [] { g_owned.reset(); });

}  // namespace tc
