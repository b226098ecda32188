// Sixty seconds of simulated time (3,000 fixed steps of 0.02 s) with 50 dynamic bodies.
//
// Target: under 100 ms for the 60 s.
//
// 25 balls and 25 boxes are dropped in a pile into an open box (a floor and four walls)
// and left to tumble and settle; two kinematic paddles sweep through the pile all along,
// so the bodies never all sleep, and a trigger covers the floor. Three figures:
//   BM_PhysicsSixtySeconds  our physics step alone (sync in, Bullet, sync out, triggers)
//   BM_BulletSixtySeconds   the same world built in Bullet alone, stepped 3,000 times
//   BM_EngineSixtySeconds   whole headless engine frames of 0.02 s (every subsystem)
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"

#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <filesystem>
#include <memory>

namespace {

using namespace tc;

constexpr int kSteps = 3000;
constexpr float kStep = 0.02f;

struct Body {
    Vector3 at;
    bool ball;
};
std::vector<Body> layout() {
    std::vector<Body> out;
    for (int i = 0; i < 50; ++i) out.push_back({{float(i % 5) * 1.1f - 2.2f, 1.0f + float(i / 5) * 1.1f, float(i % 3) * 0.3f}, i % 2 == 0});
    return out;
}

// The paddles' place at step n: sweeping across the floor, two seconds a sweep.
Vector3 paddleAt(int k, int n) { return {std::sin(float(n) * kStep * 3.14159f + float(k) * 1.5f) * 3.0f, 0.5f, k ? 1.5f : -1.5f}; }

struct EngineScene {
    std::string folder;
    std::unique_ptr<Engine> engine;
    std::vector<Transform*> paddles;

    EngineScene() {
        Log::SetStderr(false);
        folder = (std::filesystem::temp_directory_path() / "toycube-bench-physics").string();
        engine = std::make_unique<Engine>(EngineOptions{folder, false});
        World& w = engine->world();
        auto box = [&](const char* name, Vector3 at, Vector3 size) {
            GameObject* go = w.Create(name);
            go->transform()->setPosition(at);
            go->AddComponent<BoxCollider>()->size = size;
            return go;
        };
        box("Floor", {0, -0.5f, 0}, {10, 1, 10});
        box("WallL", {-5.5f, 5, 0}, {1, 10, 10});
        box("WallR", {5.5f, 5, 0}, {1, 10, 10});
        box("WallB", {0, 5, -5.5f}, {10, 10, 1});
        box("WallF", {0, 5, 5.5f}, {10, 10, 1});
        box("Zone", {0, 0.25f, 0}, {10, 0.5f, 10})->GetComponent<BoxCollider>()->isTrigger = true;
        for (int k = 0; k < 2; ++k) {
            GameObject* p = box("Paddle", paddleAt(k, 0), {0.4f, 1, 3});
            p->AddComponent<Rigidbody>()->isKinematic = true;
            paddles.push_back(p->transform());
        }
        for (const Body& b : layout()) {
            GameObject* go = w.Create("Body");
            go->transform()->setPosition(b.at);
            if (b.ball) go->AddComponent<SphereCollider>()->radius = 0.5f;
            else go->AddComponent<BoxCollider>();
            go->AddComponent<Rigidbody>();
        }
    }
    ~EngineScene() {
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    void movePaddles(int n) {
        for (int k = 0; k < 2; ++k) paddles[size_t(k)]->setPosition(paddleAt(k, n));
    }
};

void BM_PhysicsSixtySeconds(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<EngineScene>();
        physics::PhysicsWorld& world = *physics::PhysicsWorld::Current();
        state.ResumeTiming();
        for (int n = 0; n < kSteps; ++n) {
            s->movePaddles(n);
            world.Step(kStep);
        }
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PhysicsSixtySeconds)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EngineSixtySeconds(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<EngineScene>();
        state.ResumeTiming();
        for (int n = 0; n < kSteps; ++n) {
            s->movePaddles(n);
            s->engine->Frame(kStep);
        }
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EngineSixtySeconds)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same world in Bullet alone: the same shapes, masses and filters by default.
void BM_BulletSixtySeconds(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        btDefaultCollisionConfiguration config;
        btCollisionDispatcher dispatcher(&config);
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
        world.setGravity(btVector3(0, -9.81f, 0));
        std::vector<std::unique_ptr<btCollisionShape>> shapes;
        std::vector<std::unique_ptr<btRigidBody>> bodies;
        auto add = [&](btCollisionShape* shape, Vector3 at, float mass) {
            shapes.emplace_back(shape);
            btVector3 inertia(0, 0, 0);
            if (mass > 0) shape->calculateLocalInertia(mass, inertia);
            btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
            info.m_startWorldTransform.setOrigin(btVector3(at.x, at.y, at.z));
            bodies.push_back(std::make_unique<btRigidBody>(info));
            world.addRigidBody(bodies.back().get());
            return bodies.back().get();
        };
        add(new btBoxShape({5, 0.5f, 5}), {0, -0.5f, 0}, 0);
        add(new btBoxShape({0.5f, 5, 5}), {-5.5f, 5, 0}, 0);
        add(new btBoxShape({0.5f, 5, 5}), {5.5f, 5, 0}, 0);
        add(new btBoxShape({5, 5, 0.5f}), {0, 5, -5.5f}, 0);
        add(new btBoxShape({5, 5, 0.5f}), {0, 5, 5.5f}, 0);
        btRigidBody* zone = add(new btBoxShape({5, 0.25f, 5}), {0, 0.25f, 0}, 0);
        zone->setCollisionFlags(zone->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        btRigidBody* paddles[2];
        for (int k = 0; k < 2; ++k) {
            paddles[k] = add(new btBoxShape({0.2f, 0.5f, 1.5f}), paddleAt(k, 0), 0);
            paddles[k]->setCollisionFlags(paddles[k]->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            paddles[k]->setActivationState(DISABLE_DEACTIVATION);
        }
        for (const Body& b : layout())
            add(b.ball ? static_cast<btCollisionShape*>(new btSphereShape(0.5f)) : new btBoxShape({0.5f, 0.5f, 0.5f}), b.at, 1);
        state.ResumeTiming();
        for (int n = 0; n < kSteps; ++n) {
            for (int k = 0; k < 2; ++k) {
                Vector3 p = paddleAt(k, n);
                btTransform t = paddles[k]->getWorldTransform();
                t.setOrigin(btVector3(p.x, p.y, p.z));
                paddles[k]->setWorldTransform(t);
            }
            world.stepSimulation(kStep, 0);
        }
        state.PauseTiming();
        for (auto& b : bodies) world.removeRigidBody(b.get());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BulletSixtySeconds)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
