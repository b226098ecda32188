/*
 * Reports a failed TC_ASSERT on stderr, then ends the process.
 */
#include "platform/core/assert.h"

#include <cstdio>
#include <cstdlib>

namespace tc::detail {

void AssertFailed(const char* condition, const char* message, const char* file, int line) {
    std::fprintf(stderr, "toycube: engine invariant broken at %s:%d: %s (%s)\n", file, line, message, condition);
    // abort() need not flush open streams, so the message goes out first.
    std::fflush(stderr);
    std::abort();
}

}  // namespace tc::detail
