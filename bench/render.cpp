// The windowed game's costs on this machine's software renderer, compared in one run.
//
//   BM_MemoryStages resident memory of a fresh process after each step of starting that
//                   scene: video, GL context, renderer, engine, scene, first frame,
//                   ten seconds of play (see MeasureStages)
//   BM_PlayFrame    a cube with 40 toy objects (94 meshes), 8 point lights and a sun
//                   with shadows, 1,000 live particles, 12 rolling balls and an
//                   interface bar, at 540 x 960, with each way of smoothing edges:
//                   frames per second (target 60) and the frame's CPU time split into
//                   game logic, physics and rendering, plus the wait for the picture to
//                   be finished and the CPU time of every thread (the software
//                   renderer's workers draw the pixels)
//   BM_ColdStart    from nothing to the first finished frame of that scene: window,
//                   GL context, renderer, engine, scene (target under 500 ms)
//   resident memory after the frames (rss_mb, target under 150), and the heap
//   allocations a steady frame makes (target none)
//
// Run with TOYCUBE_BENCH_SHOT=file.png to also write the scene's picture.
#include "platform/app/engine.h"
#include "platform/app/windowed.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/fx/light.h"
#include "platform/fx/particles.h"
#include "platform/graphics/background.h"
#include "platform/graphics/mesh_renderer.h"
#include "platform/core/screen.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/render_device.h"
#include "platform/scene/camera.h"
#include "platform/scene/scene.h"
#include "platform/ui/layout.h"
#include "platform/ui/ui.h"
#include "platform/ui/widgets.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include "support/measure.h"

#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tc;

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ---- the scene ---------------------------------------------------------------------------

// A toy's moving part: a cap that bobs, a knob that turns.
class Wobble final : public Behaviour {
public:
    float phase = 0;
    bool spin = false;
    void Update() override {
        float t = Time::time() * 2.0f + phase;
        if (spin) transform()->setLocalEulerAngles({0, t * 40.0f, 0});
        else transform()->setLocalPosition({0, 0.12f + 0.04f * std::sin(t), 0});
    }
};

// The cube turns slowly, as it does while the player looks at it.
class Turn final : public Behaviour {
public:
    void Update() override { transform()->Rotate(Vector3(0, 0.3f, 0.1f)); }
};

std::shared_ptr<Material> Paint(const char* name, Color c, float smooth = 0.6f, float metal = 0.0f) {
    auto m = Materials::Make(name, c);
    m->smoothness = smooth;
    m->metallic = metal;
    return m;
}

GameObject* Part(const char* name, Transform* parent, const char* mesh, std::shared_ptr<Material> mat, Vector3 pos,
                 Vector3 scale) {
    GameObject* go = World::Get().Create(name, nullptr, parent);
    go->transform()->setLocalPosition(pos);
    go->transform()->setLocalScale(scale);
    go->AddComponent<MeshFilter>()->setSharedMesh(Meshes::Find(mesh));
    go->AddComponent<MeshRenderer>()->setSharedMaterial(std::move(mat));
    return go;
}

GameObject* UiBox(const char* name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size) {
    GameObject* go = World::Get().Create(name, nullptr, parent);
    auto* rt = go->AddComponent<RectTransform>();
    rt->anchorMin = rt->anchorMax = anchor;
    rt->anchoredPosition = pos;
    rt->sizeDelta = size;
    return go;
}

Image* UiImage(GameObject* go, const char* sprite, Color c) {
    auto* img = go->AddComponent<Image>();
    img->sprite = Assets::Load<Sprite>(sprite);
    img->color = c;
    return img;
}

Text* UiText(GameObject* go, const char* text, int size, Color c, TextAnchor a = TextAnchor::MiddleCenter) {
    auto* t = go->AddComponent<Text>();
    t->text = text;
    t->fontSize = size;
    t->color = c;
    t->alignment = a;
    return t;
}

