/*
 * Simulates an ad network with one shared state record that moves on only when Deliver compares
 * stored due times with the unscaled clock. Initialize sets a due time, Deliver completes it and
 * starts the placements loading, Show takes a ready placement and fills the overlay, and end()
 * clears the overlay and queues the result. Callbacks run from the last step of Deliver, not from
 * inside Show, Skip or Close. Reset replaces the whole record and raises the session number.
 */
#include "platform/services/video_ads.h"

#include "platform/core/events.h"
#include "platform/core/frame_hooks.h"
#include "platform/core/modules.h"
#include "platform/core/time.h"
#include "platform/ui/ui.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <limits>

namespace tc {

namespace {

// No clock value reaches infinity, so the ordinary due test also covers placements with nothing
// loading.
constexpr double kNever = std::numeric_limits<double>::infinity();

// A placement goes round in a circle: a finite readyAt while loading, then ready with readyAt back
// at kNever, then neither while its ad is on screen, until end() sets the next load time.
struct Placement {
    double readyAt = kNever;  // when its next ad has loaded
    bool ready = false;       // announced ready in a delivery, not shown since
};

// A result on its way to the game.
struct Outcome {
    std::function<void(VideoShowResult)> callback;
    VideoShowResult result;
};

struct Network {
    uint32_t session = 1;
    VideoAds::Settings settings;
    bool initializing = false;
    bool initialized = false;
    double initDue = 0;
    std::string gameId;
    bool testMode = false;
    std::map<std::string, Placement, std::less<>> placements;
    std::deque<VideoShowResult> script;
    std::vector<Outcome> outcomes;  // delivered in the next delivery
    std::vector<Outcome> batch;     // the delivery's (kept for its capacity)

