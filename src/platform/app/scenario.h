// Scenarios: scripted headless plays of the real game, with a JSON report.
//
//   toycube --headless --scenario FILE [--report FILE]
//
// A scenario file (format in docs/scenarios.md) seeds the preferences, sets the
// universal clock and the frame time, loads a start scene and runs its steps in order.
// Each step is a JSON object whose one action key names a step kind ("frames",
// "seconds", "call", "advance_clock", "expect", ...). Subsystems add their own step kinds
// and expectation kinds from their own files with RegisterStep / RegisterExpectation;
// the runner knows only the table. The report lists the preferences, the log, the
// recorded events, any queried values and the failed expectations; the exit code is
// non-zero when an expectation failed or the scenario could not run.
// Depends on app/engine.h and nlohmann JSON.
#pragma once

#include <nlohmann/json.hpp>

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

    void RunFrames(int n);
    // Records a failed expectation: "step <n>: <message>".
    void Fail(const std::string& message);
};

class Scenario {
public:
    // `step` is the whole step object; `value` is the value of its action key. A handler
    // throws std::runtime_error for a malformed step (the scenario stops with an error).
    using StepHandler = std::function<void(const nlohmann::json& value, const nlohmann::json& step, ScenarioContext&)>;
    // An expectation {"expect": {"<kind>": value, ...}}: returns an empty text when it
    // holds, else what was found.
    using Expectation = std::function<std::string(const nlohmann::json& value, const nlohmann::json& expect, ScenarioContext&)>;
    // A named operation for {"call": "<name>"} (game actions without an object).
    using Operation = std::function<void(const nlohmann::json& argument)>;

    static void RegisterStep(std::string name, StepHandler handler);
    static void RegisterExpectation(std::string name, Expectation check);
    static void RegisterOperation(std::string name, Operation op);
    static bool HasOperation(std::string_view name);
    static void CallOperation(std::string_view name, const nlohmann::json& argument);

    // Runs a scenario; returns the process exit code (0 when every expectation held).
    // `reportPath` empty prints the report on standard output.
    static int Run(const std::string& scenarioPath, const std::string& reportPath);
    // The same, from parsed JSON, into `report` (tests use this; `setup` runs once the
    // engine exists, before the start scene loads).
    static int Run(const nlohmann::json& scenario, nlohmann::json& report, const std::string& userDataFolder = {},
                   const std::function<void(Engine&)>& setup = {});
};

// Registers step kinds from a file's static initialiser:
//   static const bool kSteps = [] { Scenario::RegisterStep("press", ...); return true; }();

}  // namespace tc
