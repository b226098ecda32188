#include "platform/physics/collider.h"

#include "platform/core/gameobject.h"
#include "platform/physics/physics_world.h"

#include <cmath>

namespace tc {

using physics::PhysicsWorld;
using physics::ShapeDesc;
using physics::ShapeKind;

Collider::~Collider() {
    if (PhysicsWorld* w = PhysicsWorld::Current(); w && binding_) w->Remove(*this);
}

void Collider::OnEnable() {
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->Add(*this);
}

void Collider::OnDisable() {
    if (PhysicsWorld* w = PhysicsWorld::Current()) w->Remove(*this);
}

void Collider::OnDestroy() { OnDisable(); }

Rigidbody* Collider::attachedRigidbody() const { return binding_ && binding_->body ? binding_->body->owner : nullptr; }

static physics::ShapeGeometry geometryNow(const Collider& c, const ShapeDesc& d) {
    const Transform* t = c.transform();
    return physics::MakeGeometry(d, t->position(), t->rotation(), t->lossyScale());
}

Bounds Collider::bounds() const { return physics::BoundsOf(geometryNow(*this, describe())); }

bool Collider::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) const {
    hit = RaycastHit{};
    if (!isActiveAndEnabled() || std::isnan(maxDistance) || maxDistance < 0) return false;
    float len2 = glm::dot(ray.direction, ray.direction);
    if (!(len2 > 0) || !math::IsFinite(ray.origin) || !std::isfinite(len2)) return false;
    Vector3 dir = ray.direction / std::sqrt(len2);
    physics::ShapeGeometry g = geometryNow(*this, describe());
    float t;
    Vector3 n;
    if (!physics::IsFinite(g) || !physics::RayHit(g, ray.origin, dir, maxDistance, t, n)) return false;
    hit.distance = t;
    hit.point = ray.origin + dir * t;
    hit.normal = n;
    hit.collider = const_cast<Collider*>(this);
    return true;
}

ShapeDesc BoxCollider::describe() const {
    ShapeDesc d;
    d.kind = ShapeKind::Box;
    d.center = center;
    d.size = size;
    return d;
}

ShapeDesc SphereCollider::describe() const {
    ShapeDesc d;
    d.kind = ShapeKind::Sphere;
    d.center = center;
    d.radius = radius;
    return d;
}

ShapeDesc CapsuleCollider::describe() const {
    ShapeDesc d;
    d.kind = ShapeKind::Capsule;
    d.center = center;
    d.radius = radius;
    d.height = height;
    d.direction = direction;
    return d;
}

}  // namespace tc