    // The ad on screen.
    std::function<void(VideoShowResult)> callback;
    // What the script wants for this show. Skip() and Close() report their own result whatever
    // stands here.
    VideoShowResult scripted = VideoShowResult::Finished;
    double startedAt = 0;
    VideoOverlayState overlay;
};

Network& net() {
    static Network n;
    return n;
}

double now() { return Time::unscaledTimeAsDouble(); }

// The reference points into the caller's optional or into the settings, so it must not be kept
// beyond the call that asked.
const std::string& nameOf(const std::optional<std::string>& placement) {
    return placement ? *placement : net().settings.defaultPlacement;
}

// The ad on screen ends: the placement starts loading its next ad, and the result goes
// to the game in the next delivery (so what the game does then is never nested in the
// control that ended the ad).
void end(VideoShowResult result) {
    Network& n = net();
    if (!n.overlay.showing) return;
    const std::string placement = n.overlay.placement;
    Events::Record("video_result", {{"placement", placement}, {"result", VideoShowResultName(result)}});
    auto delay = n.settings.placements.find(placement);
    Placement& p = n.placements[placement];
    p.ready = false;
    // The delay is read from the current settings and counts from the end of the ad: one that ends
    // at 12.0 with a delay of 1.0 is due at 13.0. An unknown placement or a negative delay gets no
    // further ad.
    p.readyAt = delay != n.settings.placements.end() && delay->second >= 0 ? now() + delay->second : kNever;
    n.outcomes.push_back({std::move(n.callback), result});
    // A moved-from std::function has an unspecified state, so it is emptied explicitly.
    n.callback = nullptr;
    n.overlay = VideoOverlayState{};
}

}  // namespace

const char* VideoShowResultName(VideoShowResult result) {
    switch (result) {
        case VideoShowResult::Failed: return "failed";
        case VideoShowResult::Skipped: return "skipped";
        case VideoShowResult::Finished: return "finished";
    }
    return "?";
}

// Compares against VideoShowResultName, so the spellings live in one place. An unknown name leaves
// out untouched.
bool VideoShowResultFromName(std::string_view name, VideoShowResult& out) {
    for (VideoShowResult r : {VideoShowResult::Failed, VideoShowResult::Skipped, VideoShowResult::Finished})
        if (name == VideoShowResultName(r)) {
            out = r;
            return true;
        }
    return false;
}

bool VideoAds::isSupported() { return net().settings.supported; }
bool VideoAds::isInitialized() { return net().initialized; }
bool VideoAds::isShowing() { return net().overlay.showing; }
const std::string& VideoAds::gameId() { return net().gameId; }
bool VideoAds::testMode() { return net().testMode; }

void VideoAds::Initialize(const std::string& gameId, bool testMode) {
    Network& n = net();
    Events::Record("video_init", {{"game_id", gameId}, {"test_mode", testMode}});
    // The request is recorded above even when it is ignored here. On an unsupported network
    // nothing starts, so later shows are refused as not initialized.
    if (n.initializing || n.initialized || !n.settings.supported) return;
    n.initializing = true;
    n.initDue = now() + n.settings.initSeconds;
    n.gameId = gameId;
    n.testMode = testMode;
}

bool VideoAds::IsReady(const std::optional<std::string>& placement) {
    const Network& n = net();
    if (!n.initialized) return false;
    auto it = n.placements.find(nameOf(placement));
    return it != n.placements.end() && it->second.ready && !(n.overlay.showing && n.overlay.placement == it->first);
}

void VideoAds::Show(const std::optional<std::string>& placement, VideoShowOptions options) {
    Network& n = net();
    const std::string& name = nameOf(placement);
    nlohmann::json data = {{"placement", name}};
    if (options.gamerSid) data["gamer_sid"] = *options.gamerSid;
    // The first reason that applies is the one recorded: before initialisation it is
    // "not_initialized", although no ad is ready either.
    const char* refusal = !n.initialized ? "not_initialized" : n.overlay.showing ? "busy" : !IsReady(placement) ? "not_ready" : nullptr;
    data["result"] = refusal ? refusal : "shown";
    Events::Record("video_show", std::move(data));
    if (refusal) {
        Events::Record("video_result", {{"placement", name}, {"result", "failed"}});
        // A refused show uses up no scripted result, and its failure waits in the queue like any
        // other.
        n.outcomes.push_back({std::move(options.resultCallback), VideoShowResult::Failed});
        return;
    }
    n.placements[name].ready = false;
    n.callback = std::move(options.resultCallback);
    n.scripted = VideoShowResult::Finished;
    if (!n.script.empty()) {
        n.scripted = n.script.front();
        n.script.pop_front();
    }
    n.startedAt = now();
    n.overlay = VideoOverlayState{};
    n.overlay.showing = true;
    n.overlay.placement = name;
    n.overlay.adSeconds = n.settings.adSeconds;
    // The controls start as they would be at 0 seconds shown, since Deliver has not yet run for
    // this ad. With a length of 5 and skipping after 2 both are off; a video of length 0 can be
    // closed at once.
    n.overlay.canSkip = n.settings.skipAfterSeconds <= 0 && n.settings.adSeconds > 0;
    n.overlay.canClose = n.settings.adSeconds <= 0;
}

VideoAds::Settings& VideoAds::settings() { return net().settings; }

void VideoAds::ScriptShows(std::vector<VideoShowResult> results) {
    for (VideoShowResult r : results) net().script.push_back(r);
}

bool VideoAds::Skip() {
    Network& n = net();
    if (!n.overlay.showing || !n.overlay.canSkip) return false;
    Events::Record("video_skip", {{"placement", n.overlay.placement}});
    end(VideoShowResult::Skipped);
    return true;
}

bool VideoAds::Close() {
    Network& n = net();
    if (!n.overlay.showing || !n.overlay.canClose) return false;
    Events::Record("video_close", {{"placement", n.overlay.placement}});
    end(VideoShowResult::Finished);
    return true;
}

const VideoOverlayState& VideoAds::Overlay() { return net().overlay; }

// The steps build on each other within one call: a placement with delay 0 becomes ready in the
// same delivery that completes the initialisation, and an ad that ends here has its callback run
// below.
void VideoAds::Deliver() {
    Network& n = net();
    const double t = now();
    if (n.initializing && t >= n.initDue) {
        n.initializing = false;
        n.initialized = true;
        Events::Record("video_initialized", {{"game_id", n.gameId}});
        // The settings are read on completion, not when Initialize was called, so placements
        // changed in between still count.
        for (auto& [name, delay] : n.settings.placements)
            n.placements[name].readyAt = delay >= 0 ? t + delay : kNever;
    }
    if (n.initialized)
        for (auto& [name, p] : n.placements)
            if (!p.ready && p.readyAt <= t && !(n.overlay.showing && n.overlay.placement == name)) {
                p.ready = true;
                p.readyAt = kNever;
                Events::Record("video_ready", {{"placement", name}});
            }
    if (n.overlay.showing) {
        VideoOverlayState& o = n.overlay;
        o.shownSeconds = t - n.startedAt;
        const bool atEnd = o.shownSeconds >= o.adSeconds;
        o.canClose = atEnd;
        // With a length of 5 and skipping after 2, Skip is offered from 2 up to just before 5, and
        // from 5 on only Close.
        o.canSkip = !atEnd && o.shownSeconds >= n.settings.skipAfterSeconds;
        // These branches must stay one chain, because end() resets the overlay that o refers to. A
        // scripted failure does not depend on autoPlay and ends the ad in the first delivery after
        // Show.
        if (n.scripted == VideoShowResult::Failed) end(VideoShowResult::Failed);
        else if (n.settings.autoPlay && n.scripted == VideoShowResult::Skipped && (o.canSkip || atEnd)) {
            // Reached through atEnd when skipping opens later than the video ends, as with 10
            // against 5. Skip() would refuse then, so the event is recorded here directly.
            Events::Record("video_skip", {{"placement", o.placement}});
            end(VideoShowResult::Skipped);
        } else if (n.settings.autoPlay && atEnd) {
            Close();
        }
    }
    if (n.outcomes.empty()) return;
    // What the callbacks cause (a new show, a refused one) waits for the next delivery.
    std::vector<Outcome> batch = std::move(n.batch);
    batch.clear();
    // The list being walked is local, so a callback may add outcomes or even call Reset without
    // disturbing the loop. The swap hands the spare buffer to outcomes, and the two take turns
    // without new allocations.
    batch.swap(n.outcomes);
    for (Outcome& o : batch)
        if (o.callback) o.callback(o.result);
    // Destroys the callbacks, and with them what they captured, while keeping the buffer.
    batch.clear();
    net().batch = std::move(batch);
}

void VideoAds::Reset() {
    Network& n = net();
    // Callbacks may hold what they capture: let them go before the state is replaced.
    Network old = std::move(n);
    n = Network{};
    // The old state is destroyed on return, when the new one is in place. Results still queued in
    // it are dropped without their callbacks being run.
    n.session = old.session + 1;
}

uint32_t VideoAds::session() { return net().session; }

namespace {

// Every engine starts a fresh network, delivers in the input step, and the video screen
// takes every press while it is up.
const bool kModule = RegisterModule(
    "video ads",
    [](FrameHooks& hooks) {
        // The network is a function static and outlives any one engine, so leftovers are cleared
        // before the hook is added.
        VideoAds::Reset();
        hooks.input.Add("video ads", &VideoAds::Deliver);
        Ui::AddCover(&VideoAds::isShowing);
    },
    [] { VideoAds::Reset(); });

}  // namespace

}  // namespace tc
