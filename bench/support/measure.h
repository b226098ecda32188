// What the benchmark programs measure besides time: heap allocations made through
// operator new, resident memory, the CPU time of every thread, percentiles of frames.
//
// This header replaces the global operator new and delete, so a program includes it in
// exactly one source (each benchmark program is one source).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace tc::bench {

// Every allocation through operator new, on any thread.
inline std::atomic<int64_t> gAllocations{0};
// This thread's allocations while tCounting is set on it (the frame thread's, say).
inline thread_local bool tCounting = false;
inline thread_local int64_t tAllocations = 0;

// Resident memory of the process, in MB.
inline double ResidentMb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            in >> kb;
            return kb / 1024.0;
        }
        std::getline(in, key);
    }
    return 0;
}

// CPU time of every thread of the process (the software renderer's workers draw the
// pixels): steadier than wall time on a busy machine.
inline double ProcessCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// The p-th fraction of the values (0.9: the 90th percentile, 1: the largest).
inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

namespace detail {
// Not inlined, so the compiler never sees malloc and free meet operator new and delete.
[[gnu::noinline]] inline void* Allocate(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (tCounting) ++tAllocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace detail

}  // namespace tc::bench

// GCC takes the free() inside a replacement operator delete for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) { return tc::bench::detail::Allocate(n); }
void* operator new[](std::size_t n) { return tc::bench::detail::Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return tc::bench::detail::Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
