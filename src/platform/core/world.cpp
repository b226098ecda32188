// The lifecycle, in one place.
//
// Creation   An object is created (or cloned, or loaded) active or inactive. When it is
//            active in the hierarchy, each component gets Awake and then, if enabled,
//            OnEnable, object by object in listing order (parents before children,
//            components in the order they were added). Inside a creation batch (a scene
//            being built, a template being cloned) these calls wait for the end of the
//            batch, then run in that same order. An inactive object gets them when it
//            first becomes active.
// Start      Every enabled component whose object is active gets Start once, in the
//            start step of the frame (and again before each per-frame pass, for objects
//            made during the frame), before any per-frame call reaches it.
// Per frame  FixedUpdate, Update, LateUpdate and OnGUI go only to live components whose
//            class overrides them, in the order they became live.
// Disable    setEnabled(false) or deactivating the object: OnDisable, no more per-frame
//            calls. Deactivating (or destroying) the object also stops its routines.
// Destroy    Deferred to the end of the frame. The object and its children are
//            deactivated (OnDisable), then every awoken component gets OnDestroy, then
//            the objects are freed and every handle to them reads empty.
//
// Walks over call lists never see a list change under them: removal leaves a hole
// (nullptr) that the walk skips and Compact() sweeps at the end of the frame; anything
// added during a walk is appended past the length the walk started with and waits for
// the next pass. Objects are created and destroyed in the same way.
#include "platform/core/world.h"

#include "platform/core/assert.h"
#include "platform/core/log.h"
#include "platform/core/routine.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace tc {

namespace {
World* g_current = nullptr;
// kListBits[k] is the callMask bit that puts a component on lists_[k]. Its order must match the
// enum below: listen() files components by position here, while runList() picks the list by enum
// value.
constexpr uint32_t kListBits[kFrameCallKinds] = {kCallUpdate, kCallLateUpdate, kCallFixedUpdate, kCallOnGUI};
enum { kUpdate, kLateUpdate, kFixedUpdate, kOnGUI };
}  // namespace

World::World() {
    // A second world does not displace the first; it takes over only through makeCurrent().
    if (!g_current) g_current = this;
}

World::~World() {
    // Teardown: every object leaves as in a scene unload (OnDisable, OnDestroy).
    World* previous = g_current;
    // OnDisable and OnDestroy run below and may ask for World::Get(), which must then answer with
    // the world being torn down.
    g_current = this;
    // Only roots are destroyed here, as each takes its children along and leaves null slots. The
    // size is read afresh each round, so a root object made by an OnDestroy is reached too.
    for (size_t i = 0; i < objects_.size(); ++i)
        if (GameObject* g = objects_[i]; g && !g->transform_.parent_) DestroyImmediate(g);
    auto deleteTree = [](auto& self, GameObject* g) -> void {
        for (Transform* c : g->transform_.children_) self(self, c->gameObject_);
        delete g;
    };
    // Template trees are freed without callbacks, children before the parent whose child list the
    // walk is still reading.
    for (GameObject* t : templates_) deleteTree(deleteTree, t);
    g_current = previous == this ? nullptr : previous;
}

// Aborts when no world is current, where Current() returns null instead.
World& World::Get() {
    if (!g_current) {
        std::fputs("toycube: no world is running\n", stderr);
        std::abort();
    }
    return *g_current;
}

World* World::Current() { return g_current; }
void World::makeCurrent() { g_current = this; }

// Runs one callback and turns an exception into a log line, so a failing component does not stop
// the walk or the state change around it. The component must still exist after `f`, since the
// message reads its type and object.
template <class F>
void World::call(Component& c, const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Log::Error("{}.{} on \"{}\" failed: {}", c.type().name, what, c.gameObject()->name(), e.what());
    } catch (...) {
        Log::Error("{}.{} on \"{}\" failed", c.type().name, what, c.gameObject()->name());
    }
}

// ---- creating -------------------------------------------------------------------------

// A new object (made or cloned) hangs under `parent`, whose template flag, scene and
// activity it takes on, or stands at the root of `rootScene`.
void World::link(GameObject& go, Transform* parent, Scene* rootScene) {
    if (parent) {
        GameObject& p = *parent->gameObject();
        go.template_ = p.template_;
        go.scene_ = p.scene_;
        go.transform_.parent_ = parent;
        parent->children_.push_back(&go.transform_);
        // An object under a template is inactive whatever its own flag says, so attached() leaves
        // its components asleep.
        go.activeInHierarchy_ = !go.template_ && go.activeSelf_ && p.activeInHierarchy_;
    } else {
        go.scene_ = rootScene;
        go.activeInHierarchy_ = go.activeSelf_;
    }
}

