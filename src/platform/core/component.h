// Components and behaviours: what lives on a game object and receives the lifecycle.
//
// Every engine component (transform, collider, camera, audio source, ...) and every
// game behaviour derives from Component. The lifecycle calls are virtual functions with
// empty defaults; when a class is added to an object the engine notes which per-frame
// calls it overrides (see CallMaskOf) and visits it only for those. World (world.h)
// dispatches every call; the order is written at the top of world.cpp.
//
// Behaviour adds the timed routines of routine.h. Depends on object.h only.
#pragma once

#include "platform/core/object.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace tc {

class GameObject;
class Transform;
class Collider;
struct Collision;
class Component;
class Routine;
struct RoutineHandle;

// Which optional calls a class overrides. Classes that do not override a per-frame call
// are never visited for it.
enum CallBits : uint32_t {
    kCallUpdate = 1u << 0,
    kCallLateUpdate = 1u << 1,
    kCallFixedUpdate = 1u << 2,
    kCallOnGUI = 1u << 3,
    kCallStart = 1u << 4,
    kCallMouse = 1u << 5,
    kCallTrigger = 1u << 6,
    kCallCollision = 1u << 7,
};
inline constexpr int kFrameCallKinds = 4;  // Update, LateUpdate, FixedUpdate, OnGUI

// Maps objects of a cloned template to their copies, so references inside the copy that
// pointed into the template point into the copy.
struct CloneMap {
    std::vector<std::pair<const Object*, Object*>> pairs;
    Object* find(const Object* from) const {
        for (auto& [a, b] : pairs)
            if (a == from) return b;
        return nullptr;
    }
    template <class T>
    void remap(Ref<T>& ref) const {
        if (T* t = ref.get())
            if (Object* o = find(t)) ref.reset(dynamic_cast<T*>(o));
    }
};

// One record per component class: its name, how to make and copy it, which calls it
// overrides, and what the type registry knows of its fields.
struct ComponentType {
    std::string name;                      // registered name, or the C++ name until registered
    const std::type_info* cppType = nullptr;
    uint32_t callMask = 0;
    Component* (*create)() = nullptr;      // null when not default constructible
    Component* (*copy)(const Component&) = nullptr;  // null when not copyable
    // Fix references inside a fresh copy (filled by the registry for reference fields).
    std::vector<std::function<void(Component&, const CloneMap&)>> remappers;
    // Free slot for the type registry (fields and operations).
    void* registryData = nullptr;
};

class Component : public Object {
public:
    ~Component() override;

    GameObject* gameObject() const { return gameObject_; }
    Transform* transform() const;
    const std::string& name() const;
    const std::string& tag() const;
    bool CompareTag(std::string_view tag) const;
    const ComponentType& type() const { return *type_; }

    // Enabled components get per-frame calls while their object is active.
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    // Enabled, and its object active in the hierarchy.
    bool isActiveAndEnabled() const;

    template <class T> T* GetComponent() const;
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;

    // Lifecycle. Creation calls: Awake (once, when the object is first active), then
    // OnEnable. Start runs once before any per-frame call reaches the component.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void FixedUpdate() {}
    virtual void OnDestroy() {}
    // Pointer pressed on, dragged from (every frame while held) and released from this
    // object's collider.
    virtual void OnMouseDown() {}
    virtual void OnMouseDrag() {}
    virtual void OnMouseUp() {}
    virtual void OnTriggerEnter(Collider& other) { (void)other; }
    // Two solid colliders came into contact (physics/collider.h has what is known of it).
    virtual void OnCollisionEnter(const Collision& collision) { (void)collision; }
    // The immediate-mode interface pass (windowed game only).
    virtual void OnGUI() {}

protected:
    Component() = default;
    // Copies are made by cloning; they belong to no object until attached.
    Component(const Component& o) : Object(o), enabled_(o.enabled_) {}

private:
    friend class World;
    friend class GameObject;
    GameObject* gameObject_ = nullptr;
    const ComponentType* type_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool live_ = false;      // has had OnEnable and no OnDisable since
    bool started_ = false;
    bool destroying_ = false;
    int32_t pendingStart_ = -1;
    int32_t callIndex_[kFrameCallKinds] = {-1, -1, -1, -1};
    int32_t routineCount_ = 0;
    friend struct RoutineScheduler;
};

// Game behaviours derive from Behaviour: a component that can run timed routines.
class Behaviour : public Component {
public:
    // Runs the routine to its first wait inside this call. A routine can only start on an
    // active object; otherwise it is dropped with an error in the log.
    RoutineHandle StartRoutine(Routine routine);
    // Starts under a name; StopRoutine(name) stops every running instance of that name.
    RoutineHandle StartRoutine(std::string_view name, Routine routine);
    void StopRoutine(std::string_view name);
    void StopRoutine(RoutineHandle handle);
    void StopAllRoutines();
    int runningRoutines() const;

protected:
    Behaviour() = default;
    Behaviour(const Behaviour& o) = default;
};

// Override detection: a class overrides Update when &T::Update is not Component's.
template <class T>
constexpr uint32_t CallMaskOf() {
    uint32_t m = 0;
    if (!std::is_same_v<decltype(&T::Update), decltype(&Component::Update)>) m |= kCallUpdate;
    if (!std::is_same_v<decltype(&T::LateUpdate), decltype(&Component::LateUpdate)>) m |= kCallLateUpdate;
    if (!std::is_same_v<decltype(&T::FixedUpdate), decltype(&Component::FixedUpdate)>) m |= kCallFixedUpdate;
    if (!std::is_same_v<decltype(&T::OnGUI), decltype(&Component::OnGUI)>) m |= kCallOnGUI;
    if (!std::is_same_v<decltype(&T::Start), decltype(&Component::Start)>) m |= kCallStart;
    if (!std::is_same_v<decltype(&T::OnMouseDown), decltype(&Component::OnMouseDown)> ||
        !std::is_same_v<decltype(&T::OnMouseDrag), decltype(&Component::OnMouseDrag)> ||
        !std::is_same_v<decltype(&T::OnMouseUp), decltype(&Component::OnMouseUp)>)
        m |= kCallMouse;
    if (!std::is_same_v<decltype(&T::OnTriggerEnter), decltype(&Component::OnTriggerEnter)>) m |= kCallTrigger;
    if (!std::is_same_v<decltype(&T::OnCollisionEnter), decltype(&Component::OnCollisionEnter)>) m |= kCallCollision;
    return m;
}

// The one record of class T.
template <class T>
ComponentType& TypeOf() {
    static ComponentType t = [] {
        ComponentType r;
        r.name = typeid(T).name();
        r.cppType = &typeid(T);
        r.callMask = CallMaskOf<T>();
        if constexpr (std::is_default_constructible_v<T>) r.create = []() -> Component* { return new T(); };
        if constexpr (std::is_copy_constructible_v<T>)
            r.copy = [](const Component& c) -> Component* { return new T(static_cast<const T&>(c)); };
        return r;
    }();
    return t;
}

}  // namespace tc
