// A fresh player's first session, played in the offscreen window through the scenario
// runner: every screen of the flow is photographed and each picture must show what the
// scenario names, where the camera puts it.
#include "platform/app/windowed.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

TEST(PlayThrough, AFreshPlayerSeesEveryScreenDrawn) {
    // A folder of this run's own: other checkouts may be running the same test.
    const fs::path dir = fs::temp_directory_path() / ("toycube-play-through-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "data");

    tc::WindowedOptions o;
    o.scenarioPath = (fs::path(TOYCUBE_SOURCE_DIR) / "scenarios" / "play_through.json").string();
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
    for (const char* screen : {"splash.png", "first.png", "home.png", "daily.png", "cube_shop.png", "game.png",
                               "level_up.png", "shop.png", "backgrounds.png", "settings.png", "again.png"})
        EXPECT_TRUE(files.count(screen)) << "no picture of " << screen;
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

}  // namespace
