/*
 * Replaces the program's global operator new and delete with versions over malloc and free, where
 * the new forms share one helper that bumps an atomic counter while a flag is set.
 */
#include "support/alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_count{0};

void* allocate(size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_count.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhaustion, so zero bytes becomes one.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

namespace tc::testing {
void StartCountingAllocations() {
    // Zeroed before the flag goes up, so no counted allocation is wiped.
    g_count = 0;
    g_counting = true;
}
size_t StopCountingAllocations() {
    g_counting = false;
    return g_count;
}
}  // namespace tc::testing

void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    // The shared helper throws on failure; this form must return null instead.
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