void World::add(GameObject* go) {
    // The stored place lets free() empty the slot without a search; Compact() rewrites it when
    // entries move.
    go->worldIndex_ = int32_t(objects_.size());
    objects_.push_back(go);
}

GameObject* World::Create(std::string_view name, Scene* scene, Transform* parent) {
    return Create(name, scene, parent, Room{});
}

GameObject* World::Create(std::string_view name, Scene* scene, Transform* parent, Room room) {
    auto* go = new GameObject(room.components, room.children);
    go->name_ = name;
    link(*go, parent, scene ? scene : defaultScene_);
    // The template flag came from the parent in link(). Such an object has no scene and stays off
    // objects_, so the Find functions do not see it.
    if (go->template_) {
        go->scene_ = nullptr;
    } else {
        add(go);
    }
    return go;
}

GameObject* World::CreateTemplate(std::string_view name, Transform* parent) {
    return CreateTemplate(name, parent, Room{});
}

GameObject* World::CreateTemplate(std::string_view name, Transform* parent, Room room) {
    // Under a parent, the flag is the parent's to pass on. Only template roots go on templates_;
    // their children are reached through them.
    if (parent) return Create(name, nullptr, parent, room);
    auto* go = new GameObject(room.components, room.children);
    go->name_ = name;
    go->template_ = true;
    templates_.push_back(go);
    return go;
}

void World::attached(Component& c) {
    GameObject& go = *c.gameObject_;
    // Nothing is lost for an inactive object: activateTree() goes through its components when it
    // becomes active.
    if (!go.activeInHierarchy_) return;
    if (batchDepth_ > 0)
        batchCreated_.push_back(&c);
    else
        activate(c);
}

void World::BeginBatch() { ++batchDepth_; }

void World::EndBatch() {
    TC_ASSERT(batchDepth_ > 0, "EndBatch without its BeginBatch");
    // Batches nest, and only the outermost end runs the waiting calls. A clone made while a scene
    // is being built therefore wakes with the rest of the scene.
    if (--batchDepth_ > 0) return;
    std::vector<Component*> batch;
    // The list is swapped out first because an Awake may open a batch of its own, which must fill
    // a fresh list and not the one being walked.
    batch.swap(batchCreated_);
    // Null entries belong to components destroyed while the batch was open. A component whose
    // object was switched off meanwhile is passed over; activateTree() wakes it later.
    for (Component* c : batch)
        if (c && c->gameObject_->activeInHierarchy_) activate(*c);
}

// Copies one object, notes each original with its copy in `map`, then does the same for the
// children, so parents enter the world's list before their children. References inside the copies
// are not mended here; cloneAt() does that once the map is complete.
GameObject* World::cloneTree(const GameObject& src, Transform* parent, CloneMap& map) {
    // Entry 0 of components_ is the transform, which is part of the object itself. It is therefore
    // left out of the count, and the copy loop below starts at 1.
    auto* go = new GameObject(src.components_.size() - 1, src.transform_.children_.size());
    go->name_ = src.name_;
    go->tag_ = src.tag_;
    go->layer_ = src.layer_;
    go->activeSelf_ = src.activeSelf_;
    go->transform_.localPosition_ = src.transform_.localPosition_;
    go->transform_.localRotation_ = src.transform_.localRotation_;
    go->transform_.localScale_ = src.transform_.localScale_;
    // A clone without a parent goes to the default scene, whichever scene the original is in.
    link(*go, parent, defaultScene_);
    if (!go->template_) add(go);
    map.pairs.emplace_back(&src, go);
    map.pairs.emplace_back(&src.transform_, &go->transform_);
    for (size_t i = 1; i < src.components_.size(); ++i) {
        const Component* c = src.components_[i];
        const ComponentType& type = *c->type_;
        // The skipped component gets no pair in the map, so remappers find no counterpart for it.
        if (!type.copy) {
            Log::Error("{} on \"{}\" cannot be copied; the clone goes without it.", type.name, src.name_);
            continue;
        }
        Component* copy = type.copy(*c);
        go->attach(copy, type);
        map.pairs.emplace_back(c, copy);
    }
    for (Transform* ch : src.transform_.children_) cloneTree(*ch->gameObject(), &go->transform_, map);
    return go;
}

