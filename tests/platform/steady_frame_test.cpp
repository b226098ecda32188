// A steady frame (no objects made or destroyed, no scene change) allocates nothing.
#include "platform/prefs/player_prefs.h"
#include "support/alloc_counter.h"
#include "support/engine_fixture.h"

using namespace tc;
using tc::testing::EngineTest;

namespace {

struct Busy : Behaviour {
    int n = 0;
    void Update() override { transform()->Rotate({0, 1, 0}); }
    void LateUpdate() override { ++n; }
    void FixedUpdate() override { ++n; }
    Routine Tick() {
        for (;;) {
            co_await NextFrame();
            co_await WaitSeconds(0.05f);
            co_await EndOfFrame();
            co_await WaitUntil([this] { return n > 0; });
        }
    }
    Routine Save() {
        for (;;) {
            PlayerPrefs::SetInt("Coin", 5);  // the same value every frame: nothing to write
            co_await NextFrame();
        }
    }
};

TEST_F(EngineTest, ASteadyFrameMakesNoHeapAllocation) {
    SceneManager::SetBuildList({"Main"});
    SceneManager::RegisterBuilder("Main", [](Scene&) {
        for (int i = 0; i < 200; ++i) {
            auto* b = World::Get().Create("B")->AddComponent<Busy>();
            b->StartRoutine(b->Tick());
            if (i == 0) b->StartRoutine(b->Save());
        }
    });
    ASSERT_TRUE(SceneManager::LoadNow("Main"));
    frame(30);  // warm up: starts, list growth, the first preference write
    tc::testing::StartCountingAllocations();
    frame(120);
    EXPECT_EQ(tc::testing::StopCountingAllocations(), 0u);
}

}  // namespace
