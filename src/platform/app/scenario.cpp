/*
 * Runs a JSON scenario against a real Engine and fills a JSON report. The document and its planned
 * cost are checked before an engine exists; then the start scene loads and runStep hands each step
 * to the handler registered for its key. Handlers share a ScenarioContext, which carries the
 * engine, the frame budget, the report and the failures. A failed expectation is noted and the run
 * goes on, while an exception stops it. The result is 0 for a pass, 1 for failed expectations and
 * 2 for a scenario that was refused or stopped, or for a file that could not be read or written.
 */
#include "platform/app/scenario.h"

#include "platform/app/engine.h"
#include "platform/audio/audio_mixer.h"
#include "platform/audio/audio_source.h"
#include "platform/core/events.h"
#include "platform/core/recorded_event.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/device/clock.h"
#include "platform/device/device.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace tc {

using json = nlohmann::json;

namespace {

std::runtime_error bad(const std::string& what) { return std::runtime_error(what); }

// What one scenario may ask of the runner. The document is checked against the first
// three before anything copies or prints it, and the steps against the frame and step
// budgets before the first frame runs; a step that runs frames of its own (input, clicks)
// is held to the frame budget as it goes.
constexpr int kMaxDepth = 64;                // nesting of objects and lists
constexpr int64_t kMaxFrames = 1'000'000;    // frames in all: 4.6 hours at 60 frames a second
constexpr int64_t kMaxStepRuns = 1'000'000;  // steps run in all, each repeat counted
// Bounds on "frame_time" in seconds. At the smallest, 100 seconds of play already use the whole
// budget of 1,000,000 frames.
constexpr double kMinFrameTime = 1e-4, kMaxFrameTime = 1.0;

// A value as it may appear in a message: at most about 80 characters of it.
std::string quoted(const json& v) {
    // Escaping to ASCII makes every character one byte, so the cut at 77 cannot split a UTF-8
    // sequence; the three dots bring the text to 80.
    std::string s = v.dump(-1, ' ', /*ensure_ascii=*/true);
    if (s.size() > 80) s = s.substr(0, 77) + "...";
    return s;
}

// Walks the whole document without recursion: nesting depth, and integers that do not
// fit in 32 bits (they would wrap where the game reads them).
std::string checkDocument(const json& doc) {
    // A value still to be visited and its level. The pointer stays good because the document is
    // not changed during the walk.
    struct Item {
        const json* v;
        int depth;
    };
    // The document itself is level 1, so a value at level 64 passes and one at level 65 is
    // refused. Returning an empty string means the document is accepted.
    std::vector<Item> stack{{&doc, 1}};
    while (!stack.empty()) {
        // Copied before the pop, which would leave a reference dangling.
        const Item it = stack.back();
        stack.pop_back();
        if (it.depth > kMaxDepth) return fmt::format("it nests deeper than {} levels", kMaxDepth);
        const json& v = *it.v;
        // The library also reports unsigned numbers as integers, so the signed test has to exclude
        // them. 3000000000 fails the first test, -2147483648 passes the second, and numbers with a
        // fraction are not checked.
        if ((v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT32_MAX)) ||
            (v.is_number_integer() && !v.is_number_unsigned() &&
             (v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX)))
            return fmt::format("the integer {} does not fit in 32 bits", v.dump());
        if (v.is_structured())
            for (const json& child : v) stack.push_back({&child, it.depth + 1});
    }
    return {};
}

// Frames of a "seconds" step; refuses none and absurd counts.
int64_t framesFor(double seconds, double frameTime) {
    // The small subtraction keeps a quotient that rounding left a hair above 60 from becoming 61.
    // Other fractions round up: 0.02 s at 1/60 s is 1.2 and gives 2 frames.
    const double frames = std::ceil(seconds / frameTime - 1e-9);
    // Written as a negation so that NaN is refused along with zero. Both checks come before the
    // cast, which needs a value that fits.
    if (!(frames >= 1)) throw bad(fmt::format("\"seconds\" {} gives no frames", seconds));
    if (frames > double(kMaxFrames))
        throw bad(fmt::format("\"seconds\" {} gives {:.0f} frames, more than {} in all", seconds, frames, kMaxFrames));
    return int64_t(frames);
}