GameObject* World::Clone(const GameObject& original, Transform* parent) {
    return cloneAt(original, parent, nullptr, nullptr);
}

GameObject* World::Clone(const GameObject& original, const Vector3& position, const Quaternion& rotation,
                         Transform* parent) {
    return cloneAt(original, parent, &position, &rotation);
}

GameObject* World::cloneAt(const GameObject& original, Transform* parent, const Vector3* position,
                           const Quaternion* rotation) {
    // The batch holds back Awake and OnEnable until the clone has its place and its references
    // have been remapped.
    BeginBatch();
    CloneMap map;
    GameObject* go = cloneTree(original, parent, map);
    // Only the root gets the suffix; the children keep their names.
    go->name_ += "(Clone)";
    if (position) go->transform_.setPosition(*position);
    if (rotation) go->transform_.setRotation(*rotation);
    // This has to wait for the whole tree, because a component may refer to an object copied after
    // it. The map also holds the game objects themselves, which have no remappers and fail the
    // cast.
    for (auto& [from, to] : map.pairs)
        if (auto* c = dynamic_cast<Component*>(to))
            for (auto& remap : c->type_->remappers) remap(*c, map);
    EndBatch();
    return go;
}

// ---- activation -----------------------------------------------------------------------

void World::activate(Component& c) {
    GameObject& go = *c.gameObject_;
    if (c.destroying_) return;
    if (!c.awoken_) {
        // Set before the call, so that an Awake which enables its own component or activates its
        // object does not cause a second Awake.
        c.awoken_ = true;
        call(c, "Awake", [&] { c.Awake(); });
    }
    // Everything is tested again because Awake may have changed it. If Awake calls
    // setEnabled(false), enabled_ is false here and OnEnable does not run; if it caused a nested
    // activate(), live_ is already true and OnEnable is not repeated.
    if (c.enabled_ && !c.live_ && go.activeInHierarchy_ && !c.destroying_) {
        c.live_ = true;
        call(c, "OnEnable", [&] { c.OnEnable(); });
        // OnEnable may have disabled the component again. The nested setEnabled(false) then found
        // live_ set, ran OnDisable and cleared it, so the component must not be listed now.
        if (c.live_) listen(c);
    }
}

void World::deactivate(Component& c) {
    if (c.live_) {
        // The component is off the lists before OnDisable runs, so a throwing OnDisable cannot
        // leave it receiving frame calls.
        c.live_ = false;
        unlisten(c);
        call(c, "OnDisable", [&] { c.OnDisable(); });
    }
    // Outside the live_ test because a disabled component can still have routines:
    // setEnabled(false) leaves them running, and deactivation is what ends them.
    if (c.routineCount_ > 0)
        if (auto* b = dynamic_cast<Behaviour*>(&c)) RoutineScheduler::Get().stopAll(*b);
}

// Puts a live component where its next call comes from: the waiting starts until it has started,
// then the call lists its class asks for. RunStarts() calls this again after Start to make that
// move. Calling it twice is harmless, since a place of 0 or more means it is already listed.
void World::listen(Component& c) {
    TC_ASSERT(c.live_ && c.awoken_, "only a live component (awoken and enabled) gets per-frame calls");
    if (!c.started_) {
        if (c.pendingStart_ < 0) {
            c.pendingStart_ = int32_t(pendingStarts_.size());
            pendingStarts_.push_back(&c);
        }
        return;
    }
    uint32_t mask = c.type_->callMask;
    // For example, a mask of kCallUpdate and kCallOnGUI gives the component places in lists 0 and
    // 3, and the other two stay at -1.
    for (int k = 0; k < kFrameCallKinds; ++k)
        if ((mask & kListBits[k]) && c.callIndex_[k] < 0) {
            c.callIndex_[k] = int32_t(lists_[k].items.size());
            TC_ASSERT(lists_[k].items.size() < size_t(INT32_MAX), "a call list outgrew its places");
            lists_[k].items.push_back(&c);
        }
}

