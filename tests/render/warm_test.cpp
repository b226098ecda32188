// The renderer's second frame warms the software renderer's shader code for the scenes
// to come, partly in a GL context of its own. Whichever way it goes (with Mesa's shader
// cache, or without it, when everything is warmed in the game's own context), the frame
// shows the same picture as the frames around it, the game's context is current again,
// no GL error is left, and no copy of a program stays behind.
#include "platform/app/engine.h"
#include "platform/app/windowed.h"
#include "platform/render/render_device.h"
#include "platform/scene/scene.h"

#include <GLES3/gl3.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include "support/sun_stage.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <unistd.h>

namespace tc {
namespace {

int LivePrograms() {
    int n = 0;
    for (GLuint id = 1; id < 1024; ++id) n += glIsProgram(id) == GL_TRUE;
    return n;
}

TEST(WarmUp, LeavesThePictureTheContextAndNoProgramCopyBehind) {
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const auto folder = std::filesystem::temp_directory_path() / ("toycube-warm-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    struct Case {
        bool cacheOff;
        int mostNew;  // programs the device builds for itself: its lit variants, one each
    } cases[] = {
        {false, 2},  // without a picture, with and without the sun's shadow; the rest apart
        {true, 6},   // every lit variant, warmed in the game's own context
    };
    for (const Case& c : cases) {
        const bool cacheOff = c.cacheOff;
        SCOPED_TRACE(cacheOff ? "without the shader cache" : "with the shader cache");
        if (cacheOff) setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        else unsetenv("MESA_SHADER_CACHE_DISABLE");
        OffscreenView view;
        std::string error;
        ASSERT_TRUE(view.Open(270, 480, Antialias::Auto, error)) << error;
        {
            Engine engine(EngineOptions{folder.string(), false});
            view.Attach(engine);
            SceneManager::SetBuildList({"WarmStage"});
            SceneManager::RegisterBuilder("WarmStage", testing::BuildSunStage);
            ASSERT_TRUE(SceneManager::LoadNow("WarmStage"));
            engine.Frame(1.0 / 60.0);  // the first frame: the device's programs are in use
            const SDL_GLContext own = SDL_GL_GetCurrentContext();
            const int before = LivePrograms();
            std::vector<std::vector<uint8_t>> pictures;
            for (int frame = 2; frame <= 4; ++frame) {
                engine.Frame(1.0 / 60.0);  // the second one warms
                EXPECT_EQ(SDL_GL_GetCurrentContext(), own) << "frame " << frame;
                EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "frame " << frame;
                std::vector<uint8_t> rgba;
                int w = 0, h = 0;
                ASSERT_TRUE(view.device().ReadPixels(rgba, w, h));
                pictures.push_back(std::move(rgba));
            }
            EXPECT_EQ(pictures[0], pictures[1]) << "the warming frame differs from the next";
            EXPECT_EQ(pictures[1], pictures[2]);
            EXPECT_LE(LivePrograms(), before + c.mostNew) << "a copy of a program stayed";
        }
        view.Close();
    }
    unsetenv("MESA_SHADER_CACHE_DISABLE");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tc
