// Start to the first drawn frame of the game itself, offscreen on this machine's renderer,
// compared with its budget in one run:
//
//   BM_StartToFirstFrame  a fresh window and GL context, the renderer, an engine with every
//                         module started, the first scene of the build list read from its
//                         file, one frame run and drawn and the picture finished
//                         (first_frame_ms; target_ms 300). worst_ms is the slowest run,
//                         cold_ms the process's first, which also reads fonts, shaders and
//                         files for the first time; window_ms, engine_ms, scene_ms and
//                         frame_ms split the mean run into its steps.
#include "platform/app/engine.h"
#include "platform/app/windowed.h"
#include "platform/core/log.h"
#include "platform/render/render_device.h"
#include "platform/scene/scene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace tc;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_StartToFirstFrame(benchmark::State& state) {
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Log::SetStderr(false);
    const auto folder = std::filesystem::temp_directory_path() / ("toycube-bench-start-" + std::to_string(::getpid()));
    double worst = 0, cold = -1, window = 0, engineMs = 0, scene = 0, frame = 0;
    int runs = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(folder);
        const auto t0 = Clock::now();
        OffscreenView view;
        WindowedOptions defaults;
        std::string error;
        if (!view.Open(defaults.width, defaults.height, Antialias::Auto, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const auto t1 = Clock::now();
        Clock::time_point t2, t3, t4;
        {
            Engine engine(EngineOptions{folder.string(), false});
            view.Attach(engine);
            t2 = Clock::now();
            if (SceneManager::buildList().empty() || !SceneManager::LoadNow(SceneManager::buildList()[0])) {
                state.SkipWithError("the first scene of the build list did not load");
                return;
            }
            t3 = Clock::now();
            engine.Frame(1.0 / 60.0);
            view.device().Finish();
            t4 = Clock::now();
        }
        view.Close();
        const double total = Ms(t4 - t0);
        state.SetIterationTime(total / 1000.0);
        worst = std::max(worst, total);
        if (cold < 0) cold = total;
        window += Ms(t1 - t0);
        engineMs += Ms(t2 - t1);
        scene += Ms(t3 - t2);
        frame += Ms(t4 - t3);
        ++runs;
    }
    std::filesystem::remove_all(folder);
    state.counters["first_frame_ms"] = benchmark::Counter((window + engineMs + scene + frame) / runs);
    state.counters["target_ms"] = 300;
    state.counters["worst_ms"] = worst;
    state.counters["cold_ms"] = cold;
    state.counters["window_ms"] = window / runs;
    state.counters["engine_ms"] = engineMs / runs;
    state.counters["scene_ms"] = scene / runs;
    state.counters["frame_ms"] = frame / runs;
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
