/*
 * Keeps three name tables, for step handlers, expectation checks and operations, which
 * registration fills and lookups read by name. Found entries come back as pointers into the maps,
 * which stay good while other names are added.
 */
#include "platform/core/scenario_steps.h"

#include <nlohmann/json.hpp>

#include <map>

namespace tc {

namespace {

struct Tables {
    std::map<std::string, ScenarioSteps::StepHandler, std::less<>> steps;
    std::map<std::string, ScenarioSteps::Expectation, std::less<>> expectations;
    std::map<std::string, ScenarioSteps::Operation, std::less<>> operations;
};

// Built on the first call, so static initialisers in other files can register in whatever order
// they run.
Tables& tables() {
    static Tables t;
    return t;
}

template <class Map>
const typename Map::mapped_type* find(const Map& map, std::string_view name) {
    auto it = map.find(name);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

void ScenarioSteps::RegisterStep(std::string name, StepHandler handler) {
    // A name registered twice keeps the later handler; the two tables below behave the same.
    tables().steps[std::move(name)] = std::move(handler);
}
void ScenarioSteps::RegisterExpectation(std::string name, Expectation check) {
    tables().expectations[std::move(name)] = std::move(check);
}
void ScenarioSteps::RegisterOperation(std::string name, Operation op) {
    tables().operations[std::move(name)] = std::move(op);
}

const ScenarioSteps::StepHandler* ScenarioSteps::FindStep(std::string_view name) { return find(tables().steps, name); }
const ScenarioSteps::Expectation* ScenarioSteps::FindExpectation(std::string_view name) {
    return find(tables().expectations, name);
}
bool ScenarioSteps::HasOperation(std::string_view name) { return find(tables().operations, name) != nullptr; }
void ScenarioSteps::CallOperation(std::string_view name, const nlohmann::json& argument) {
    // An unknown name does nothing; HasOperation tells a caller beforehand.
    if (const Operation* op = find(tables().operations, name)) (*op)(argument);
}

}  // namespace tc