// Steps and frames the scenario asks for, repeats multiplied out (as doubles: they
// only need to be compared with the budgets).
struct Budget {
    double runs = 0, frames = 0;
};
// Adds to b what the steps cost when the list runs `times` times. For example, a repeat of 10
// holding "frames": 5 and a repeat of 3 around "seconds": 1, at 1/60 s, counts 1 + 10 + 10 + 30 =
// 51 runs and 50 + 1800 = 1850 frames.
void plan(const json& steps, double times, double frameTime, int depth, Budget& b) {
    for (const json& s : steps) {
        // A repeat counts as a step itself, on top of the steps inside it.
        b.runs += times;
        if (!s.is_object()) continue;  // the run says what is wrong with it
        if (auto r = s.find("repeat"); r != s.end()) {
            auto inner = s.find("steps");
            // Malformed or too deeply nested repeats add nothing here; runStep, which has the same
            // limit of 8, reports them when it reaches them. A negative count is taken as 0 so
            // that it cannot lower the total.
            if (r->is_number() && inner != s.end() && inner->is_array() && depth < 8)
                plan(*inner, times * std::max(0.0, r->get<double>()), frameTime, depth + 1, b);
        } else if (auto f = s.find("frames"); f != s.end() && f->is_number()) {
            b.frames += times * std::max(0.0, f->get<double>());
        } else if (auto sec = s.find("seconds"); sec != s.end() && sec->is_number()) {
            b.frames += times * std::max(0.0, std::ceil(sec->get<double>() / frameTime - 1e-9));
        }
    }
}

// Resident memory of this process, in KiB.
int64_t residentKiB() {
    std::ifstream in("/proc/self/statm");
    int64_t size = 0, resident = 0;
    in >> size >> resident;
    // statm counts in pages, so the page size in KiB converts it: 2560 pages of 4096 bytes are
    // 10240 KiB. If the file cannot be read the result is 0.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int asCount(const json& v, const char* what) {
    if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 10'000'000)
        throw bad(fmt::format("\"{}\" needs a whole number of at least 0", what));
    return v.get<int>();
}

// Zero passes here; it is framesFor that refuses it for a "seconds" step.
double asSeconds(const json& v, const char* what) {
    if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0)
        throw bad(fmt::format("\"{}\" needs a number of seconds of at least 0", what));
    return v.get<double>();
}

json prefsJson(const Prefs& prefs) {
    json out = json::object();
    // The generic lambda accepts each value in its stored type, so the JSON type follows from it.
    prefs.ForEach([&](const std::string& key, const auto& value) { out[key] = value; });
    return out;
}

// ---- built-in steps and expectations ---------------------------------------------------

