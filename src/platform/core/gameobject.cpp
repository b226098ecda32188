/*
 * Implements components, the transform hierarchy and the objects that own them. A Transform stores
 * local values and no world ones: world reads walk up the parents on each call, and world setters
 * convert into the parent's space before storing. Creating and finding objects, changing the
 * active flag and linking parents are handed to the World, so these calls need a running one.
 */
#include "platform/core/gameobject.h"

#include "platform/core/log.h"
#include "platform/core/world.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

namespace tc {

// ---- Component ------------------------------------------------------------------

Component::~Component() = default;

Transform* Component::transform() const { return gameObject_ ? gameObject_->transform() : nullptr; }
// Needs a component already attached to an object, whereas transform() and CompareTag answer null
// or false without one.
const std::string& Component::name() const { return gameObject_->name(); }
const std::string& Component::tag() const { return gameObject_->tag(); }
bool Component::CompareTag(std::string_view t) const { return gameObject_ && gameObject_->CompareTag(t); }

void Component::setEnabled(bool on) {
    if (enabled_ == on) return;
    // With an object and a running world the change goes through the World; otherwise just the
    // flag is stored.
    if (gameObject_ && World::Current()) {
        World::Get().setEnabled(*this, on);
    } else {
        enabled_ = on;
    }
}

bool Component::isActiveAndEnabled() const { return enabled_ && gameObject_ && gameObject_->activeInHierarchy(); }

// ---- Transform ------------------------------------------------------------------

static Matrix4 trs(const Vector3& p, const Quaternion& q, const Vector3& s) {
    Matrix4 m = glm::mat4_cast(q);
    // Scaling the rotation's columns and then setting the last one gives translation * rotation *
    // scale: a point is scaled first, then turned, then moved.
    m[0] *= s.x;
    m[1] *= s.y;
    m[2] *= s.z;
    m[3] = Vector4(p, 1);
    return m;
}

Matrix4 Transform::localToWorldMatrix() const {
    Matrix4 m = trs(localPosition_, localRotation_, localScale_);
    return parent_ ? parent_->localToWorldMatrix() * m : m;
}

Vector3 Transform::position() const {
    return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_;
}

Quaternion Transform::rotation() const {
    return parent_ ? parent_->rotation() * localRotation_ : localRotation_;
}

Vector3 Transform::lossyScale() const {
    // Multiplies axis by axis and ignores rotations, so under a turned parent with uneven scale it
    // is an approximation.
    return parent_ ? parent_->lossyScale() * localScale_ : localScale_;
}

void Transform::SetLossyScale(const Vector3& s) {
    Vector3 above(1, 1, 1);
    // With ancestor x scales of 2 and 3, `above` is 6, and asking for 12 stores a local 2.
    for (const Transform* t = parent_; t; t = t->parent_) above *= t->localScale_;
    localScale_ = s * (Vector3(1, 1, 1) / above);
}

void Transform::setPosition(const Vector3& p) {
    localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
}

void Transform::setRotation(const Quaternion& q) {
    // World rotation is parent * local, so the parent's inverse goes on the left. Normalizing
    // keeps rounding errors from building up over repeated turns.
    localRotation_ = glm::normalize(parent_ ? glm::inverse(parent_->rotation()) * q : q);
}

void Transform::Translate(const Vector3& d, Space space) {
    // TransformDirection applies rotation without scale, so a Self move covers the length of `d`
    // in world units even on a scaled object.
    setPosition(position() + (space == Space::Self ? TransformDirection(d) : d));
}

void Transform::Rotate(const Vector3& e, Space space) {
    Quaternion q = math::Euler(e);
    // Multiplying on the right turns about the object's own axes, on the left about the world's.
    if (space == Space::Self)
        localRotation_ = glm::normalize(localRotation_ * q);
    else
        setRotation(q * rotation());
}

void Transform::Rotate(const Vector3& axis, float degrees, Space space) {
    Quaternion q = math::AngleAxis(degrees, axis);
    if (space == Space::Self)
        localRotation_ = glm::normalize(localRotation_ * q);
    else
        setRotation(q * rotation());
}

void Transform::RotateAround(const Vector3& point, const Vector3& axis, float degrees) {
    Quaternion q = math::AngleAxis(degrees, axis);
    // Turns the offset from `point`, then the orientation by the same rotation, so the object
    // keeps the same side towards the point.
    setPosition(point + q * (position() - point));
    setRotation(q * rotation());
}

void Transform::LookAt(const Vector3& target, const Vector3& up) {
    Vector3 f = target - position();
    // This compares a squared length: a target closer than about 1e-6 gives no usable direction,
    // so the rotation stays as it is.
    if (glm::dot(f, f) < 1e-12f) return;
    setRotation(math::LookRotation(f, up));
}

Vector3 Transform::TransformPoint(const Vector3& p) const {
    return Vector3(localToWorldMatrix() * Vector4(p, 1));
}

Vector3 Transform::InverseTransformPoint(const Vector3& p) const {
    return Vector3(glm::inverse(localToWorldMatrix()) * Vector4(p, 1));
}

Vector3 Transform::TransformVector(const Vector3& v) const {
    // A w of 0 drops the translation, where the 1 used for points keeps it.
    return Vector3(localToWorldMatrix() * Vector4(v, 0));
}

Vector3 Transform::InverseTransformVector(const Vector3& v) const {
    return Vector3(glm::inverse(localToWorldMatrix()) * Vector4(v, 0));
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    if (parent == parent_) return;
    // A loop in the hierarchy would keep every walk up the parents from ending, so it is refused
    // and the old parent stays.
    if (parent && (parent == this || parent->IsChildOf(*this))) {
        Log::Error("Cannot make \"{}\" a child of its own descendant \"{}\".", name(), parent->name());
        return;
    }
    // Must be read before the parent changes, because these values are computed through the
    // current parent.
    Vector3 p = position();
    Quaternion q = rotation();
    Vector3 s = lossyScale();
    World::Get().setParent(*this, parent);
    if (worldPositionStays) {
        setPosition(p);
        setRotation(q);
        // A world scale of 6 under a parent scale of 2 becomes a local 3. On an axis where the
        // parent's scale is 0 no local value could restore it, so the world value is stored
        // undivided.
        Vector3 ps = parent_ ? parent_->lossyScale() : Vector3(1);
        localScale_ = Vector3(ps.x != 0 ? s.x / ps.x : s.x, ps.y != 0 ? s.y / ps.y : s.y, ps.z != 0 ? s.z / ps.z : s.z);
    }
}

Transform* Transform::root() {
    Transform* t = this;
    while (t->parent_) t = t->parent_;
    return t;
}

int Transform::GetSiblingIndex() const {
    // A transform without a parent reports 0, and SetSiblingIndex does nothing for it.
    if (!parent_) return 0;
    auto& c = parent_->children_;
    return int(std::find(c.begin(), c.end(), this) - c.begin());
}

void Transform::SetSiblingIndex(int index) {
    if (!parent_) return;
    auto& c = parent_->children_;
    c.erase(std::find(c.begin(), c.end(), this));
    // Clamped after the removal, when the list is one shorter. With three children, INT32_MAX
    // becomes 2, which is the end of the remaining two; SetAsLastSibling relies on this.
    index = std::clamp(index, 0, int(c.size()));
    c.insert(c.begin() + index, this);
}

void Transform::SetAsLastSibling() { SetSiblingIndex(INT32_MAX); }

Transform* Transform::Find(std::string_view path) const {
    const Transform* t = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        const Transform* next = nullptr;
        // Takes the first child with a matching name and never backtracks: if two children are
        // called "a" and just the second has a "b", "a/b" gives null. An empty path also gives
        // null.
        for (Transform* c : t->children_)
            if (c->gameObject()->name() == part) {
                next = c;
                break;
            }
        if (!next) return nullptr;
        t = next;
    }
    return const_cast<Transform*>(t == this ? nullptr : t);
}

