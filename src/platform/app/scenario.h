// Scenarios: scripted headless plays of the real game, with a JSON report.
//
//   toycube --headless --scenario FILE [--report FILE]
//
// A scenario file (format in docs/scenarios.md) seeds the preferences, sets the
// universal clock and the frame time, loads a start scene and runs its steps in order.
// Each step is a JSON object whose one action key names a step kind ("frames",
// "seconds", "call", "advance_clock", "expect", ...). Step kinds, expectation kinds and
// operations are registered in the table of core/scenario_steps.h; the runner knows only
// that table. The report lists the preferences, the log, the
// recorded events, any queried values and the failed expectations; the exit code is
// non-zero when an expectation failed or the scenario could not run.
// Depends on core/scenario_steps.h, app/engine.h and nlohmann JSON.
#pragma once

#include "platform/core/scenario_steps.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

class Engine;

struct ScenarioContext {
    Engine& engine;
    double frameTime;            // seconds per frame, from the scenario (default 1/60)
    nlohmann::json& report;      // steps may add sections (e.g. "queries")
    std::vector<std::string>& failures;
    int stepIndex = 0;

    // The game closes and starts again on the same preferences and clock: a fresh engine
    // (ctx.engine is then the new one) loads `scene`, or the start scene when empty.
    std::function<void(const std::string& scene)> restart;
    int64_t framesRun = 0;       // every frame run so far, held to the scenario's budget

    // Runs n frames; throws once the scenario would pass its frame budget.
    void RunFrames(int n);
    // Records a failed expectation: "step <n>: <message>".
    void Fail(const std::string& message);
};

class Scenario {
public:
    // Runs a scenario; returns the process exit code (0 when every expectation held).
    // `reportPath` empty prints the report on standard output.
    static int Run(const std::string& scenarioPath, const std::string& reportPath);
    // The same, from parsed JSON, into `report` (tests use this; `setup` runs once the
    // engine exists, before the start scene loads).
    static int Run(const nlohmann::json& scenario, nlohmann::json& report, const std::string& userDataFolder = {},
                   const std::function<void(Engine&)>& setup = {});
};

}  // namespace tc
