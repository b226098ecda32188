// The simulated video-ad network: full-screen video ads shown by placement.
//
// It stands in for a phone's video-ad SDK behind the interface the game needs: whether
// the network works on this device, initialise it with a game id and a test-mode flag,
// whether it has initialised, whether a placement has an ad ready, show one with a result
// callback (failed 0, skipped 1, finished 2) and an optional player id, and whether an ad
// is on screen.
//
// Everything is deterministic and scripted (tests, scenarios):
//   - an initialisation completes initSeconds of real time (unscaled) after it is asked;
//   - once initialised, each known placement is ready readySeconds after that, and again
//     readySeconds after each of its shows ends; a placement with a negative delay never
//     gets an ad, and a placement the settings do not know is never ready;
//   - a show plays the video for adSeconds. In headless runs it ends by itself with the
//     next scripted result (finished unless scripted: a skipped ad ends once skipping is
//     allowed, a failed one at once); once the window takes over (SetAutoPlay(false)) the
//     player skips it (after skipAfterSeconds) or closes it at its end (Skip(), Close()),
//     and only a scripted failure still ends it by itself.
// One ad shows at a time. A show the network cannot start (not initialised, no ad ready,
// another ad on screen) reports failed through its callback.
//
// Results and readiness reach the game on the frame thread: the network delivers them
// once a frame, in the engine's input step, in the order they happened.
//
// Every request and what came of it is recorded in tc::Events: "video_init" {"game_id",
// "test_mode"}, "video_initialized"; "video_ready" {"placement"}; "video_show"
// {"placement", "gamer_sid" (when given), "result": "shown", "not_initialized",
// "not_ready" or "busy"}; "video_skip", "video_close" (the player's controls); and
// "video_result" {"placement", "result": "finished", "skipped" or "failed"}.
// Scenario steps for the script are in app/video_ad_steps.cpp.
//
// Depends on core (time, events, log) and the engine's frame hooks. A steady frame with
// nothing due allocates nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

// What became of a shown video ad. The numbers are the network's own.
enum class VideoShowResult : int { Failed = 0, Skipped = 1, Finished = 2 };
// "failed", "skipped", "finished".
const char* VideoShowResultName(VideoShowResult result);
bool VideoShowResultFromName(std::string_view name, VideoShowResult& out);

struct VideoShowOptions {
    std::function<void(VideoShowResult)> resultCallback;
    std::optional<std::string> gamerSid;  // passed on with rewarded shows
};

// The video ad on screen now, for the window's video screen.
struct VideoOverlayState {
    bool showing = false;
    std::string placement;
    double shownSeconds = 0;  // since it started
    double adSeconds = 0;     // the video's length
    bool canSkip = false;     // the Skip control: once skipping is allowed, before the end
    bool canClose = false;    // the Close control: the video has played to its end
    double secondsLeft() const { return adSeconds > shownSeconds ? adSeconds - shownSeconds : 0; }
};

class VideoAds {
public:
    struct Settings {
        bool supported = true;
        double initSeconds = 0.5;
        double adSeconds = 5;
        double skipAfterSeconds = 2;
        bool autoPlay = true;  // headless: shown ads end by themselves
        std::string defaultPlacement = "video";
        // The placements the network knows, with their ready delay (negative: never ready).
        std::map<std::string, double, std::less<>> placements{{"video", 1.0}, {"rewardedVideo", 1.0}};
    };

    // ---- what the game uses -----------------------------------------------------------
    static bool isSupported();
    static bool isInitialized();
    // Starts the initialisation (recorded); asking again while it runs or after it is
    // done is recorded and changes nothing.
    static void Initialize(const std::string& gameId, bool testMode);
    // An absent placement is the default one.
    static bool IsReady(const std::optional<std::string>& placement = std::nullopt);
    static void Show(const std::optional<std::string>& placement, VideoShowOptions options);
    static bool isShowing();

    // ---- the script (tests and scenarios) -----------------------------------------------
    static Settings& settings();
    // The results of the next shows, in order (appended to what is left).
    static void ScriptShows(std::vector<VideoShowResult> results);
    static void SetAutoPlay(bool on) { settings().autoPlay = on; }
    // The game id and test mode of the last initialisation ("" and false before one).
    static const std::string& gameId();
    static bool testMode();

    // ---- the player's controls (the window's video screen, scenarios) ------------------
    // False when there is nothing to skip (no ad, skipping not allowed yet, or the video
    // has ended) or to close (no ad, or it has not ended yet).
    static bool Skip();
    static bool Close();

    // ---- what the window draws -----------------------------------------------------------
    static const VideoOverlayState& Overlay();

    // ---- engine side ------------------------------------------------------------------------
    // Delivers what is due (the engine's input step).
    static void Deliver();
    // A fresh network: not initialised, default settings, empty script.
    static void Reset();
    // Counts the fresh networks: state kept beside the network (the game's video-ad
    // helper) starts over when this changes.
    static uint32_t session();
};

}  // namespace tc