const bool kBuiltins = [] {
    // These registrations run during static initialization, so the kinds are in place before
    // Scenario::Run looks them up. The bool exists only to give the initializer something to set.
    ScenarioSteps::RegisterStep("frames", [](const json& v, const json&, ScenarioContext& ctx) {
        ctx.RunFrames(asCount(v, "frames"));
    });
    ScenarioSteps::RegisterStep("seconds", [](const json& v, const json&, ScenarioContext& ctx) {
        // framesFor has already held the count to 1,000,000, so it fits an int.
        ctx.RunFrames(int(framesFor(asSeconds(v, "seconds"), ctx.frameTime)));
    });
    // {"resident": "label"}: notes the resident memory now, under report.resident.label.
    ScenarioSteps::RegisterStep("resident", [](const json& v, const json&, ScenarioContext& ctx) {
        if (!v.is_string()) throw bad("\"resident\" needs a label");
        // The mark lives in the report itself, where "resident_since" reads it back. Using a label
        // again overwrites its earlier mark.
        ctx.report["resident"][v.get<std::string>()] = residentKiB();
    });
    ScenarioSteps::RegisterStep("advance_clock", [](const json& v, const json&, ScenarioContext&) {
        if (!v.is_number() || !std::isfinite(v.get<double>())) throw bad("\"advance_clock\" needs a number of seconds");
        // Moves the device clock without running a frame; a negative number is accepted too.
        Clock::Advance(v.get<double>());
    });
    ScenarioSteps::RegisterStep("call", [](const json& v, const json& step, ScenarioContext&) {
        if (!v.is_string()) throw bad("\"call\" needs the name of an operation");
        std::string name = v.get<std::string>();
        if (!ScenarioSteps::HasOperation(name)) throw bad(fmt::format("there is no operation \"{}\"", name));
        // An operation called without "arg" receives a JSON null.
        ScenarioSteps::CallOperation(name, step.value("arg", json()));
    });
    ScenarioSteps::RegisterStep("restart", [](const json& v, const json&, ScenarioContext& ctx) {
        if (!v.is_string() && v != true) throw bad("\"restart\" needs a scene name, or true for the start scene");
        // An empty name stands for the start scene; the function Scenario::Run puts in ctx.restart
        // resolves it.
        ctx.restart(v.is_string() ? v.get<std::string>() : std::string());
    });
    ScenarioSteps::RegisterStep("set_pref", [](const json& v, const json&, ScenarioContext& ctx) {
        if (!v.is_object()) throw bad("\"set_pref\" needs an object of keys and values");
        for (auto& [k, val] : v.items()) {
            // The narrowing loses nothing, since checkDocument has refused integers beyond 32
            // bits. Keys set before a bad one stay set.
            if (val.is_number_integer()) ctx.engine.prefs().SetInt(k, val.get<int32_t>());
            else if (val.is_string()) ctx.engine.prefs().SetString(k, val.get<std::string>());
            else throw bad(fmt::format("preference \"{}\" must be an integer or a text", k));
        }
    });
    ScenarioSteps::RegisterStep("expect", [](const json& v, const json&, ScenarioContext& ctx) {
        if (!v.is_object() || v.empty()) throw bad("\"expect\" needs an object naming what to check");
        // The first key that names an expectation kind decides; the others are its details.
        for (auto& [key, value] : v.items()) {
            const ScenarioSteps::Expectation* check = ScenarioSteps::FindExpectation(key);
            if (!check) continue;
            // The handler gets the value under its own key and also the whole object, where
            // details such as "equals" are found. An empty string means the check held; throwing
            // means the expectation itself is malformed, which stops the run.
            std::string failure = (*check)(value, v, ctx);
            if (!failure.empty()) ctx.Fail(failure);
            return;
        }
        throw bad(fmt::format("\"expect\" names nothing to check: {}", quoted(v)));
    });

    ScenarioSteps::RegisterExpectation("pref", [](const json& key, const json& e, ScenarioContext& ctx) -> std::string {
        if (!key.is_string()) throw bad("\"pref\" needs a key");
        const Prefs& p = ctx.engine.prefs();
        std::string k = key.get<std::string>();
        // "missing" takes precedence over "equals" when both are given; false asks that the key be
        // set.
        if (e.contains("missing")) {
            bool missing = !p.HasKey(k);
            return missing == e["missing"].get<bool>() ? "" : fmt::format("preference \"{}\" is {}", k, missing ? "missing" : "set");
        }
        if (!e.contains("equals")) throw bad("\"pref\" needs \"equals\" or \"missing\"");
        const json& want = e["equals"];
        // The type of the expected value picks the getter. An unset key reads as null, so it does
        // not pass for 0 or an empty text, and "equals": null holds just when the key is unset.
        json have = !p.HasKey(k) ? json() : want.is_string() ? json(p.GetString(k)) : json(p.GetInt(k));
        return have == want ? "" : fmt::format("preference \"{}\" is {}, expected {}", k, have.dump(), want.dump());
    });
    ScenarioSteps::RegisterExpectation("log", [](const json& text, const json& e, ScenarioContext&) -> std::string {
        if (!text.is_string()) throw bad("\"log\" needs the text of a line");
        bool want = e.value("present", true);
        bool found = Log::Contains(text.get<std::string>());
        return found == want ? "" : fmt::format("log line \"{}\" was {}", text.get<std::string>(), found ? "written" : "not written");
    });
    ScenarioSteps::RegisterExpectation("event", [](const json& kind, const json& e, ScenarioContext&) -> std::string {
        if (!kind.is_string()) throw bad("\"event\" needs an event kind");
        int n = Events::Count(kind.get<std::string>());
        if (e.contains("data")) {
            // Only the events whose data holds every value given.
            const json& want = e["data"];
            if (!want.is_object()) throw bad("\"data\" needs an object of values the event's data holds");
            // With recording off there is a count per kind but no event data to compare, so this
            // is an error rather than a count of zero.
            if (!Events::Recording()) throw bad("\"data\" needs the events, which this scenario leaves out");
            n = 0;
            for (const RecordedEvent& ev : Events::All()) {
                if (ev.kind != kind.get<std::string>()) continue;
                bool all = true;
                // A subset match: wanting {"id": 3} accepts an event with {"id": 3, "name": "a"},
                // and an empty object accepts every event of the kind.
                for (auto& [k, v] : want.items()) all = all && ev.data.contains(k) && ev.data[k] == v;
                n += all;
            }
        }
        // "count" is exact, so 0 asserts that none happened, and it takes precedence over
        // "at_least". With neither given, one event is enough.
        if (e.contains("count")) {
            int want = asCount(e["count"], "count");
            return n == want ? "" : fmt::format("{} \"{}\" events, expected {}", n, kind.get<std::string>(), want);
        }
        int least = e.contains("at_least") ? asCount(e["at_least"], "at_least") : 1;
        return n >= least ? "" : fmt::format("{} \"{}\" events, expected at least {}", n, kind.get<std::string>(), least);
    });
    ScenarioSteps::RegisterExpectation("mixer", [](const json& name, const json& e, ScenarioContext&) -> std::string {
        if (!name.is_string()) throw bad("\"mixer\" needs an exposed parameter name");
        if (!e.contains("equals") || !e["equals"].is_number()) throw bad("\"mixer\" needs \"equals\": decibels");
        float have = 0;
        // An unknown parameter stops the scenario instead of counting as a failed expectation, as
        // no value could be compared.
        if (!AudioMixer::Main()->GetFloat(name.get<std::string>(), have))
            throw bad(fmt::format("the mixer exposes no parameter {}", name.dump()));
        double want = e["equals"].get<double>();
        return std::abs(have - want) < 1e-3 ? "" : fmt::format("mixer \"{}\" is {} dB, expected {}", name.get<std::string>(), have, want);
    });
    ScenarioSteps::RegisterExpectation("time_scale", [](const json& want, const json&, ScenarioContext&) -> std::string {
        if (!want.is_number()) throw bad("\"time_scale\" needs a number");
        float have = Time::timeScale();
        // The engine's scale is a float and the JSON number a double, so they are compared with a
        // tolerance: 0.1 differs between the two by about 1.5e-9.
        return std::abs(have - want.get<double>()) < 1e-6 ? "" : fmt::format("the time scale is {}, expected {}", have, want.dump());
    });
    ScenarioSteps::RegisterExpectation("audio_paused", [](const json& want, const json&, ScenarioContext&) -> std::string {
        if (!want.is_boolean()) throw bad("\"audio_paused\" needs true or false");
        bool have = AudioListener::pause();
        return have == want.get<bool>() ? "" : fmt::format("the audio is {}", have ? "paused" : "not paused");
    });
    // {"expect": {"resident_since": "label", "at_most_mb": M}}: resident memory grew by at
    // most M MiB since the "resident" step of that label.
    ScenarioSteps::RegisterExpectation("resident_since", [](const json& label, const json& e, ScenarioContext& ctx) -> std::string {
        if (!label.is_string()) throw bad("\"resident_since\" needs the label of a \"resident\" step");
        // Indexing a report that has no "resident" entry adds a null one, which is why the next
        // line tests for an object first.
        const json& marks = ctx.report["resident"];
        if (!marks.is_object() || !marks.contains(label.get<std::string>()))
            throw bad(fmt::format("no \"resident\" step was labelled {}", quoted(label)));
        if (!e.contains("at_most_mb") || !e["at_most_mb"].is_number()) throw bad("\"resident_since\" needs \"at_most_mb\"");
        const int64_t then = marks[label.get<std::string>()].get<int64_t>(), now = residentKiB();
        // KiB to MiB: a mark of 51200 and 61440 now is growth of 10.0. Memory that shrank gives a
        // negative number, which meets any limit of 0 or more.
        const double grew = double(now - then) / 1024.0, most = e["at_most_mb"].get<double>();
        return grew <= most ? "" : fmt::format("resident memory grew {:.1f} MiB since \"{}\" ({:.1f} to {:.1f} MiB), more than {}",
                                                grew, label.get<std::string>(), double(then) / 1024.0,
                                                double(now) / 1024.0, most);
    });
    ScenarioSteps::RegisterExpectation("scene", [](const json& name, const json&, ScenarioContext&) -> std::string {
        if (!name.is_string()) throw bad("\"scene\" needs a scene name");
        const std::string& have = SceneManager::GetActiveScene().name();
        return have == name.get<std::string>() ? "" : fmt::format("the scene is \"{}\", expected {}", have, name.dump());
    });
    return true;
}();

}  // namespace

