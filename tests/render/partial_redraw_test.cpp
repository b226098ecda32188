// Partial redraws on the software renderer: a frame that draws again only what changed
// since the last one must leave the very picture a whole redraw draws. Real scenes are
// played frame by frame in the offscreen window with the renderer's check on: every
// frame drawn in part is drawn again whole over it and the two pictures compared, pixel
// for pixel. The plays: the splash and the first menu, where nothing moves; the play
// scene standing still (clouds drift, the character sways); turning the view and the
// cube by drags; pressing and dragging toys (they turn, particles fly, the score
// changes); and paging the cube shop.
#include "platform/app/windowed.h"
#include "platform/render/render_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Play {
    const char* name;
    const char* scenario;
    double partialAtLeast;  // the share of frames that must have been drawn in part
};

void PrintTo(const Play& p, std::ostream* os) { *os << p.name; }

const Play kPlays[] = {
    // Nothing moves on the splash (frames with nothing to draw again), then the first menu.
    {"still_screens", R"js({"start_scene": "Splash", "steps": [{"frames": 150}]})js", 0.6},
    {"still_play_scene", R"js({"start_scene": "gamescene", "steps": [{"frames": 150}]})js", 0.6},
    // A drag off the cube turns the view; one that starts on the cube turns the cube too.
    // Both draw whole frames while they move, and in part again once all stands still.
    {"turning_by_drags", R"js({"start_scene": "gamescene", "steps": [
        {"frames": 40},
        {"touch": {"finger": 0, "phase": "began", "at": [135, 120]}},
        {"touch": {"finger": 0, "phase": "moved", "at": [147, 120]}}, {"touch": {"finger": 0, "phase": "moved", "at": [159, 120]}},
        {"touch": {"finger": 0, "phase": "moved", "at": [171, 120]}}, {"touch": {"finger": 0, "phase": "moved", "at": [183, 120]}},
        {"touch": {"finger": 0, "phase": "moved", "at": [195, 120]}}, {"touch": {"finger": 0, "phase": "moved", "at": [207, 120]}},
        {"touch": {"finger": 0, "phase": "moved", "at": [219, 120]}}, {"touch": {"finger": 0, "phase": "moved", "at": [231, 120]}},
        {"touch": {"finger": 0, "phase": "ended"}},
        {"frames": 40},
        {"touch": {"finger": 0, "phase": "began", "at": "PlainCube(Clone)"}},
        {"touch": {"finger": 0, "phase": "moved", "at": [150, 250]}}, {"touch": {"finger": 0, "phase": "moved", "at": [165, 260]}},
        {"touch": {"finger": 0, "phase": "moved", "at": [180, 270]}}, {"touch": {"finger": 0, "phase": "moved", "at": [195, 280]}},
        {"touch": {"finger": 0, "phase": "ended"}},
        {"frames": 60}]})js",
     0.2},
    {"pressing_toys", R"js({"start_scene": "gamescene", "prefs": {"Cube9": 3, "CubeID": 9}, "steps": [
        {"frames": 40},
        {"pointer_down": "WheelCube(Clone)/RotateWheel front 1"}, {"pointer_move": [150, 300], "over": 10},
        {"pointer_up": true}, {"frames": 20},
        {"pointer_down": "WheelCube(Clone)/Knob front 2", "wait": 0}, {"frames": 30}, {"pointer_up": true},
        {"frames": 20},
        {"pointer_down": "WheelCube(Clone)/Whelo top/Pad"}, {"pointer_move": [200, 450], "over": 20},
        {"pointer_up": true}, {"frames": 60}]})js",
     0.2},
    {"paging_the_cube_shop", R"js({"start_scene": "HomeScene", "prefs": {"Coins": 120}, "steps": [
        {"frames": 20},
        {"click": "CubeShop/Canvas/Next"}, {"frames": 20},
        {"click": "CubeShop/Canvas/Next"}, {"frames": 20},
        {"click": "CubeShop/Canvas/Buy"}, {"frames": 20},
        {"click": "CubeShop/Canvas/Next"}, {"frames": 20}]})js",
     0.2},
};

class PartialRedraw : public ::testing::TestWithParam<Play> {};

TEST_P(PartialRedraw, LeavesThePictureAWholeRedrawDraws) {
    const Play& play = GetParam();
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const fs::path dir = fs::temp_directory_path() / ("toycube-partial-" + std::string(play.name) + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    {
        std::ofstream(dir / "play.json") << play.scenario;
    }
    tc::WindowedOptions o;
    o.width = 270;
    o.height = 480;
    o.scenarioPath = (dir / "play.json").string();
    o.screenshotPath = (dir / "last.png").string();
    o.frames = 1;
    o.reportPath = (dir / "report.json").string();
    o.userDataFolder = (dir / "data").string();
    tc::RedrawCheck& check = tc::RenderDevice::redrawCheck;
    check = tc::RedrawCheck{};
    check.on = true;
    const int code = tc::RunWindowed(o);
    const tc::RedrawCheck seen = check;
    check = tc::RedrawCheck{};
    std::ifstream report(o.reportPath);
    const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    ASSERT_EQ(code, 0) << text;
    EXPECT_EQ(seen.mismatched, 0) << seen.pixels << " pixels differed, first in frame " << seen.firstMismatch << " of "
                                  << seen.frames;
    EXPECT_GE(seen.partial, int(seen.frames * play.partialAtLeast)) << "of " << seen.frames << " frames";
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Plays, PartialRedraw, ::testing::ValuesIn(kPlays),
                         [](const ::testing::TestParamInfo<Play>& i) { return std::string(i.param.name); });

}  // namespace
