// FNV-1a over 32-bit words: the renderer's fingerprints of what a frame draws (the sun's
// map, the pieces of a partial redraw, the interface's elements), four bytes a step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tc {

struct WordHash {
    uint64_t h = 1469598103934665603ull;
    void Word(uint32_t w) { h = (h ^ w) * 1099511628211ull; }
    // Whole words only: a trailing part of a word is left out.
    void Bytes(const void* data, size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i + 4 <= bytes; i += 4) {
            uint32_t w;
            std::memcpy(&w, p + i, 4);
            Word(w);
        }
    }
    void Value(uint64_t v) {
        Word(uint32_t(v));
        Word(uint32_t(v >> 32));
    }
    void Ptr(const void* p) { Value(uint64_t(reinterpret_cast<uintptr_t>(p))); }
};

}  // namespace tc
