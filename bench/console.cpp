// A press on the console cube (its nine controls, as the play scene shows it), beside the
// frames around it.
//
// Targets: the press's routines and ray tests together under 20 µs in its frame; no heap
// allocation in a frame while the press is held.
//
//   BM_PressPoll   the hub's poll in the frame of a press on the cube's push button: the
//                  pointer handler is made and each of the nine controls starts its
//                  interaction routine, whose first step casts the ray against its
//                  collider; the button claims the press
//   BM_PressFrame  that whole frame (input, pointer events, updates, routines)
//   BM_HeldFrame   a whole frame while the press is held: the button's update step, the
//                  eight other routines waiting (the pointer is in use, so no ray tests);
//                  "allocs" counts heap allocations per frame
//   BM_IdleFrame   a whole frame with nothing pressed, for comparison
#include "console/console_items.h"
#include "input/input_event.h"
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/scene/camera.h"
#include "platform/scene/registry.h"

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

struct Desk {
    std::string folder;
    std::unique_ptr<Engine> engine;
    Vector2 button{0, 0};
    Ref<ConsoleItemButton> item;
    Desk() {
        Log::SetStderr(false);
        folder = (std::filesystem::temp_directory_path() / "toycube-bench-console").string();
        engine = std::make_unique<Engine>(EngineOptions{folder, false});
        GameObject* camGo = engine->world().Create("Main Camera");
        camGo->setTag("MainCamera");
        camGo->transform()->setPosition({0, 3.42f, -9.4f});
        camGo->transform()->setEulerAngles({20, 0, 0});
        Camera* cam = camGo->AddComponent<Camera>();
        TemplateRef cube("ConsoleCube");
        if (!cube) {
            std::fprintf(stderr, "the ConsoleCube template cannot be loaded\n");
            std::abort();
        }
        GameObject* c = Instantiate(*cube);
        engine->RunFrames(3);
        item = c->transform()->Find("Button")->gameObject()->GetComponent<ConsoleItemButton>();
        button = Vector2(cam->WorldToScreenPoint(c->transform()->Find("Button/Cap")->position()));
        Input::Scripted().MoveMouse(button);
        engine->RunFrames(2);
    }
    ~Desk() {
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    void frame() { engine->Frame(1.0 / 60.0); }
    void release() {
        Input::Scripted().MouseUp(0);
        frame();
        frame();
    }
};

void BM_PressPoll(benchmark::State& state) {
    Desk d;
    InputEvent* hub = InputEvent::current();
    int claimed = 0, presses = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Input::Scripted().MouseDown(0);
        Input::Poll();
        state.ResumeTiming();
        hub->Update();
        state.PauseTiming();
        claimed += d.item->holder() != nullptr;
        ++presses;
        d.frame();
        d.release();
        state.ResumeTiming();
    }
    state.counters["claimed"] = double(claimed) / double(presses);
    state.counters["items"] = double(hub->handlers().size());
}
BENCHMARK(BM_PressPoll);

void BM_PressFrame(benchmark::State& state) {
    Desk d;
    for (auto _ : state) {
        Input::Scripted().MouseDown(0);
        d.frame();
        state.PauseTiming();
        d.release();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PressFrame);

void BM_HeldFrame(benchmark::State& state) {
    Desk d;
    Input::Scripted().MouseDown(0);
    for (int i = 0; i < 30; ++i) d.frame();
    int64_t start = bench::gAllocations.load();
    for (auto _ : state) d.frame();
    state.counters["allocs"] = benchmark::Counter(double(bench::gAllocations.load() - start), benchmark::Counter::kAvgIterations);
    state.counters["held"] = d.item->holder() != nullptr;
}
BENCHMARK(BM_HeldFrame);

void BM_IdleFrame(benchmark::State& state) {
    Desk d;
    for (int i = 0; i < 30; ++i) d.frame();
    int64_t start = bench::gAllocations.load();
    for (auto _ : state) d.frame();
    state.counters["allocs"] = benchmark::Counter(double(bench::gAllocations.load() - start), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_IdleFrame);

}  // namespace

BENCHMARK_MAIN();
