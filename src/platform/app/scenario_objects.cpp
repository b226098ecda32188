// Scenario steps on objects by path, through the type registry:
//
//   {"query": "Canvas/Coins"}  (or a list of paths)
//       report["queries"]["Canvas/Coins"] = {"exists", "active" (in the hierarchy),
//       "activeSelf", "tag", "layer", "transform": {"position" (world), "localPosition",
//       "euler" (local), "scale" (local)}, "components": {"Type": {"enabled", fields...}}}
//       (a second component of one type is listed as "Type#2")
//   {"set": {"object": path, "component": type, "field": name, "value": v}}
//   {"invoke": {"object": path, "op": name, "arg": v, "component": type (optional)}}
//       arg: a number, a text, a flag or {"object": path}; none for operations without
//   {"expect": {"object": path, "exists": false}}
//   {"expect": {"object": path, "active": true}}          (also "activeSelf")
//   {"expect": {"object": path, "component": type, "enabled": true}}
//   {"expect": {"object": path, "component": type, "field": name, "equals": v}}
//       or "count": n (the number of items of a list field), "at_least" / "at_most": x
//   {"expect": {"object": path, "position": [x, y, z]}}  (also "euler", "scale")
// Numbers compare within 1e-4 (relative above 1), or within "within" when the
// expectation gives it (for things physics moves); lists and objects item by item.
#include "platform/app/scenario.h"
#include "platform/scene/scene_data.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

