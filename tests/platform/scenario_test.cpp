// The scenario runner: seeding, steps, expectations, the report and the exit code.
#include "platform/app/scenario.h"
#include "platform/core/events.h"
#include "platform/device/clock.h"
#include "platform/prefs/player_prefs.h"
#include "support/engine_fixture.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>

using namespace tc;
using json = nlohmann::json;

namespace {

// A tiny game for the runner: a counter that earns a coin per second and a clock reader.
struct Earner : Behaviour {
    // Scaled seconds gathered since the last coin. The remainder is carried over, so 2.5 seconds
    // pay 2 coins and leave about 0.5.
    float acc = 0;
    void Update() override {
        acc += Time::deltaTime();
        if (acc >= 1) {
            acc -= 1;
            PlayerPrefs::SetInt("Coin", PlayerPrefs::GetInt("Coin") + 1);
        }
    }
};

// The initializer runs during static initialization, before the tests, so the operations are
// registered by the time a scenario calls them. The returned true only gives the constant a value.
const bool kSetup = [] {
    ScenarioSteps::RegisterOperation("test.stamp_clock", [](const json&) {
        // Stores the clock as text in a preference, because an expect step can compare a
        // preference.
        PlayerPrefs::SetString("Stamp", Clock::UtcNow().ToString());
    });
    ScenarioSteps::RegisterOperation("test.vibrate", [](const json& arg) {
        Events::Record("vibrate", {{"ms", arg.get<int>()}});
    });
    return true;
}();

// Plays one scenario and returns its report, with the exit code written through the pointer. Scene
// state is reset first so that nothing registered by an earlier run carries over, and stderr
// logging is off for the duration.
json runScenario(const json& s, int* code) {
    Log::SetStderr(false);
    SceneManager::Reset();
    json report;
    *code = Scenario::Run(s, report, {}, [](Engine&) {
        // Runs as the setup callback of the runner. The scene is built by code instead of being
        // read from a file, and it is the only one in the list, so any other start scene fails to
        // load.
        SceneManager::SetBuildList({"Earn"});
        SceneManager::RegisterBuilder("Earn", [](Scene&) { World::Get().Create("Earner")->AddComponent<Earner>(); });
    });
    Log::SetStderr(true);
    return report;
}

// Two expectations fail on purpose, to show that a failed one does not end the run: step 10 is
// still checked after step 9. Playing 2.5 seconds turns 10 coins into 12. The stamp is 08:00:00
// plus the 90 seconds of advance_clock, so played frames do not move the scenario's clock.
TEST(ScenarioTest, SeedsRunsChecksAndReports) {
    json s = json::parse(R"({
        "start_scene": "Earn",
        "prefs": {"Coin": 10, "Name": "Ada"},
        "clock": "2026-12-22T08:00:00Z",
        "steps": [
            {"seconds": 2.5},
            {"expect": {"pref": "Coin", "equals": 12}},
            {"advance_clock": 90},
            {"call": "test.stamp_clock"},
            {"expect": {"pref": "Stamp", "equals": "12/22/2026 08:01:30"}},
            {"call": "test.vibrate", "arg": 40},
            {"expect": {"event": "vibrate", "count": 1}},
            {"expect": {"scene": "Earn"}},
            {"expect": {"pref": "Coin", "equals": 99}},
            {"expect": {"pref": "Nothing", "missing": false}}
        ]
    })");
    int code = 0;
    json r = runScenario(s, &code);
    // Exit code 1 means the scenario ran but expectations failed. A scenario that is refused gives
    // 2, and one that passes gives 0.
    EXPECT_EQ(code, 1);
    ASSERT_EQ(r["failed"].size(), 2u) << r.dump(2);
    // Steps are numbered from 1 in messages.
    EXPECT_EQ(r["failed"][0], "step 9: preference \"Coin\" is 12, expected 99");
    EXPECT_EQ(r["failed"][1], "step 10: preference \"Nothing\" is missing");
    EXPECT_EQ(r["prefs"]["Name"], "Ada");
    EXPECT_EQ(r["prefs"]["Coin"], 12);
    EXPECT_EQ(r["scene"], "Earn");
    // The 2.5 second step is the only one that runs frames: 2.5 × 60 = 150.
    EXPECT_EQ(r["frames"], 150);
    bool sawLoad = false, sawVibrate = false;
    for (auto& e : r["events"]) {
        sawLoad |= e["kind"] == "scene_load" && e["data"]["name"] == "Earn";
        sawVibrate |= e["kind"] == "vibrate" && e["data"]["ms"] == 40;
    }
    EXPECT_TRUE(sawLoad && sawVibrate);
}

