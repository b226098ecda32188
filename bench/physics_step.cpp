// Sixty seconds of simulated time (3,000 fixed steps of 0.02 s) with 50 dynamic bodies.
//
// Target: under 100 ms for the 60 s of the toy scene (/0). The swept scene (/1) is a
// stress case beyond anything a cube face holds, shown for the cost of constant contact.
//
// 25 balls and 25 turned boxes of toy size (0.5 units) are dropped from up to 2 units
// onto a floor walled in on four sides, a body's width apart, with a trigger over the
// floor: they bounce, knock into each other, settle and sleep. With /1 a kinematic
// paddle also sweeps back and forth through them for the whole minute, so they keep
// being woken and pushed into each other. Three figures, for both:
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
    Vector3 at, euler;
    bool ball;
};
std::vector<Body> layout() {
    std::vector<Body> out;
    for (int i = 0; i < 50; ++i) {
        Vector3 at(float(i % 10) - 4.5f, 0.5f + float(i % 7) * 0.25f, float(i / 10) - 2.0f);
        out.push_back({at, {float(i * 37 % 90), float(i * 53 % 360), float(i * 71 % 90)}, i % 2 == 0});
    }
    return out;
}

// The paddle at step n: across the floor and back every 8 seconds.
Vector3 paddleAt(int n) { return {std::sin(float(n) * kStep * 3.14159f / 4) * 4.5f, 0.3f, 0}; }

struct EngineScene {
    std::string folder;
    std::unique_ptr<Engine> engine;
    Transform* paddle = nullptr;

    explicit EngineScene(bool swept) {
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
        box("Zone", {0, 0.25f, 0}, {10, 0.5f, 10})->GetComponent<BoxCollider>()->isTrigger = true;
        box("Floor", {0, -0.5f, 0}, {10, 1, 10});
        box("WallL", {-5.5f, 5, 0}, {1, 10, 10});
        box("WallR", {5.5f, 5, 0}, {1, 10, 10});
        box("WallB", {0, 5, -5.5f}, {10, 10, 1});
        box("WallF", {0, 5, 5.5f}, {10, 10, 1});
        if (swept) {
            GameObject* p = box("Paddle", paddleAt(0), {0.3f, 0.6f, 6});
            p->AddComponent<Rigidbody>()->isKinematic = true;
            paddle = p->transform();
        }
        for (const Body& b : layout()) {
            GameObject* go = w.Create("Body");
            go->transform()->setPosition(b.at);
            go->transform()->setEulerAngles(b.euler);
            if (b.ball) go->AddComponent<SphereCollider>()->radius = 0.25f;
            else go->AddComponent<BoxCollider>()->size = {0.5f, 0.5f, 0.5f};
            go->AddComponent<Rigidbody>();
        }
    }
    ~EngineScene() {
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    void movePaddle(int n) {
        if (paddle) paddle->setPosition(paddleAt(n));
    }
};

void BM_PhysicsSixtySeconds(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<EngineScene>(state.range(0) != 0);
        physics::PhysicsWorld& world = *physics::PhysicsWorld::Current();
        state.ResumeTiming();
        for (int n = 0; n < kSteps; ++n) {
            s->movePaddle(n);
            world.Step(kStep);
        }
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PhysicsSixtySeconds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EngineSixtySeconds(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<EngineScene>(state.range(0) != 0);
        state.ResumeTiming();
        for (int n = 0; n < kSteps; ++n) {
            s->movePaddle(n);
            s->engine->Frame(kStep);
        }
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EngineSixtySeconds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same world in Bullet alone: the same shapes, masses, sleep thresholds and the
// paddle's teleports; Bullet's default filters and materials.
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
        auto add = [&](btCollisionShape* shape, Vector3 at, float mass, Vector3 euler = Vector3(0)) {
            shapes.emplace_back(shape);
            btVector3 inertia(0, 0, 0);
            if (mass > 0) shape->calculateLocalInertia(mass, inertia);
            btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
            Quaternion q = math::Euler(euler);
            info.m_startWorldTransform = btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(at.x, at.y, at.z));
            bodies.push_back(std::make_unique<btRigidBody>(info));
            bodies.back()->setSleepingThresholds(0.1f, 0.5f);  // as the engine's bodies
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
        btRigidBody* paddle = nullptr;
        if (state.range(0)) {
            paddle = add(new btBoxShape({0.15f, 0.3f, 3}), paddleAt(0), 0);
            paddle->setCollisionFlags(paddle->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            paddle->setActivationState(DISABLE_DEACTIVATION);
        }
        for (const Body& b : layout())
            add(b.ball ? static_cast<btCollisionShape*>(new btSphereShape(0.25f)) : new btBoxShape({0.25f, 0.25f, 0.25f}),
                b.at, 1, b.euler);
        state.ResumeTiming();
        for (int n = 0; n < kSteps; ++n) {
            if (paddle) {
                Vector3 p = paddleAt(n);
                btTransform t = paddle->getWorldTransform();
                t.setOrigin(btVector3(p.x, p.y, p.z));
                paddle->setWorldTransform(t);  // moved by code: a teleport, as the engine does
                paddle->setInterpolationWorldTransform(t);
            }
            world.stepSimulation(kStep, 0);
        }
        state.PauseTiming();
        for (auto& b : bodies) world.removeRigidBody(b.get());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BulletSixtySeconds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
