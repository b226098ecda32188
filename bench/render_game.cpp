// What a player of the real game feels, on this machine's software renderer, each figure
// measured in a fresh child process (nothing rendered or cached by an earlier run):
//
//   BM_Start/<scene>  from nothing (window, GL context, renderer, engine) to the first
//                     finished frame of that scene, as the game starts (targets: the
//                     start scene "Splash" under 200 ms, straight into "gamescene" under
//                     300 ms); resident memory with the window and renderer open, and
//                     once the scene has played two seconds with its sounds rendered
//                     (target in play: under 120 MB), and how much of that is the code
//                     of the software GL's shader compiler (LLVM)
//   BM_Flow           the flow splash -> first menu -> home -> play -> home on two cores
//                     (the process pins itself to CPUs 0 and 1, as `taskset -c 0,1`
//                     would): for each scene change the worst frame and the 99th
//                     percentile of the change's frame and the two seconds after it
//                     (target: no frame over 33 ms), and entering the first menu, play
//                     and home again when the scene's song is ready (it renders in the
//                     background).
//                     TOYCUBE_FLOW_TRACE=<ms> prints every frame longer than that: the
//                     engine's frame and the wait for its pixels, the renderer's CPU time,
//                     each thread's CPU time in that frame (the GL driver's raster threads,
//                     the sound worker) and the steady clock at its end (to find it in
//                     `perf record -k mono`).
//                     /shaders_cached as every run but the first finds the software GL's
//                     shader code (on disk, from earlier runs); /first_run starts from an
//                     empty cache, as on a fresh machine; /no_shader_cache with Mesa's
//                     cache turned off, where every run is a first one. These run their
//                     frames back to back (the cores never rest); /shaders_cached_60hz
//                     starts a frame every 16.7 ms at most, as the display's refresh paces
//                     the game, so background work (the sound worker) gets the time
//                     between frames as in the game
//   BM_Play           the real play scene on two cores: frames per second, the 90th
//                     percentile frame and resident memory (targets: 75 fps, p90 under
//                     16.7 ms, under 120 MB), and the share of the picture drawn again a
//                     frame (redrawn: the software renderer draws again only what
//                     changed). /still as a player watching it; /turning with the view
//                     circling the cube a degree a frame, as while a player drags it
//                     round (every frame drawn whole). Next to /still,
//   BM_BareGL         a bare SDL + GLES window on two cores drawing the play scene's
//                     triangles in its number of draw calls with a one-line shader: the
//                     most the machine gives (target: the game at 0.6x of it or more,
//                     printed as play_vs_bare). It shades no light and no shadow, but
//                     its small triangles overlap in the middle quarter of the screen:
//                     about 160 pixels each, some 4.5 screens' worth of fragments
//                     depth-tested a frame, where the game covers the screen about once
//
// A frame is timed as the game's loop runs it: the engine's frame, then the picture
// handed over and finished.
#include "platform/app/engine.h"
#include "platform/app/windowed.h"
#include "platform/audio/audio_clip.h"
#include "platform/core/log.h"
#include "platform/render/render_device.h"
#include "platform/scene/camera.h"
#include "platform/scene/scene.h"