// Each case pairs a scenario with a part of the message it must give. The checks cover unknown
// step kinds, values out of range and names that lead nowhere.
TEST(ScenarioTest, MalformedScenariosAreRefusedWithARealReason) {
    struct Case {
        const char* scenario;
        const char* reason;
    } cases[] = {
        {R"({"steps": [{"jump": 3}]})", "step 1 names no step kind"},
        {R"({"steps": [{"frames": -1}]})", "step 1 (frames)"},
        {R"({"steps": [{"call": "no.such.op"}]})", "there is no operation \"no.such.op\""},
        {R"({"clock": "yesterday", "steps": []})", "\"clock\" is not a date and time"},
        {R"({"start_scene": "Nowhere", "steps": []})", "start scene \"Nowhere\" did not load"},
        {R"({"steps": [{"expect": {"colour": 1}}]})", "names nothing to check"},
    };
    for (auto& c : cases) {
        int code = 0;
        json r = runScenario(json::parse(c.scenario), &code);
        EXPECT_EQ(code, 2) << c.scenario;
        // The empty default makes a report without "error" fail the search instead of throwing, as
        // no reason here is empty.
        EXPECT_NE(r.value("error", std::string()).find(c.reason), std::string::npos) << c.scenario << " -> " << r.dump();
    }
}

// Scenarios the runner cannot play are refused before a frame runs (no "frames" in the
// report), each with a line that says why.
TEST(ScenarioTest, WhatTheRunnerCannotDoIsRefusedBeforeItRuns) {
    // 100,000 nested arrays, far beyond the limit of 64. The same text is used for the in-process
    // case and for the run through the program.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Limits apply to the totals after nesting is multiplied out: 1000 repeats of 10,000 frames
    // count as 10,000,000. Whole numbers must fit a signed 32-bit value, so -2147483649 is one too
    // low. The scenario is a std::string here because the first case is put together at run time.
    struct Case {
        std::string scenario;
        const char* reason;
    } cases[] = {
        {R"({"steps": )" + deep + "}", "it nests deeper than 64 levels"},
        {R"({"steps": [{"repeat": 1000000, "steps": [{"repeat": 1000000, "steps": [{"set_pref": {"a": 1}}]}]}]})",
         "steps, more than 1000000"},
        {R"({"steps": [{"repeat": 1000, "steps": [{"frames": 10000}]}]})", "it would run 10000000 frames, more than 1000000"},
        {R"({"steps": [{"seconds": 1e300}]})", "frames, more than 1000000"},
        {R"({"steps": [{"frames": 1}, {"seconds": 0}]})", "\"seconds\" 0 gives no frames"},
        {R"({"frame_time": 0, "steps": []})", "\"frame_time\" must be a number of seconds from 0.0001 to 1, not 0"},
        {R"({"frame_time": 1e-300, "steps": []})", "\"frame_time\" must be a number of seconds"},
        {R"({"frame_time": 1e300, "steps": []})", "\"frame_time\" must be a number of seconds"},
        {R"({"frame_time": "fast", "steps": []})", "\"frame_time\" must be a number of seconds"},
        {R"({"steps": [{"set_pref": {"Coins": 99999999999}}]})", "the integer 99999999999 does not fit in 32 bits"},
        {R"({"prefs": {"Coins": -2147483649}, "steps": []})", "the integer -2147483649 does not fit in 32 bits"},
        {R"({"steps": [{"expect": {"pref": "Coins", "equals": 4294967295}}]})", "the integer 4294967295 does not fit"},
        {R"({"events": "no", "steps": []})", "\"events\" must be true or false"},
    };
    for (auto& c : cases) {
        int code = 0;
        json r = runScenario(json::parse(c.scenario), &code);
        // Cuts the text shown on a failure, since the deeply nested case is about 200,000
        // characters long.
        const std::string shown = c.scenario.substr(0, 100);
        EXPECT_EQ(code, 2) << shown;
        EXPECT_NE(r.value("error", std::string()).find(c.reason), std::string::npos)
            << shown << " -> " << r.value("error", std::string());
        // The zero-seconds case is left out because a valid one-frame step stands before the
        // refused one, so its report may hold a frame count.
        if (std::string_view(c.reason).find("seconds\" 0") == std::string_view::npos) {
            EXPECT_FALSE(r.contains("frames")) << shown;
        }
    }
    // A step that names nothing quotes at most about 80 characters of itself.
    int code = 0;
    // The nested braces make an object whose "steps" is an array holding one object, {"jump":
    // "xxx..."}.
    json r = runScenario({{"steps", {{{"jump", std::string(100000, 'x')}}}}}, &code);
    EXPECT_EQ(code, 2);
    // The bound of 140 leaves room for the fixed words around the shortened quote.
    EXPECT_LT(r.value("error", std::string()).size(), 140u) << r.value("error", std::string()).substr(0, 200);

    // Through the program: exit code 2 and one clear line, not a stack overflow.
    std::string dir = tc::testing::MakeTempDir();
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before the program opens it.
    std::ofstream(dir + "/deep.json") << R"({"steps": )" << deep << "}";
    std::string cmd = std::string(TOYCUBE_BINARY) + " --headless --scenario " + dir + "/deep.json --report " + dir +
                      "/r.json 2>" + dir + "/err.txt";
    int status = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code, so the code has to be taken out with
    // the macros. A crash would not come out as a normal exit with 2.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    std::ifstream err(dir + "/err.txt");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("toycube: it nests deeper than 64 levels"), std::string::npos) << text;
    std::filesystem::remove_all(dir);
}