void ScenarioContext::RunFrames(int n) {
    // Checked before running, so a request that would pass the limit runs none of its frames. This
    // also catches frames run by handlers whose cost plan does not count, such as input steps.
    if (framesRun + n > kMaxFrames) throw bad(fmt::format("the scenario would run more than {} frames", kMaxFrames));
    framesRun += n;
    engine.RunFrames(n, frameTime);
}

// Records the message and returns, so later steps still run. Inside a repeat the number is that of
// the outermost step.
void ScenarioContext::Fail(const std::string& message) { failures.push_back(fmt::format("step {}: {}", stepIndex, message)); }

// ---- running ----------------------------------------------------------------------------------

// One step: the first key that names a step kind runs it. Errors name the step's place.
static void runStep(const json& step, ScenarioContext& ctx, int depth) {
    const int n = ctx.stepIndex;
    if (!step.is_object()) throw bad(fmt::format("step {} is not an object", n));
    // The library keeps object keys sorted, so "first" means alphabetical order and not the order
    // in the file. Keys that name no step kind are passed over as details for the handler.
    for (auto& [key, value] : step.items()) {
        if (key == "repeat") {
            // {"repeat": N, "steps": [...]}: the steps N times over (nesting at most 8 deep).
            int times = asCount(value, "repeat");
            auto inner = step.find("steps");
            if (inner == step.end() || !inner->is_array()) throw bad(fmt::format("step {} (repeat) needs \"steps\": a list", n));
            if (depth >= 8) throw bad(fmt::format("step {} (repeat) nests too deep", n));
            // A quit is noticed between passes; the steps left in the current pass are still
            // called, but Engine::RunFrames then runs no frames for them.
            for (int t = 0; t < times && !ctx.engine.quitting(); ++t)
                for (const json& s : *inner) runStep(s, ctx, depth + 1);
            return;
        }
        const ScenarioSteps::StepHandler* handler = ScenarioSteps::FindStep(key);
        if (!handler) continue;
        try {
            (*handler)(value, step, ctx);
        } catch (const std::exception& e) {
            // Only the handler call is inside the try. Errors from steps nested in a repeat come
            // from the recursive call above it, so they do not get the prefix twice.
            throw bad(fmt::format("step {} ({}): {}", n, key, e.what()));
        }
        return;
    }
    throw bad(fmt::format("step {} names no step kind: {}", n, quoted(step)));
}

