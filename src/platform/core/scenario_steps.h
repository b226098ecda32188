// Scenario steps: the table of step kinds, expectation kinds and named operations that
// scenario files use (docs/scenarios.md). Subsystems and the game add their own from a
// static initialiser of their own file:
//   static const bool kSteps = [] { ScenarioSteps::RegisterStep("press", ...); return true; }();
// The runner (app/scenario.h) knows only this table; ScenarioContext, the running
// scenario a step works on, is defined there. Depends on nlohmann JSON (its forward
// declarations).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace tc {

struct ScenarioContext;

class ScenarioSteps {
public:
    // `step` is the whole step object; `value` is the value of its action key. A handler
    // throws std::runtime_error for a malformed step (the scenario stops with an error).
    using StepHandler = std::function<void(const nlohmann::json& value, const nlohmann::json& step, ScenarioContext&)>;
    // An expectation {"expect": {"<kind>": value, ...}}: returns an empty text when it
    // holds, else what was found.
    using Expectation =
        std::function<std::string(const nlohmann::json& value, const nlohmann::json& expect, ScenarioContext&)>;
    // A named operation for {"call": "<name>"} (game actions without an object).
    using Operation = std::function<void(const nlohmann::json& argument)>;

    static void RegisterStep(std::string name, StepHandler handler);
    static void RegisterExpectation(std::string name, Expectation check);
    static void RegisterOperation(std::string name, Operation op);

    // nullptr when nothing of that name is registered.
    static const StepHandler* FindStep(std::string_view name);
    static const Expectation* FindExpectation(std::string_view name);
    static bool HasOperation(std::string_view name);
    static void CallOperation(std::string_view name, const nlohmann::json& argument);
};

}  // namespace tc
