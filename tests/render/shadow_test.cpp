// The sun's shadow map on the software renderer is drawn again only as far as its casters
// need: a still caster keeps it, one that only sways (less than a texel a frame) keeps
// it for a few frames and still gets it redrawn as it drifts, one that moves is redrawn
// every other frame. A frame that draws the map has the casters' draws on top of the
// scene's.
#include "platform/app/engine.h"
#include "platform/app/windowed.h"
#include "platform/core/log.h"
#include "platform/scene/scene.h"

#include <gtest/gtest.h>

#include "support/sun_stage.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <unistd.h>

namespace tc {
namespace {

TEST(Shadows, TheSunsMapIsRedrawnAsOftenAsItsCastersMove) {
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const auto folder = std::filesystem::temp_directory_path() / ("toycube-shadow-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    OffscreenView view;
    std::string error;
    ASSERT_TRUE(view.Open(270, 480, Antialias::Auto, error)) << error;
    if (!view.device().software()) GTEST_SKIP() << "the map is redrawn every frame a caster moves on a GPU";
    {
        Engine engine(EngineOptions{folder.string(), false});
        view.Attach(engine);
        SceneManager::SetBuildList({"ShadowStage"});
        SceneManager::RegisterBuilder("ShadowStage", testing::BuildSunStage);
        SceneManager::LoadNow("ShadowStage");
        for (int i = 0; i < 10; ++i) engine.Frame(1.0 / 60.0);
        const int still = view.device().stats().drawCalls;

        // How many of 24 frames draw the map while the block moves by `step` a frame.
        auto redraws = [&](float step) {
            Transform* block = World::Get().Find("Block")->transform();
            int n = 0;
            for (int i = 0; i < 24; ++i) {
                block->setPosition(block->position() + Vector3(step, 0, 0));
                engine.Frame(1.0 / 60.0);
                n += view.device().stats().drawCalls > still;
            }
            return n;
        };
        struct Case {
            float step;  // world units a frame (a texel of this stage's map is about 0.004)
            int least, most;
        } cases[] = {
            {0.0f, 0, 0},      // still: the map it has
            {0.0015f, 4, 10},  // swaying: every third or fourth frame, so the shadow keeps up
            {0.05f, 12, 12},   // moving: every other frame
        };
        for (const Case& c : cases) {
            const int n = redraws(c.step);
            EXPECT_GE(n, c.least) << "step " << c.step;
            EXPECT_LE(n, c.most) << "step " << c.step;
        }
    }
    view.Close();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tc
