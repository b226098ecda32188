// Scenario steps and expectations for the simulated ad network (ad_network.h):
//
//   {"ad_network": {"load_seconds": 0.5, "show_seconds": 1, "auto_close": true,
//                   "reward": {"type": "coins", "amount": 10}}}       any of the keys
//   {"ad_script": {"format": "interstitial",
//                  "loads": ["fill", {"fail": "No fill."}],           the next loads, in order
//                  "default_load": "fill",                            once those are used up
//                  "shows": ["complete", "skip", {"fail": "..."}]}}   the next shows
//   {"ad_control": "close" | "skip" | "click" | "click_banner", "wait": 1}
//       what a player does to the ad on screen; fails when there is none, then runs
//       "wait" frames (default 1)
//   {"expect": {"ad": "ad_show", "format": "interstitial", "result": "shown", "count": 1}}
//       recorded ad events of that kind whose data has every other given key and value
//       ("count": exactly, "at_least": a minimum, default at least 1)
//   {"expect": {"ad_showing": "rewarded"}}   the full-screen ad on screen (false: none)
#include "platform/app/scenario.h"
#include "platform/core/events.h"
#include "platform/core/recorded_event.h"
#include "platform/services/ad_network.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <stdexcept>

namespace tc {

namespace {

using json = nlohmann::json;

std::runtime_error bad(const std::string& what) { return std::runtime_error(what); }

// The string test comes first because get<std::string>() throws the JSON library's own error on
// other types. f is read only after the name lookup has succeeded in setting it.
AdFormat formatOf(const json& v) {
    AdFormat f;
    if (!v.is_string() || !AdFormatFromName(v.get<std::string>(), f))
        throw bad(fmt::format("\"format\" is \"banner\", \"interstitial\" or \"rewarded\", not {}", v.dump()));
    return f;
}

// The size test makes "fail" the sole key, so {"fail": "No fill.", "x": 1} is refused instead of
// having its extra key ignored.
AdLoadResult loadOf(const json& v) {
    if (v == "fill") return AdLoadResult::Fill();
    if (v.is_object() && v.size() == 1 && v.contains("fail") && v["fail"].is_string())
        return AdLoadResult::Fail(v["fail"].get<std::string>());
    throw bad(fmt::format("a load result is \"fill\" or {{\"fail\": \"message\"}}, not {}", v.dump()));
}

// The format decides what may be scripted: a banner is refused before the value is looked at, and
// a failure is accepted for rewarded ads alone.
AdShowResult showOf(const json& v, AdFormat format) {
    if (format == AdFormat::Banner) throw bad("a banner has no shows to script");
    if (v == "complete") return AdShowResult::Complete();
    if (v == "skip") return AdShowResult::Skip();
    if (v.is_object() && v.size() == 1 && v.contains("fail") && v["fail"].is_string()) {
        if (format != AdFormat::Rewarded) throw bad("only a rewarded ad can fail to show");
        return AdShowResult::Fail(v["fail"].get<std::string>());
    }
    throw bad(fmt::format("a show result is \"complete\", \"skip\" or {{\"fail\": \"message\"}}, not {}", v.dump()));
}

// Zero is allowed, while negative and non-finite values are refused. The key's name is passed in
// so that the message can point at the setting at fault.
double secondsOf(const json& v, const char* what) {
    if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0)
        throw bad(fmt::format("\"{}\" needs a number of seconds of at least 0", what));
    return v.get<double>();
}

// Rejects unknown keys, so a misspelt setting such as "load_second" stops the step instead of
// being silently ignored. A new setting must be added to the caller's list as well as read there.
void allowOnly(const json& v, std::initializer_list<const char*> keys, const char* step) {
    for (auto& [k, _] : v.items())
        if (std::none_of(keys.begin(), keys.end(), [&](const char* key) { return k == key; }))
            throw bad(fmt::format("\"{}\" has no setting \"{}\"", step, k));
}

// The value itself is not used: initialising this constant runs the lambda, which registers the
// steps and expectations during static initialisation, with no call from elsewhere in the file.
const bool kSteps = [] {
    ScenarioSteps::RegisterStep("ad_network", [](const json& v, const json&, ScenarioContext&) {
        if (!v.is_object()) throw bad("\"ad_network\" needs an object of settings");
        allowOnly(v, {"load_seconds", "show_seconds", "auto_close", "reward"}, "ad_network");
        // This is a reference to the network's own settings, so each assignment below takes effect
        // directly, and keys left out keep their present values.
        AdNetwork::Settings& s = AdNetwork::settings();
        if (v.contains("load_seconds")) s.loadSeconds = secondsOf(v["load_seconds"], "load_seconds");
        if (v.contains("show_seconds")) s.showSeconds = secondsOf(v["show_seconds"], "show_seconds");
        if (v.contains("auto_close")) {
            if (!v["auto_close"].is_boolean()) throw bad("\"auto_close\" needs true or false");
            s.autoClose = v["auto_close"].get<bool>();
        }
        if (v.contains("reward")) {
            const json& r = v["reward"];
            // value() supplies a JSON null for a missing key, so an absent "type" or "amount"
            // fails the same test as one of the wrong type.
            if (!r.is_object() || !r.value("type", json()).is_string() || !r.value("amount", json()).is_number())
                throw bad("\"reward\" needs {\"type\": text, \"amount\": number}");
            s.reward = Reward{r["type"].get<std::string>(), r["amount"].get<double>()};
        }
    });

    ScenarioSteps::RegisterStep("ad_script", [](const json& v, const json&, ScenarioContext&) {
        if (!v.is_object() || !v.contains("format")) throw bad("\"ad_script\" needs an object with a \"format\"");
        allowOnly(v, {"format", "loads", "default_load", "shows"}, "ad_script");
        const AdFormat format = formatOf(v["format"]);
        // v is const, and operator[] on a const object requires the key to exist, so callers must
        // test contains() before using this helper.
        auto list = [&](const char* key) -> const json& {
            const json& l = v[key];
            if (!l.is_array()) throw bad(fmt::format("\"{}\" needs a list", key));
            return l;
        };
        // Everything is read before anything is applied, so a bad step changes nothing.
        std::vector<AdLoadResult> loads;
        std::vector<AdShowResult> shows;
        if (v.contains("loads"))
            for (const json& r : list("loads")) loads.push_back(loadOf(r));
        if (v.contains("shows"))
            for (const json& r : list("shows")) shows.push_back(showOf(r, format));
        // The optional tells "no default given" apart from a default that was given, so the
        // network's current default is left alone unless the step names one.
        std::optional<AdLoadResult> fallback;
        if (v.contains("default_load")) fallback = loadOf(v["default_load"]);
        AdNetwork::ScriptLoads(format, std::move(loads));
        if (!shows.empty()) AdNetwork::ScriptShows(format, std::move(shows));
        if (fallback) AdNetwork::SetDefaultLoad(format, std::move(*fallback));
    });

    ScenarioSteps::RegisterStep("ad_control", [](const json& v, const json& step, ScenarioContext& ctx) {
        if (!v.is_string()) throw bad("\"ad_control\" is \"close\", \"skip\", \"click\" or \"click_banner\"");
        const std::string what = v.get<std::string>();
        // Each known command assigns this and an unknown one throws, so it is set by the time it
        // is tested.
        bool done;
        if (what == "close") done = AdNetwork::CloseShowing();
        else if (what == "skip") done = AdNetwork::SkipShowing();
        else if (what == "click") done = AdNetwork::ClickShowing();
        else if (what == "click_banner") done = AdNetwork::ClickBanner();
        else throw bad(fmt::format("\"ad_control\" does not know \"{}\"", what));
        if (!done) ctx.Fail(what == "click_banner" ? "no banner is on screen" : "no full-screen ad is showing");
        // "wait" sits beside "ad_control" in the step, not inside its value. value() returns a
        // temporary, whose life the const reference extends to the end of the handler.
        const json& wait = step.value("wait", json(1));
        // The integer test must precede get<int>(), and zero is accepted, which asks for no
        // frames.
        if (!wait.is_number_integer() || wait.get<int>() < 0) throw bad("\"wait\" needs a whole number of frames");
        ctx.RunFrames(wait.get<int>());
    });

    // An empty result means the expectation holds; other text is the failure message. Malformed
    // input throws instead.
    ScenarioSteps::RegisterExpectation("ad", [](const json& kind, const json& e, ScenarioContext&) -> std::string {
        if (!kind.is_string()) throw bad("\"ad\" needs an event kind such as \"ad_show\"");
        // Without this test, "count": 0 would pass merely because nothing had been recorded.
        if (!Events::Recording()) throw bad("\"ad\" needs the events, which this scenario leaves out");
        int n = 0;
        for (const RecordedEvent& ev : Events::All()) {
            if (ev.kind != kind.get<std::string>()) continue;
            bool match = true;
            // The three control keys are skipped and the rest must equal the event's data. For
            // {"ad": "ad_show", "format": "interstitial", "count": 1} only "format" is compared.
            // contains() comes before the lookup because the event is const.
            for (auto& [k, want] : e.items())
                if (k != "ad" && k != "count" && k != "at_least")
                    match = match && ev.data.contains(k) && ev.data[k] == want;
            n += match;
        }
        // The filter is a copy stripped of the control keys, so the failure message shows just the
        // conditions that events were matched against.
        json filter = e;
        filter.erase("ad");
        filter.erase("count");
        filter.erase("at_least");
        const std::string what = fmt::format("\"{}\" events matching {}", kind.get<std::string>(), filter.dump());
        // An exact "count" takes precedence: when it is present the function returns here and
        // "at_least" is not consulted.
        if (e.contains("count")) {
            if (!e["count"].is_number_integer()) throw bad("\"count\" needs a whole number");
            int want = e["count"].get<int>();
            return n == want ? "" : fmt::format("{} {}, expected {}", n, what, want);
        }
        // With neither key given the minimum is 1, so a bare {"ad": "ad_show"} asks that at least
        // one such event was recorded.
        const json& least = e.value("at_least", json(1));
        if (!least.is_number_integer()) throw bad("\"at_least\" needs a whole number");
        return n >= least.get<int>() ? "" : fmt::format("{} {}, expected at least {}", n, what, least.get<int>());
    });

    ScenarioSteps::RegisterExpectation("ad_showing", [](const json& v, const json&, ScenarioContext&) -> std::string {
        const AdOverlayState& o = AdNetwork::Overlay();
        const std::string have = o.showing ? AdFormatName(o.format) : "nothing";
        // JSON false is handled before formatOf, which accepts format names alone; true therefore
        // ends in its error.
        if (v == false) return o.showing ? fmt::format("a {} ad is showing", have) : "";
        AdFormat want = formatOf(v);
        // The format counts only while an ad is showing, so a format left in the overlay state
        // cannot satisfy the expectation by itself.
        if (o.showing && o.format == want) return "";
        return fmt::format("{} is showing, expected a {} ad", have, AdFormatName(want));
    });
    return true;
}();

}  // namespace

}  // namespace tc