// Empties the component's slots instead of erasing them, because a walk may be in progress and the
// other entries' stored places must stay true. The waiting starts need no hole count, as Compact()
// sweeps them every time it runs.
void World::unlisten(Component& c) {
    if (c.pendingStart_ >= 0) {
        TC_ASSERT(size_t(c.pendingStart_) < pendingStarts_.size() && pendingStarts_[size_t(c.pendingStart_)] == &c,
                  "a component's place in the waiting starts is its own");
        pendingStarts_[size_t(c.pendingStart_)] = nullptr;
        c.pendingStart_ = -1;
    }
    for (int k = 0; k < kFrameCallKinds; ++k)
        if (c.callIndex_[k] >= 0) {
            TC_ASSERT(size_t(c.callIndex_[k]) < lists_[k].items.size() && lists_[k].items[size_t(c.callIndex_[k])] == &c,
                      "a component's place in a call list is its own");
            lists_[k].items[size_t(c.callIndex_[k])] = nullptr;
            lists_[k].holes++;
            c.callIndex_[k] = -1;
        }
}

void World::activateTree(GameObject& go) {
    go.activeInHierarchy_ = true;
    // Awake and OnEnable run inside this loop and may add components or switch the object off
    // again. Hence the index, the fresh size and the repeated activity test.
    for (size_t i = 0; i < go.components_.size() && go.activeInHierarchy_; ++i) {
        Component& c = *go.components_[i];
        // Only components that still need Awake wait for the batch; those already awoken are
        // enabled at once.
        if (batchDepth_ > 0 && !c.awoken_)
            batchCreated_.push_back(&c);
        else
            activate(c);
    }
    for (size_t i = 0; i < go.transform_.children_.size() && go.activeInHierarchy_; ++i) {
        GameObject& ch = *go.transform_.children_[i]->gameObject_;
        // A child switched off by its own flag keeps its whole subtree out. One that is already
        // active was reached by a callback above, and must not be walked twice.
        if (ch.activeSelf_ && !ch.activeInHierarchy_) activateTree(ch);
    }
}

// Clears the flag before any callback, so activate() refuses to enable anything on this object
// meanwhile. The children's activeSelf_ is not touched: a child that was switched off before its
// parent stays off when the parent comes back.
void World::deactivateTree(GameObject& go) {
    go.activeInHierarchy_ = false;
    for (size_t i = 0; i < go.components_.size(); ++i) deactivate(*go.components_[i]);
    for (size_t i = 0; i < go.transform_.children_.size(); ++i) {
        GameObject& ch = *go.transform_.children_[i]->gameObject_;
        if (ch.activeInHierarchy_) deactivateTree(ch);
    }
}

void World::setActive(GameObject& go, bool on) {
    if (go.activeSelf_ == on) return;
    go.activeSelf_ = on;
    // A template only records the flag, which cloneTree() copies to its clones.
    if (go.template_ || go.destroying_) return;
    Transform* p = go.transform_.parent_;
    bool parentActive = !p || p->gameObject_->activeInHierarchy_;
    // Under an inactive parent just the flag changes, and the parent's own activateTree() picks
    // the object up later.
    if (on && parentActive && !go.activeInHierarchy_)
        activateTree(go);
    else if (!on && go.activeInHierarchy_)
        deactivateTree(go);
}

void World::setEnabled(Component& c, bool on) {
    if (c.enabled_ == on) return;
    c.enabled_ = on;
    // Before Awake or on an inactive object the flag is enough, as activate() reads it when the
    // time comes.
    if (!c.awoken_ || c.destroying_ || !c.gameObject_->activeInHierarchy_) return;
    if (on) {
        activate(c);
    } else if (c.live_) {
        // Unlike deactivate(), this leaves the component's routines running.
        c.live_ = false;
        unlisten(c);
        call(c, "OnDisable", [&] { c.OnDisable(); });
    }
}

void World::setParent(Transform& t, Transform* parent) {
    GameObject& go = *t.gameObject_;
    if (t.parent_) {
        auto& sib = t.parent_->children_;
        sib.erase(std::find(sib.begin(), sib.end(), &t));
    }
    t.parent_ = parent;
    if (parent) {
        parent->children_.push_back(&t);
        // The whole subtree follows the new parent's scene. Becoming a root, or moving under a
        // parent without a scene, keeps the old one.
        if (parent->gameObject_->scene_ && parent->gameObject_->scene_ != go.scene_)
            moveToScene(go, parent->gameObject_->scene_);
    }
    if (go.template_ || go.destroying_) return;
    // Callbacks run only if activity really changes. Moving between two active parents calls
    // nothing, while moving from an active parent to an inactive one runs deactivateTree().
    bool active = go.activeSelf_ && (!parent || parent->gameObject_->activeInHierarchy_);
    if (active && !go.activeInHierarchy_)
        activateTree(go);
    else if (!active && go.activeInHierarchy_)
        deactivateTree(go);
}

