#include "platform/core/object.h"

namespace tc {
namespace detail {

uint32_t SlotTable::acquire() {
    if (!freeList.empty()) {
        uint32_t s = freeList.back();
        freeList.pop_back();
        gen[s] += 1;  // even (dead) -> odd (alive)
        return s;
    }
    gen.push_back(1);
    return uint32_t(gen.size() - 1);
}

void SlotTable::release(uint32_t slot) {
    gen[slot] += 1;  // odd -> even: every Ref to the old object now reads empty
    freeList.push_back(slot);
}

SlotTable& slots() {
    // Never destroyed: objects that statics hold (a cached settings asset) may go at exit,
    // after every function-local table.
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
