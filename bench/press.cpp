// A press on a real switch (the scene "SwitchTest" of the game's data): the press frame
// and the release frame, with the allocations they make on the frame thread.
//
// Side by side: events recorded (tests, and headless runs that write a report) and not
// recorded (the windowed game). Target: a press allocates nothing on the frame thread
// when events are not kept. Only the frame thread is counted (the preference writer has
// its own).
#include "platform/app/engine.h"
#include "platform/core/events.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/scene/camera.h"
#include "platform/scene/scene.h"

#include <benchmark/benchmark.h>

#include "support/measure.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>



namespace {

using namespace tc;

void BM_Press(benchmark::State& state) {
    const bool record = state.range(0) == 1;
    Log::SetStderr(false);
    auto dir = std::filesystem::temp_directory_path() / "toycube-bench-press";
    std::filesystem::remove_all(dir);
    int64_t presses = 0, allocations = 0;
    {
        Engine engine(EngineOptions{dir.string(), false, record});
        if (!SceneManager::LoadNow("SwitchTest")) {
            state.SkipWithError("the scene SwitchTest did not load");
            return;
        }
        engine.RunFrames(2);
        GameObject* target = World::Get().Find("Soundswitch");
        Camera* cam = Camera::main();
        if (!target || !cam) {
            state.SkipWithError("no \"Soundswitch\" or no main camera");
            return;
        }
        Vector3 centre = target->transform()->position();
        if (Collider* c = target->GetComponent<Collider>()) centre = c->bounds().center;
        const Vector3 at = cam->WorldToScreenPoint(centre);
        ScriptedInput& in = Input::Scripted();
        in.MoveMouse({at.x, at.y});
        auto press = [&] {
            in.MouseDown(0);
            engine.RunFrames(1);
            in.MouseUp(0);
            engine.RunFrames(1);
        };
        for (int i = 0; i < 20; ++i) press();  // warm up: voices, counters, lists at size
        const int before = Events::Count("vibrate");
        for (auto _ : state) {
            const int64_t start = bench::tAllocations;
            bench::tCounting = true;
            press();
            bench::tCounting = false;
            allocations += bench::tAllocations - start;
            ++presses;
            if (record && presses % 1000 == 0) {
                state.PauseTiming();
                Events::Clear();  // the report list is not what is measured here
                state.ResumeTiming();
            }
        }
        if (!record && Events::Count("vibrate") - before < presses) state.SkipWithError("the presses did not reach the switch");
    }
    state.counters["allocs_per_press"] = double(allocations) / double(std::max<int64_t>(presses, 1));
    state.SetLabel(record ? "events recorded" : "events not kept");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Press)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    Log::SetCapture(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
