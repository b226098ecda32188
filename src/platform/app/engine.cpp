/*
 * Builds the platform's shared services around one World and one Prefs, advances them a frame at a
 * time and takes them down again. The constructor resets state that outlives an engine (time,
 * events, routines, scenes), then creates the world and preferences, then starts the modules
 * against the hooks. The destructor saves the preferences before it dismantles the rest. RunFrames
 * and RunSeconds are loops over Frame. Because much of this state is global, a second engine must
 * be built after the first is destroyed.
 */
#include "platform/app/engine.h"

#include "platform/core/events.h"
#include "platform/core/log.h"
#include "platform/core/modules.h"
#include "platform/core/routine.h"
#include "platform/core/time.h"
#include "platform/prefs/player_prefs.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace tc {

namespace {
Engine* g_engine = nullptr;
}  // namespace

std::string DefaultUserDataFolder() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("TOYCUBE_USER_DATA"); env && *env) return env;
    if (char* p = SDL_GetPrefPath("Toycube", "Toycube")) {
        std::string path = p;
        // SDL allocated the string, so it is copied first and released with SDL's own function.
        SDL_free(p);
        return path;
    }
    return (std::filesystem::temp_directory_path() / "toycube").string();
}

Engine::Engine(EngineOptions options) {
    // Set first so that modules started below can reach Get(); world() and prefs() are usable once
    // their members are created further down.
    g_engine = this;
    folder_ = options.userDataFolder.empty() ? DefaultUserDataFolder() : options.userDataFolder;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    // This run's log, and the one before it; older runs go.
    if (options.logFile)
        Log::OpenRotated((std::filesystem::path(folder_) / "toycube.log").string(),
                         (std::filesystem::path(folder_) / "toycube.1.log").string());
    Time::Reset();
    Events::SetRecording(options.recordEvents);
    Events::Clear();
    RoutineScheduler::Get().clear();
    world_ = std::make_unique<World>();
    world_->makeCurrent();
    SceneManager::Reset();
    prefs_ = std::make_unique<Prefs>(folder_);
    PlayerPrefs::Install(prefs_.get());
    try {
        ModuleTable::Global().StartAll(hooks);
    } catch (...) {
        // A module or hook the order tables do not name.
        ModuleTable::Global().StopAll();
        // The destructor does not run when a constructor throws, so the global pointers are
        // cleared here before the members they refer to are freed.
        PlayerPrefs::Install(nullptr);
        g_engine = nullptr;
        throw;
    }
}

Engine::~Engine() {
    prefs_->CommitNow();
    RoutineScheduler::Get().clear();
    world_.reset();
    // Drops whatever was queued while the world was being destroyed.
    RoutineScheduler::Get().clear();
    ModuleTable::Global().StopAll();
    SceneManager::Reset();
    PlayerPrefs::Install(nullptr);
    prefs_.reset();
    Events::SetRecording(true);  // the default again for whatever runs next
    if (g_engine == this) g_engine = nullptr;
}

Engine& Engine::Get() {
    if (!g_engine) {
        std::fputs("toycube: no engine is running\n", stderr);
        std::abort();
    }
    return *g_engine;
}

Engine* Engine::Current() { return g_engine; }

void Engine::Frame(double seconds) {
    World& world = *world_;
    auto& routines = RoutineScheduler::Get();

    Time::BeginFrame(seconds);                                      // 1. time
    Events::SetFrame(Time::frameCount());
    hooks.input.Run();                                              // 2. input
    world.RunStarts();                                              // 3. start
    // With deltaTime capped at 1/3 s, time scale 1 owes about 17 steps of 0.02 s; the limit of 50
    // matters from a scale of about 3.
    int steps = std::min(Time::TakeFixedSteps(), kMaxFixedSteps);   // 4. fixed steps
    for (int i = 0; i < steps; ++i) {
        Time::SetInFixedStep(true);
        world.RunFixedUpdate();
        hooks.physicsStep.Run(Time::fixedDeltaTime());
        Time::AdvanceFixed();
        Time::SetInFixedStep(false);
    }
    hooks.pointer.Run();                                            // 5. pointer
    world.RunUpdate();                                              // 6. update
    routines.resumeFrameWaiters();                                  // 7. routines
    hooks.animate.Run();
    world.RunLateUpdate();                                          // 8. late update
    hooks.render.Run();                                             // 9. render
    routines.resumeEndOfFrame();                                    // 10. end of frame
    world.FlushDestroys();                                          // 11. cleanup
    SceneManager::EndOfFrame([this] { prefs_->CommitNow(); });
    world.Compact();
    prefs_->Commit();
    hooks.endOfFrame.Run();
}

void Engine::RunFrames(int count, double frameSeconds) {
    // The flag is read between frames, so a Quit inside a frame lets that frame finish.
    for (int i = 0; i < count && !quit_; ++i) Frame(frameSeconds);
}

void Engine::RunSeconds(double seconds, double frameSeconds) {
    // Whole frames; a last partial frame would change the frame time the game sees.
    int frames = int(seconds / frameSeconds + 0.5);
    RunFrames(frames, frameSeconds);
}

void Engine::FocusLost() { prefs_->CommitNow(); }

void Engine::Quit() {
    quit_ = true;
    prefs_->CommitNow();
}

}  // namespace tc