void BuildPlayground(Scene&) {
    World& w = World::Get();
    GameObject* cam = w.Create("Main Camera");
    cam->setTag("MainCamera");
    cam->transform()->setPosition({0, 3.2f, -8.5f});
    cam->transform()->LookAt(Vector3(0, -0.2f, 0));
    cam->AddComponent<Camera>()->fieldOfView = 42;
    auto* bg = cam->AddComponent<BackgroundGradient>();
    bg->topColor = {0.55f, 0.78f, 1.0f, 1};
    bg->bottomColor = {0.99f, 0.86f, 0.93f, 1};

    GameObject* sun = w.Create("Sun");
    sun->transform()->setEulerAngles({55, 25, 0});
    auto* sl = sun->AddComponent<Light>();
    sl->lightType = LightType::Directional;
    sl->intensity = 0.9f;
    const Color lampColors[] = {{1, 0.5f, 0.4f, 1}, {0.4f, 0.7f, 1, 1}, {0.5f, 1, 0.6f, 1}, {1, 0.9f, 0.4f, 1}};
    for (int i = 0; i < 8; ++i) {
        GameObject* lamp = w.Create("Lamp");
        float a = float(i) / 8.0f * 6.2831853f;
        lamp->transform()->setPosition({3.2f * std::cos(a), 0.5f + float(i % 3), 3.2f * std::sin(a)});
        auto* l = lamp->AddComponent<Light>();
        l->lightType = LightType::Point;
        l->color = lampColors[i % 4];
        l->intensity = 0.8f;
        l->range = 4.0f;
    }

    // The cube and its 40 toys: 7 on four faces, 6 on the other two.
    GameObject* cube = Part("Cube", nullptr, "RoundedCube", Paint("Cube", {0.72f, 0.64f, 0.98f, 1}, 0.55f), {0, 0.4f, 0},
                            {3, 3, 3});
    cube->AddComponent<Turn>();
    std::shared_ptr<Material> toyPaint[] = {Paint("Red", {0.98f, 0.32f, 0.34f, 1}, 0.8f), Paint("Yellow", {1, 0.82f, 0.2f, 1}, 0.8f),
                                            Paint("Green", {0.3f, 0.85f, 0.55f, 1}, 0.8f), Paint("Blue", {0.3f, 0.6f, 1, 1}, 0.8f),
                                            Paint("Steel", {0.85f, 0.87f, 0.9f, 1}, 0.9f, 1.0f)};
    std::shared_ptr<Material> white = Paint("White", {0.97f, 0.97f, 0.99f, 1}, 0.4f);
    const char* caps[] = {"Cylinder", "Sphere", "Gear16", "Torus", "Cone", "Capsule"};
    int made = 0;
    const Vector3 normals[6] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (int f = 0; f < 6; ++f) {
        int count = f < 4 ? 7 : 6;
        Quaternion q = math::LookRotation(normals[f], std::abs(normals[f].y) > 0.5f ? Vector3(0, 0, 1) : Vector3(0, 1, 0)) *
                       math::Euler(90, 0, 0);
        for (int i = 0; i < count; ++i, ++made) {
            int gx = i % 3, gy = i / 3;
            GameObject* face = w.Create("Toy", nullptr, cube->transform());
            face->transform()->setLocalRotation(q);
            face->transform()->setLocalPosition(normals[f] * 0.5f + q * Vector3((float(gx) - 1) * 0.3f, 0, (float(gy) - 1) * 0.3f));
            face->transform()->setLocalScale(Vector3(1.0f / 3.0f));
            GameObject* base = Part("Base", face->transform(), "Cylinder", white, {0, 0.02f, 0}, {0.7f, 0.08f, 0.7f});
            (void)base;
            GameObject* cap = Part("Cap", face->transform(), caps[made % 6], toyPaint[made % 5], {0, 0.12f, 0}, {0.4f, 0.18f, 0.4f});
            if (made % 6 == 2 || made % 6 == 3) cap->transform()->setLocalScale({0.5f, 0.5f, 0.5f});
            auto* wob = cap->AddComponent<Wobble>();
            wob->phase = float(made);
            wob->spin = made % 6 == 2;
        }
    }

    // A tray of steel balls under the cube.
    Part("Tray", nullptr, "RoundedCube", Paint("Tray", {0.98f, 0.95f, 1, 1}, 0.3f), {0, -2.0f, 0}, {6, 0.3f, 3})
        ->AddComponent<BoxCollider>();
    for (int i = 0; i < 12; ++i) {
        GameObject* ball = Part("Ball", nullptr, "Sphere", toyPaint[4], {-2.5f + 0.45f * float(i), -1.2f + 0.3f * float(i % 3), -0.5f + 0.2f * float(i % 4)},
                                {0.35f, 0.35f, 0.35f});
        ball->AddComponent<SphereCollider>();
        ball->AddComponent<Rigidbody>();
    }

    // Confetti over the cube.
    GameObject* fx = w.Create("Confetti");
    fx->transform()->setPosition({0, 2.6f, 0});
    fx->transform()->setEulerAngles({-90, 0, 0});
    auto* ps = fx->AddComponent<ParticleSystem>();
    ps->maxParticles = 1000;
    ps->rateOverTime = 600;  // with a 2 s life the pool of 1,000 stays full
    ps->startLifetime = {2.0f, 2.0f};
    ps->startSpeed = {1.5f, 3.0f};
    ps->startSize = {0.06f, 0.12f};
    ps->startColor = {1, 0.85f, 0.4f, 0.9f};
    ps->gravityModifier = 0.25f;
    ps->shapeAngle = 35;

    // The interface: coins, level bar, a home button.
    GameObject* canvas = w.Create("Canvas");
    canvas->AddComponent<Canvas>();
    GameObject* coins = UiBox("Coins", canvas->transform(), {0.5f, 1}, {-250, -110}, {420, 110});
    UiImage(coins, "pill", {1, 1, 1, 0.92f});
    UiText(UiBox("Amount", coins->transform(), {0.5f, 0.5f}, {20, 0}, {380, 100}), "1,250", 54, {0.3f, 0.25f, 0.45f, 1});
    GameObject* bar = UiBox("Level", canvas->transform(), {0.5f, 1}, {250, -110}, {420, 60});
    UiImage(bar, "pill", {1, 1, 1, 0.7f});
    Image* fill = UiImage(UiBox("Fill", bar->transform(), {0.5f, 0.5f}, {0, 0}, {400, 44}), "pill", {0.45f, 0.85f, 0.55f, 1});
    fill->type = Image::Type::Filled;
    fill->fillMethod = Image::FillMethod::Horizontal;
    fill->fillAmount = 0.62f;
    UiText(UiBox("Lvl", bar->transform(), {0.5f, 0.5f}, {0, -70}, {400, 60}), "Level 7", 40, {1, 1, 1, 1});
    GameObject* home = UiBox("Home", canvas->transform(), {0.5f, 0}, {0, 170}, {460, 150});
    home->AddComponent<Button>();
    UiImage(home, "rounded", {1.0f, 0.55f, 0.35f, 1});
    UiText(UiBox("Label", home->transform(), {0.5f, 0.5f}, {0, 6}, {440, 130}), "PLAY", 64, {1, 1, 1, 1});
}

