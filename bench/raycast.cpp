// A ray cast through a scene of 1,000 colliders: Physics::Raycast beside Bullet's own
// rayTest (closest hit) on the same Bullet world, with the same rays.
//
// Target: Physics::Raycast at most 1.5 times Bullet's rayTest, and under 2 µs a ray.
//
// The scene is 1,000 boxes (turned any way), spheres and capsules of 0.3 to 1.5 units in a
// 40-unit cube. Each of 512 rays starts outside the cube and aims at a random point
// inside it, 200 units long: it crosses the whole scene unless it stops at a hit. Both
// casts walk Bullet's broadphase tree; ours tests each candidate with an exact shape test,
// Bullet's with its convex cast. "hit" is the share of rays that hit something; "same"
// (on ours) the share where both name the same collider.
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics_world.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>

namespace {

using namespace tc;

struct Scene {
    std::string folder;
    std::unique_ptr<Engine> engine;
    std::vector<Ray> rays;
    float length = 200;

    Scene() {
        Log::SetStderr(false);
        folder = (std::filesystem::temp_directory_path() / "toycube-bench-raycast").string();
        engine = std::make_unique<Engine>(EngineOptions{folder, false});
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> pos(-20, 20), size(0.3f, 1.5f), angle(0, 360), unit(-1, 1);
        for (int i = 0; i < 1000; ++i) {
            GameObject* go = engine->world().Create("C");
            go->transform()->setPosition({pos(rng), pos(rng), pos(rng)});
            go->transform()->setEulerAngles({angle(rng), angle(rng), angle(rng)});
            if (i % 3 == 0) {
                go->AddComponent<BoxCollider>()->size = {size(rng), size(rng), size(rng)};
            } else if (i % 3 == 1) {
                go->AddComponent<SphereCollider>()->radius = size(rng) * 0.5f;
            } else {
                auto* c = go->AddComponent<CapsuleCollider>();
                c->radius = size(rng) * 0.3f;
                c->height = size(rng) * 2;
            }
        }
        engine->RunFrames(30, 0.02);  // as in the game: the broadphase has settled its trees
        for (int i = 0; i < 512; ++i) {
            Vector3 d = glm::normalize(Vector3(unit(rng), unit(rng), unit(rng)));
            Vector3 target(pos(rng), pos(rng), pos(rng));
            rays.emplace_back(target - d * 40.0f, d);
        }
    }
    ~Scene() {
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    btDiscreteDynamicsWorld& bullet() { return physics::PhysicsWorld::Current()->bullet(); }
};

Scene& scene() {
    static Scene s;
    return s;
}

btVector3 bt(const Vector3& v) { return {v.x, v.y, v.z}; }

const btCollisionObject* bulletHit(Scene& s, const Ray& r) {
    btVector3 from = bt(r.origin), to = bt(r.GetPoint(s.length));
    btCollisionWorld::ClosestRayResultCallback cb(from, to);
    cb.m_collisionFilterGroup = cb.m_collisionFilterMask = -1;  // every collider, as ours
    s.bullet().rayTest(from, to, cb);
    return cb.hasHit() ? cb.m_collisionObject : nullptr;
}

void BM_PhysicsRaycast(benchmark::State& state) {
    Scene& s = scene();
    size_t i = 0, hits = 0, n = 0;
    for (auto _ : state) {
        RaycastHit hit;
        bool got = Physics::Raycast(s.rays[i], hit, s.length);
        benchmark::DoNotOptimize(got);
        hits += got;
        ++n;
        i = (i + 1) % s.rays.size();
    }
    // Agreement with Bullet, outside the timing.
    size_t same = 0;
    for (const Ray& r : s.rays) {
        RaycastHit hit;
        bool got = Physics::Raycast(r, hit, s.length);
        const btCollisionObject* b = bulletHit(s, r);
        const Collider* bc = b ? static_cast<physics::ColliderBinding*>(b->getUserPointer())->owner : nullptr;
        same += got ? hit.collider.get() == bc : bc == nullptr;
    }
    state.counters["hit"] = double(hits) / double(n);
    state.counters["same"] = double(same) / double(s.rays.size());
}
BENCHMARK(BM_PhysicsRaycast);

void BM_BulletRayTest(benchmark::State& state) {
    Scene& s = scene();
    size_t i = 0, hits = 0, n = 0;
    for (auto _ : state) {
        const btCollisionObject* got = bulletHit(s, s.rays[i]);
        benchmark::DoNotOptimize(got);
        hits += got != nullptr;
        ++n;
        i = (i + 1) % s.rays.size();
    }
    state.counters["hit"] = double(hits) / double(n);
}
BENCHMARK(BM_BulletRayTest);

}  // namespace

BENCHMARK_MAIN();
