// Game objects and their transforms.
//
// A GameObject has a name, a tag, a layer, an active flag, a transform and components.
// Transforms form the hierarchy: local position, rotation and scale relative to the
// parent, ordered children. World values are computed from the parents on request.
// Coordinates are left-handed (+X right, +Y up, +Z forward); Euler angles are degrees
// applied Z, then X, then Y (math.h).
//
// Objects are created, cloned, found and destroyed through World (world.h); the static
// helpers here forward to the running world. Depends on component.h and math.h.
#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

class Scene;

enum class Space { Self, World };

class Transform final : public Component {
public:
    // Local values, relative to the parent.
    const Vector3& localPosition() const { return localPosition_; }
    const Quaternion& localRotation() const { return localRotation_; }
    const Vector3& localScale() const { return localScale_; }
    void setLocalPosition(const Vector3& p) { localPosition_ = p; }
    void setLocalRotation(const Quaternion& q) { localRotation_ = glm::normalize(q); }
    void setLocalScale(const Vector3& s) { localScale_ = s; }
    // Sets the local scale so that the scale in the world becomes `s`, dividing by the
    // product of the ancestors' local scales. Their rotations are left out: exact unless
    // an ancestor is turned against a scale that is not uniform. A zero in an ancestor's
    // scale gives an infinite component.
    void SetLossyScale(const Vector3& s);
    Vector3 localEulerAngles() const { return math::ToEuler(localRotation_); }
    void setLocalEulerAngles(const Vector3& e) { localRotation_ = math::Euler(e); }

    // World values.
    Vector3 position() const;
    Quaternion rotation() const;
    Vector3 lossyScale() const;
    void setPosition(const Vector3& p);
    void setRotation(const Quaternion& q);
    Vector3 eulerAngles() const { return math::ToEuler(rotation()); }
    void setEulerAngles(const Vector3& e) { setRotation(math::Euler(e)); }

    Vector3 forward() const { return rotation() * Vector3(0, 0, 1); }
    Vector3 up() const { return rotation() * Vector3(0, 1, 0); }
    Vector3 right() const { return rotation() * Vector3(1, 0, 0); }
    void setForward(const Vector3& f) { setRotation(math::LookRotation(f)); }

    Matrix4 localToWorldMatrix() const;
    Matrix4 worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

    // Move and turn.
    void Translate(const Vector3& d, Space space = Space::Self);
    void Rotate(const Vector3& eulerDegrees, Space space = Space::Self);
    void Rotate(const Vector3& axis, float degrees, Space space = Space::Self);
    void RotateAround(const Vector3& point, const Vector3& axis, float degrees);
    void LookAt(const Vector3& target, const Vector3& up = Vector3(0, 1, 0));
    void LookAt(const Transform& target, const Vector3& up = Vector3(0, 1, 0)) { LookAt(target.position(), up); }

    // Local <-> world. Points take position, rotation and scale; directions rotation only;
    // vectors rotation and scale.
    Vector3 TransformPoint(const Vector3& p) const;
    Vector3 InverseTransformPoint(const Vector3& p) const;
    Vector3 TransformDirection(const Vector3& d) const { return rotation() * d; }
    Vector3 InverseTransformDirection(const Vector3& d) const { return glm::inverse(rotation()) * d; }
    Vector3 TransformVector(const Vector3& v) const;
    Vector3 InverseTransformVector(const Vector3& v) const;

    // Hierarchy.
    Transform* parent() const { return parent_; }
    // Keeps the world position, rotation and scale unless worldPositionStays is false.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    Transform* root();
    int childCount() const { return int(children_.size()); }
    Transform* GetChild(int i) const { return children_.at(size_t(i)); }
    const std::vector<Transform*>& children() const { return children_; }
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsLastSibling();
    // Child by name, or by path "a/b/c" below this transform; inactive ones included.
    Transform* Find(std::string_view path) const;
    bool IsChildOf(const Transform& t) const;

private:
    friend class GameObject;
    friend class World;
    Transform() = default;
    Vector3 localPosition_{0, 0, 0};
    Quaternion localRotation_{1, 0, 0, 0};
    Vector3 localScale_{1, 1, 1};
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
};

