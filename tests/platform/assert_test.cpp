// Engine invariants checked with TC_ASSERT stop the process with their message in the
// builds that check them (debug, asan); release builds leave the checks out.
#include "platform/core/assert.h"
#include "platform/core/object.h"
#include "platform/core/world.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

TEST(EngineAssertTest, ABrokenInvariantStopsWithItsMessage) {
#if !(defined(TOYCUBE_ASSERTS) && TOYCUBE_ASSERTS)
    GTEST_SKIP() << "engine invariants are checked in the debug and asan presets";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            World w;
            w.EndBatch();
        },
        "engine invariant broken at .*world.cpp:[0-9]+: EndBatch without its BeginBatch");
    EXPECT_DEATH(
        {
            uint32_t slot = detail::slots().acquire();
            detail::slots().release(slot);
            detail::slots().release(slot);
        },
        "an object's slot is released twice");
#endif
}

}  // namespace
}  // namespace tc