void World::moveToScene(GameObject& go, Scene* scene) {
    go.scene_ = scene;
    for (Transform* c : go.transform_.children_) moveToScene(*c->gameObject_, scene);
}

// ---- destroying -------------------------------------------------------------------------

void World::Destroy(GameObject* go) {
    // destroyQueued_ keeps an object to one entry in the queue, however often it is asked for.
    if (!go || go->destroyQueued_ || go->destroying_) return;
    if (go->template_) {
        Log::Error("Templates are not destroyed: \"{}\".", go->name_);
        return;
    }
    go->destroyQueued_ = true;
    destroyQueue_.emplace_back(go);
}

void World::Destroy(Component* c) {
    if (!c || c->destroying_) return;
    if (c == c->gameObject_->transform()) {
        Log::Error("A transform cannot be destroyed on its own: \"{}\".", c->gameObject_->name_);
        return;
    }
    destroyQueue_.emplace_back(c);
}

void World::FlushDestroys() {
    // OnDestroy may queue more objects; they land at the end and are destroyed in this same pass,
    // as the size is read each round.
    for (size_t i = 0; i < destroyQueue_.size(); ++i) {
        Object* o = destroyQueue_[i].get();
        // The handle reads empty when an earlier entry already freed this one, as with a child
        // queued after its parent or a component queued twice.
        if (!o) continue;
        if (auto* go = dynamic_cast<GameObject*>(o))
            DestroyImmediate(go);
        else if (auto* c = dynamic_cast<Component*>(o))
            destroyComponent(*c);
    }
    destroyQueue_.clear();
}

// Marks the tree and sends OnDestroy, parents before children, but frees nothing. An OnDestroy can
// therefore still reach the other objects of its tree.
void World::destroyTree(GameObject& go) {
    go.destroying_ = true;
    for (size_t i = 0; i < go.components_.size(); ++i) {
        Component& c = *go.components_[i];
        if (c.destroying_) continue;
        c.destroying_ = true;
        // A component that never awoke leaves without OnDestroy.
        if (c.awoken_) call(c, "OnDestroy", [&] { c.OnDestroy(); });
        // Catches routines started since deactivation, for instance by OnDestroy itself. Their
        // slots hold a plain pointer to the owner, which is about to be freed.
        if (c.routineCount_ > 0)
            if (auto* b = dynamic_cast<Behaviour*>(&c)) RoutineScheduler::Get().stopAll(*b);
        unlisten(c);
    }
    for (size_t i = 0; i < go.transform_.children_.size(); ++i) destroyTree(*go.transform_.children_[i]->gameObject_);
}

void World::DestroyImmediate(GameObject* go) {
    if (!go || go->destroying_) return;
    // The order matters: OnDisable for the whole tree, then OnDestroy for the whole tree, then
    // unlinking from the parent, and only then freeing.
    if (go->activeInHierarchy_) deactivateTree(*go);
    destroyTree(*go);
    if (Transform* p = go->transform_.parent_) {
        auto& sib = p->children_;
        sib.erase(std::find(sib.begin(), sib.end(), &go->transform_));
        go->transform_.parent_ = nullptr;
    } else if (go->template_) {
        // Without this, ~World would delete the template a second time.
        templates_.erase(std::find(templates_.begin(), templates_.end(), go));
    }
    free(go);
}

void World::free(GameObject* go) {
    // Children go first, while this object's child list still exists.
    for (Transform* c : go->transform_.children_) free(c->gameObject_);
    if (go->worldIndex_ >= 0) {
        TC_ASSERT(size_t(go->worldIndex_) < objects_.size() && objects_[size_t(go->worldIndex_)] == go,
                  "an object's place in the world's list is its own");
        objects_[size_t(go->worldIndex_)] = nullptr;
        ++objectHoles_;
    }
    // A component may be destroyed while it still waits for its Awake; EndBatch() must find null
    // there, not a freed pointer.
    if (batchDepth_ > 0)
        for (Component*& c : batchCreated_)
            if (c && c->gameObject_ == go) c = nullptr;
    delete go;
}

