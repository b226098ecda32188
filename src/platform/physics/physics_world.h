// The physics world behind colliders and rigid bodies: one Bullet dynamics world per
// engine, the bookkeeping that ties components to Bullet objects, the fixed step, the
// trigger pass and the ray casts.
//
// One step, in order:
//   1. sync in     moved transforms, changed designer data and changed scales reach
//                  Bullet (static colliders and triggers follow their transforms; bodies
//                  whose transform was moved by code are teleported);
//   2. simulate    one Bullet step of exactly the fixed step;
//   3. sync out    every awake dynamic body writes its pose to its transform;
//   4. triggers    each pair of a trigger and another collider whose contact manifold
//                  holds a point of real contact (distance <= 0) and that was not in
//                  contact after the previous step gets OnTriggerEnter on both objects;
//                  each such new pair of solid colliders where one side hears collisions
//                  gets OnCollisionEnter on both objects.
// Joints (joint.h) become Bullet constraints once both of their bodies are in the world,
// and go before either body does.
// Bullet objects carry a binding in their user pointer: a static or trigger collider
// has a collision object of its own; the solid colliders of a rigid body are the
// children of the body's compound shape. Ray casts walk Bullet's broadphase trees, nearest
// box first, and test each candidate with the exact shape tests of shape.h.
//
// Collision groups keep Bullet from testing pairs that can never matter (static against
// static, kinematic against static). Static colliders and triggers rest, so Bullet tests
// them only against awake bodies; a trigger that appears or moves is awake for one step,
// so it also sees the sleeping bodies it now overlaps. Depends on Bullet, core, and the
// component headers.
#pragma once

#include "platform/physics/collider.h"
#include "platform/physics/joint.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/shape.h"

#include <btBulletDynamicsCommon.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <array>

#include <memory>
#include <unordered_map>
#include <vector>

namespace tc::physics {

struct BodyBinding;

struct ColliderBinding {
    Collider* owner = nullptr;
    int index = -1;              // in PhysicsWorld::colliders_
    BodyBinding* body = nullptr;  // the body it is a part of, or null when standalone
    int child = -1;              // its child index in the body's compound shape
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btCollisionObject> object;  // standalone only
    ShapeGeometry shaped;  // the sizes `shape` was made for
    ShapeGeometry local;   // relative to the body (part of a body)
    ShapeGeometry world;   // where it is now, as the physics world knows it
    int group = 0;         // Bullet collision group (standalone)
    int epoch = -1;        // placement looked up at this rigid-body epoch
    bool underBody = false;  // a rigid body is on its object or above it
    // What the last sync saw.
    ShapeDesc desc;
    Vector3 position{0, 0, 0}, scale{1, 1, 1};
    Quaternion rotation{1, 0, 0, 0};
    bool trigger = false;
    bool warned = false;
};

struct BodyProps {
    float mass = 1, drag = 0, angularDrag = 0;
    bool kinematic = false, gravity = true;
    uint32_t constraints = 0;
    bool operator==(const BodyProps&) const = default;
};

struct BodyBinding {
    Rigidbody* owner = nullptr;
    int index = -1;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btRigidBody> body;
    std::vector<ColliderBinding*> parts;
    bool dirty = true;  // the compound or the mass properties need rebuilding
    bool inWorld = false;
    // What the last sync saw or wrote.
    Vector3 position{0, 0, 0};
    Quaternion rotation{1, 0, 0, 0};
    BodyProps props;
    bool warned = false;
    bool outside = false;  // beyond the world's bounds or not a number: kept out of the world
};

// A joint's designer data as the physics world last made it: its kind, the joined body
// and every number, compared whole to see whether the joint must be made anew.
struct JointDesc {
    int kind = 0;  // 1 hinge, 2 point
    const Rigidbody* connected = nullptr;
    bool collide = false, limits = false, spring = false;
    std::array<float, 11> values{};
    bool operator==(const JointDesc&) const = default;
};

struct JointBinding {
    Joint* owner = nullptr;
    int index = -1;
    std::unique_ptr<btGeneric6DofSpring2Constraint> constraint;
    BodyBinding* a = nullptr;  // the joint's own body
    BodyBinding* b = nullptr;  // the connected body, or null for the world
    JointDesc desc;
    bool warned = false;
};

class PhysicsWorld {
public:
    PhysicsWorld();
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // The running engine's world, or null.
    static PhysicsWorld* Current();

