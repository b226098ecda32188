// Scenario steps and expectations for the simulated video-ad network (video_ads.h):
//
//   {"video_ads": {"supported": true, "init_seconds": 0.5, "ad_seconds": 5,
//                  "skip_after": 2, "auto_play": true, "default_placement": "video",
//                  "placements": {"rewardedVideo": 1, "video": -1},   ready delays (negative: never)
//                  "shows": ["finished", "skipped", "failed"]}}       the next shows' results
//       any of the keys; "placements" replaces the known placements
//   {"video_control": "skip" | "close", "wait": 1}
//       what a player does to the video on screen; fails when it cannot be done, then
//       runs "wait" frames (default 1)
//   {"expect": {"video_showing": true}}   a video ad is on screen (false: none)
// The recorded "video_*" events are checked with the ad expectation of ad_steps.cpp:
//   {"expect": {"ad": "video_result", "result": "finished", "count": 1}}
#include "platform/app/scenario.h"
#include "platform/core/scenario_steps.h"
#include "platform/services/video_ads.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <stdexcept>

namespace tc {

namespace {

using json = nlohmann::json;

std::runtime_error bad(const std::string& what) { return std::runtime_error(what); }

double secondsOf(const json& v, const char* what, bool negativeAllowed = false) {
    if (!v.is_number() || !std::isfinite(v.get<double>()) || (!negativeAllowed && v.get<double>() < 0))
        throw bad(fmt::format("\"{}\" needs a number of seconds{}", what, negativeAllowed ? "" : " of at least 0"));
    return v.get<double>();
}

bool flagOf(const json& v, const char* what) {
    if (!v.is_boolean()) throw bad(fmt::format("\"{}\" needs true or false", what));
    return v.get<bool>();
}

const bool kSteps = [] {
    ScenarioSteps::RegisterStep("video_ads", [](const json& v, const json&, ScenarioContext&) {
        if (!v.is_object()) throw bad("\"video_ads\" needs an object of settings");
        static const std::initializer_list<const char*> keys = {"supported", "init_seconds", "ad_seconds", "skip_after",
                                                               "auto_play", "default_placement", "placements", "shows"};
        for (auto& [k, _] : v.items())
            if (std::none_of(keys.begin(), keys.end(), [&](const char* key) { return k == key; }))
                throw bad(fmt::format("\"video_ads\" has no setting \"{}\"", k));
        // Everything is read before anything is applied, so a bad step changes nothing.
        VideoAds::Settings s = VideoAds::settings();
        if (v.contains("supported")) s.supported = flagOf(v["supported"], "supported");
        if (v.contains("init_seconds")) s.initSeconds = secondsOf(v["init_seconds"], "init_seconds");
        if (v.contains("ad_seconds")) s.adSeconds = secondsOf(v["ad_seconds"], "ad_seconds");
        if (v.contains("skip_after")) s.skipAfterSeconds = secondsOf(v["skip_after"], "skip_after");
        if (v.contains("auto_play")) s.autoPlay = flagOf(v["auto_play"], "auto_play");
        if (v.contains("default_placement")) {
            if (!v["default_placement"].is_string() || v["default_placement"].get<std::string>().empty())
                throw bad("\"default_placement\" needs a placement name");
            s.defaultPlacement = v["default_placement"].get<std::string>();
        }
        if (v.contains("placements")) {
            if (!v["placements"].is_object()) throw bad("\"placements\" needs an object of placement to seconds");
            s.placements.clear();
            for (auto& [name, delay] : v["placements"].items()) s.placements[name] = secondsOf(delay, name.c_str(), true);
        }
        std::vector<VideoShowResult> shows;
        if (v.contains("shows")) {
            if (!v["shows"].is_array()) throw bad("\"shows\" needs a list");
            for (const json& r : v["shows"]) {
                VideoShowResult result;
                if (!r.is_string() || !VideoShowResultFromName(r.get<std::string>(), result))
                    throw bad(fmt::format("a show result is \"finished\", \"skipped\" or \"failed\", not {}", r.dump()));
                shows.push_back(result);
            }
        }
        VideoAds::settings() = std::move(s);
        VideoAds::ScriptShows(std::move(shows));
    });

    ScenarioSteps::RegisterStep("video_control", [](const json& v, const json& step, ScenarioContext& ctx) {
        if (v != "skip" && v != "close") throw bad("\"video_control\" is \"skip\" or \"close\"");
        const bool skip = v == "skip";
        if (!(skip ? VideoAds::Skip() : VideoAds::Close()))
            ctx.Fail(!VideoAds::isShowing() ? "no video ad is showing"
                                            : skip ? "the video ad cannot be skipped now" : "the video ad has not ended");
        const json& wait = step.value("wait", json(1));
        if (!wait.is_number_integer() || wait.get<int>() < 0) throw bad("\"wait\" needs a whole number of frames");
        ctx.RunFrames(wait.get<int>());
    });

    ScenarioSteps::RegisterExpectation("video_showing", [](const json& v, const json&, ScenarioContext&) -> std::string {
        const bool want = flagOf(v, "video_showing");
        if (VideoAds::isShowing() == want) return "";
        return want ? "no video ad is showing" : fmt::format("a video ad for \"{}\" is showing", VideoAds::Overlay().placement);
    });
    return true;
}();

}  // namespace

}  // namespace tc
