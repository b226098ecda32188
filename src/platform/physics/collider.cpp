/*
 * Connects box, sphere and capsule colliders to the physics world, tests them singly and defines
 * how they and their materials are stored in data. Enabling adds a collider to the current world,
 * and disabling or destroying takes it out; without a current world these steps do nothing. Each
 * shape only describes itself in local space, and bounds and Raycast turn that description into
 * world geometry on the spot. The second half reads and writes materials as JSON and registers the
 * designer fields.
 */
#include "platform/physics/collider.h"

#include "platform/core/gameobject.h"
#include "platform/physics/physics_world.h"
#include "platform/scene/registry.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tc {

using physics::PhysicsWorld;
using physics::ShapeDesc;
using physics::ShapeKind;

// By now the derived shape is gone, so this Remove must not reach describe(), which would be a
// pure virtual call.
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

// Also null while the collider is out of the world, even on an object with a rigid body, since the
// answer comes from the binding.
Rigidbody* Collider::attachedRigidbody() const { return binding_ && binding_->body ? binding_->body->owner : nullptr; }

// Reads the transform at the call, so a move made since the last physics step counts.
static physics::ShapeGeometry geometryNow(const Collider& c, const ShapeDesc& d) {
    const Transform* t = c.transform();
    return physics::MakeGeometry(d, t->position(), t->rotation(), t->lossyScale());
}

Bounds Collider::bounds() const { return physics::BoundsOf(geometryNow(*this, describe())); }

bool Collider::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) const {
    // Cleared first, so every false return leaves an empty hit.
    hit = RaycastHit{};
    // NaN needs its own test because NaN < 0 is false; infinity passes.
    if (!isActiveAndEnabled() || std::isnan(maxDistance) || maxDistance < 0) return false;
    float len2 = glm::dot(ray.direction, ray.direction);
    // Written as !(len2 > 0) to refuse NaN as well as a zero direction. A component of 1e20
    // squares past the float range and is refused too.
    if (!(len2 > 0) || !math::IsFinite(ray.origin) || !std::isfinite(len2)) return false;
    // With unit length, t is a world distance: (0, 0, 2) has len2 4 and becomes (0, 0, 1).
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

// Sets only what a box needs and leaves the other ShapeDesc members as constructed. Scale comes in
// later, through geometryNow.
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

// ---- registration ------------------------------------------------------------------------------

namespace tc {

// A physics material in data, every key optional:
//   {"name": "Bouncy", "bounciness": 0.8, "bounceCombine": "Maximum",
//    "dynamicFriction": 0.4, "staticFriction": 0.4, "frictionCombine": "Average"}
template <>
struct CodecFor<PhysicsMaterial> {
    static const Codec& get();
};

namespace {
// Must keep the enum's order, because write indexes it by value: Multiply is 2 and gives the third
// row.
constexpr std::pair<const char*, PhysicsCombine> kCombines[] = {
    {"Average", PhysicsCombine::Average},
    {"Minimum", PhysicsCombine::Minimum},
    {"Multiply", PhysicsCombine::Multiply},
    {"Maximum", PhysicsCombine::Maximum},
};

struct MaterialCodec final : Codec {
    std::string expected() const override { return "a physics material {\"bounciness\": 0.5, ...}"; }
    // Fills a fresh material and stores it only at the end, so a failure leaves the target
    // untouched and a missing key means the default, not the old value. {"bounciness": 0.8} gives
    // friction 0.6 and Average modes. With a null value the input is only checked.
    bool read(const nlohmann::json& in, void* value, FieldReader& r) const override {
        if (!in.is_object()) return r.Fail(fmt::format("expected {}, found {}", expected(), in.dump()));
        PhysicsMaterial m;
        for (auto& [key, v] : in.items()) {
            float* number = key == "dynamicFriction" ? &m.dynamicFriction
                            : key == "staticFriction" ? &m.staticFriction
                            : key == "bounciness"     ? &m.bounciness
                                                      : nullptr;
            PhysicsCombine* mode = key == "frictionCombine" ? &m.frictionCombine
                                   : key == "bounceCombine" ? &m.bounceCombine
                                                            : nullptr;
            if (number) {
                if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0)
                    return r.Fail(fmt::format("\"{}\" needs a number of at least 0, found {}", key, v.dump()));
                *number = v.get<float>();
            } else if (mode) {
                const auto* found = std::find_if(std::begin(kCombines), std::end(kCombines), [&](auto& c) {
                    // is_string comes first because get<std::string> throws on other JSON types.
                    return v.is_string() && v.get<std::string>() == c.first;
                });
                if (found == std::end(kCombines))
                    return r.Fail(fmt::format("\"{}\" is \"Average\", \"Minimum\", \"Multiply\" or \"Maximum\", found {}", key,
                                              v.dump()));
                *mode = found->second;
            } else if (key == "name" && v.is_string()) {
                m.name = v.get<std::string>();
            } else {
                // A misspelt key stops the read instead of being skipped.
                return r.Fail(fmt::format("a physics material has no \"{}\"", key));
            }
        }
        if (value) *static_cast<PhysicsMaterial*>(value) = std::move(m);
        return true;
    }
    nlohmann::json write(const void* value) const override {
        auto& m = *static_cast<const PhysicsMaterial*>(value);
        auto name = [](PhysicsCombine c) { return kCombines[int(c)].first; };
        return {{"name", m.name},
                {"dynamicFriction", m.dynamicFriction},
                {"staticFriction", m.staticFriction},
                {"bounciness", m.bounciness},
                {"frictionCombine", name(m.frictionCombine)},
                {"bounceCombine", name(m.bounceCombine)}};
    }
};
}  // namespace

const Codec& CodecFor<PhysicsMaterial>::get() {
    static const MaterialCodec codec;
    return codec;
}

// The fields shared by the shapes, which take them in through t.base<Collider>(). binding_ is left
// out: it belongs to the running world, not to the data.
TC_REGISTER(Collider, "Collider") {
    t.field("isTrigger", &Collider::isTrigger);
    t.field("center", &Collider::center);
    t.field("material", &Collider::material);
}

TC_REGISTER(BoxCollider, "BoxCollider") {
    t.base<Collider>();
    t.field("size", &BoxCollider::size);
}

TC_REGISTER(SphereCollider, "SphereCollider") {
    t.base<Collider>();
    t.field("radius", &SphereCollider::radius);
}

TC_REGISTER(CapsuleCollider, "CapsuleCollider") {
    t.base<Collider>();
    t.field("radius", &CapsuleCollider::radius);
    t.field("height", &CapsuleCollider::height);
    t.field("direction", &CapsuleCollider::direction);
}

}  // namespace tc