void Prepare(Engine&) {
    SceneManager::SetBuildList({"Playground"});
    SceneManager::RegisterBuilder("Playground", BuildPlayground);
}

std::string UserFolder() {
    auto dir = std::filesystem::temp_directory_path() / "toycube-bench-render";
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Resident memory of the process and its anonymous part (heaps, thread stacks, the
// software renderer's buffers), in MB; the rest is mapped files: code and fonts.
struct Resident {
    double rss = 0, anon = 0;
};
Resident ResidentNow() {
    std::ifstream in("/proc/self/smaps_rollup");
    Resident r;
    std::string key;
    while (in >> key) {
        double kb = 0;
        if (key == "Rss:") in >> kb, r.rss = kb / 1024.0;
        else if (key == "Anonymous:") in >> kb, r.anon = kb / 1024.0;
        std::getline(in, key);
    }
    return r;
}

// Times every hook of one kind into `acc` (milliseconds).
template <class Signature>
void Timed(HookList<Signature>& hooks, double& acc) {
    for (auto& h : hooks) {
        typename HookList<Signature>::Fn inner = std::move(h);
        h = [inner, &acc](auto... args) {
            auto t = Clock::now();
            inner(args...);
            acc += Ms(Clock::now() - t);
        };
    }
}

// Where resident memory goes on the way to a steady frame of the scene, without edge
// smoothing (what Auto picks on a software renderer), step by step as the game makes
// its window (app/windowed.cpp). Measured in a child process started before anything
// else in this program touched SDL or GL, so each figure is what the game holds after
// that step, in MB; *_anon_mb is the anonymous part (heaps, stacks, the software
// renderer's buffers), the rest is code and data mapped from files (the GL driver's
// shader compiler is most of it).
enum Stage { kVideo, kContext, kRenderer, kEngine, kScene, kFirstFrame, kSteady, kStages };
const char* const kStageNames[kStages] = {"1_video", "2_context", "3_renderer", "4_engine", "5_scene", "6_frame1", "7_steady"};

// Runs in the child: false with the reason in `error`.
bool MeasureStages(Resident (&at)[kStages], std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        error = SDL_GetError();
        return false;
    }
    at[kVideo] = ResidentNow();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_Window* window = SDL_CreateWindow("Toycube", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 540, 960,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    SDL_GLContext gl = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!gl) {
        error = SDL_GetError();
        return false;  // the child exits: nothing to tidy
    }
    SDL_GL_MakeCurrent(window, gl);
    SDL_GL_SetSwapInterval(0);
    at[kContext] = ResidentNow();
    std::unique_ptr<RenderDevice> device = RenderDevice::factory();
    if (!device->Init(window, Antialias::None, error)) return false;
    at[kRenderer] = ResidentNow();
    Engine engine(EngineOptions{UserFolder(), false});
    at[kEngine] = ResidentNow();
    engine.hooks.render.Add("renderer", [&device] { device->Render(540, 960); });
    Screen::SetSize(540, 960);
    Ui::SetScreenSize(540, 960);
    Prepare(engine);
    SceneManager::LoadNow("Playground");
    at[kScene] = ResidentNow();
    // Frames as the game's loop runs them: the frame, then the picture to the window.
    auto frame = [&] {
        engine.Frame(1.0 / 60.0);
        device->Present();
        SDL_GL_SwapWindow(window);
    };
    frame();
    device->Finish();
    at[kFirstFrame] = ResidentNow();
    for (int i = 0; i < 600; ++i) frame();  // ten seconds of play
    device->Finish();
    at[kSteady] = ResidentNow();
    return true;
}

void BM_MemoryStages(benchmark::State& state) {
    if (!RenderDevice::factory) {
        state.SkipWithError("this build has no renderer");
        return;
    }
    for (auto _ : state) {
        struct Report {
            Resident start;
            Resident at[kStages];
            char error[200];
        };
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        pid_t child = fork();
        if (child == 0) {
            close(pipeFds[0]);
            if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
            Log::SetStderr(false);
            Report r{};
            r.start = ResidentNow();
            std::string error;
            if (!MeasureStages(r.at, error)) std::snprintf(r.error, sizeof r.error, "%s", error.empty() ? "failed" : error.c_str());
            ssize_t written = write(pipeFds[1], &r, sizeof r);
            _exit(written == ssize_t(sizeof r) ? 0 : 1);
        }
        close(pipeFds[1]);
        Report r{};
        size_t got = 0;
        while (child > 0 && got < sizeof r) {
            ssize_t n = read(pipeFds[0], reinterpret_cast<char*>(&r) + got, sizeof r - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        close(pipeFds[0]);
        if (child > 0) waitpid(child, nullptr, 0);
        if (got != sizeof r || r.error[0]) {
            state.SkipWithError(got != sizeof r ? "the measuring process failed" : r.error);
            return;
        }
        state.counters["0_start_mb"] = r.start.rss;
        for (int i = 0; i < kStages; ++i) state.counters[std::string(kStageNames[i]) + "_mb"] = r.at[i].rss;
        state.counters["7_steady_anon_mb"] = r.at[kSteady].anon;
    }
}
// First, so its child starts from a process that has not opened a window yet.
BENCHMARK(BM_MemoryStages)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One window, engine and scene for all the runs of an edge-smoothing choice, as the game
// has one for a whole session (the benchmark library calls BM_PlayFrame several times
// while it settles on an iteration count; a window and a GL context each time would
// count the leftovers of the ones before in the resident memory).
struct Session {
    int aa = -1;
    OffscreenView view;
    std::unique_ptr<Engine> engine;
    double physics = 0, render = 0;  // accumulated by the timed hooks
};
Session& TheSession() {
    static Session* s = new Session;  // closed by CloseSession, before exit
    return *s;
}
void CloseSession() {
    Session& s = TheSession();
    s.engine.reset();
    s.view.Close();
    s.aa = -1;
}
// False with the reason in `error`.
bool OpenSession(int aa, std::string& error) {
    Session& s = TheSession();
    if (s.aa == aa) return true;
    CloseSession();
    if (!s.view.Open(540, 960, Antialias(aa), error)) return false;
    s.engine = std::make_unique<Engine>(EngineOptions{UserFolder(), false});
    s.view.Attach(*s.engine);
    Prepare(*s.engine);
    SceneManager::LoadNow("Playground");
    Timed(s.engine->hooks.physicsStep, s.physics);
    Timed(s.engine->hooks.render, s.render);
    // Warm up: uploads, particles to their steady count, balls settling.
    for (int i = 0; i < 120; ++i) s.engine->Frame(1.0 / 60.0);
    s.view.device().Finish();
    s.aa = aa;
    return true;
}

void BM_PlayFrame(benchmark::State& state) {
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Log::SetStderr(false);
    std::string error;
    if (!OpenSession(int(state.range(0)), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Session& s = TheSession();
    Engine& engine = *s.engine;
    RenderDevice& device = s.view.device();
    s.physics = s.render = 0;
    double frame = 0, wait = 0, cpu0 = bench::ProcessCpuMs();
    int frames = 0, particles = 0, draws = 0, triangles = 0;
    const int64_t allocations0 = bench::tAllocations;
    for (auto _ : state) {
        auto t0 = Clock::now();
        bench::tCounting = true;
        engine.Frame(1.0 / 60.0);
        bench::tCounting = false;
        auto t1 = Clock::now();
        device.Finish();
        frame += Ms(t1 - t0);
        wait += Ms(Clock::now() - t1);
        particles = device.stats().particles;
        draws = device.stats().drawCalls;
        triangles = device.stats().triangles;
        ++frames;
    }
    const double n = double(std::max(frames, 1));
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["logic_ms"] = (frame - s.physics - s.render) / n;
    state.counters["physics_ms"] = s.physics / n;
    state.counters["render_cpu_ms"] = s.render / n;
    state.counters["gpu_wait_ms"] = wait / n;
    state.counters["all_threads_cpu_ms"] = (bench::ProcessCpuMs() - cpu0) / n;
    state.counters["particles"] = particles;
    state.counters["draw_calls"] = draws;
    state.counters["triangles"] = triangles;
    state.counters["rss_mb"] = bench::ResidentMb();
    state.counters["allocs_per_frame"] = double(bench::tAllocations - allocations0) / n;
    if (const char* shot = std::getenv("TOYCUBE_BENCH_SHOT")) {
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        if (device.ReadPixels(px, w, h)) Textures::SavePng(shot, w, h, px.data());
    }
}
// Edge smoothing: aa:2 = none (what Auto picks on a software renderer, so it goes first
// and its resident memory is the game's on this machine), aa:1 = 4x multisampling (a
// GPU's choice).
BENCHMARK(BM_PlayFrame)
    ->ArgName("aa")
    ->Arg(int(Antialias::None))
    ->Arg(int(Antialias::Msaa4))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

void BM_ColdStart(benchmark::State& state) {
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Log::SetStderr(false);
    CloseSession();  // one engine at a time
    for (auto _ : state) {
        auto t0 = Clock::now();
        OffscreenView view;
        std::string error;
        if (!view.Open(540, 960, Antialias::Auto, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        {
            Engine engine(EngineOptions{UserFolder(), false});
            view.Attach(engine);
            Prepare(engine);
            SceneManager::LoadNow("Playground");
            engine.Frame(1.0 / 60.0);
            view.device().Finish();
            state.counters["first_frame_ms"] = Ms(Clock::now() - t0);
        }
        view.Close();
    }
}
BENCHMARK(BM_ColdStart)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    CloseSession();  // the window and GL context go before the static objects do
    benchmark::Shutdown();
    return 0;
}
