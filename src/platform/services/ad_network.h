// The simulated advertising network: banner, interstitial and rewarded ads.
//
// It stands in for a phone's ad SDK behind the interface the game needs. The game
// initialises the network with a completion callback, creates ad objects from an ad
// unit id (a banner also takes its size and its place at the top or the bottom of the
// screen), loads them with a request, asks whether they are loaded, shows and destroys
// them, and subscribes handlers to their events.
//
// Everything is deterministic:
//   - a load completes loadSeconds of real time (unscaled) after its request, with a fill
//     or a failure taken from the script of its format (tests and scenarios write it; an
//     empty script fills, and an empty ad unit id always fails);
//   - a full-screen ad (interstitial, rewarded) that is shown opens at once; in headless
//     runs it closes by itself showSeconds later, a rewarded ad reporting its reward just
//     before it closes; once the window's overlay takes over (SetAutoClose(false)), the
//     player closes or skips it with the overlay's controls (Overlay(), CloseShowing());
//   - a rewarded show may be scripted to be skipped or to fail to show with a message.
// One full-screen ad shows at a time; an ad object loads and shows once per load.
//
// Events reach the game on the frame thread: the network delivers them once a frame,
// in the engine's input step (before Start and Update), in the order they happened;
// what a handler causes arrives in a later frame. Handlers may subscribe, unsubscribe,
// create, load, show and drop ads while an event runs. An ad object its owner has
// dropped (or destroyed) gets no more events.
//
// Every request and every event is recorded in tc::Events, with the ad's "format" and
// "unit" where there is an ad: "ad_init", "ad_initialized"; "ad_load" (a banner's also
// with "position"), "ad_loaded", "ad_load_failed" {"message"}; "ad_show" {"result":
// "shown", "not_loaded", "busy" or "failed"}, "ad_opened", "ad_show_failed" {"message"},
// "ad_reward" {"type", "amount"}, "ad_closed" {"rewarded"}; "ad_click",
// "ad_left_application"; "ad_destroy".
// Scenario steps for the script are in app/ad_steps.cpp.
//
// Depends on core (time, events, log) and the engine's frame hooks. A steady frame with
// nothing due allocates nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

enum class AdFormat : uint8_t { Banner, Interstitial, Rewarded };
// "banner", "interstitial", "rewarded".
const char* AdFormatName(AdFormat format);
bool AdFormatFromName(std::string_view name, AdFormat& out);

enum class AdPosition : uint8_t { Top, Bottom };

struct AdSize {
    int width = 320;
    int height = 50;
    // The standard banner, 320 x 50 density-independent pixels.
    static constexpr AdSize Banner() { return {320, 50}; }
};

// A request for an ad. The game only ever builds the default one.
struct AdRequest {};

// What the network reports when it has initialised.
struct AdInitStatus {
    bool ready = true;
};

struct AdEventArgs {};
struct AdErrorEventArgs {
    std::string message;
};
struct Reward {
    std::string type;
    double amount = 0;
};

// Handlers of one event of an ad, each subscribed under an owner. Unsubscribe(owner)
// removes what that owner subscribed. Handlers run in the order they were subscribed; one
// removed while the event runs is skipped at once, one added waits for the next event.
template <class Sender, class Args>
class AdEvent {
public:
    using Handler = std::function<void(Sender& sender, const Args& args)>;

    void Subscribe(const void* owner, Handler handler) {
        entries_.push_back(std::make_unique<Entry>(Entry{owner, std::move(handler), false}));
    }
    void Unsubscribe(const void* owner) {
        for (auto& e : entries_)
            if (e->owner == owner) e->removed = true;
        sweep();
    }
    int handlerCount() const {
        int n = 0;
        for (auto& e : entries_) n += !e->removed;
        return n;
    }

