// A cube face of twelve drag toys (the game's own templates) with one stick being
// dragged round a small circle: what a frame costs, and what the toys' own code costs.
//
// Target: under 50 us of game logic a frame, and no heap allocation in a steady frame.
//   BM_DragToysFrame          whole headless frames, every toy live, the stick dragged
//   BM_DragToysFrameToysOff   the same frames with every toy behaviour disabled: the
//                             engine's share (input, pointer ray, physics, particles)
// The game logic is the difference of the two. "allocs" is heap allocations per frame
// over the timed frames (counted through operator new).
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "../tests/support/drag_cube.h"

#include <benchmark/benchmark.h>

#include "support/measure.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <set>

namespace {

using namespace tc;

void run(benchmark::State& state, bool toysLive) {
    Log::SetStderr(false);
    auto dir = std::filesystem::temp_directory_path() / "toycube-bench-drag";
    std::filesystem::remove_all(dir);  // experience is kept in the store: start from none
    std::filesystem::create_directories(dir);
    Engine engine(EngineOptions{dir.string(), false});
    tc::testing::DragCube cube;
    cube.Build(engine.world());
    engine.RunFrames(3);
    if (!toysLive) {
        const std::set<std::string> toys = {"StickDrag", "StickDrag1", "StickDrag2", "SteelBallRotation",
                                            "SteelBallRotation2", "BigwheelController", "RotateController", "Knob",
                                            "DiskController", "whelo", "DragGearKeychain", "GearSlot",
                                            "DragNewton", "Knock"};
        for (GameObject* toy : cube.toys)
            for (Component* c : toy->GetComponentsInChildren<Component>(true))
                if (toys.count(c->type().name)) c->setEnabled(false);
    }
    cube.Press();
    engine.Frame(1.0 / 60.0);
    int frame = 0;
    for (; frame < 240; ++frame) {  // warm up: routine frames, particle pools, contacts
        cube.Move(frame);
        engine.Frame(1.0 / 60.0);
    }
    const int64_t start = bench::gAllocations.load();
    for (auto _ : state) {
        cube.Move(++frame);
        engine.Frame(1.0 / 60.0);
    }
    state.counters["allocs"] = benchmark::Counter(double(bench::gAllocations.load() - start) / double(state.iterations()));
    state.counters["points"] = double(cube.xp->expValue);  // earned by the dragged stick
}

void BM_DragToysFrame(benchmark::State& state) { run(state, true); }
void BM_DragToysFrameToysOff(benchmark::State& state) { run(state, false); }

}  // namespace

BENCHMARK(BM_DragToysFrame)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(BM_DragToysFrameToysOff)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK_MAIN();
