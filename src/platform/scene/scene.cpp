/*
 * Keeps the scene state in one function-local object and turns load requests into scene changes.
 * LoadScene and LoadSceneAsync only note a build index; EndOfFrame picks it up later, and LoadNow
 * skips that wait. Both paths end in load(), which finds a builder first, then destroys the old
 * objects, swaps the active scene and builds the new one. Which objects belong to a scene is asked
 * of the current World, since a Scene holds no object list itself.
 */
#include "platform/scene/scene.h"

#include "platform/core/events.h"
#include "platform/core/log.h"
#include "platform/core/time.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace tc {

namespace {

// The size test comes first because std::equal reads as many characters from b as a has. The casts
// matter too: tolower is undefined for negative char values.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

struct State {
    std::vector<std::string> build;
    std::vector<std::pair<std::string, SceneManager::Builder>> builders;
    SceneManager::Loader loader;
    std::unique_ptr<Scene> active;
    std::unique_ptr<Scene> survivors;
    // Build indices waiting for EndOfFrame; -1 means no request, as 0 is a valid scene.
    int syncPending = -1;
    int asyncPending = -1;
    int asyncFrame = 0;
    std::vector<std::shared_ptr<AsyncOperation>> asyncOps;
    std::vector<std::function<void(Scene&)>> onLoaded;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

std::vector<GameObject*> Scene::GetRootGameObjects() const {
    std::vector<GameObject*> out;
    if (World* w = World::Current())
        w->ForEachObject([&](GameObject& g) {
            if (g.scene() == this && !g.transform()->parent()) out.push_back(&g);
        });
    return out;
}

// The world's default scene is cleared before the state is replaced, because that assignment frees
// both Scene objects and would leave the world with a dangling pointer.
void SceneManager::Reset() {
    auto& s = state();
    if (World* w = World::Current())
        if (w->defaultScene() == s.active.get() || w->defaultScene() == s.survivors.get()) w->setDefaultScene(nullptr);
    s = State{};
    s.active = std::make_unique<Scene>();
    s.active->name_ = "Untitled";
    s.active->loaded_ = true;
    s.survivors = std::make_unique<Scene>();
    s.survivors->name_ = "DontDestroyOnLoad";
    s.survivors->loaded_ = true;
    if (World* w = World::Current()) w->setDefaultScene(s.active.get());
}

void SceneManager::SetBuildList(std::vector<std::string> names) { state().build = std::move(names); }
const std::vector<std::string>& SceneManager::buildList() { return state().build; }
int SceneManager::sceneCountInBuildSettings() { return int(state().build.size()); }

// With duplicate names the first position wins.
int SceneManager::BuildIndexOf(std::string_view name) {
    auto& b = state().build;
    for (size_t i = 0; i < b.size(); ++i)
        if (sameName(b[i], name)) return int(i);
    return -1;
}

// A name already registered, in any case, gets the new builder and keeps its first spelling, so
// load() finds at most one match.
void SceneManager::RegisterBuilder(std::string_view name, Builder builder) {
    auto& list = state().builders;
    for (auto& [n, b] : list)
        if (sameName(n, name)) {
            b = std::move(builder);
            return;
        }
    list.emplace_back(std::string(name), std::move(builder));
}

void SceneManager::SetLoader(Loader loader) { state().loader = std::move(loader); }

Scene& SceneManager::GetActiveScene() {
    if (!state().active) Reset();
    return *state().active;
}

Scene& SceneManager::survivors() {
    if (!state().survivors) Reset();
    return *state().survivors;
}

static int checkedIndex(std::string_view name) {
    int i = SceneManager::BuildIndexOf(name);
    if (i < 0) Log::Error("Scene \"{}\" cannot be loaded: it is not in the build list.", name);
    return i;
}

static bool validIndex(int i) {
    if (i >= 0 && i < SceneManager::sceneCountInBuildSettings()) return true;
    Log::Error("Scene number {} cannot be loaded: the build list has {} scenes.", i, SceneManager::sceneCountInBuildSettings());
    return false;
}

void SceneManager::LoadScene(std::string_view name) {
    int i = checkedIndex(name);
    if (i >= 0) LoadScene(i);
}

// Nothing is loaded here, so the caller's objects outlive the call. A second request before the
// end of the frame replaces the first.
void SceneManager::LoadScene(int buildIndex) {
    if (!validIndex(buildIndex)) return;
    state().syncPending = buildIndex;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(std::string_view name) {
    int i = checkedIndex(name);
    return i >= 0 ? LoadSceneAsync(i) : nullptr;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(int buildIndex) {
    if (!validIndex(buildIndex)) return nullptr;
    auto& s = state();
    // Only the first request sets the frame, so retargeting does not postpone the load. Requested
    // in frame 10, it is passed over at the end of 10 and ready at the end of 11.
    if (s.asyncPending < 0) s.asyncFrame = Time::frameCount();
    s.asyncPending = buildIndex;  // a later request replaces the target of an earlier one
    auto op = std::make_shared<AsyncOperation>();
    s.asyncOps.push_back(op);
    return op;
}

// The whole hierarchy moves, because load() decides by root: a child cannot survive without its
// parents.
void SceneManager::DontDestroyOnLoad(GameObject* go) {
    if (!go) return;
    World::Get().moveToScene(*go->transform()->root()->gameObject(), &survivors());
}

void SceneManager::OnSceneLoaded(std::function<void(Scene&)> callback) {
    state().onLoaded.push_back(std::move(callback));
}

bool SceneManager::loadPending() { return state().syncPending >= 0 || state().asyncPending >= 0; }

void SceneManager::EndOfFrame(const std::function<void()>& beforeLoad) {
    auto& s = state();
    // A synchronous request goes first; an asynchronous one stays pending for a later frame.
    if (s.syncPending >= 0) {
        int i = s.syncPending;
        // Cleared before loading, so a LoadScene call made by code running during the load is kept
        // for the next EndOfFrame.
        s.syncPending = -1;
        if (beforeLoad) beforeLoad();
        load(i);
        return;
    }
    if (s.asyncPending < 0 || Time::frameCount() <= s.asyncFrame) return;
    // Ready: the scene waits only for its activation.
    bool allowed = true;
    for (auto& op : s.asyncOps) {
        op->progress = std::max(op->progress, 0.9f);
        // All waiting operations share one load, so a single one with activation off holds it back
        // for all.
        allowed = allowed && op->allowSceneActivation;
    }
    if (!allowed) return;
    int i = s.asyncPending;
    s.asyncPending = -1;
    // Taken out before the load, so operations requested while it runs are not marked done with
    // these.
    auto ops = std::move(s.asyncOps);
    s.asyncOps.clear();
    if (beforeLoad) beforeLoad();
    load(i);
    for (auto& op : ops) {
        op->progress = 1;
        op->isDone = true;
    }
}

bool SceneManager::LoadNow(std::string_view name) {
    int i = checkedIndex(name);
    return i >= 0 && load(i);
}

bool SceneManager::load(int index) {
    auto& s = state();
    if (!s.active) Reset();
    // A copy, since a reference would dangle if code run by this load replaced the build list.
    const std::string name = s.build[size_t(index)];
    Builder build;
    for (auto& [n, b] : s.builders)
        if (sameName(n, name)) build = b;
    // The loader is asked only when no registered builder matches. Both failure returns come
    // before anything is destroyed, so the current scene stays.
    if (!build && s.loader) {
        std::string error;
        build = s.loader(name, error);
        if (!build) {
            Log::Error("Scene \"{}\" was not loaded: {}", name, error);
            return false;
        }
    }
    if (!build) {
        Log::Error("Scene \"{}\" was not loaded: there is no scene of that name.", name);
        return false;
    }

    // Everything not marked to survive goes, with its OnDisable and OnDestroy calls.
    World& world = World::Get();
    // Roots are gathered first, so nothing is destroyed while the world is being walked.
    std::vector<GameObject*> roots;
    world.ForEachObject([&](GameObject& g) {
        if (!g.transform()->parent() && g.scene() != s.survivors.get()) roots.push_back(&g);
    });
    // Destroying one root can run code that destroys another; the Ref is checked again before each
    // use.
    std::vector<Ref<GameObject>> doomed(roots.begin(), roots.end());
    for (auto& r : doomed)
        if (GameObject* g = r.get()) world.DestroyImmediate(g);
    world.FlushDestroys();

    auto next = std::make_unique<Scene>();
    next->name_ = name;
    next->buildIndex_ = index;
    // Frees the old Scene, so references from GetActiveScene do not outlast a load. It follows the
    // destroys because objects still refer to their scene until then.
    s.active = std::move(next);
    world.setDefaultScene(s.active.get());
    Time::LevelLoaded();
    if (Events::Wanted("scene_load")) Events::Record("scene_load", {{"name", name}, {"index", index}});

    world.BeginBatch();
    // The catch lets a throwing builder still reach EndBatch, which must pair with BeginBatch.
    try {
        build(*s.active);
    } catch (const std::exception& e) {
        Log::Error("Scene \"{}\" failed while building: {}", name, e.what());
    }
    world.EndBatch();
    s.active->loaded_ = true;
    for (size_t i = 0; i < s.onLoaded.size(); ++i) s.onLoaded[i](*s.active);
    return true;
}

}  // namespace tc
