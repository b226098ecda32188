// The log as a file: each line stamped with the time and its level, and a folder that
// keeps this run's log and the one before, however many runs there were.
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "support/engine_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(LogFile, EachRunKeepsItsOwnLogAndTheOneBeforeWithEveryLineStamped) {
    const fs::path folder = tc::testing::MakeTempDir("toycube-log");
    tc::Log::SetStderr(false);
    for (int run = 1; run <= 3; ++run) {
        tc::Engine engine(tc::EngineOptions{folder.string(), true});
        tc::Log::Info("run {} began", run);
        tc::Log::Warning("run {} warned", run);
    }
    tc::Log::OpenFile("");
    tc::Log::SetStderr(true);

    const std::string now = slurp(folder / "toycube.log"), before = slurp(folder / "toycube.1.log");
    EXPECT_NE(now.find("run 3 began"), std::string::npos);
    EXPECT_EQ(now.find("run 2"), std::string::npos);
    EXPECT_NE(before.find("run 2 warned"), std::string::npos);
    EXPECT_EQ(before.find("run 1"), std::string::npos);
    int files = 0;
    for (auto& e : fs::directory_iterator(folder)) files += e.path().filename().string().rfind("toycube", 0) == 0 &&
                                                           e.path().extension() == ".log";
    EXPECT_EQ(files, 2);

    // gtest's own matcher: <regex> draws warnings from GCC under the sanitizers.
    const auto stamped = ::testing::MatchesRegex(
        R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} \[(info|warning|error)\] .+)");
    std::istringstream lines(now);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) EXPECT_THAT(line, stamped);
    EXPECT_GE(count, 2);
    // What tests and reports compare is the text alone.
    EXPECT_TRUE(tc::Log::Contains("run 3 warned"));
    fs::remove_all(folder);
}

}  // namespace