class GameObject final : public Object {
public:
    // Creates an active object in the active scene (see World::Create).
    static GameObject* Create(std::string_view name = "GameObject");
    ~GameObject() override;

    const std::string& name() const { return name_; }
    void setName(std::string_view n) { name_ = n; }
    const std::string& tag() const { return tag_; }
    void setTag(std::string_view t) { tag_ = t; }
    bool CompareTag(std::string_view t) const { return tag_ == t; }
    int layer() const { return layer_; }
    void setLayer(int l) { layer_ = l; }
    // Sets the layer of this object and of every object below it.
    void SetLayerRecursively(int l);

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool on);

    Transform* transform() { return &transform_; }
    const Transform* transform() const { return &transform_; }
    Scene* scene() const { return scene_; }
    // A template: never active in a scene, never found, never gets lifecycle calls.
    bool isTemplate() const { return template_; }

    template <class T, class... A> T* AddComponent(A&&... args);
    // Adds a component made elsewhere (the scene loader); takes ownership.
    Component* AddComponent(std::unique_ptr<Component> c, const ComponentType& type);
    template <class T> T* GetComponent() const;
    template <class T> std::vector<T*> GetComponents() const;
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    template <class T> T* GetComponentInParent() const;
    // Transform first, then the others in the order they were added.
    const std::vector<Component*>& components() const { return components_; }

    // Finders over active objects of the running world, in creation order.
    static GameObject* Find(std::string_view nameOrPath);
    static GameObject* FindWithTag(std::string_view tag);
    static std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag);

private:
    friend class World;
    friend class Transform;
    friend class Component;
    // Room for `components` besides the transform, and for `children` below it.
    explicit GameObject(size_t components = 0, size_t children = 0);
    Component* attach(Component* c, const ComponentType& type);

    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool template_ = false;
    bool destroyQueued_ = false;
    bool destroying_ = false;
    Scene* scene_ = nullptr;
    int32_t worldIndex_ = -1;
    Transform transform_;
    std::vector<Component*> components_;  // [0] is &transform_; the rest are owned
};

// ---- templates ----------------------------------------------------------------------

template <class T, class... A>
T* GameObject::AddComponent(A&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component class");
    T* c = new T(std::forward<A>(args)...);
    attach(c, TypeOf<T>());
    return c;
}

template <class T>
T* GameObject::GetComponent() const {
    for (Component* c : components_)
        if (auto* t = dynamic_cast<T*>(c)) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponents() const {
    std::vector<T*> out;
    for (Component* c : components_)
        if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
    return out;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_ && !template_) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (Transform* ch : transform_.children_)
        if (T* t = ch->gameObject()->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    auto walk = [&](auto& self, const GameObject* go) -> void {
        if (!includeInactive && !go->activeInHierarchy_ && !go->template_) return;
        for (Component* c : go->components_)
            if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
        for (Transform* ch : go->transform_.children_) self(self, ch->gameObject());
    };
    walk(walk, this);
    return out;
}

template <class T>
T* GameObject::GetComponentInParent() const {
    for (const Transform* t = &transform_; t; t = t->parent())
        if (T* c = t->gameObject()->GetComponent<T>()) return c;
    return nullptr;
}

template <class T> T* Component::GetComponent() const { return gameObject_->GetComponent<T>(); }
template <class T> T* Component::GetComponentInChildren(bool inc) const { return gameObject_->GetComponentInChildren<T>(inc); }
template <class T> std::vector<T*> Component::GetComponentsInChildren(bool inc) const {
    return gameObject_->GetComponentsInChildren<T>(inc);
}

}  // namespace tc
