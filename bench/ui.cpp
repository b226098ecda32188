// The interface's share of a frame: laying out a busy screen and bringing every
// control's picture up to date, the hit test of one press, and an immediate-mode pass.
//
// The screen is a shop-like canvas of 60 buttons, each with an image, a sprite state
// and a text label, plus a slider: 121 elements. There is no target; the figures show
// what the interface costs each frame (it is laid out twice: after the pointer step and
// before drawing).
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "platform/ui/gui.h"
#include "platform/ui/ui.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

using namespace tc;

namespace {

struct Screenful {
    std::string folder;
    std::unique_ptr<Engine> engine;

    Screenful() {
        Log::SetStderr(false);
        folder = (std::filesystem::temp_directory_path() / "toycube-bench-ui").string();
        engine = std::make_unique<Engine>(EngineOptions{folder, false});
        World& w = engine->world();
        GameObject* canvas = w.Create("Canvas");
        canvas->AddComponent<Canvas>();
        auto sprite = [](const char* n) { return Sprite::Create(nullptr, n); };
        for (int i = 0; i < 60; ++i) {
            GameObject* go = w.Create("Button", nullptr, canvas->transform());
            auto* rt = go->AddComponent<RectTransform>();
            rt->anchorMin = rt->anchorMax = {float(i % 6) / 6 + 0.08f, float(i / 6) / 10 + 0.05f};
            rt->sizeDelta = {160, 150};
            go->AddComponent<Image>()->sprite = sprite("button");
            auto* b = go->AddComponent<Button>();
            b->spriteState = {sprite("hl"), sprite("pr"), sprite("sel"), sprite("dis")};
            GameObject* label = w.Create("Label", nullptr, go->transform());
            label->AddComponent<RectTransform>()->StretchToParent();
            label->AddComponent<Text>()->text = "Cube 12 · 1,250";
        }
        GameObject* slider = w.Create("Level", nullptr, canvas->transform());
        slider->AddComponent<RectTransform>()->sizeDelta = {800, 40};
        slider->AddComponent<Slider>();
        engine->RunFrames(2);
    }
    ~Screenful() {
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

struct Hud : Behaviour {
    int clicks = 0;
    void OnGUI() override {
        for (int i = 0; i < 20; ++i)
            GUI::Label(Rect(5, 5 + 30 * float(i), 300, 28), "Key: Space, or mouse click, or touch to go up");
        for (int i = 0; i < 5; ++i) clicks += GUI::Button(Rect(400, 5 + 80 * float(i), 250, 75), "Jump");
    }
};

void BM_LayoutAndStates(benchmark::State& state) {
    Screenful s;
    for (auto _ : state) {
        Ui::Refresh();
        benchmark::DoNotOptimize(Ui::Elements().data());
    }
    state.counters["elements"] = double(Ui::Elements().size());
}
BENCHMARK(BM_LayoutAndStates);

void BM_HitTest(benchmark::State& state) {
    Screenful s;
    Ui::Refresh();
    float x = 0;
    for (auto _ : state) {
        x = x > 1080 ? 0 : x + 7.3f;
        benchmark::DoNotOptimize(Ui::HitTest({x, 960}));
    }
}
BENCHMARK(BM_HitTest);

void BM_ImmediatePass(benchmark::State& state) {
    Screenful s;
    s.engine->world().Create("Hud")->AddComponent<Hud>();
    s.engine->RunFrames(2);
    for (auto _ : state) GUI::RunPass(s.engine->world());
    state.counters["commands"] = double(GUI::Commands().size());
}
BENCHMARK(BM_ImmediatePass);

}  // namespace

BENCHMARK_MAIN();
