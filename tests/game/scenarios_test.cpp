// Every scenario under scenarios/ plays against the real game data and holds.
#include "platform/app/scenario.h"
#include "platform/core/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Plays each .json file lying directly in the scenarios folder of the source tree and expects exit
// code 0. A failing scenario is reported with its name, failed checks and error, and the loop goes
// on to the next.
TEST(GameScenarios, EveryScenarioHolds) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(TOYCUBE_SOURCE_DIR) / "scenarios";
    int ran = 0;
    for (auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path());
        // The last two arguments make malformed JSON throw and let scenario files contain
        // comments.
        nlohmann::json scenario = nlohmann::json::parse(in, nullptr, true, true);
        nlohmann::json report;
        tc::Log::SetStderr(false);
        int code = tc::Scenario::Run(scenario, report);
        tc::Log::SetStderr(true);
        EXPECT_EQ(code, 0) << entry.path().filename() << ": " << report["failed"].dump() << " "
                           << report.value("error", std::string());
        ++ran;
    }
    // Without this an empty folder would pass.
    EXPECT_GT(ran, 0);
}

}  // namespace