void World::destroyComponent(Component& c) {
    GameObject& go = *c.gameObject_;
    // When the whole object is going, destroyTree() sees to its components.
    if (c.destroying_ || go.destroying_) return;
    deactivate(c);
    c.destroying_ = true;
    if (c.awoken_) call(c, "OnDestroy", [&] { c.OnDestroy(); });
    if (c.routineCount_ > 0)
        if (auto* b = dynamic_cast<Behaviour*>(&c)) RoutineScheduler::Get().stopAll(*b);
    // Needed even after deactivate(), since an OnDisable that switches the component off and on
    // again puts it back on a list.
    unlisten(c);
    auto& list = go.components_;
    auto at = std::find(list.begin(), list.end(), &c);
    TC_ASSERT(at != list.end(), "a component being destroyed is on its object's list");
    list.erase(at);
    if (batchDepth_ > 0) std::replace(batchCreated_.begin(), batchCreated_.end(), &c, static_cast<Component*>(nullptr));
    delete &c;
}

// ---- finding ------------------------------------------------------------------------------

static bool matchesPath(const GameObject& g, std::string_view path) {
    // "a/b/c": c's parent is b, b's parent is a; a leading '/' means a is a root.
    bool rooted = !path.empty() && path.front() == '/';
    if (rooted) path.remove_prefix(1);
    const Transform* t = g.transform();
    // Compares from the last part upwards. For "/a/b" the object must be named "b" and its parent
    // "a"; no slash is left then, and the leading one demands that "a" has no parent.
    while (true) {
        size_t slash = path.rfind('/');
        std::string_view part = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (!t || t->gameObject()->name() != part) return false;
        if (slash == std::string_view::npos) return !rooted || !t->parent();
        path = path.substr(0, slash);
        t = t->parent();
    }
}

GameObject* World::Find(std::string_view nameOrPath) const {
    // Any slash makes the text a path, so an object with a slash in its own name cannot be found
    // by it. The first match in listing order wins, and inactive objects are passed over.
    bool path = nameOrPath.find('/') != std::string_view::npos;
    for (GameObject* g : objects_)
        if (g && g->activeInHierarchy_ && (path ? matchesPath(*g, nameOrPath) : g->name_ == nameOrPath)) return g;
    return nullptr;
}

GameObject* World::FindWithTag(std::string_view tag) const {
    for (GameObject* g : objects_)
        if (g && g->activeInHierarchy_ && g->tag_ == tag) return g;
    return nullptr;
}

std::vector<GameObject*> World::FindAllWithTag(std::string_view tag) const {
    std::vector<GameObject*> out;
    for (GameObject* g : objects_)
        if (g && g->activeInHierarchy_ && g->tag_ == tag) out.push_back(g);
    return out;
}

// ---- the frame ------------------------------------------------------------------------------

void World::RunStarts() {
    if (pendingStarts_.empty()) return;
    // Objects made by a Start append their components here, and the fresh size lets them start in
    // this same pass.
    for (size_t i = 0; i < pendingStarts_.size(); ++i) {
        Component* c = pendingStarts_[i];
        if (!c) continue;
        // The slot and the place are given up before Start runs, so an unlisten() from inside it
        // has nothing stale to clear.
        pendingStarts_[i] = nullptr;
        c->pendingStart_ = -1;
        if (!c->live_ || c->started_) continue;
        TC_ASSERT(c->awoken_, "a component starts after its Awake");
        // Set before the call, so a component that disables and enables itself in Start goes to
        // the call lists and is not queued for a second Start.
        c->started_ = true;
        if (c->type_->callMask & kCallStart) call(*c, "Start", [&] { c->Start(); });
        // Reached also by classes without a Start of their own, since this is how every component
        // gets from waiting to its call lists.
        if (c->live_) listen(*c);
    }
    pendingStarts_.clear();
}

