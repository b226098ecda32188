// The input-event hub's per-frame cost, beside the same input read directly.
//
// Targets: the hub's poll of 100 idle handlers under 2 µs a frame; a steady frame with 20
// live pointer handlers allocates nothing.
//
//   BM_HubPoll_100Idle     one poll of the hub holding 100 listeners whose input is idle:
//                          40 keys, 20 virtual buttons, 20 axes, 10 mouse drags and 10
//                          touch-or-mouse listeners (nothing pressed, nothing moving)
//   BM_DirectReads_100     the same 100 reads of the input service with no hub around
//                          them: what the hub adds is the difference
//   BM_Frame_20Pointers    one whole engine frame while 10 fingers and the mouse move and
//                          20 pointer handlers (10 touch, 10 mouse drag) record every frame;
//                          "allocs" is heap allocations per frame
#include "input/input_event.h"
#include "input/pointer_handlers.h"
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "platform/input/input.h"

#include <benchmark/benchmark.h>

#include "support/measure.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>

namespace {

using namespace tc;
using namespace tc::game;

struct Bench {
    std::string folder;
    std::unique_ptr<Engine> engine;
    std::vector<std::shared_ptr<InputHandler>> listeners;
    Bench() {
        Log::SetStderr(false);
        folder = (std::filesystem::temp_directory_path() / "toycube-bench-input-events").string();
        engine = std::make_unique<Engine>(EngineOptions{folder, false});
    }
    ~Bench() {
        listeners.clear();
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

const char* kButtons[] = {"Fire1", "Fire2", "Fire3", "Jump", "Submit", "Cancel"};
const char* kAxes[] = {"Horizontal", "Vertical", "Mouse X", "Mouse Y", "Mouse ScrollWheel"};

void BM_HubPoll_100Idle(benchmark::State& state) {
    Bench b;
    InputHandlerDelegate cb([](InputHandler*) {});
    for (int i = 0; i < 40; ++i) b.listeners.push_back(InputEvent::AddListenerKey(kAllKeys[size_t(1 + i)], cb, cb));
    for (int i = 0; i < 20; ++i) b.listeners.push_back(InputEvent::AddListenerButton(kButtons[i % 6], cb, cb));
    for (int i = 0; i < 20; ++i) b.listeners.push_back(InputEvent::AddListenerAxis(kAxes[i % 5], cb, cb, cb, 0));
    for (int i = 0; i < 10; ++i) b.listeners.push_back(InputEvent::AddListenerMouseDrag(i % 3, cb, cb, cb, 1));
    for (int i = 0; i < 10; ++i) b.listeners.push_back(InputEvent::AddListenerTouchOrMouse(cb, {}, {}, 1));
    b.engine->RunFrames(3);
    InputEvent* hub = InputEvent::current();
    for (auto _ : state) hub->Update();
    state.counters["handlers"] = double(hub->handlers().size());
}
BENCHMARK(BM_HubPoll_100Idle);

void BM_DirectReads_100(benchmark::State& state) {
    Bench b;
    b.engine->RunFrames(3);
    for (auto _ : state) {
        int n = 0;
        for (int i = 0; i < 40; ++i) n += Input::GetKeyDown(kAllKeys[size_t(1 + i)]) + Input::GetKeyUp(kAllKeys[size_t(1 + i)]);
        for (int i = 0; i < 20; ++i) n += Input::GetButton(kButtons[i % 6]);
        for (int i = 0; i < 20; ++i) n += Input::GetAxis(kAxes[i % 5]) != 0;
        for (int i = 0; i < 10; ++i) n += Input::GetMouseButton(i % 3);
        for (int i = 0; i < 10; ++i) n += Input::touchCount() + Input::GetMouseButtonDown(0) + Input::GetMouseButtonDown(1);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_DirectReads_100);

void BM_Frame_20Pointers(benchmark::State& state) {
    Bench b;
    InputHandlerDelegate cb([](InputHandler*) {});
    ScriptedInput& in = Input::Scripted();
    Input::setSimulateMouseWithTouches(false);  // the mouse and the fingers each drive their own handlers
    for (int f = 0; f < 10; ++f) in.TouchBegin(f, {100.0f + 50 * f, 100});
    in.MoveMouse({500, 500});
    in.MouseDown(0);
    b.engine->RunFrames(1);
    for (int f = 0; f < 10; ++f) b.listeners.push_back(InputEvent::AddListenerTouch(f, cb, cb, cb, 1));
    for (int i = 0; i < 10; ++i) b.listeners.push_back(InputEvent::AddListenerMouseDrag(0, cb, cb, cb, 1));
    int frame = 0;
    auto move = [&] {
        ++frame;
        float dx = float(frame % 200);
        for (int f = 0; f < 10; ++f) in.TouchMove(f, {100.0f + 50 * f + dx, 100 + dx});
        in.MoveMouse({500 + dx, 500});
    };
    for (int i = 0; i < 180; ++i) {  // past the history window: every list at its steady length
        move();
        b.engine->Frame(1.0 / 60.0);
    }
    int64_t start = bench::gAllocations.load();
    for (auto _ : state) {
        move();
        b.engine->Frame(1.0 / 60.0);
    }
    state.counters["allocs"] = benchmark::Counter(double(bench::gAllocations.load() - start), benchmark::Counter::kAvgIterations);
    size_t points = 0;
    for (auto& l : b.listeners) points += static_cast<InputHandlerPointer&>(*l).positions.size();
    state.counters["points"] = double(points) / double(b.listeners.size());
}
BENCHMARK(BM_Frame_20Pointers);

}  // namespace

BENCHMARK_MAIN();
