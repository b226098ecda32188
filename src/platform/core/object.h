// Object identity and weak handles.
//
// Every engine object (game object, transform, component) takes a slot in one table.
// A Ref<T> remembers the slot and its generation; once the object is destroyed the
// generation moves on and every Ref to it reads empty. Refs are the only way one scene
// object keeps another across frames: they cost one compare to read and never allocate.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

namespace tc {

class Object;

namespace detail {
struct SlotTable {
    std::vector<uint32_t> gen;  // generation of each slot; odd = alive
    std::vector<uint32_t> freeList;
    uint32_t acquire();
    void release(uint32_t slot);
    bool alive(uint32_t slot, uint32_t g) const { return slot < gen.size() && gen[slot] == g; }
};
SlotTable& slots();
}  // namespace detail

class Object {
public:
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    // Unique among live objects; reused ids come with a new generation.
    uint64_t instanceId() const { return (uint64_t(gen_) << 32) | slot_; }
    uint32_t slot() const { return slot_; }
    uint32_t generation() const { return gen_; }

protected:
    Object();
    // A copy is a new object: it takes a slot of its own.
    Object(const Object&) : Object() {}

private:
    uint32_t slot_;
    uint32_t gen_;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) { reset(p); }
    Ref(T& p) { reset(&p); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : ptr_(o.raw()), slot_(o.rawSlot()), gen_(o.rawGen()) {}

    void reset(T* p = nullptr) {
        ptr_ = p;
        if (p) {
            const Object* o = p;
            slot_ = o->slot();
            gen_ = o->generation();
        } else {
            slot_ = gen_ = 0;
        }
    }

    // The object, or nullptr once it is destroyed.
    T* get() const { return ptr_ && detail::slots().alive(slot_, gen_) ? ptr_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    operator T*() const { return get(); }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* p) const { return get() == p; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }

    // Whether a target was ever set (even if destroyed since).
    bool assigned() const { return ptr_ != nullptr; }

    // For conversions and the registry; not for game code.
    T* raw() const { return ptr_; }
    uint32_t rawSlot() const { return slot_; }
    uint32_t rawGen() const { return gen_; }

private:
    T* ptr_ = nullptr;
    uint32_t slot_ = 0;
    uint32_t gen_ = 0;
};

}  // namespace tc
