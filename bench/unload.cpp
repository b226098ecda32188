// Unloading a scene, by its size: toys of a root and four parts, each part drawn, each
// root with a box collider, a rigid body and a behaviour that updates. The time per
// object should stay flat from 1,000 to 30,000 objects (unloading grows linearly with the
// scene); `ns_per_object` is printed for each size, side by side.
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "platform/graphics/mesh_renderer.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/scene/assets.h"
#include "platform/scene/scene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

using namespace tc;

namespace {

struct Spinner : Behaviour {
    float turn = 0;
    void Update() override { turn += 1; }
};

int g_roots = 0;

void BuildToys(Scene&) {
    World& w = World::Get();
    for (int r = 0; r < g_roots; ++r) {
        GameObject* root = w.Create("Toy " + std::to_string(r));
        root->transform()->setLocalPosition({float(r % 100) * 2, float(r / 100) * 2, 0});
        root->AddComponent<BoxCollider>();
        root->AddComponent<Rigidbody>()->isKinematic = true;
        root->AddComponent<Spinner>();
        for (int c = 0; c < 4; ++c) {
            GameObject* part = w.Create("Part", nullptr, root->transform());
            part->transform()->setLocalPosition({0, 0.3f * float(c), 0});
            part->AddComponent<MeshFilter>()->setSharedMesh(Assets::Load<Mesh>("Cube"));
            part->AddComponent<MeshRenderer>();
        }
    }
}

void BM_Unload(benchmark::State& state) {
    Log::SetStderr(false);
    auto dir = std::filesystem::temp_directory_path() / "toycube-bench-unload";
    std::filesystem::create_directories(dir);
    Engine engine(EngineOptions{dir.string(), false});
    SceneManager::SetBuildList({"Toys", "Empty"});
    SceneManager::RegisterBuilder("Toys", BuildToys);
    SceneManager::RegisterBuilder("Empty", [](Scene&) {});
    g_roots = int(state.range(0)) / 5;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SceneManager::LoadNow("Toys");
        engine.Frame(1.0 / 60.0);  // started, listed, in the physics world
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        SceneManager::LoadNow("Empty");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["ns_per_object"] = seconds * 1e9 / double(state.iterations()) / double(state.range(0));
}
BENCHMARK(BM_Unload)->Arg(1000)->Arg(3000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