namespace tc {

using json = nlohmann::json;

namespace {

// Builds the exception and leaves the throw to the caller. A throw here marks a step that is
// malformed or cannot run, while an expectation that merely does not hold returns its message as
// text.
std::runtime_error bad(const std::string& what) { return std::runtime_error(what); }

json vec(const Vector3& v) { return json{double(v.x), double(v.y), double(v.z)}; }

// The snapshot that both "query" and the object expectation read. A null object yields just
// {"exists": false}, so callers must look at "exists" before they read another key.
json describe(const GameObject* go) {
    if (!go) return json{{"exists", false}};
    const Transform* t = go->transform();
    json comps = json::object();
    // Starts at 1, so the first component in the list gets no entry under "components".
    for (size_t i = 1; i < go->components().size(); ++i) {
        const Component* c = go->components()[i];
        std::string key = c->type().name;
        // Tries suffixes until a key is free: with "Coin" and "Coin#2" taken, a third Coin finds
        // "Coin#2" used and becomes "Coin#3".
        for (int n = 2; comps.contains(key); ++n) key = fmt::format("{}#{}", c->type().name, n);
        json fields = Registry::Fields(*c);
        // Written after the registered fields, so the component's own flag wins over a field that
        // is also called "enabled".
        fields["enabled"] = c->enabled();
        comps[key] = std::move(fields);
    }
    return json{
        {"exists", true},
        {"active", go->activeInHierarchy()},
        {"activeSelf", go->activeSelf()},
        {"tag", go->tag()},
        {"layer", go->layer()},
        {"transform",
         {{"position", vec(t->position())},
          {"localPosition", vec(t->localPosition())},
          {"euler", vec(t->localEulerAngles())},
          {"scale", vec(t->localScale())}}},
        {"components", std::move(comps)},
    };
}

// Compares recursively and passes `within` down, so one tolerance covers every number in a nested
// value. A `within` of 0 stands for the default tolerance, not for an exact match.
bool near(const json& have, const json& want, double within = 0) {
    if (have.is_number() && want.is_number()) {
        double a = have.get<double>(), b = want.get<double>();
        if (within > 0) return std::fabs(a - b) <= within;
        // The limit grows with the larger magnitude but stays at 1e-4 below 1. For 2000 against
        // 2000.1 it is about 0.2, so they match; 0 against 0.001 does not.
        return std::fabs(a - b) <= 1e-4 * std::max({1.0, std::fabs(a), std::fabs(b)});
    }
    if (have.is_array() && want.is_array()) {
        if (have.size() != want.size()) return false;
        for (size_t i = 0; i < have.size(); ++i)
            if (!near(have[i], want[i], within)) return false;
        return true;
    }
    if (have.is_object() && want.is_object()) {
        // With equal sizes, finding each wanted key in `have` proves that the key sets are the
        // same, so extra keys cannot slip through.
        if (have.size() != want.size()) return false;
        for (auto& [k, v] : want.items())
            if (!have.contains(k) || !near(have[k], v, within)) return false;
        return true;
    }
    // Texts, flags, nulls and values of different kinds must be exactly equal; true does not match
    // 1.
    return have == want;
}

// Callers pass a null value for a missing key, so an absent key and one of the wrong type end in
// the same error, named by `what`.
std::string text(const json& v, const char* what) {
    if (!v.is_string()) throw bad(fmt::format("\"{}\" needs a text", what));
    return v.get<std::string>();
}

// Finds the target of "set" and "invoke". The lookup happens anew in each step, and a missing
// object throws because these steps have nothing to work on.
GameObject& object(const json& step) {
    if (!step.is_object() || !step.contains("object")) throw bad("needs \"object\": the path of an object");
    std::string path = text(step["object"], "object");
    GameObject* go = FindObjectByPath(path);
    if (!go) throw bad(fmt::format("there is no object \"{}\"", path));
    return *go;
}

// Takes the first component whose type name matches exactly. The numbered keys of describe(), such
// as "Coin#2", are not type names and find nothing here. `step` must already be a JSON object,
// which object() has checked.
Component& component(GameObject& go, const json& step) {
    std::string type = text(step.value("component", json()), "component");
    for (Component* c : go.components())
        if (c->type().name == type) return *c;
    throw bad(fmt::format("\"{}\" has no {}", ObjectPath(go), type));
}

// Picks the kind of argument from the JSON type. A missing "arg" arrives as null and becomes the
// empty argument; a list, or an object without "object", reaches the error at the end.
OpArg argOf(const json& v) {
    if (v.is_null()) return OpArg();
    if (v.is_boolean()) return OpArg::Flag(v.get<bool>());
    if (v.is_number()) return OpArg::Number(v.get<float>());
    if (v.is_string()) return OpArg::Text(v.get<std::string>());
    if (v.is_object() && v.contains("object")) {
        std::string path = text(v["object"], "object");
        GameObject* go = FindObjectByPath(path);
        if (!go) throw bad(fmt::format("there is no object \"{}\"", path));
        return OpArg::Object(go);
    }
    throw bad(fmt::format("\"arg\" must be a number, a text, a flag or {{\"object\": path}}, found {}", v.dump()));
}

// The initialiser registers the steps and the expectation as a side effect of static
// initialisation, so no function has to be called for it. The constant just gives the lambda a
// place to run.
const bool kSteps = [] {
    ScenarioSteps::RegisterStep("query", [](const json& v, const json&, ScenarioContext& ctx) {
        json paths = v.is_array() ? v : json::array({v});
        json& out = ctx.report["queries"];
        // The first query finds null here and turns it into an object; later queries add to it,
        // and a repeated path replaces its earlier snapshot.
        if (!out.is_object()) out = json::object();
        for (const json& p : paths) {
            std::string path = text(p, "query");
            // A missing object is recorded as {"exists": false} and does not fail the step, so a
            // query can also show that something is gone.
            out[path] = describe(FindObjectByPath(path));
        }
    });
    ScenarioSteps::RegisterStep("set", [](const json& v, const json&, ScenarioContext&) {
        Component& c = component(object(v), v);
        if (!v.contains("value")) throw bad("\"set\" needs a \"value\"");
        std::string error;
        // A refused field or value throws with the registry's own message, so it counts as a step
        // that could not run and not as a failed expectation.
        if (!Registry::SetField(c, text(v.value("field", json()), "field"), v["value"], error)) throw bad(error);
    });
    ScenarioSteps::RegisterStep("invoke", [](const json& v, const json&, ScenarioContext&) {
        GameObject& go = object(v);
        std::string op = text(v.value("op", json()), "op");
        // Stays null when the step names no component; FindOpTarget then gets no type to go by.
        const ComponentType* type = nullptr;
        if (v.contains("component")) {
            type = Registry::Find(text(v["component"], "component"));
            // An unknown type name is reported here, apart from the case below where the type
            // exists but the object offers no such operation.
            if (!type) throw bad(fmt::format("there is no component type {}", v["component"].dump()));
        }
        Component* c = Registry::FindOpTarget(go, op, type);
        if (!c) throw bad(fmt::format("\"{}\" has no component with operation \"{}\"", ObjectPath(go), op));
        std::string error;
        if (!Registry::Invoke(*c, op, argOf(v.value("arg", json())), error)) throw bad(error);
    });

    // Returns "" when the expectation holds and a message when it does not. The keys are tried in
    // a fixed order, exists, component, active, activeSelf, position, euler, scale, and the first
    // one present decides: {"active": true, "scale": [1, 1, 1]} compares just the active flag.
    ScenarioSteps::RegisterExpectation("object", [](const json& p, const json& e, ScenarioContext&) -> std::string {
        std::string path = text(p, "object");
        json have = describe(FindObjectByPath(path));
        // Must come before the check for a missing object, or {"exists": false} could not succeed
        // on an object that is gone.
        if (e.contains("exists")) {
            bool want = e["exists"].get<bool>();
            return have["exists"] == want ? "" : fmt::format("object \"{}\" {}", path, want ? "does not exist" : "exists");
        }
        if (!have["exists"].get<bool>()) return fmt::format("there is no object \"{}\"", path);
        double within = 0;
        if (e.contains("within")) {
            // Zero is refused because near() takes it as a request for the default tolerance.
            if (!e["within"].is_number() || !(e["within"].get<double>() > 0)) throw bad("\"within\" needs a number above 0");
            within = e["within"].get<double>();
        }
        auto compare = [&](const json& got, const json& want, const std::string& what) -> std::string {
            return near(got, want, within) ? "" : fmt::format("{} of \"{}\" is {}, expected {}", what, path, got.dump(), want.dump());
        };
        if (e.contains("component")) {
            std::string type = text(e["component"], "component");
            // Looks the name up among the keys of describe(), so "Coin#2" reaches a second Coin
            // here.
            if (!have["components"].contains(type)) return fmt::format("\"{}\" has no {}", path, type);
            const json& comp = have["components"][type];
            if (e.contains("enabled")) return compare(comp["enabled"], e["enabled"], type + ".enabled");
            std::string field = text(e.value("field", json()), "field");
            // Without this check, a field expectation that gives nothing to compare with would run
            // through to the last return and pass.
            if (!e.contains("equals") && !e.contains("count") && !e.contains("at_least") && !e.contains("at_most"))
                throw bad("an object expectation on a field needs \"equals\", \"count\", \"at_least\" or \"at_most\"");
            if (!comp.contains(field)) return fmt::format("{} has no field \"{}\"", type, field);
            const json& got = comp[field];
            const std::string what = type + "." + field;
            // "count", the two bounds and "equals" can be combined on one field; they are tested
            // in that order and the first failure is returned.
            if (e.contains("count")) {
                if (!got.is_array()) return fmt::format("{} of \"{}\" is not a list", what, path);
                if (std::string f = compare(json(got.size()), e["count"], what + " count"); !f.empty()) return f;
            }
            for (const char* bound : {"at_least", "at_most"}) {
                if (!e.contains(bound)) continue;
                if (!got.is_number() || !e[bound].is_number()) return fmt::format("{} of \"{}\" is not a number", what, path);
                double have = got.get<double>(), want = e[bound].get<double>();
                // The fourth letter tells the bounds apart: 'l' in "at_least", 'm' in "at_most".
                // Both bounds include the limit and ignore the tolerance, so 5 satisfies
                // "at_least" 5 but 4.99999 does not.
                if (bound[3] == 'l' ? have < want : have > want)
                    return fmt::format("{} of \"{}\" is {}, expected {} {}", what, path, got.dump(), bound[3] == 'l' ? "at least" : "at most", want);
            }
            return e.contains("equals") ? compare(got, e["equals"], what) : "";
        }
        for (const char* key : {"active", "activeSelf"})
            if (e.contains(key)) return compare(have[key], e[key], key);
        for (const char* key : {"position", "euler", "scale"})
            if (e.contains(key)) return compare(have["transform"][key], e[key], key);
        throw bad("an object expectation needs exists, active, activeSelf, position, euler, scale or component");
    });
    return true;
}();

}  // namespace

}  // namespace tc
