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

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <set>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocs{0};
}  // namespace

namespace {
void* allocate(std::size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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
    g_allocs = 0;
    g_counting = true;
    for (auto _ : state) {
        cube.Move(++frame);
        engine.Frame(1.0 / 60.0);
    }
    g_counting = false;
    state.counters["allocs"] = benchmark::Counter(double(g_allocs.load()) / double(state.iterations()));
    state.counters["points"] = double(cube.xp->expValue);  // earned by the dragged stick
}

void BM_DragToysFrame(benchmark::State& state) { run(state, true); }
void BM_DragToysFrameToysOff(benchmark::State& state) { run(state, false); }

}  // namespace

BENCHMARK(BM_DragToysFrame)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(BM_DragToysFrameToysOff)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK_MAIN();