#include <GLES3/gl3.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include "support/measure.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tc;

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Resident memory of the mappings of one file (a library's code the process touched).
double ResidentOfMb(const char* file) {
    std::ifstream in("/proc/self/smaps");
    std::string line;
    bool of = false;
    double kb = 0;
    while (std::getline(in, line)) {
        const size_t dash = line.find('-');
        if (dash != std::string::npos && dash < 16 && line.find(' ') > dash) of = line.find(file) != std::string::npos;
        else if (of && line.rfind("Rss:", 0) == 0) kb += std::atof(line.c_str() + 4);
    }
    return kb / 1024.0;
}

void PinToTwoCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    CPU_SET(1, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// A fresh player's data folder of its own.
std::string FreshFolder() {
    auto dir = std::filesystem::temp_directory_path() / ("toycube-bench-game-" + std::to_string(getpid()));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Runs `measure` in a child process and hands back the figures it wrote, name by name.
// The child starts from this process before anything here touched SDL or GL.
struct Figures {
    char error[160] = {};
    int count = 0;
    char names[24][32] = {};
    double values[24] = {};
    void Set(const char* name, double value) {
        if (count >= 24) return;
        std::snprintf(names[count], sizeof names[count], "%s", name);
        values[count++] = value;
    }
};
template <class Fn>
void InChild(benchmark::State& state, Fn measure) {
    int fds[2];
    if (pipe(fds) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
        Log::SetStderr(false);
        Figures f;
        std::string error;
        if (!measure(f, error)) std::snprintf(f.error, sizeof f.error, "%s", error.empty() ? "failed" : error.c_str());
        ssize_t written = write(fds[1], &f, sizeof f);
        _exit(written == ssize_t(sizeof f) ? 0 : 1);
    }
    close(fds[1]);
    Figures f;
    size_t got = 0;
    while (child > 0 && got < sizeof f) {
        ssize_t n = read(fds[0], reinterpret_cast<char*>(&f) + got, sizeof f - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    if (got != sizeof f || f.error[0]) {
        state.SkipWithError(got != sizeof f ? "the measuring process failed" : f.error);
        return;
    }
    for (int i = 0; i < f.count; ++i) state.counters[f.names[i]] = f.values[i];
}

// CPU time each thread of the process has had, by thread id, with its name.
struct ThreadCpu {
    struct Thread {
        int tid;
        std::string name;
        double ms;
    };
    std::vector<Thread> threads;
    static ThreadCpu Now() {
        ThreadCpu t;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) {
            Thread th{std::atoi(e.path().filename().c_str()), {}, 0};
            std::ifstream(e.path() / "comm") >> th.name;
            double ns = 0;
            std::ifstream(e.path() / "schedstat") >> ns;
            th.ms = ns / 1e6;
            t.threads.push_back(std::move(th));
        }
        std::sort(t.threads.begin(), t.threads.end(), [](const Thread& a, const Thread& b) { return a.tid < b.tid; });
        return t;
    }
    // "name ms" for each thread that ran since `before`.
    std::string Since(const ThreadCpu& before) const {
        std::string out;
        for (const Thread& th : threads) {
            double was = 0;
            for (const Thread& b : before.threads)
                if (b.tid == th.tid) was = b.ms;
            if (th.ms - was < 0.05) continue;
            char part[64];
            std::snprintf(part, sizeof part, "%s%s %.1f", out.empty() ? "" : ", ", th.name.c_str(), th.ms - was);
            out += part;
        }
        return out;
    }
};

// The game as the windowed driver runs it, offscreen at 540 x 960.
struct Game {
    OffscreenView view;
    std::unique_ptr<Engine> engine;
    bool Open(std::string& error) {
        if (!view.Open(540, 960, Antialias::Auto, error)) return false;
        AudioClip::SetBackgroundRendering(true);
        engine = std::make_unique<Engine>(EngineOptions{FreshFolder(), false, /*recordEvents=*/false});
        view.Attach(*engine);
        return true;
    }
    double engineMs = 0, finishMs = 0;  // the last frame's engine frame, and the wait for its pixels
    double Frame(double dt) {
        auto t0 = Clock::now();
        engine->Frame(dt);
        auto t1 = Clock::now();
        view.device().Present();
        view.device().Finish();
        auto t2 = Clock::now();
        engineMs = Ms(t1 - t0);
        finishMs = Ms(t2 - t1);
        return Ms(t2 - t0);
    }
    ~Game() {
        engine.reset();
        view.Close();
    }
};

// ---- start ---------------------------------------------------------------------------------

void BM_Start(benchmark::State& state, const char* scene) {
    for (auto _ : state) {
        InChild(state, [scene](Figures& f, std::string& error) {
            auto t0 = Clock::now();
            Game game;
            if (!game.Open(error)) return false;
            f.Set("rss_window_mb", bench::ResidentMb());
            if (!SceneManager::LoadNow(scene)) {
                error = std::string("the scene ") + scene + " did not load";
                return false;
            }
            f.Set("rss_loaded_mb", bench::ResidentMb());
            game.Frame(1.0 / 60.0);
            f.Set("first_frame_ms", Ms(Clock::now() - t0));
            f.Set("rss_frame1_mb", bench::ResidentMb());
            AudioClip::WaitForRendering();
            f.Set("rss_sounds_mb", bench::ResidentMb());
            // Resident memory once the scene's sounds are in and it has played a while.
            AudioClip::WaitForRendering();
            for (int i = 0; i < 120; ++i) game.Frame(1.0 / 60.0);
            f.Set("rss_playing_mb", bench::ResidentMb());
            // Of that, the software GL's compiler (its code, touched as it builds shaders).
            f.Set("rss_playing_llvm_mb", ResidentOfMb("libLLVM"));
            return true;
        });
    }
}
BENCHMARK_CAPTURE(BM_Start, Splash, "Splash")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Start, gamescene, "gamescene")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---- the flow ------------------------------------------------------------------------------

enum class Shaders { Cached, FreshMachine, NoCache };

void BM_Flow(benchmark::State& state, Shaders shaders, bool paced) {
    for (auto _ : state) {
        InChild(state, [shaders, paced](Figures& f, std::string& error) {
            const bool freshMachine = shaders == Shaders::FreshMachine;
            // A player's very first run: Mesa keeps the shader code it builds on disk, so
            // every run after the first finds it there. A fresh machine starts with an
            // empty cache, which this run fills as it goes.
            const auto cache = std::filesystem::temp_directory_path() / ("toycube-bench-shaders-" + std::to_string(getpid()));
            struct Gone {
                std::filesystem::path dir;
                ~Gone() {
                    std::error_code ec;
                    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
                }
            } gone{freshMachine ? cache : std::filesystem::path()};
            if (freshMachine) {
                std::filesystem::create_directories(cache);
                setenv("MESA_SHADER_CACHE_DIR", cache.c_str(), 1);
            }
            if (shaders == Shaders::NoCache) setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
            PinToTwoCores();
            Game game;
            if (!game.Open(error)) return false;
            if (!SceneManager::LoadNow("Splash")) {
                error = "the splash did not load";
                return false;
            }
            // The splash moves on by itself; the menus are left as a player would, by
            // asking for the next scene, after two seconds in each.
            const char* const next[] = {nullptr, "HomeScene", "gamescene", "HomeScene"};
            const char* const label[] = {"first_menu", "home", "play", "home_again"};
            std::string scene = SceneManager::GetActiveScene().name();
            int change = -1;
            std::vector<double> window;
            double worstAll = 0, splashWorst = 0;
            auto close = [&] {
                if (change < 0) return;
                f.Set((std::string(label[change]) + "_worst_ms").c_str(), bench::Percentile(window, 1.0));
                f.Set((std::string(label[change]) + "_p99_ms").c_str(), bench::Percentile(window, 0.99));
            };
            // Entering the first menu, play and home again: how long after the change, in
            // real time, the scene's song is ready (it renders in the background).
            const char* const song[] = {"music_home", nullptr, "music_play", "music_home"};
            struct Waiting {
                std::string name;
                std::shared_ptr<AudioClip> clip;
                Clock::time_point since;
            };
            std::vector<Waiting> songs;
            double inScene = 0, last = 1.0 / 60.0;
            const char* trace = std::getenv("TOYCUBE_FLOW_TRACE");
            const double traceOver = trace ? std::atof(trace) : 0.0;
            for (int frame = 0; frame < 60 * 20 && change < 4; ++frame) {
                if (change >= 0 && change < 3 && inScene >= 2.0 && next[change + 1] && !SceneManager::loadPending())
                    SceneManager::LoadScene(next[change + 1]);
                // Real time, as the window's loop measures it (capped by the engine).
                const ThreadCpu cpuBefore = traceOver > 0 ? ThreadCpu::Now() : ThreadCpu{};
                const Clock::time_point frameStart = Clock::now();
                const double ms = game.Frame(last);
                // As a display's refresh paces the game: a short frame waits for the next.
                if (paced) std::this_thread::sleep_until(frameStart + std::chrono::microseconds(16667));
                if (traceOver > 0 && ms > traceOver) {
                    const RenderStats& st = game.view.device().stats();
                    std::fprintf(stderr,
                                 "frame %d, %s %.2f s in: %.1f ms (engine %.1f, pixels %.1f; renderer's CPU: scene %.1f, "
                                 "interface %.1f; %d draws; threads' CPU: %s), ended at %.6f\n",
                                 frame, scene.c_str(), inScene, ms, game.engineMs, game.finishMs, st.sceneMs, st.uiMs,
                                 st.drawCalls, ThreadCpu::Now().Since(cpuBefore).c_str(),
                                 std::chrono::duration<double>(Clock::now().time_since_epoch()).count());
                }
                last = std::max(ms / 1000.0, 1.0 / 60.0);
                inScene += last;
                // The splash: its first frame (part of the start), the worst one after it.
                if (frame == 0) f.Set("splash_first_ms", ms);
                else if (change < 0) splashWorst = std::max(splashWorst, ms);
                const std::string now = SceneManager::GetActiveScene().name();
                if (now != scene) {
                    close();
                    scene = now;
                    ++change;
                    window.clear();
                    inScene = 0;
                    if (change == 4) break;
                }
                if (change >= 0 && change < 4 && song[change] && inScene == 0) {
                    std::shared_ptr<AudioClip> clip = AudioClip::Load(song[change]);
                    if (!clip) {
                        error = std::string("no song ") + song[change];
                        return false;
                    }
                    // From the start of the frame that changed the scene.
                    const auto since = Clock::now() - std::chrono::microseconds(int64_t(ms * 1000));
                    songs.push_back({std::string(label[change]) + "_song_ready_s", std::move(clip), since});
                }
                std::erase_if(songs, [&](const Waiting& w) {
                    if (!w.clip->ready()) return false;
                    f.Set(w.name.c_str(), std::chrono::duration<double>(Clock::now() - w.since).count());
                    return true;
                });
                if (change >= 0) {
                    window.push_back(ms);
                    worstAll = std::max(worstAll, ms);
                    if (change == 3 && inScene >= 2.0) {
                        close();
                        change = 4;
                    }
                }
            }
            if (change < 4) {
                error = "the flow stopped in " + scene;
                return false;
            }
            // A song still coming in when the flow ends: frames on until it is (not measured).
            for (const Waiting& w : songs) {
                while (!w.clip->ready() && Clock::now() - w.since < std::chrono::seconds(10)) game.Frame(last);
                f.Set(w.name.c_str(), std::chrono::duration<double>(Clock::now() - w.since).count());
            }
            f.Set("splash_worst_after_first_ms", splashWorst);
            f.Set("worst_ms", worstAll);
            return true;
        });
    }
}
BENCHMARK_CAPTURE(BM_Flow, shaders_cached, Shaders::Cached, false)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Flow, shaders_cached_60hz, Shaders::Cached, true)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Flow, first_run, Shaders::FreshMachine, false)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Flow, no_shader_cache, Shaders::NoCache, false)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ---- the play scene and the bare baseline ------------------------------------------------------