    btDiscreteDynamicsWorld& bullet() { return *world_; }

    void Add(Collider& c);
    void Remove(Collider& c);
    void Add(Rigidbody& r);
    void Remove(Rigidbody& r);
    void Add(Joint& j);
    void Remove(Joint& j);
    size_t jointCount() const { return joints_.size(); }

    void Step(float dt);
    void SyncIn();
    bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, int layerMask, bool hitTriggers);

    Vector3 gravity() const;
    void setGravity(const Vector3& g);
    bool hitTriggers = true;

    size_t colliderCount() const { return colliders_.size(); }
    size_t bodyCount() const { return bodies_.size(); }

private:
    struct Pair {
        uint64_t a, b;  // instance ids, a < b
        Ref<Collider> ca, cb;
        bool operator<(const Pair& o) const { return a != o.a ? a < o.a : b < o.b; }
        bool operator==(const Pair& o) const { return a == o.a && b == o.b; }
    };

    Rigidbody* nearestBody(const Collider& c) const;
    void detach(ColliderBinding& b);
    void rebuild(BodyBinding& b);
    void rebuildDue();  // the bodies left dirty by colliders that came or went
    void addBody(BodyBinding& b);
    void removeBody(BodyBinding& b);
    void syncBody(BodyBinding& b);
    void syncCollider(ColliderBinding& c);
    void updateParts(BodyBinding& b);
    void syncOut();
    void triggers();
    void forgetPairs(const Collider& c);
    void wake(ColliderBinding& b);
    void rebuildTouched();

    std::unique_ptr<btDefaultCollisionConfiguration> config_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btDbvtBroadphase> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<btDiscreteDynamicsWorld> world_;
    std::vector<std::unique_ptr<ColliderBinding>> colliders_;
    std::vector<std::unique_ptr<BodyBinding>> bodies_;
    // The first bound body of each object that has one: a collider finds its body by a
    // look per ancestor, however many components the objects hold.
    std::unordered_map<const GameObject*, BodyBinding*> bodyOf_;
    bool rebuildsDue_ = false;
    std::vector<Pair> touching_, now_, entered_;
    // Solid pairs where one side hears collisions, with what their contact was like.
    struct Hit {
        Pair pair;
        Vector3 point, normal;  // normal from b towards a
        float impulse;
        bool operator<(const Hit& o) const { return pair < o.pair; }
    };
    std::vector<Pair> solidTouching_, solidNow_;
    std::vector<Hit> hits_, hitsEntered_;
    void collisions();
    std::vector<std::unique_ptr<JointBinding>> joints_;
    void syncJoint(JointBinding& j);
    void unjoin(JointBinding& j);
    void unjoinBody(const BodyBinding& b);
    std::vector<Ref<Collider>> awake_;  // triggers awake for the coming step
    std::vector<std::pair<const btDbvtNode*, float>> rayStack_;  // kept between casts
    std::vector<std::unique_ptr<btCollisionShape>> retired_;   // replaced, until bodies let go
    // Bodies marked dirty since the last rebuild pass: an add or a removal rebuilds those,
    // not every body of the world (which made a scene's unloading quadratic).
    std::vector<BodyBinding*> touched_;
    int added_ = 0;                     // colliders added since the trees were rebuilt
    static constexpr int kOptimizeAfter = 64;
    // Bullet's way of combining materials, put back when this world goes.
    CalculateCombinedCallback previousFriction_ = nullptr, previousRestitution_ = nullptr;
};

}  // namespace tc::physics
