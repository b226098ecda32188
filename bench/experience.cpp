// One frame of the experience controller, with its preference writes (a point earned
// every frame, so "Exp Value" changes every time; a level-up every 250 frames).
// Target: under 1 us.
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "platform/prefs/prefs.h"
#include "progression/coin_datas.h"

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace tc;
using namespace tc::game;

static void BM_ExperienceFrame(benchmark::State& state) {
    Log::SetStderr(false);
    auto dir = std::filesystem::temp_directory_path() / "toycube-bench-xp";
    std::filesystem::remove_all(dir);
    Engine engine(EngineOptions{dir.string(), false});
    World& world = engine.world();
    GameObject* xp = world.Create("Coin XP");
    auto* cd = xp->AddComponent<CoinDatas>();
    cd->xpProgress = world.Create("Bar", nullptr, xp->transform())->AddComponent<Slider>();
    cd->lvlText = world.Create("Level", nullptr, xp->transform())->AddComponent<Text>();
    engine.RunFrames(2);
    int frames = 0;
    for (auto _ : state) {
        cd->expValue += 1;
        cd->Update();
        if (++frames % 64 == 0) {
            state.PauseTiming();
            engine.prefs().Commit();  // the engine's end of frame, not the controller's cost
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(cd->lvlValue);
}

BENCHMARK(BM_ExperienceFrame);
BENCHMARK_MAIN();