bool Transform::IsChildOf(const Transform& other) const {
    // The walk starts at this transform, so it counts as a child of itself.
    for (const Transform* t = this; t; t = t->parent_)
        if (t == &other) return true;
    return false;
}

// ---- GameObject -------------------------------------------------------------------

GameObject::GameObject(size_t components, size_t children) {
    transform_.gameObject_ = this;
    transform_.type_ = &TypeOf<Transform>();
    if (components) components_.reserve(1 + components);
    if (children) transform_.children_.reserve(children);
    // The transform is a member of the object, not a heap allocation. Keeping it at index 0 lets
    // the destructor start deleting at 1.
    components_.push_back(&transform_);
}

GameObject::~GameObject() {
    for (size_t i = 1; i < components_.size(); ++i) delete components_[i];
}

GameObject* GameObject::Create(std::string_view name) { return World::Get().Create(name); }

void GameObject::SetActive(bool on) { World::Get().setActive(*this, on); }

void GameObject::SetLayerRecursively(int l) {
    layer_ = l;
    const std::vector<Transform*>& kids = transform_.children_;
    for (size_t i = kids.size(); i-- > 0;) kids[i]->gameObject()->SetLayerRecursively(l);
}

Component* GameObject::attach(Component* c, const ComponentType& type) {
    c->gameObject_ = this;
    // The owner and type are set and the component is listed before the World is told about it.
    // Components of templates are not reported.
    c->type_ = &type;
    components_.push_back(c);
    if (!template_) World::Get().attached(*c);
    return c;
}

Component* GameObject::AddComponent(std::unique_ptr<Component> c, const ComponentType& type) {
    // Ownership passes from the pointer to the object, whose destructor deletes the component.
    return attach(c.release(), type);
}

GameObject* GameObject::Find(std::string_view nameOrPath) { return World::Get().Find(nameOrPath); }
GameObject* GameObject::FindWithTag(std::string_view tag) { return World::Get().FindWithTag(tag); }
std::vector<GameObject*> GameObject::FindGameObjectsWithTag(std::string_view tag) {
    return World::Get().FindAllWithTag(tag);
}

}  // namespace tc