    // The network's side: runs the handlers.
    void Invoke(Sender& sender, const Args& args) {
        ++invoking_;
        for (size_t i = 0, n = entries_.size(); i < n; ++i)
            if (!entries_[i]->removed) entries_[i]->fn(sender, args);
        --invoking_;
        sweep();
    }

private:
    struct Entry {
        const void* owner;
        Handler fn;
        bool removed;
    };
    void sweep() {
        if (invoking_ == 0) std::erase_if(entries_, [](const auto& e) { return e->removed; });
    }
    // Heap entries, so a handler that subscribes another never sees itself moved.
    std::vector<std::unique_ptr<Entry>> entries_;
    int invoking_ = 0;
};

// What every ad object shares. Ad objects are made by the Create functions below and
// held by shared pointers; the network keeps only weak ones.
class Ad : public std::enable_shared_from_this<Ad> {
public:
    enum class State : uint8_t { Idle, Loading, Loaded, Failed, Showing, Closed, Destroyed };

    virtual ~Ad();
    Ad(const Ad&) = delete;
    Ad& operator=(const Ad&) = delete;

    AdFormat format() const { return format_; }
    const std::string& unitId() const { return unitId_; }
    State state() const { return state_; }

    // Starts a load (a load already running is replaced by the new one). Ignored while the
    // ad shows and after Destroy.
    void LoadAd(const AdRequest& request);
    bool IsLoaded() const { return state_ == State::Loaded; }

protected:
    Ad(AdFormat format, std::string unitId);
    // Takes the ad out of the network for good: no more events, no place on screen.
    void destroy();

private:
    friend struct AdNetworkAccess;
    AdFormat format_;
    State state_ = State::Idle;
    uint32_t epoch_;     // the network generation the ad belongs to (a new engine starts a new one)
    uint32_t loadSeq_ = 0;  // the load whose result counts
    std::string unitId_;
};

class BannerView final : public Ad {
public:
    static std::shared_ptr<BannerView> Create(std::string unitId, AdSize size, AdPosition position);

    AdSize size() const { return size_; }
    AdPosition position() const { return position_; }
    // Loaded: on screen at its position until destroyed.
    bool visible() const { return state() == State::Loaded; }
    void Destroy();

    AdEvent<BannerView, AdEventArgs> OnAdLoaded;
    AdEvent<BannerView, AdErrorEventArgs> OnAdFailedToLoad;
    AdEvent<BannerView, AdEventArgs> OnAdOpening;
    AdEvent<BannerView, AdEventArgs> OnAdClosed;
    AdEvent<BannerView, AdEventArgs> OnAdLeavingApplication;

private:
    BannerView(std::string unitId, AdSize size, AdPosition position);
    AdSize size_;
    AdPosition position_;
};

class InterstitialAd final : public Ad {
public:
    static std::shared_ptr<InterstitialAd> Create(std::string unitId);

    // Shows the loaded ad full screen; does nothing (but record) when it is not loaded or
    // another full-screen ad shows.
    void Show();
    void Destroy();

    AdEvent<InterstitialAd, AdEventArgs> OnAdLoaded;
    AdEvent<InterstitialAd, AdErrorEventArgs> OnAdFailedToLoad;
    AdEvent<InterstitialAd, AdEventArgs> OnAdOpening;
    AdEvent<InterstitialAd, AdEventArgs> OnAdClosed;
    AdEvent<InterstitialAd, AdEventArgs> OnAdLeavingApplication;

private:
    explicit InterstitialAd(std::string unitId);
};

class RewardedAd final : public Ad {
public:
    static std::shared_ptr<RewardedAd> Create(std::string unitId);

    // Shows the loaded ad full screen. Not loaded, or another ad showing: OnAdFailedToShow.
    void Show();

    AdEvent<RewardedAd, AdEventArgs> OnAdLoaded;
    AdEvent<RewardedAd, AdErrorEventArgs> OnAdFailedToLoad;
    AdEvent<RewardedAd, AdEventArgs> OnAdOpening;
    AdEvent<RewardedAd, AdErrorEventArgs> OnAdFailedToShow;
    AdEvent<RewardedAd, Reward> OnUserEarnedReward;
    AdEvent<RewardedAd, AdEventArgs> OnAdClosed;

private:
    explicit RewardedAd(std::string unitId);
};