// The play scene's draw calls and triangles, handed from BM_Play to BM_BareGL.
int g_draws = 0, g_triangles = 0;
double g_playFps = 0;

void BM_Play(benchmark::State& state, bool turning) {
    for (auto _ : state) {
        InChild(state, [turning](Figures& f, std::string& error) {
            PinToTwoCores();
            Game game;
            if (!game.Open(error)) return false;
            if (!SceneManager::LoadNow("gamescene")) {
                error = "the play scene did not load";
                return false;
            }
            for (int i = 0; i < 180; ++i) game.Frame(1.0 / 60.0);  // the camera finds the cube, clips render
            // Steady play: every sound of the scene is in (the worker renders none meanwhile).
            AudioClip::WaitForRendering();
            // Turning: just before the renderer draws, the view goes round the cube, a
            // degree more each frame; after the frame it is put back where
            // the game left it.
            Vector3 place{0}, pivot{0};
            Quaternion pose{1, 0, 0, 0};
            float degrees = 0;
            if (turning) {
                game.engine->hooks.render.Add("camera shake", [&] {
                    Camera* cam = Camera::main();
                    if (!cam) return;
                    Transform* t = cam->transform();
                    place = t->position();
                    pose = t->rotation();
                    const GameObject* cube = GameObject::FindWithTag("Player");
                    pivot = cube ? cube->transform()->position() : place + t->forward() * 1.5f;
                    degrees += 1.0f;
                    t->RotateAround(pivot, Vector3(0, 1, 0), degrees);
                });
                game.engine->hooks.endOfFrame.Add("tools", [&] {
                    if (Camera* cam = Camera::main()) {
                        cam->transform()->setPosition(place);
                        cam->transform()->setRotation(pose);
                    }
                });
            }
            for (int i = 0; i < 30; ++i) game.Frame(1.0 / 60.0);
            std::vector<double> frames;
            double redrawn = 0;
            auto t0 = Clock::now();
            const double cpu0 = bench::ProcessCpuMs();
            while (Ms(Clock::now() - t0) < 5000) {
                frames.push_back(game.Frame(1.0 / 60.0));
                redrawn += game.view.device().stats().redrawn;
            }
            f.Set("cpu_ms_per_frame", (bench::ProcessCpuMs() - cpu0) / double(frames.size()));
            f.Set("fps", double(frames.size()) / (Ms(Clock::now() - t0) / 1000.0));
            f.Set("p90_ms", bench::Percentile(frames, 0.9));
            f.Set("redrawn", redrawn / double(frames.size()));
            f.Set("rss_mb", bench::ResidentMb());
            f.Set("draw_calls", game.view.device().stats().drawCalls);
            f.Set("triangles", game.view.device().stats().triangles);
            return true;
        });
        if (!turning && state.counters.count("draw_calls")) {
            g_draws = int(state.counters["draw_calls"]);
            g_triangles = int(state.counters["triangles"]);
            g_playFps = state.counters["fps"];
        }
    }
}
BENCHMARK_CAPTURE(BM_Play, still, false)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Play, turning, true)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

