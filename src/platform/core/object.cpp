#include "platform/core/object.h"

#include "platform/core/assert.h"

namespace tc {
namespace detail {

uint32_t SlotTable::acquire() {
    if (!freeList.empty()) {
        uint32_t s = freeList.back();
        freeList.pop_back();
        TC_ASSERT(s < gen.size() && (gen[s] & 1) == 0, "a slot on the free list belongs to a live object");
        gen[s] += 1;  // even (dead) -> odd (alive)
        return s;
    }
    gen.push_back(1);
    return uint32_t(gen.size() - 1);
}

void SlotTable::release(uint32_t slot) {
    TC_ASSERT(slot < gen.size() && (gen[slot] & 1) == 1, "an object's slot is released twice");
    gen[slot] += 1;  // odd -> even: every Ref to the old object now reads empty
    freeList.push_back(slot);
}

SlotTable& slots() {
    // Never destroyed: an object held by some other static may go after this table's
    // own static would have, at exit, and still gives its slot back.
    static SlotTable& t = *new SlotTable;
    return t;
}

}  // namespace detail

Object::Object() {
    auto& t = detail::slots();
    slot_ = t.acquire();
    gen_ = t.gen[slot_];
}

Object::~Object() { detail::slots().release(slot_); }

}  // namespace tc
