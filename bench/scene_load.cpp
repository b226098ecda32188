// Scene data, figures side by side: the largest scene of the game's own assets loaded
// cold with its templates (budget: under 5 ms) beside the same load building every
// template its fields name, every real scene loaded cold by name, a synthetic 1,000-object scene loaded from
// its file (read, parsed, checked, built; budget: under 20 ms) beside the same objects
// made by code and the same file loaded again from its kept plan, the reading and the
// checking alone, and the clone of a 50-object template (target: under 50 us).
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/scene/scene_data.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

namespace tc {

class BenchToy : public Behaviour {
public:
    float speed = 0;
    int32_t count = 0;
    std::string label;
    Color tint;
    Ref<GameObject> target;
};
TC_REGISTER(BenchToy, "BenchToy") {
    t.field("speed", &BenchToy::speed).field("count", &BenchToy::count).field("label", &BenchToy::label);
    t.field("tint", &BenchToy::tint).field("target", &BenchToy::target);
}

}  // namespace tc

namespace {

using namespace tc;
using json = nlohmann::json;

constexpr int kRoots = 100, kChildren = 9;  // 100 * (1 + 9) = 1,000 objects

// The scene and the template, written once into a temporary folder.
struct Files {
    std::string folder;
    Files() {
        Log::SetStderr(false);
        char tmpl[] = "/tmp/toycube-bench-XXXXXX";
        folder = mkdtemp(tmpl);
        std::filesystem::create_directories(folder + "/assets/scenes");
        std::filesystem::create_directories(folder + "/assets/templates");
        json objects = json::array();
        for (int r = 0; r < kRoots; ++r) {
            json children = json::array();
            for (int c = 0; c < kChildren; ++c)
                children.push_back({{"name", fmt::format("Part {}", c)},
                                    {"transform", {{"position", {c, 0.5, 0}}, {"euler", {0, 10 * c, 0}}}},
                                    {"components",
                                     {{{"BenchToy",
                                        {{"speed", 1.5}, {"count", c}, {"label", "part"}, {"tint", {1, 0.5, 0, 1}},
                                         {"target", fmt::format("Toy {}", r)}}}}}}});
            objects.push_back({{"name", fmt::format("Toy {}", r)},
                               {"tag", "Toy"},
                               {"transform", {{"position", {r, 0, 0}}}},
                               {"components", {{{"BenchToy", {{"speed", 2.0}, {"count", r}, {"label", "toy"}}}}}},
                               {"children", children}});
        }
        std::ofstream(folder + "/assets/scenes/Big.json") << json{{"objects", objects}}.dump(2);

        json parts = json::array();
        for (int c = 0; c < 49; ++c)
            parts.push_back({{"name", fmt::format("Part {}", c)},
                             {"transform", {{"position", {c, 0, 0}}}},
                             {"components", {{{"BenchToy", {{"speed", 1.0}, {"target", c ? "Part 0" : ""}}}}}}});
        std::ofstream(folder + "/assets/templates/Rig.json")
            << json{{"name", "Rig"}, {"components", {{{"BenchToy", {{"target", "Part 3"}}}}}}, {"children", parts}}.dump(2);

        Assets::SetRoot(folder + "/assets");
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// An engine per benchmark run (objects never outlive the engine that made them).
struct Setup {
    Engine engine;
    Setup() : engine(EngineOptions{files().folder + "/user", false}) {}
    static Files& files() {
        static Files f;
        return f;
    }
};

void clearScene() {
    std::vector<GameObject*> roots;
    World::Get().ForEachObject([&](GameObject& g) {
        if (!g.transform()->parent()) roots.push_back(&g);
    });
    for (GameObject* g : roots) World::Get().DestroyImmediate(g);
    World::Get().FlushDestroys();
    World::Get().Compact();  // as at the end of a frame: the world's lists lose their holes
}

// Loads and builds the big scene each iteration. Cold: the kept plan is dropped first, so
// the whole path runs (read, parse, check, build); again: the file is unchanged, so its
// checked plan is kept and only the build runs.
void LoadBig(benchmark::State& state, bool cold) {
    Setup setup;
    for (auto _ : state) {
        std::string error;
        SceneManager::Builder build = scenedata::LoadScene("Big", error);
        if (!build) {
            state.SkipWithError(error.c_str());
            break;
        }
        World::Get().BeginBatch();
        build(SceneManager::GetActiveScene());
        World::Get().EndBatch();
        state.PauseTiming();
        build = nullptr;  // the plan it holds is let go of outside the timing, as in a game
        clearScene();
        if (cold) scenedata::ClearCaches();
        state.ResumeTiming();
    }
}

void BM_SceneFrom_FileCold_1000(benchmark::State& state) {
    LoadBig(state, true);
    state.SetLabel("budget 20 ms");
}
BENCHMARK(BM_SceneFrom_FileCold_1000)->Unit(benchmark::kMicrosecond);

void BM_SceneFrom_FileAgain_1000(benchmark::State& state) { LoadBig(state, false); }
BENCHMARK(BM_SceneFrom_FileAgain_1000)->Unit(benchmark::kMicrosecond);

void BM_SceneFrom_Code_1000(benchmark::State& state) {
    Setup setup;
    for (auto _ : state) {
        World& w = World::Get();
        w.BeginBatch();
        for (int r = 0; r < kRoots; ++r) {
            GameObject* root = w.Create(fmt::format("Toy {}", r));
            root->setTag("Toy");
            root->transform()->setLocalPosition({float(r), 0, 0});
            auto* t = root->AddComponent<BenchToy>();
            t->speed = 2;
            t->count = r;
            t->label = "toy";
            for (int c = 0; c < kChildren; ++c) {
                GameObject* part = w.Create(fmt::format("Part {}", c), nullptr, root->transform());
                part->transform()->setLocalPosition({float(c), 0.5f, 0});
                part->transform()->setLocalEulerAngles({0, 10.0f * c, 0});
                auto* p = part->AddComponent<BenchToy>();
                p->speed = 1.5f;
                p->count = c;
                p->label = "part";
                p->tint = Color(1, 0.5f, 0, 1);
                p->target = root;
            }
        }
        w.EndBatch();
        state.PauseTiming();
        clearScene();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SceneFrom_Code_1000)->Unit(benchmark::kMicrosecond);

// The reading part of a cold load alone: the file's text to JSON.
void BM_SceneText_Parse_1000(benchmark::State& state) {
    Setup setup;
    std::ifstream in(Setup::files().folder + "/assets/scenes/Big.json", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    for (auto _ : state) {
        json doc;
        if (!scenedata::ParseJson(text, doc, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(doc.size());
        state.PauseTiming();
        doc = json();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_SceneText_Parse_1000)->Unit(benchmark::kMicrosecond);

// Read and checked, not built: the text (in memory) to a plan.
void BM_SceneText_Plan_1000(benchmark::State& state) {
    Setup setup;
    std::ifstream in(Setup::files().folder + "/assets/scenes/Big.json", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto _ : state) {
        std::vector<std::string> errors;
        auto plan = scenedata::PlanScene(text, "scenes/Big.json", errors);
        if (!plan) {
            state.SkipWithError(errors.front().c_str());
            break;
        }
        state.PauseTiming();
        plan.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SceneText_Plan_1000)->Unit(benchmark::kMicrosecond);

// One object with a rigid body and many box colliders, built by code (data holds at most
// kMaxComponents on an object): the time grows linearly with the colliders (the fitted
// complexity is printed below the runs).
void BM_OneBody_ManyColliders(benchmark::State& state) {
    Setup setup;
    const int n = int(state.range(0));
    for (auto _ : state) {
        World& w = World::Get();
        w.BeginBatch();
        GameObject* go = w.Create("Crowded");
        go->AddComponent<Rigidbody>();
        for (int i = 0; i < n; ++i) go->AddComponent<BoxCollider>()->center = Vector3(float(i % 100), float(i / 100), 0);
        w.EndBatch();
        Physics::SyncTransforms();
        state.PauseTiming();
        clearScene();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_OneBody_ManyColliders)->Arg(1000)->Arg(4000)->Arg(16000)->Complexity()->Unit(benchmark::kMillisecond);

// The game's own scenes, each loaded cold as the game loads it: no plan or template kept
// from before, the file and the templates it holds read, checked and built, and its
// behaviours woken (Awake, OnEnable), which also makes what they make at once (the play
// scene's cube and background). The assets it names (meshes, sounds, pictures) are loaded
// once before, as they outlive scene loads in the game.
//
//   BM_RealScene_Cold_Largest          the scene that makes the most objects (budget 5 ms)
//   BM_RealScene_Cold_Largest_AllNamed the same, with every template its fields name (a
//                                      cube list, a shop and its previews), and those that
//                                      theirs name, read and built with it: how the loader
//                                      once loaded them, beside how it does now (on first use)
//   BM_RealScene_Cold/<name>           every scene
enum class Named { OnFirstUse, AllAtLoad };

// The game's own assets for the life of one benchmark.
struct RealAssets {
    std::string oldRoot;
    RealAssets() {
        Setup::files();  // the synthetic folder, once, before the root moves away from it
        oldRoot = Assets::Root();
        Assets::SetRoot(TOYCUBE_ASSET_DIR);
    }
    ~RealAssets() { Assets::SetRoot(oldRoot); }
};

size_t objectsMade() {
    size_t n = 0;
    World::Get().ForEachObject([&](GameObject&) { ++n; });
    return n;
}

// Loads every template that a field of the live objects names, and those that fields of
// those templates name.
void loadNamedTemplates() {
    const Codec& one = CodecOf<TemplateRef>();
    const Codec& list = CodecOf<std::vector<TemplateRef>>();
    std::vector<GameObject*> todo;
    World::Get().ForEachObject([&](GameObject& g) { todo.push_back(&g); });
    std::set<std::string> seen;
    auto named = [&](const TemplateRef& ref) {
        if (ref.name().empty() || !seen.insert(ref.name()).second) return;
        if (GameObject* t = Resources::LoadTemplate(ref.name())) todo.push_back(t);
    };
    while (!todo.empty()) {
        GameObject* go = todo.back();
        todo.pop_back();
        for (int i = 0; i < go->transform()->childCount(); ++i) {
            GameObject* child = go->transform()->GetChild(i)->gameObject();
            if (child->isTemplate()) todo.push_back(child);  // live children are met on their own
        }
        for (Component* c : go->components())
            for (const TypeInfo* info = Registry::Info(c->type()); info; info = info->baseInfo())
                for (const FieldInfo& f : info->fields) {
                    if (f.codec == &one) named(*static_cast<const TemplateRef*>(f.address(*c)));
                    if (f.codec == &list)
                        for (const TemplateRef& r : *static_cast<const std::vector<TemplateRef>*>(f.address(*c))) named(r);
                }
    }
}

// One cold load of scene `name`; false with `error` when it does not load.
bool loadCold(const std::string& name, Named named, std::string& error) {
    SceneManager::Builder build = scenedata::LoadScene(name, error);
    if (!build) return false;
    World::Get().BeginBatch();
    build(SceneManager::GetActiveScene());
    World::Get().EndBatch();
    if (named == Named::AllAtLoad) loadNamedTemplates();
    return true;
}

void forget() {
    clearScene();
    scenedata::ClearCaches();
}

void RealSceneCold(benchmark::State& state, const std::string& name, Named named, const char* budget) {
    RealAssets real;
    Setup setup;
    std::string error;
    if (!loadCold(name, named, error)) {  // once before: the assets it names
        state.SkipWithError(error.c_str());
        return;
    }
    const size_t objects = objectsMade();
    forget();
    for (auto _ : state) {
        if (!loadCold(name, named, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.PauseTiming();
        forget();
        state.ResumeTiming();
    }
    state.SetLabel(fmt::format("{}, {} objects{}", name, objects, budget));
}

// The scene that makes the most objects (its templates' objects included).
const std::string& largestScene() {
    static const std::string largest = [] {
        RealAssets real;
        Setup setup;
        std::string best;
        size_t most = 0;
        for (const std::string& name : scenedata::SceneNames()) {
            std::string error;
            if (loadCold(name, Named::OnFirstUse, error))
                if (size_t n = objectsMade(); n > most) best = name, most = n;
            forget();
        }
        return best;
    }();
    return largest;
}

void BM_RealScene_Cold_Largest(benchmark::State& state) {
    RealSceneCold(state, largestScene(), Named::OnFirstUse, "; budget 5 ms");
}
BENCHMARK(BM_RealScene_Cold_Largest)->Unit(benchmark::kMicrosecond);

void BM_RealScene_Cold_Largest_AllNamed(benchmark::State& state) {
    RealSceneCold(state, largestScene(), Named::AllAtLoad, ", every named template built with it");
}
BENCHMARK(BM_RealScene_Cold_Largest_AllNamed)->Unit(benchmark::kMicrosecond);

void BM_CloneTemplate_50(benchmark::State& state) {
    Setup setup;
    GameObject* rig = Resources::LoadTemplate("Rig");
    if (!rig) {
        state.SkipWithError("the template did not load");
        return;
    }
    for (auto _ : state) {
        GameObject* copy = Instantiate(*rig);
        benchmark::DoNotOptimize(copy);
        state.PauseTiming();
        World::Get().DestroyImmediate(copy);
        World::Get().FlushDestroys();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CloneTemplate_50)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::vector<std::string> scenes;
    {
        RealAssets real;
        scenes = scenedata::SceneNames();
    }
    for (const std::string& name : scenes)
        benchmark::RegisterBenchmark(("BM_RealScene_Cold/" + name).c_str(),
                                     [name](benchmark::State& state) { RealSceneCold(state, name, Named::OnFirstUse, ""); })
            ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