template <class Call>
void World::runList(int kind, const char* what, Call&& invoke) {
    // Comes before the length is taken, so components that start now already take part in this
    // pass.
    RunStarts();
    auto& items = lists_[kind].items;
    // Keeps Compact() from moving entries under the walk. With that, the list can only grow, and
    // `n` stays within it.
    ++walking_;
    const size_t n = items.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = items[i];
        if (!c) continue;
        try {
            invoke(*c);
        } catch (const std::exception& e) {
            Log::Error("{}.{} on \"{}\" failed: {}", c->type().name, what, c->gameObject()->name(), e.what());
        } catch (...) {
            Log::Error("{}.{} on \"{}\" failed", c->type().name, what, c->gameObject()->name());
        }
    }
    TC_ASSERT(walking_ > 0, "the call lists' walk count went below zero");
    TC_ASSERT(items.size() >= n, "a call list shrank while it was walked");
    --walking_;
}

void World::RunUpdate() { runList(kUpdate, "Update", [](Component& c) { c.Update(); }); }
void World::RunLateUpdate() { runList(kLateUpdate, "LateUpdate", [](Component& c) { c.LateUpdate(); }); }
void World::RunFixedUpdate() { runList(kFixedUpdate, "FixedUpdate", [](Component& c) { c.FixedUpdate(); }); }
void World::RunOnGUI() { runList(kOnGUI, "OnGUI", [](Component& c) { c.OnGUI(); }); }

void World::SendMouse(GameObject& go, MouseEvent e) {
    // A handler may free the object at once. The handle then reads empty, and the loop stops
    // before touching the component list again.
    Ref<GameObject> keep(go);
    for (size_t i = 0; i < go.components_.size(); ++i) {
        Component& c = *go.components_[i];
        if (!c.live_ || !(c.type_->callMask & kCallMouse)) continue;
        switch (e) {
            case MouseEvent::Down: call(c, "OnMouseDown", [&] { c.OnMouseDown(); }); break;
            case MouseEvent::Drag: call(c, "OnMouseDrag", [&] { c.OnMouseDrag(); }); break;
            case MouseEvent::Up: call(c, "OnMouseUp", [&] { c.OnMouseUp(); }); break;
        }
        if (!keep) return;
    }
}

void World::SendTriggerEnter(GameObject& go, Collider& other) {
    for (size_t i = 0; i < go.components_.size(); ++i) {
        Component& c = *go.components_[i];
        // live_ is read just before each call, so a component that an earlier handler disabled is
        // left out.
        if (c.live_ && (c.type_->callMask & kCallTrigger)) call(c, "OnTriggerEnter", [&] { c.OnTriggerEnter(other); });
    }
}

void World::SendCollisionEnter(GameObject& go, const Collision& collision) {
    for (size_t i = 0; i < go.components_.size(); ++i) {
        Component& c = *go.components_[i];
        if (c.live_ && (c.type_->callMask & kCallCollision))
            call(c, "OnCollisionEnter", [&] { c.OnCollisionEnter(collision); });
    }
}

// Applies the same test as SendCollisionEnter; false means that sending now would call nobody.
bool World::HearsCollisions(const GameObject& go) {
    for (const Component* c : go.components_)
        if (c && c->live_ && (c->type_->callMask & kCallCollision)) return true;
    return false;
}

namespace {

// Closes the holes (nulls) of `list`; each entry left learns its new place.
template <class T, class Place>
void dropHoles(std::vector<T*>& list, Place place) {
    // Moves entries down in place and keeps their order. From [A, null, B, C], A stays at 0, B
    // goes from 2 to 1, C from 3 to 2, and the list is cut to 3.
    size_t w = 0;
    for (size_t r = 0; r < list.size(); ++r)
        if (T* item = list[r]) {
            TC_ASSERT(place(*item) == int32_t(r), "an entry of a list knows its own place in it");
            place(*item) = int32_t(w);
            list[w++] = item;
        }
    list.resize(w);
}

}  // namespace

void World::Compact() {
    // A walk in progress relies on its indices, so the holes stay until a later call.
    if (walking_) return;
    for (int k = 0; k < kFrameCallKinds; ++k) {
        auto& list = lists_[k];
        if (!list.holes) continue;
        dropHoles(list.items, [k](Component& c) -> int32_t& { return c.callIndex_[k]; });
        list.holes = 0;
    }
    // Starts still waiting (no frame has run since their components were made) lose the
    // places of components destroyed meanwhile.
    dropHoles(pendingStarts_, [](Component& c) -> int32_t& { return c.pendingStart_; });
    if (objectHoles_) {
        dropHoles(objects_, [](GameObject& g) -> int32_t& { return g.worldIndex_; });
        objectHoles_ = 0;
    }
}

}  // namespace tc
