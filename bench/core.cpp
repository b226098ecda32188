// Engine core costs, compared in one run:
//   - the Update pass over 10,000 behaviours against a plain loop of virtual calls over
//     the same 10,000 behaviours (target: at most 1.5x); a loop over small packed
//     objects is printed too, to show what memory layout alone costs;
//   - resuming routines that wait for the next frame (target: at most 100 ns each).
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "platform/core/routine.h"
#include "platform/core/time.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

using namespace tc;

namespace {

constexpr int kCount = 10'000;

struct PlainBase {
    virtual ~PlainBase() = default;
    virtual void Update() = 0;
};
struct Plain : PlainBase {
    int ticks = 0;
    void Update() override { ++ticks; }
};

struct Trivial : Behaviour {
    int ticks = 0;
    void Update() override { ++ticks; }
    Routine Wait() {
        for (;;) {
            ++ticks;
            co_await NextFrame();
        }
    }
};

std::unique_ptr<Engine> makeEngine() {
    Log::SetStderr(false);
    auto dir = std::filesystem::temp_directory_path() / "toycube-bench-core";
    std::filesystem::create_directories(dir);
    return std::make_unique<Engine>(EngineOptions{dir.string(), false});
}

void BM_PlainVirtualLoop(benchmark::State& state) {
    std::vector<std::unique_ptr<PlainBase>> owned;
    std::vector<PlainBase*> objects;
    for (int i = 0; i < kCount; ++i) {
        owned.push_back(std::make_unique<Plain>());
        objects.push_back(owned.back().get());
    }
    for (auto _ : state) {
        for (PlainBase* o : objects) o->Update();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// The same 10,000 behaviours as BM_UpdatePass, called straight from a vector: what the
// engine's pass costs on top of the virtual calls themselves.
void BM_PlainVirtualLoopSameBehaviours(benchmark::State& state) {
    auto engine = makeEngine();
    World& world = engine->world();
    std::vector<Component*> objects;
    for (int i = 0; i < kCount; ++i) objects.push_back(world.Create("B")->AddComponent<Trivial>());
    for (auto _ : state) {
        for (Component* o : objects) o->Update();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_UpdatePass(benchmark::State& state) {
    auto engine = makeEngine();
    World& world = engine->world();
    for (int i = 0; i < kCount; ++i) world.Create("B")->AddComponent<Trivial>();
    world.RunStarts();
    for (auto _ : state) {
        world.RunUpdate();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_RoutineResumeNextFrame(benchmark::State& state) {
    auto engine = makeEngine();
    World& world = engine->world();
    for (int i = 0; i < kCount; ++i) {
        auto* t = world.Create("R")->AddComponent<Trivial>();
        t->StartRoutine(t->Wait());
    }
    auto& routines = RoutineScheduler::Get();
    for (auto _ : state) {
        Time::BeginFrame(1.0 / 60);
        routines.resumeFrameWaiters();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
    state.counters["ns_per_resume"] =
        benchmark::Counter(double(kCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}

}  // namespace

BENCHMARK(BM_PlainVirtualLoop);
BENCHMARK(BM_PlainVirtualLoopSameBehaviours);
BENCHMARK(BM_UpdatePass);
BENCHMARK(BM_RoutineResumeNextFrame);
BENCHMARK_MAIN();
