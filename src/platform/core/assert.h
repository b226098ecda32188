// TC_ASSERT(condition, "message"): an engine invariant that must never break (a handle's
// slot, a lifecycle state, a list walked while it changes). When it does, the process
// stops at once with the condition, the message and the place, instead of running on
// with broken state.
//
// The checks are on where TOYCUBE_ASSERTS is set (the debug and asan presets) and
// compile to nothing otherwise (release): the condition is not evaluated there, so it
// must have no effect of its own. Depends on nothing.
#pragma once

namespace tc::detail {
[[noreturn]] void AssertFailed(const char* condition, const char* message, const char* file, int line);
}  // namespace tc::detail

#if defined(TOYCUBE_ASSERTS) && TOYCUBE_ASSERTS
#define TC_ASSERT(condition, message) \
    ((condition) ? void(0) : ::tc::detail::AssertFailed(#condition, message, __FILE__, __LINE__))
#else
#define TC_ASSERT(condition, message) void(0)
#endif