static std::string makeTempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "toycube-scenario-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place and creates the folder, so it needs the
    // string's writable buffer and two runs do not share preferences.
    if (!mkdtemp(tmpl.data())) throw bad("cannot make a temporary folder for the preferences");
    return tmpl;
}

int Scenario::Run(const json& scenario, json& report, const std::string& userDataFolder,
                  const std::function<void(Engine&)>& setup) {
    std::vector<std::string> failures;
    report = json::object();
    // Used only before an engine exists, so a refused report holds the reason and an empty
    // "failed" list but no scene, frames or log.
    auto refuse = [&](const std::string& why) {
        report["error"] = why;
        report["failed"] = failures;
        Log::Error("Scenario refused: {}", why);
        return 2;
    };
    if (!scenario.is_object()) return refuse("a scenario is a JSON object");
    if (std::string why = checkDocument(scenario); !why.empty()) return refuse(why);
    // A named constant lets both arms of the choice below be references, so `steps` refers to the
    // scenario's own list without a copy. A scenario with no steps still loads its start scene.
    static const json kNoSteps = json::array();
    auto stepsAt = scenario.find("steps");
    const json& steps = stepsAt == scenario.end() ? kNoSteps : *stepsAt;
    if (!steps.is_array()) return refuse("\"steps\" must be a list");
    double frameTime = 1.0 / 60.0;
    if (auto ft = scenario.find("frame_time"); ft != scenario.end()) {
        if (!ft->is_number() || !(ft->get<double>() >= kMinFrameTime && ft->get<double>() <= kMaxFrameTime))
            return refuse(fmt::format("\"frame_time\" must be a number of seconds from {} to {}, not {}", kMinFrameTime,
                                      kMaxFrameTime, quoted(*ft)));
        frameTime = ft->get<double>();
    }
    Budget budget;
    plan(steps, 1, frameTime, 0, budget);
    // A product too large for a double becomes infinity and is still refused by these comparisons.
    if (budget.runs > double(kMaxStepRuns))
        return refuse(fmt::format("it would run {:.0f} steps, more than {}", budget.runs, kMaxStepRuns));
    if (budget.frames > double(kMaxFrames))
        return refuse(fmt::format("it would run {:.0f} frames, more than {}", budget.frames, kMaxFrames));
    // "events": false leaves the recorded events out of the report and keeps none (a long
    // soak stays flat); "event" expectations still count them.
    bool keepEvents = true;
    if (auto ev = scenario.find("events"); ev != scenario.end()) {
        if (!ev->is_boolean()) return refuse("\"events\" must be true or false");
        keepEvents = ev->get<bool>();
    }

    std::string folder = userDataFolder;
    // Remembered so that only a folder made by this run is deleted at the end; one given by the
    // caller keeps its files.
    bool ownFolder = folder.empty();
    try {
        if (ownFolder) folder = makeTempFolder();
    } catch (const std::exception& e) {
        return refuse(e.what());
    }

    // The block that follows ends the engine's life before the log is collected, so lines written
    // during shutdown are in the report too.
    int code = 0;
    {
        Log::ClearCapture();
        Log::SetCapture(true);
        // Held in place so a restart builds the next engine where the last one was, and
        // every reference to it (ctx.engine) goes on naming the running one.
        std::optional<Engine> running;
        running.emplace(EngineOptions{folder, false, keepEvents});
        Engine& engine = *running;
        ScenarioContext ctx{engine, frameTime, report, failures, 0, {}};
        json earlierEvents = json::array();  // the runs before a restart
        std::string start;
        ctx.restart = [&](const std::string& scene) {
            // Saved now because the next engine's constructor clears the recorded events.
            for (auto& e : Events::All())
                earlierEvents.push_back({{"frame", e.frame}, {"kind", e.kind}, {"data", e.data}});
            // Marks the boundary in the report: the new engine resets time, so frame numbers start
            // over after this entry.
            earlierEvents.push_back({{"frame", Time::frameCount()}, {"kind", "restart"}, {"data", json::object()}});
            running->Quit();
            // The old engine must be gone before the next is built. Its destructor clears global
            // state such as the installed preferences, which would otherwise undo the new engine's
            // setup, and both use the same folder.
            running.reset();
            running.emplace(EngineOptions{folder, false, keepEvents});
            if (setup) setup(*running);
            // `start` is captured by reference and filled in further down, before the first step
            // can ask for a restart.
            const std::string name = scene.empty() ? start : scene;
            if (!name.empty() && !SceneManager::LoadNow(name)) throw bad(fmt::format("scene \"{}\" did not load", name));
        };
        try {
            // Runs before any scene loads, and again for each engine a restart builds, so the
            // callback must bear being called more than once.
            if (setup) setup(engine);
            if (scenario.contains("clock")) {
                const json& c = scenario["clock"];
                std::optional<DateTime> t = c.is_string() ? DateTime::ParseIso(c.get<std::string>()) : std::nullopt;
                // The ISO form is tried first and the general parser only if that fails. A value
                // that is not a text leaves t empty and is refused below.
                if (!t && c.is_string()) t = DateTime::Parse(c.get<std::string>());
                if (!t) throw bad(fmt::format("\"clock\" is not a date and time: {}", quoted(c)));
                Clock::SetFake(*t);
            }
            if (scenario.contains("development_build"))
                Device::SetDevelopmentBuild(scenario["development_build"].get<bool>());
            if (scenario.contains("prefs")) {
                const json& p = scenario["prefs"];
                if (!p.is_object()) throw bad("\"prefs\" must be an object of keys and values");
                for (auto& [k, v] : p.items()) {
                    if (v.is_number_integer()) engine.prefs().SetInt(k, v.get<int32_t>());
                    else if (v.is_string()) engine.prefs().SetString(k, v.get<std::string>());
                    else throw bad(fmt::format("preference \"{}\" must be an integer or a text", k));
                }
                // Written out before the start scene loads, without waiting for the end of a
                // frame.
                engine.prefs().CommitNow();
            }
            start = scenario.value("start_scene", std::string());
            // With no scene named, the first of the build list is used; if that is empty as well,
            // the steps run without a scene being loaded here.
            if (start.empty() && SceneManager::sceneCountInBuildSettings() > 0) start = SceneManager::buildList()[0];
            if (!start.empty() && !SceneManager::LoadNow(start)) throw bad(fmt::format("start scene \"{}\" did not load", start));

            // If the game quits, the remaining steps are skipped and that alone is no error. A
            // restart does not end the loop, because `engine` then names the new engine, whose
            // quit flag is false.
            for (size_t i = 0; i < steps.size() && !engine.quitting(); ++i) {
                ctx.stepIndex = int(i) + 1;
                runStep(steps[i], ctx, 0);
            }
        } catch (const std::exception& e) {
            // The rest of the report is still filled in below, so a stopped run shows how far it
            // got.
            report["error"] = e.what();
            Log::Error("Scenario stopped: {}", e.what());
            code = 2;
        }
        // Commits the preferences; the engine has to stay alive until the scene, frame count and
        // preferences have been read from it.
        engine.Quit();
        report["scene"] = SceneManager::GetActiveScene().name();
        report["frames"] = Time::frameCount();
        report["prefs"] = prefsJson(engine.prefs());
        if (keepEvents) {
            // Events from before the restarts come first and those of the last run are appended,
            // which keeps them in the order they happened.
            json events = std::move(earlierEvents);
            for (auto& e : Events::All()) events.push_back({{"frame", e.frame}, {"kind", e.kind}, {"data", e.data}});
            report["events"] = std::move(events);
        }
    }
    // Undoes the process-wide settings a scenario may have made, so that they do not carry over
    // into the next run.
    Clock::ClearFake();
    Device::Reset();
    json log = json::array();
    for (auto& l : Log::Captured()) log.push_back({{"level", Log::LevelName(l.level)}, {"text", l.text}});
    report["log"] = std::move(log);
    report["failed"] = failures;
    if (ownFolder) {
        // With an error code, a folder that cannot be removed does not change the result.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // An error keeps its 2 even when expectations had failed before it.
    if (code == 0 && !failures.empty()) code = 1;
    return code;
}

int Scenario::Run(const std::string& scenarioPath, const std::string& reportPath) {
    std::ifstream in(scenarioPath);
    if (!in) {
        std::cerr << "toycube: cannot read scenario " << scenarioPath << "\n";
        return 2;
    }
    json scenario;
    try {
        // The arguments ask for no callback, exceptions on bad input, and comments in the file to
        // be skipped.
        scenario = json::parse(in, nullptr, true, /*ignore_comments=*/true);
    } catch (const json::parse_error& e) {
        std::cerr << "toycube: " << scenarioPath << " is not valid JSON: " << e.what() << "\n";
        return 2;
    }
    json report;
    int code = Run(scenario, report);
    report["scenario"] = scenarioPath;
    // Messages go to the error stream so that standard output carries only the report. Both ways
    // out of the other Run set "failed", so the list exists even for a refused scenario.
    for (auto& f : report["failed"]) std::cerr << "toycube: expectation failed: " << f.get<std::string>() << "\n";
    if (report.contains("error")) std::cerr << "toycube: " << report["error"].get<std::string>() << "\n";
    std::string text = report.dump(2);
    if (reportPath.empty()) {
        std::cout << text << "\n";
    } else {
        std::ofstream out(reportPath);
        out << text << "\n";
        // A failed open leaves the stream in an error state, so this one test covers opening as
        // well as writing. The 2 replaces the scenario's own result, even a pass.
        if (!out) {
            std::cerr << "toycube: cannot write report " << reportPath << "\n";
            return 2;
        }
    }
    return code;
}

}  // namespace tc