const char* const kVertex = R"(#version 300 es
layout(location = 0) in vec3 p;
uniform vec2 offset;
void main() { gl_Position = vec4(p.xy + offset, p.z, 1.0); })";
const char* const kFragment = R"(#version 300 es
precision mediump float;
out vec4 color;
void main() { color = vec4(0.8, 0.5, 0.3, 1.0); })";

void BM_BareGL(benchmark::State& state) {
    const int draws = std::max(g_draws, 1), triangles = std::max(g_triangles, 1);
    for (auto _ : state) {
        InChild(state, [draws, triangles](Figures& f, std::string& error) {
            PinToTwoCores();
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
                error = SDL_GetError();
                return false;
            }
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
            SDL_Window* w = SDL_CreateWindow("bare", 0, 0, 540, 960, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            SDL_GLContext gl = w ? SDL_GL_CreateContext(w) : nullptr;
            if (!gl) {
                error = SDL_GetError();
                return false;
            }
            SDL_GL_SetSwapInterval(0);
            auto shader = [](GLenum kind, const char* text) {
                GLuint s = glCreateShader(kind);
                glShaderSource(s, 1, &text, nullptr);
                glCompileShader(s);
                return s;
            };
            GLuint prog = glCreateProgram();
            glAttachShader(prog, shader(GL_VERTEX_SHADER, kVertex));
            glAttachShader(prog, shader(GL_FRAGMENT_SHADER, kFragment));
            glLinkProgram(prog);
            // Small triangles over the middle of the screen, as a cube's parts are.
            std::vector<float> v;
            v.reserve(size_t(triangles) * 9);
            for (int t = 0; t < triangles; ++t) {
                const float x = float(t % 64) / 64.0f - 0.5f, y = float(t / 64 % 64) / 64.0f - 0.5f;
                const float z = float(t % 97) / 97.0f * 0.5f;
                const float q[9] = {x, y, z, x + 0.05f, y, z, x, y + 0.05f, z};
                v.insert(v.end(), q, q + 9);
            }
            GLuint vao, vbo;
            glGenVertexArrays(1, &vao);
            glBindVertexArray(vao);
            glGenBuffers(1, &vbo);
            glBindBuffer(GL_ARRAY_BUFFER, vbo);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
            glUseProgram(prog);
            const GLint offset = glGetUniformLocation(prog, "offset");
            glEnable(GL_DEPTH_TEST);
            glViewport(0, 0, 540, 960);
            auto frame = [&] {
                auto t0 = Clock::now();
                glClearColor(0.2f, 0.3f, 0.4f, 1);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                const int per = (triangles + draws - 1) / draws;
                for (int d = 0, first = 0; d < draws && first < triangles; ++d, first += per) {
                    glUniform2f(offset, float(d % 7) * 0.01f, 0);
                    glDrawArrays(GL_TRIANGLES, first * 3, std::min(per, triangles - first) * 3);
                }
                SDL_GL_SwapWindow(w);
                glFinish();
                return Ms(Clock::now() - t0);
            };
            for (int i = 0; i < 60; ++i) frame();
            std::vector<double> frames;
            auto t0 = Clock::now();
            const double cpu0 = bench::ProcessCpuMs();
            while (Ms(Clock::now() - t0) < 3000) frames.push_back(frame());
            f.Set("cpu_ms_per_frame", (bench::ProcessCpuMs() - cpu0) / double(frames.size()));
            const double fps = double(frames.size()) / (Ms(Clock::now() - t0) / 1000.0);
            f.Set("fps", fps);
            f.Set("p90_ms", bench::Percentile(frames, 0.9));
            f.Set("draw_calls", draws);
            f.Set("triangles", triangles);
            if (g_playFps > 0) f.Set("play_vs_bare", g_playFps / fps);
            SDL_GL_DeleteContext(gl);
            SDL_DestroyWindow(w);
            return true;
        });
    }
}
BENCHMARK(BM_BareGL)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
