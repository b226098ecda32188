// Particle simulation cost: one frame (1/60 s) of 1,000 live particles, target under
// 50 us; the "per_frame" column (seconds of CPU per simulated frame) is printed beside
// the "target" column.
//   - Live1000: 1,000 particles that live through the run (motion, gravity, colour and
//     size over lifetime), no births or deaths;
//   - Steady1000: a looping system at 1,000 particles a second that live 1 s, so each
//     frame about 17 are born and 17 die around a count near 1,000.
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "platform/fx/particles.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

using namespace tc;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

std::unique_ptr<Engine> makeEngine() {
    Log::SetStderr(false);
    auto dir = std::filesystem::temp_directory_path() / "toycube-bench-particles";
    std::filesystem::create_directories(dir);
    return std::make_unique<Engine>(EngineOptions{dir.string(), false});
}

// A spark look: three colour keys, fading alpha, shrinking size, some gravity.
ParticleSystem* makeSystem(World& world) {
    GameObject* go = world.Create("Sparks");
    go->SetActive(false);
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->playOnAwake = false;
    ps->maxParticles = 1000;
    ps->gravityModifier = 0.3f;
    ps->startSpeed = {1, 3};
    Gradient g;
    g.SetKeys({{Color(1, 1, 0.6f), 0}, {Color(1, 0.5f, 0.1f), 0.5f}, {Color(0.4f, 0.1f, 0.1f), 1}}, {{1, 0}, {0, 1}});
    ps->colorOverLifetime = g;
    ps->sizeOverLifetime = AnimationCurve::EaseInOut(0, 1, 1, 0.2f);
    go->SetActive(true);
    return ps;
}

void report(benchmark::State& state, const ParticleSystem& ps) {
    state.counters["live"] = double(ps.particleCount());
    state.counters["per_frame"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["target"] = benchmark::Counter(50e-6);
}

void BM_Live1000(benchmark::State& state) {
    auto engine = makeEngine();
    ParticleSystem* ps = makeSystem(engine->world());
    ps->startLifetime = {1e9f, 1e9f};
    ps->Emit(1000);
    for (auto _ : state) {
        ps->Simulate(kFrame);
        benchmark::ClobberMemory();
    }
    report(state, *ps);
}

void BM_Steady1000(benchmark::State& state) {
    auto engine = makeEngine();
    ParticleSystem* ps = makeSystem(engine->world());
    ps->maxParticles = 1100;
    ps->startLifetime = {1, 1};
    ps->rateOverTime = 1000;
    ps->looping = true;
    ps->Play();
    for (int i = 0; i < 120; ++i) ps->Simulate(kFrame);  // fill to the steady count
    for (auto _ : state) {
        ps->Simulate(kFrame);
        benchmark::ClobberMemory();
    }
    report(state, *ps);
}

}  // namespace

BENCHMARK(BM_Live1000);
BENCHMARK(BM_Steady1000);
BENCHMARK_MAIN();