// "events": false keeps no events and leaves them out of the report; expectations on
// them still count.
TEST(ScenarioTest, AScenarioMayLeaveItsEventsOut) {
    int code = 0;
    json r = runScenario(json::parse(R"({"events": false, "steps": [
        {"call": "test.vibrate", "arg": 40}, {"call": "test.vibrate", "arg": 10},
        {"expect": {"event": "vibrate", "count": 2}}, {"resident": "start"}, {"frames": 10},
        {"expect": {"resident_since": "start", "at_most_mb": 64}}]})"),
                         &code);
    EXPECT_EQ(code, 0) << r.dump(2);
    EXPECT_FALSE(r.contains("events"));
    EXPECT_TRUE(Events::All().empty());
    // The "resident" step stores its measurement in the report under the name it was given, and
    // the later expectation refers to it by that name.
    EXPECT_GT(r["resident"]["start"].get<int64_t>(), 1000);
    // What needs the events' data says so instead of finding none.
    r = runScenario(json::parse(R"({"events": false, "steps": [
        {"call": "test.vibrate", "arg": 40}, {"expect": {"event": "vibrate", "data": {"ms": 40}}}]})"),
                    &code);
    // This is a refusal (2) and not a failed expectation (1): counting needs no stored events, but
    // matching on "ms" does.
    EXPECT_EQ(code, 2);
    EXPECT_NE(r.value("error", std::string()).find("needs the events, which this scenario leaves out"), std::string::npos)
        << r.dump();
}

// Runs the real program with an expectation that cannot hold, as the coin is seeded with 3 and
// expected to be 4. The report must be written even though the run ends with a nonzero code.
TEST(ScenarioBinary, ExitCodeAndReportFile) {
    std::string dir = tc::testing::MakeTempDir();
    std::string scenarioPath = dir + "/s.json", reportPath = dir + "/r.json";
    // As the stream is a temporary, the scenario is complete on disk before the program starts.
    std::ofstream(scenarioPath) << R"({ // comments are allowed
        "prefs": {"Coin": 3},
        "steps": [{"frames": 2}, {"expect": {"pref": "Coin", "equals": 4}}]})";
    std::string cmd = std::string(TOYCUBE_BINARY) + " --headless --scenario " + scenarioPath + " --report " + reportPath +
                      " 2>/dev/null";
    int status = std::system(cmd.c_str());
    EXPECT_NE(status, 0);
    std::ifstream in(reportPath);
    json r = json::parse(in);
    EXPECT_EQ(r["prefs"]["Coin"], 3);
    EXPECT_EQ(r["failed"].size(), 1u);
    std::filesystem::remove_all(dir);
}

}  // namespace
