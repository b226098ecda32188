// A fresh player's first hour, played part by part in the offscreen window through the
// scenario runner: every screen of the flow and every cube is photographed, and each
// picture must show what the scenario names, where the camera puts it.
#include "platform/app/windowed.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A part of the play-through and the screens its pictures must include.
struct Part {
    const char* file;
    std::vector<std::string> screens;
};

void PrintTo(const Part& part, std::ostream* os) { *os << part.file; }

class PlayThrough : public ::testing::TestWithParam<Part> {};

TEST_P(PlayThrough, AFreshPlayerSeesEveryScreenDrawn) {
    const Part& part = GetParam();
    // A folder of this run's own: other checkouts may be running the same test.
    const fs::path dir = fs::temp_directory_path() /
                         ("toycube-" + fs::path(part.file).stem().string() + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "data");

    tc::WindowedOptions o;
    o.scenarioPath = (fs::path(TOYCUBE_SOURCE_DIR) / "scenarios" / part.file).string();
    o.screenshotPath = (dir / "last.png").string();
    o.frames = 1;
    o.shotsFolder = dir.string();
    o.reportPath = (dir / "report.json").string();
    o.userDataFolder = (dir / "data").string();
    const int code = tc::RunWindowed(o);

    std::ifstream in(o.reportPath);
    ASSERT_TRUE(in) << "no report at " << o.reportPath;
    const json report = json::parse(in, nullptr, false);
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(code, 0) << report.value("failed", json::array()).dump(2) << report.value("error", "");

    // Every screen of the flow has its picture, drawn and checked.
    std::set<std::string> files;
    for (const json& s : report.value("screenshots", json::array())) {
        const std::string file = s.value("file", "");
        files.insert(file);
        EXPECT_FALSE(s.contains("skipped")) << file;
        EXPECT_TRUE(fs::exists(dir / file)) << file;
        EXPECT_FALSE(s.value("drawn", json::array()).empty()) << file << " checks no object";
        for (const json& d : s.value("drawn", json::array())) EXPECT_TRUE(d.value("drawn", false)) << file << ": " << d.dump();
    }
    for (const std::string& screen : part.screens) EXPECT_TRUE(files.count(screen)) << "no picture of " << screen;
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

// Frames played with drawing off are played all the same (the scene moves on), but no
// picture is taken of them: a screenshot then fails clearly, and once drawing is on
// again the next frame's picture is the scene of now.
TEST(PlayThroughDrawing, UndrawnFramesPlayOnAndAPictureNeedsDrawingOn) {
    const fs::path dir = fs::temp_directory_path() / ("toycube-draw-steps-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    std::ofstream(dir / "s.json") << R"({"start_scene": "FirstScene", "steps": [
        {"frames": 2},
        {"draw": false},
        {"click": "Canvas/Play"},
        {"frames": 20},
        {"screenshot": "undrawn.png", "drawn": ["CubeShop/Canvas/Daily"]},
        {"draw": true},
        {"frames": 1},
        {"screenshot": "home.png", "drawn": ["CubeShop/Canvas/Daily"]}
    ]})";
    tc::WindowedOptions o;
    o.scenarioPath = (dir / "s.json").string();
    o.screenshotPath = (dir / "last.png").string();
    o.shotsFolder = dir.string();
    o.reportPath = (dir / "report.json").string();
    o.userDataFolder = (dir / "data").string();
    EXPECT_EQ(tc::RunWindowed(o), 1);
    std::ifstream in(o.reportPath);
    const json report = json::parse(in, nullptr, false);
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report.value("scene", ""), "HomeScene");
    const json failed = report.value("failed", json::array());
    ASSERT_EQ(failed.size(), 1u) << failed.dump(2);
    EXPECT_NE(failed[0].get<std::string>().find("undrawn.png: frames are not being drawn"), std::string::npos) << failed[0];
    EXPECT_FALSE(fs::exists(dir / "undrawn.png"));
    const json shots = report.value("screenshots", json::array());
    ASSERT_EQ(shots.size(), 1u) << shots.dump(2);
    EXPECT_EQ(shots[0].value("file", ""), "home.png");
    EXPECT_TRUE(shots[0]["drawn"][0].value("drawn", false)) << shots[0].dump();
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

// Every screen of the game and every cube of the shop is photographed in some part.
const Part kParts[] = {
    {"play_through.json",
     {"splash.png", "first.png", "home.png", "daily.png", "get_coins.png", "cube_shop.png", "game.png", "level_up.png",
      "interstitial.png", "video.png", "shop.png", "video_gained.png", "characters.png", "character_in_play.png",
      "settings.png", "backgrounds.png", "again.png", "cube_plain.png", "cube_mint.png", "cube_sun.png",
      "cube_coral.png", "cube_violet.png", "cube_mystery.png", "cube_speaker.png", "cube_steel.png", "cube_gears.png",
      "cube_wheels.png", "cube_console.png", "cube_blossom.png", "cube_fidget.png"}},
    {"play_through_days.json",
     {"unlocked.png", "daily_day2.png", "play_coral.png", "play_violet.png", "opened_by_level.png", "play_speaker.png",
      "play_speaker_side.png"}},
};

INSTANTIATE_TEST_SUITE_P(Parts, PlayThrough, ::testing::ValuesIn(kParts), [](const auto& info) {
    // play_through_days.json: PlayThroughDays
    std::string name;
    bool up = true;
    for (char c : fs::path(info.param.file).stem().string()) {
        if (c == '_') {
            up = true;
            continue;
        }
        name += up ? char(std::toupper(static_cast<unsigned char>(c))) : c;
        up = false;
    }
    return name;
});

}  // namespace