// What a load of one format will bring: a fill, or a failure with the network's message.
struct AdLoadResult {
    bool fill = true;
    std::string message;
    static AdLoadResult Fill() { return {}; }
    static AdLoadResult Fail(std::string message) { return {false, std::move(message)}; }
};

// How a shown full-screen ad ends when it closes by itself.
struct AdShowResult {
    enum class Kind : uint8_t { Complete, Skip, Fail };
    Kind kind = Kind::Complete;
    std::string message;  // for Fail
    static AdShowResult Complete() { return {}; }
    static AdShowResult Skip() { return {Kind::Skip, {}}; }
    static AdShowResult Fail(std::string message) { return {Kind::Fail, std::move(message)}; }
};

// The full-screen ad on screen now, for the window's overlay.
struct AdOverlayState {
    bool showing = false;
    AdFormat format = AdFormat::Interstitial;
    std::string unitId;
    double shownSeconds = 0;    // since it opened
    double watchSeconds = 0;    // a rewarded ad pays after this long
    bool rewardEarned = false;  // a rewarded ad has paid
    bool canClose = false;      // the close control: an interstitial at once, a rewarded ad once paid
    bool canSkip = false;       // the skip control: a rewarded ad before it has paid
};

// A banner on screen.
struct BannerState {
    AdPosition position = AdPosition::Bottom;
    AdSize size;
    std::string unitId;
};

class AdNetwork {
public:
    struct Settings {
        double loadSeconds = 0.5;
        double showSeconds = 1.0;  // a full-screen ad's length; a rewarded ad pays at its end
        bool autoClose = true;     // headless: shown ads close by themselves
        Reward reward{"coins", 10};
    };

    // Initialises the network; `onComplete` runs in the next delivery. Calling it again
    // is harmless (it runs its callback again).
    static void Initialize(std::function<void(const AdInitStatus&)> onComplete);
    static bool initialized();

    // ---- the script (tests and scenarios) -------------------------------------------
    static Settings& settings();
    // The results of the next loads of `format`, in order (appended to what is left).
    static void ScriptLoads(AdFormat format, std::vector<AdLoadResult> results);
    // How loads go once the script of `format` is used up (a fill unless set).
    static void SetDefaultLoad(AdFormat format, AdLoadResult result);
    // The results of the next full-screen shows of `format` (banners have none; only a
    // rewarded ad can fail to show).
    static void ScriptShows(AdFormat format, std::vector<AdShowResult> results);
    // Whether shown ads close by themselves (on: headless; the window turns it off and
    // leaves closing to the player).
    static void SetAutoClose(bool on) { settings().autoClose = on; }

    // ---- the player's controls (the window's overlay, scenarios) ---------------------
    // Close: an interstitial closes; a rewarded ad closes, without its reward if it has
    // not paid yet. Skip: the same, named for the rewarded ad's control. Click: the
    // player taps the ad and leaves for its landing page (recorded, nothing is opened).
    // Each returns false when no full-screen ad shows.
    static bool CloseShowing();
    static bool SkipShowing();
    static bool ClickShowing();
    // A tap on the banner on screen: it opens its landing page and comes back (opening,
    // leaving the application, closed). False when no banner shows.
    static bool ClickBanner();

    // ---- what the window draws ---------------------------------------------------------
    static const AdOverlayState& Overlay();
    static const std::vector<BannerState>& Banners();

    // ---- engine side --------------------------------------------------------------------
    // Delivers every event that is due (the engine's input step).
    static void Deliver();
    // A fresh network: no ads, default settings, empty scripts (every engine starts one).
    static void Reset();
    // Events waiting for delivery (tests).
    static int pendingCount();
};

}  // namespace tc
