#include "platform/app/engine.h"

#include "platform/core/events.h"
#include "platform/core/log.h"
#include "platform/core/routine.h"
#include "platform/core/time.h"
#include "platform/prefs/player_prefs.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace tc {

namespace {
Engine* g_engine = nullptr;

struct Module {
    std::string name;
    int order;
    Engine::ModuleFn install, uninstall;
};
std::vector<Module>& modules() {
    static std::vector<Module> list;
    return list;
}

template <class... A, class L>
void runAll(L& list, A... args) {
    for (size_t i = 0; i < list.size(); ++i) list[i](args...);
}
}  // namespace

bool Engine::RegisterModule(std::string name, int order, ModuleFn install, ModuleFn uninstall) {
    auto& list = modules();
    auto at = std::find_if(list.begin(), list.end(), [&](const Module& m) { return m.order > order; });
    list.insert(at, Module{std::move(name), order, std::move(install), std::move(uninstall)});
    return true;
}

std::string DefaultUserDataFolder() {
    if (const char* env = std::getenv("TOYCUBE_USER_DATA"); env && *env) return env;
    if (char* p = SDL_GetPrefPath("Toycube", "Toycube")) {
        std::string path = p;
        SDL_free(p);
        return path;
    }
    return (std::filesystem::temp_directory_path() / "toycube").string();
}

Engine::Engine(EngineOptions options) {
    g_engine = this;
    folder_ = options.userDataFolder.empty() ? DefaultUserDataFolder() : options.userDataFolder;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (options.logFile) Log::OpenFile((std::filesystem::path(folder_) / "toycube.log").string());
    Time::Reset();
    Events::Clear();
    RoutineScheduler::Get().clear();
    world_ = std::make_unique<World>();
    world_->makeCurrent();
    SceneManager::Reset();
    prefs_ = std::make_unique<Prefs>(folder_);
    PlayerPrefs::Install(prefs_.get());
    for (auto& m : modules())
        if (m.install) m.install(*this);
}

Engine::~Engine() {
    prefs_->CommitNow();
    RoutineScheduler::Get().clear();
    world_.reset();
    RoutineScheduler::Get().clear();
    for (auto it = modules().rbegin(); it != modules().rend(); ++it)
        if (it->uninstall) it->uninstall(*this);
    SceneManager::Reset();
    PlayerPrefs::Install(nullptr);
    prefs_.reset();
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
    runAll(hooks.input);                                            // 2. input
    world.RunStarts();                                              // 3. start
    int steps = std::min(Time::TakeFixedSteps(), kMaxFixedSteps);   // 4. fixed steps
    for (int i = 0; i < steps; ++i) {
        Time::SetInFixedStep(true);
        world.RunFixedUpdate();
        runAll(hooks.physicsStep, Time::fixedDeltaTime());
        Time::AdvanceFixed();
        Time::SetInFixedStep(false);
    }
    runAll(hooks.pointer);                                          // 5. pointer
    world.RunUpdate();                                              // 6. update
    routines.resumeFrameWaiters();                                  // 7. routines
    runAll(hooks.animate);
    world.RunLateUpdate();                                          // 8. late update
    runAll(hooks.render);                                           // 9. render
    routines.resumeEndOfFrame();                                    // 10. end of frame
    world.FlushDestroys();                                          // 11. cleanup
    SceneManager::EndOfFrame([this] { prefs_->CommitNow(); });
    world.Compact();
    prefs_->Commit();
    runAll(hooks.endOfFrame);
}

void Engine::RunFrames(int count, double frameSeconds) {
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
