// World: every live game object, and the one place that dispatches lifecycle calls.
//
// The world owns objects in creation order, keeps one list per per-frame call of the
// components that take it, queues starts and destroys, and runs creation batches (a
// scene being built, a template being cloned) so that every object of the batch gets its
// creation calls in listing order. The rules for lists changed during a walk are at the
// top of world.cpp. Depends on gameobject.h.
#pragma once

#include "platform/core/gameobject.h"

#include <string>
#include <string_view>
#include <vector>

namespace tc {

class Scene;

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The running world (set by Engine; tests may make their own).
    static World& Get();
    static World* Current();
    void makeCurrent();

    // ---- creating and destroying ----------------------------------------------
    // A new object in `scene` (the default scene when null), active, at the origin.
    GameObject* Create(std::string_view name, Scene* scene = nullptr, Transform* parent = nullptr);
    // A template object: kept out of scenes and finders, never gets lifecycle calls.
    GameObject* CreateTemplate(std::string_view name, Transform* parent = nullptr);
    // How many components and children an object about to be made will get, when the
    // maker knows (a loader, a clone): its lists are then sized once instead of grown.
    struct Room {
        uint32_t components = 0, children = 0;
    };
    GameObject* Create(std::string_view name, Scene* scene, Transform* parent, Room room);
    GameObject* CreateTemplate(std::string_view name, Transform* parent, Room room);
    // Copy of `original` and its children (named "<name>(Clone)"); creation calls run at
    // once, in the order the original lists objects and components. With a parent the
    // clone goes under it; position and rotation are world values.
    GameObject* Clone(const GameObject& original, Transform* parent = nullptr);
    GameObject* Clone(const GameObject& original, const Vector3& position, const Quaternion& rotation,
                      Transform* parent = nullptr);
    // Destroys at the end of the frame (children go with their parent).
    void Destroy(GameObject* go);
    void Destroy(Component* c);
    // Destroys now: for scene unloads and teardown, never in the middle of a walk.
    void DestroyImmediate(GameObject* go);
    // Ends the frame's deferred destroys (the engine calls it at the end of a frame).
    void FlushDestroys();

    // Creation batches: between Begin and End, creation calls are held back and then run
    // in creation order. Batches nest.
    void BeginBatch();
    void EndBatch();

    // ---- finding (active objects, creation order) -------------------------------
    GameObject* Find(std::string_view nameOrPath) const;
    GameObject* FindWithTag(std::string_view tag) const;
    std::vector<GameObject*> FindAllWithTag(std::string_view tag) const;
    template <class T> T* FindObjectOfType(bool includeInactive = false) const;
    template <class T> std::vector<T*> FindObjectsOfType(bool includeInactive = false) const;
    // Every object alive (templates excluded), in creation order.
    template <class F> void ForEachObject(F&& f) const {
        for (GameObject* g : objects_)
            if (g) f(*g);
    }
    size_t objectCount() const { return objects_.size() - objectHoles_; }

    // ---- the frame (Engine calls these in its order) ------------------------------
    void RunStarts();
    void RunUpdate();
    void RunLateUpdate();
    void RunFixedUpdate();
    void RunOnGUI();
    // Pointer and trigger events for the behaviours of one object.
    enum class MouseEvent { Down, Drag, Up };
    void SendMouse(GameObject& go, MouseEvent e);
    void SendTriggerEnter(GameObject& go, Collider& other);
    void SendCollisionEnter(GameObject& go, const Collision& collision);
    // Whether some live component of `go` hears collisions.
    static bool HearsCollisions(const GameObject& go);
    // End of frame: compact the call lists (tombstones left by removals).
    void Compact();

    // ---- used by GameObject / Component -------------------------------------------
    void attached(Component& c);
    void setActive(GameObject& go, bool on);
    void setEnabled(Component& c, bool on);
    void setParent(Transform& t, Transform* parent);
    void moveToScene(GameObject& go, Scene* scene);
    Scene* defaultScene() const { return defaultScene_; }
    void setDefaultScene(Scene* s) { defaultScene_ = s; }

private:
    struct CallList {
        std::vector<Component*> items;
        int holes = 0;
    };
    void link(GameObject& go, Transform* parent, Scene* rootScene);
    void add(GameObject* go);
    void activateTree(GameObject& go);
    void deactivateTree(GameObject& go);
    void activate(Component& c);
    void deactivate(Component& c);
    void listen(Component& c);
    void unlisten(Component& c);
    void destroyTree(GameObject& go);
    void destroyComponent(Component& c);
    void free(GameObject* go);
    GameObject* cloneTree(const GameObject& src, Transform* parent, CloneMap& map);
    GameObject* cloneAt(const GameObject& original, Transform* parent, const Vector3* position, const Quaternion* rotation);
    template <class F> void call(Component& c, const char* what, F&& f);
    template <class Call> void runList(int kind, const char* what, Call&& invoke);

    std::vector<GameObject*> objects_;
    size_t objectHoles_ = 0;
    std::vector<GameObject*> templates_;
    CallList lists_[kFrameCallKinds];
    std::vector<Component*> pendingStarts_;
    std::vector<Ref<Object>> destroyQueue_;
    std::vector<Component*> batchCreated_;
    int batchDepth_ = 0;
    int walking_ = 0;
    Scene* defaultScene_ = nullptr;
};

template <class T>
T* World::FindObjectOfType(bool includeInactive) const {
    for (GameObject* g : objects_)
        if (g && (includeInactive || g->activeInHierarchy()))
            if (T* t = g->GetComponent<T>()) return t;
    return nullptr;
}

template <class T>
std::vector<T*> World::FindObjectsOfType(bool includeInactive) const {
    std::vector<T*> out;
    for (GameObject* g : objects_)
        if (g && (includeInactive || g->activeInHierarchy()))
            for (Component* c : g->components())
                if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
    return out;
}

// Short forms for game code.
inline void Destroy(GameObject* go) { World::Get().Destroy(go); }
inline void Destroy(Component* c) { World::Get().Destroy(c); }
inline GameObject* Instantiate(const GameObject& t, Transform* parent = nullptr) { return World::Get().Clone(t, parent); }
inline GameObject* Instantiate(const GameObject& t, const Vector3& p, const Quaternion& r, Transform* parent = nullptr) {
    return World::Get().Clone(t, p, r, parent);
}
template <class T> T* FindObjectOfType() { return World::Get().FindObjectOfType<T>(); }
template <class T> std::vector<T*> FindObjectsOfType() { return World::Get().FindObjectsOfType<T>(); }

}  // namespace tc
