// Scenes and the scene manager.
//
// A scene is a named set of root objects with its position in the build list. The
// scene manager keeps the build list, the active scene and the survivors' scene (objects
// marked to survive loads move there and are never unloaded). Loading:
//   - LoadScene: the scene is replaced at the end of the current frame;
//   - LoadSceneAsync: the current scene keeps running; the new one is ready a frame
//     later and replaces it at the end of that frame (or when activation is allowed).
// A load commits the preferences, destroys every object not marked to survive, then
// builds the new scene as one creation batch, so all its objects get their creation
// calls before any start. Scenes come from registered builder functions or from the
// scene-data loader. Names are matched without regard to case, as the build list does.
// Depends on core/world.h.
#pragma once

#include "platform/core/world.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

class Scene {
public:
    const std::string& name() const { return name_; }
    int buildIndex() const { return buildIndex_; }
    bool isLoaded() const { return loaded_; }
    // Root objects of this scene in creation order (active or not).
    std::vector<GameObject*> GetRootGameObjects() const;

private:
    friend class SceneManager;
    std::string name_;
    int buildIndex_ = -1;
    bool loaded_ = false;
};

// Progress of an asynchronous load, shared between the caller and the manager.
struct AsyncOperation {
    bool isDone = false;
    float progress = 0;                // 0.9 once the scene is ready, 1 when it is active
    bool allowSceneActivation = true;  // false holds a ready scene back
};

class SceneManager {
public:
    // Builds the scene's objects into `scene`. Called inside a creation batch.
    using Builder = std::function<void(Scene& scene)>;
    // The scene-data loader: reads and checks the data of scene `name` and returns the
    // builder that creates it, or an empty one with `error` set (the current scene then
    // stays as it is; nothing half-loaded ever runs).
    using Loader = std::function<Builder(const std::string& name, std::string& error)>;

    static void SetBuildList(std::vector<std::string> names);
    static const std::vector<std::string>& buildList();
    static int sceneCountInBuildSettings();
    // Build position of a scene name (any case), or -1.
    static int BuildIndexOf(std::string_view name);
    static void RegisterBuilder(std::string_view name, Builder builder);
    static void SetLoader(Loader loader);

    static Scene& GetActiveScene();
    static Scene& survivors();
    static void LoadScene(std::string_view name);
    static void LoadScene(int buildIndex);
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view name);
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(int buildIndex);
    // Moves the object's root to the survivors' scene.
    static void DontDestroyOnLoad(GameObject* go);
    // Called after each scene is built (before any start of its objects).
    static void OnSceneLoaded(std::function<void(Scene&)> callback);

    // ---- engine side ---------------------------------------------------------------
    // Called at the end of each frame: runs a pending load, activates a ready one.
    // `beforeLoad` runs before the old scene goes (the engine commits preferences).
    static void EndOfFrame(const std::function<void()>& beforeLoad);
    // Loads a scene now (the engine's first scene, tests). False when it cannot.
    static bool LoadNow(std::string_view name);
    static bool loadPending();
    // Forgets everything (engine start and teardown).
    static void Reset();

private:
    static bool load(int buildIndex);
};

}  // namespace tc
