/*
 * Simulates an ad network inside the process, with loads and shows ending as scripted or default
 * results say. Calls on ad objects change their state at once and queue Pending entries with a due
 * time; AdNetwork::Deliver, run in the input step, turns due entries into recorded events and game
 * callbacks. Ads and static functions share one Network, whose epoch rises on Reset so that ads
 * made before it go inert. A full-screen ad has to be loaded, and that load delivered, before Show
 * can put it on screen; the overlay and banner list mirror what is up.
 */
#include "platform/services/ad_network.h"

#include "platform/core/frame_hooks.h"
#include "platform/core/modules.h"
#include "platform/core/events.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/ui/ui.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>

namespace tc {

namespace {

// The per-format arrays in Network are indexed by int(format), so each AdFormat value must lie in
// 0..2; a new format needs this raised.
constexpr int kFormats = 3;

// Something the network will tell the game, once it is due.
struct Pending {
    enum class Kind : uint8_t { Init, LoadDone, Opened, ShowFailed, Finished, Closed, Left, BannerClick };
    Pending(Kind k, double d, std::weak_ptr<Ad> a = {}) : kind(k), due(d), ad(std::move(a)) {}
    Kind kind;
    double due;
    // Weak, so a queued event does not keep its ad alive; if the owner lets go first, delivery
    // drops the event.
    std::weak_ptr<Ad> ad;
    // Copy of the ad's load counter when the load was queued; it tells a superseded load from the
    // current one.
    uint32_t loadSeq = 0;
    bool paid = false;    // Closed: the rewarded ad had paid
    AdLoadResult load;    // LoadDone
    std::string message;  // ShowFailed
    std::function<void(const AdInitStatus&)> onInit;
};

struct Network {
    // An ad copies this when it is constructed. Once Reset moves it from 1 to 2, ads carrying 1
    // fail live() and their destructors leave the new state alone.
    uint32_t epoch = 1;
    AdNetwork::Settings settings;
    bool initialized = false;
    std::deque<AdLoadResult> loads[kFormats];
    AdLoadResult defaultLoad[kFormats];
    std::deque<AdShowResult> shows[kFormats];
    std::vector<Pending> pending;  // ordered by due time, then by when they were queued
    std::vector<Pending> due;      // the delivery's batch (kept for its capacity)

    // The full-screen ad on screen.
    const Ad* showing = nullptr;
    // Used where the ad must be locked and touched. The raw pointer beside it serves identity
    // checks, which ~Ad needs because weak references have already expired by then.
    std::weak_ptr<Ad> showingRef;
    AdShowResult showingResult;
    double openedAt = 0;
    AdOverlayState overlay;

    std::vector<std::weak_ptr<BannerView>> bannerViews;
    std::vector<BannerState> banners;
};

Network& net() {
    static Network n;
    return n;
}

// Due times and openedAt must come from this same clock, since Deliver compares and subtracts
// them.
double now() { return Time::unscaledTimeAsDouble(); }

// The nested braces give a JSON object, as nlohmann reads a list of pairs that start with a string
// as keys and values.
nlohmann::json describe(const Ad& ad) { return {{"format", AdFormatName(ad.format())}, {"unit", ad.unitId()}}; }

// Leaves before any JSON is built when nobody wants this kind. A key in `extra` replaces the
// format or unit entry of the same name.
void record(std::string_view kind, const Ad& ad, nlohmann::json extra = nlohmann::json::object()) {
    if (!Events::Wanted(kind)) return;
    nlohmann::json data = describe(ad);
    for (auto& [k, v] : extra.items()) data[k] = v;
    Events::Record(kind, std::move(data));
}

// upper_bound inserts behind entries with an equal due time, so ties keep their queueing order: a
// new 2.0 put into 1.0, 2.0, 3.0 lands between 2.0 and 3.0. Deliver relies on the front being the
// earliest.
void queue(Pending p) {
    auto& list = net().pending;
    auto later = [](double due, const Pending& e) { return due < e.due; };
    list.insert(std::upper_bound(list.begin(), list.end(), p.due, later), std::move(p));
}

// The ad must already be owned by a shared_ptr, or shared_from_this throws. The const cast is
// needed because Pending holds a non-const reference.
void queueFor(const Ad& ad, Pending::Kind kind, double due) {
    Pending p(kind, due);
    p.ad = std::const_pointer_cast<Ad>(ad.shared_from_this());
    queue(std::move(p));
}

// Rebuilds the list from scratch in creation order and forgets banners that are gone. Call it
// after the state change, never before, because visible() is asked here.
void refreshBanners() {
    Network& n = net();
    n.banners.clear();
    std::erase_if(n.bannerViews, [](const std::weak_ptr<BannerView>& b) { return b.expired(); });
    for (auto& weak : n.bannerViews)
        if (auto b = weak.lock(); b && b->visible()) n.banners.push_back({b->position(), b->size(), b->unitId()});
}

// Also wipes the overlay, including rewardEarned, so callers that report whether the ad paid must
// read that first.
void clearShowing() {
    Network& n = net();
    n.showing = nullptr;
    n.showingRef.reset();
    n.overlay = AdOverlayState{};
}

}  // namespace

// The network's side of an ad object.
struct AdNetworkAccess {
    static bool live(const Ad& ad) { return ad.epoch_ == net().epoch && ad.state_ != Ad::State::Destroyed; }

    // A full-screen ad asks to show; returns how that went ("shown", "not_loaded", "busy",
    // "failed") and fills `message` for a refusal.
    static std::string show(Ad& ad, std::string& message) {
        Network& n = net();
        // A refusal here or in the busy check leaves the script untouched; the next scripted
        // result is used up only by a show that gets past both.
        if (ad.state_ != Ad::State::Loaded) {
            message = "The ad is not loaded.";
            return "not_loaded";
        }
        if (n.showing) {
            message = "Another ad is already showing.";
            return "busy";
        }
        auto& script = n.shows[int(ad.format_)];
        AdShowResult result;
        if (!script.empty()) {
            result = std::move(script.front());
            script.pop_front();
        }
        // The ad stays Loaded after a scripted failure. With Fail then Complete queued, the first
        // Show fails and a second one opens the ad without another load.
        if (result.kind == AdShowResult::Kind::Fail) {
            message = result.message;
            return "failed";
        }
        ad.state_ = Ad::State::Showing;
        n.showing = &ad;
        n.showingRef = ad.shared_from_this();
        n.showingResult = result;
        n.openedAt = now();
        n.overlay = AdOverlayState{};
        n.overlay.showing = true;
        n.overlay.format = ad.format_;
        n.overlay.unitId = ad.unitId_;
        n.overlay.watchSeconds = n.settings.showSeconds;
        // An interstitial may be closed from the start; a rewarded ad offers only skipping until
        // Finished grants the reward and swaps the two flags.
        n.overlay.canClose = ad.format_ != AdFormat::Rewarded;
        n.overlay.canSkip = ad.format_ == AdFormat::Rewarded;
        queueFor(ad, Pending::Kind::Opened, n.openedAt);
        // Opened at 10.0 with showSeconds 5, the ad finishes at 15.0. Queued after Opened, it
        // still comes second when showSeconds is 0.
        queueFor(ad, Pending::Kind::Finished, n.openedAt + n.settings.showSeconds);
        return "shown";
    }

    // The player (or the script) ends the ad on screen.
    static bool close() {
        Network& n = net();
        auto ad = n.showingRef.lock();
        if (!ad) return false;
        ad->state_ = Ad::State::Closed;
        Pending p(Pending::Kind::Closed, now(), ad);
        // Copied before clearShowing resets the overlay; the Closed event has no other way to
        // learn it.
        p.paid = n.overlay.rewardEarned;
        clearShowing();
        queue(std::move(p));
        return true;
    }

    static void deliver(Pending& p);
};

// ---- ad objects --------------------------------------------------------------------------------

const char* AdFormatName(AdFormat format) {
    switch (format) {
        case AdFormat::Banner: return "banner";
        case AdFormat::Interstitial: return "interstitial";
        case AdFormat::Rewarded: return "rewarded";
    }
    return "?";
}

// Matches the exact lower-case names of AdFormatName; `out` is left unchanged on a miss.
bool AdFormatFromName(std::string_view name, AdFormat& out) {
    for (AdFormat f : {AdFormat::Banner, AdFormat::Interstitial, AdFormat::Rewarded})
        if (name == AdFormatName(f)) {
            out = f;
            return true;
        }
    return false;
}

Ad::Ad(AdFormat format, std::string unitId) : format_(format), epoch_(net().epoch), unitId_(std::move(unitId)) {}

// An ad from an earlier epoch must not touch the current network. For a current one, the raw
// pointer is cleared before it dangles, and a banner's expired entry is purged.
Ad::~Ad() {
    if (epoch_ != net().epoch) return;
    if (net().showing == this) clearShowing();
    if (format_ == AdFormat::Banner) refreshBanners();
}

void Ad::LoadAd(const AdRequest&) {
    if (!AdNetworkAccess::live(*this)) return;
    Network& n = net();
    nlohmann::json extra = nlohmann::json::object();
    if (auto* banner = dynamic_cast<BannerView*>(this))
        extra["position"] = banner->position() == AdPosition::Top ? "top" : "bottom";
    if (state_ == State::Showing) {
        extra["ignored"] = "the ad is showing";
        record("ad_load", *this, std::move(extra));
        return;
    }
    record("ad_load", *this, std::move(extra));
    // The default is copied and serves again and again, while a scripted result is taken off the
    // queue. An empty unit id overrides either one, yet still uses up the scripted entry.
    AdLoadResult result = n.defaultLoad[int(format_)];
    if (auto& script = n.loads[int(format_)]; !script.empty()) {
        result = std::move(script.front());
        script.pop_front();
    }
    if (unitId_.empty()) result = AdLoadResult::Fail("Invalid request: the ad unit id is empty.");
    const bool wasVisible = state_ == State::Loaded && format_ == AdFormat::Banner;
    state_ = State::Loading;
    // Leaving Loaded changes what the banner list should hold, so it is rebuilt now and not when
    // the new load ends.
    if (wasVisible) refreshBanners();
    Pending p(Pending::Kind::LoadDone, now() + n.settings.loadSeconds, weak_from_this());
    // If two calls in a row get numbers 4 and 5, the delivery of 4 finds loadSeq_ at 5 and is
    // dropped, so the game hears of the second load only.
    p.loadSeq = ++loadSeq_;
    p.load = std::move(result);
    queue(std::move(p));
}

void Ad::destroy() {
    if (!AdNetworkAccess::live(*this)) return;
    record("ad_destroy", *this);
    const bool wasVisible = state_ == State::Loaded;
    // Set before the lists are refreshed. From here live() is false, so events still queued for
    // this ad are dropped and a second destroy does nothing; no closed event follows, even for an
    // ad on screen.
    state_ = State::Destroyed;
    if (net().showing == this) clearShowing();
    if (format_ == AdFormat::Banner && wasVisible) refreshBanners();
}

BannerView::BannerView(std::string unitId, AdSize size, AdPosition position)
    : Ad(AdFormat::Banner, std::move(unitId)), size_(size), position_(position) {}

std::shared_ptr<BannerView> BannerView::Create(std::string unitId, AdSize size, AdPosition position) {
    std::shared_ptr<BannerView> b(new BannerView(std::move(unitId), size, position));
    // Held weakly, so the caller's pointer decides how long the banner lives.
    net().bannerViews.push_back(b);
    return b;
}

void BannerView::Destroy() { destroy(); }

InterstitialAd::InterstitialAd(std::string unitId) : Ad(AdFormat::Interstitial, std::move(unitId)) {}

std::shared_ptr<InterstitialAd> InterstitialAd::Create(std::string unitId) {
    return std::shared_ptr<InterstitialAd>(new InterstitialAd(std::move(unitId)));
}

// A refusal shows only in the recorded result; the interstitial gets no callback for it and the
// message is discarded.
void InterstitialAd::Show() {
    if (!AdNetworkAccess::live(*this)) return;
    std::string message;
    std::string result = AdNetworkAccess::show(*this, message);
    record("ad_show", *this, {{"result", result}});
}

void InterstitialAd::Destroy() { destroy(); }

RewardedAd::RewardedAd(std::string unitId) : Ad(AdFormat::Rewarded, std::move(unitId)) {}

std::shared_ptr<RewardedAd> RewardedAd::Create(std::string unitId) {
    return std::shared_ptr<RewardedAd>(new RewardedAd(std::move(unitId)));
}

void RewardedAd::Show() {
    if (!AdNetworkAccess::live(*this)) return;
    std::string message;
    std::string result = AdNetworkAccess::show(*this, message);
    record("ad_show", *this, {{"result", result}});
    // Unlike an interstitial, a rewarded ad reports each refusal through OnAdFailedToShow, from a
    // later delivery and not from within Show.
    if (result != "shown") {
        Pending p(Pending::Kind::ShowFailed, now(), weak_from_this());
        p.message = std::move(message);
        queue(std::move(p));
    }
}

// ---- delivery -------------------------------------------------------------------------------------

void AdNetworkAccess::deliver(Pending& p) {
    Network& n = net();
    // Handled before the ad is looked up, because an Init entry has none and would be dropped
    // below. The flag is set first so the callback already sees initialized() as true.
    if (p.kind == Pending::Kind::Init) {
        if (Events::Wanted("ad_initialized")) Events::Record("ad_initialized");
        n.initialized = true;
        if (p.onInit) p.onInit(AdInitStatus{});
        return;
    }
    // Held for the whole delivery: a handler may drop the owner's last reference.
    std::shared_ptr<Ad> ad = p.ad.lock();
    if (!ad || !live(*ad)) return;
    auto* banner = dynamic_cast<BannerView*>(ad.get());
    auto* inter = dynamic_cast<InterstitialAd*>(ad.get());
    auto* rewarded = dynamic_cast<RewardedAd*>(ad.get());
    const AdEventArgs none;

    switch (p.kind) {
        case Pending::Kind::Init: break;
        case Pending::Kind::LoadDone: {
            // Drops a load that a newer LoadAd has replaced.
            if (ad->state() != Ad::State::Loading || p.loadSeq != ad->loadSeq_) return;
            if (p.load.fill) {
                // State and banner list are settled before the handlers run, so a handler may call
                // Show straight away.
                ad->state_ = Ad::State::Loaded;
                record("ad_loaded", *ad);
                if (banner) refreshBanners();
                if (banner) banner->OnAdLoaded.Invoke(*banner, none);
                if (inter) inter->OnAdLoaded.Invoke(*inter, none);
                if (rewarded) rewarded->OnAdLoaded.Invoke(*rewarded, none);
            } else {
                ad->state_ = Ad::State::Failed;
                record("ad_load_failed", *ad, {{"message", p.load.message}});
                const AdErrorEventArgs args{p.load.message};
                if (banner) banner->OnAdFailedToLoad.Invoke(*banner, args);
                if (inter) inter->OnAdFailedToLoad.Invoke(*inter, args);
                if (rewarded) rewarded->OnAdFailedToLoad.Invoke(*rewarded, args);
            }
            return;
        }
        case Pending::Kind::Opened:
            record("ad_opened", *ad);
            if (inter) inter->OnAdOpening.Invoke(*inter, none);
            if (rewarded) rewarded->OnAdOpening.Invoke(*rewarded, none);
            return;
        case Pending::Kind::ShowFailed:
            record("ad_show_failed", *ad, {{"message", p.message}});
            if (rewarded) rewarded->OnAdFailedToShow.Invoke(*rewarded, AdErrorEventArgs{p.message});
            return;
        case Pending::Kind::Finished: {
            // The ad has played to its end.
            if (ad->state() != Ad::State::Showing || n.showing != ad.get()) return;
            const bool complete = n.showingResult.kind == AdShowResult::Kind::Complete;
            // With autoClose on, only a Complete result pays; with it off, playing to the end pays
            // whatever the script said, and the ad stays up until it is closed.
            if (rewarded && (complete || !n.settings.autoClose)) {
                n.overlay.rewardEarned = true;
                n.overlay.canClose = true;
                n.overlay.canSkip = false;
                // Copied so that a handler changing the settings or resetting the network cannot
                // alter the reward while it is being handed out.
                const Reward reward = n.settings.reward;
                record("ad_reward", *ad, {{"type", reward.type}, {"amount", reward.amount}});
                rewarded->OnUserEarnedReward.Invoke(*rewarded, reward);
            }
            // Checked again because the reward handler may have closed or destroyed the ad or
            // reset the network.
            if (!n.settings.autoClose || ad->state() != Ad::State::Showing || n.showing != ad.get()) return;
            ad->state_ = Ad::State::Closed;
            const bool paid = n.overlay.rewardEarned;
            // Cleared before OnAdClosed, so a handler can show another ad without being refused as
            // busy.
            clearShowing();
            record("ad_closed", *ad, {{"rewarded", paid}});
            if (inter) inter->OnAdClosed.Invoke(*inter, none);
            if (rewarded) rewarded->OnAdClosed.Invoke(*rewarded, none);
            return;
        }
        // No state check: close() has already moved the ad on, and the game may even be loading it
        // again by now.
        case Pending::Kind::Closed:
            record("ad_closed", *ad, {{"rewarded", p.paid}});
            if (inter) inter->OnAdClosed.Invoke(*inter, none);
            if (rewarded) rewarded->OnAdClosed.Invoke(*rewarded, none);
            return;
        case Pending::Kind::Left:
            record("ad_left_application", *ad);
            if (inter) inter->OnAdLeavingApplication.Invoke(*inter, none);
            return;
        case Pending::Kind::BannerClick:
            if (!banner || !banner->visible()) return;
            record("ad_opened", *ad);
            banner->OnAdOpening.Invoke(*banner, none);
            // Each handler may destroy the banner or reset the network, so the rest of the opened,
            // left, closed series stops once the banner is not live.
            if (!live(*ad)) return;
            record("ad_left_application", *ad);
            banner->OnAdLeavingApplication.Invoke(*banner, none);
            if (!live(*ad)) return;
            record("ad_closed", *ad);
            banner->OnAdClosed.Invoke(*banner, none);
            return;
    }
}

// ---- the network ------------------------------------------------------------------------------------

void AdNetwork::Initialize(std::function<void(const AdInitStatus&)> onComplete) {
    if (Events::Wanted("ad_init")) Events::Record("ad_init");
    Pending p(Pending::Kind::Init, now());
    p.onInit = std::move(onComplete);
    queue(std::move(p));
}

bool AdNetwork::initialized() { return net().initialized; }

AdNetwork::Settings& AdNetwork::settings() { return net().settings; }

// Appends to the format's queue; each LoadAd of a live ad that is not showing takes one entry,
// whichever ad of that format asks.
void AdNetwork::ScriptLoads(AdFormat format, std::vector<AdLoadResult> results) {
    for (auto& r : results) net().loads[int(format)].push_back(std::move(r));
}

void AdNetwork::SetDefaultLoad(AdFormat format, AdLoadResult result) {
    net().defaultLoad[int(format)] = std::move(result);
}

void AdNetwork::ScriptShows(AdFormat format, std::vector<AdShowResult> results) {
    if (format == AdFormat::Banner) {
        Log::Error("Ad network: a banner is not shown full screen; its shows cannot be scripted.");
        return;
    }
    for (auto& r : results) {
        // Dropped here because an interstitial has no callback that would tell the game about it.
        if (r.kind == AdShowResult::Kind::Fail && format != AdFormat::Rewarded) {
            Log::Error("Ad network: only a rewarded ad can fail to show; the scripted failure is left out.");
            continue;
        }
        net().shows[int(format)].push_back(std::move(r));
    }
}

bool AdNetwork::CloseShowing() { return AdNetworkAccess::close(); }

bool AdNetwork::SkipShowing() { return CloseShowing(); }

// The ad stays on screen after a click; only an interstitial also gets the leaving-application
// event.
bool AdNetwork::ClickShowing() {
    Network& n = net();
    auto ad = n.showingRef.lock();
    if (!ad) return false;
    record("ad_click", *ad);
    if (ad->format() == AdFormat::Interstitial) queueFor(*ad, Pending::Kind::Left, now());
    return true;
}

// Clicks the first visible banner in creation order, and only that one.
bool AdNetwork::ClickBanner() {
    for (auto& weak : net().bannerViews)
        if (auto b = weak.lock(); b && b->visible() && AdNetworkAccess::live(*b)) {
            record("ad_click", *b);
            queueFor(*b, Pending::Kind::BannerClick, now());
            return true;
        }
    return false;
}

const AdOverlayState& AdNetwork::Overlay() { return net().overlay; }
const std::vector<BannerState>& AdNetwork::Banners() { return net().banners; }

void AdNetwork::Deliver() {
    Network& n = net();
    const double t = now();
    // Updated before the early return, so the overlay's time runs on in frames with nothing due.
    if (n.overlay.showing) n.overlay.shownSeconds = t - n.openedAt;
    if (n.pending.empty() || n.pending.front().due > t) return;
    // What is due now; what the handlers cause waits for a later delivery.
    size_t count = 0;
    while (count < n.pending.size() && n.pending[count].due <= t) ++count;
    std::vector<Pending> batch = std::move(n.due);
    batch.clear();
    // Moved out before any handler runs, since a handler that queues an event changes `pending`
    // and would invalidate a loop over it. At t = 1.5 with due times 1.0, 1.5 and 2.5, two entries
    // move and one stays.
    std::move(n.pending.begin(), n.pending.begin() + ptrdiff_t(count), std::back_inserter(batch));
    n.pending.erase(n.pending.begin(), n.pending.begin() + ptrdiff_t(count));
    const uint32_t epoch = n.epoch;
    for (Pending& p : batch) {
        AdNetworkAccess::deliver(p);
        // The rest of the batch belongs to the network that was reset and must not reach the new
        // one.
        if (net().epoch != epoch) return;  // a handler reset the network
    }
    batch.clear();
    // Hands the emptied buffer back so the next delivery can reuse its memory.
    n.due = std::move(batch);
}

void AdNetwork::Reset() {
    Network& n = net();
    const uint32_t epoch = n.epoch + 1;
    // Pending callbacks may own ads: let them go before the state is replaced.
    std::vector<Pending> old = std::move(n.pending);
    // Settings, scripts, banners and the initialized flag all return to their defaults. The epoch
    // would fall back to 1 as well, hence the value saved above.
    n = Network{};
    n.epoch = epoch;
    // Released only now, so an ad destroyed along with its callback sees the new epoch and leaves
    // the fresh state alone.
    old.clear();
}

int AdNetwork::pendingCount() { return int(net().pending.size()); }

namespace {

// Every engine starts a fresh network and delivers its events in the input step; a
// full-screen ad takes every press while it is up.
const bool kModule = RegisterModule(
    "ads",
    [](FrameHooks& hooks) {
        // Runs at start as well as at shutdown, so ads created before the engine started are not
        // live in the new run.
        AdNetwork::Reset();
        hooks.input.Add("ads", &AdNetwork::Deliver);
        Ui::AddCover([] { return AdNetwork::Overlay().showing; });
    },
    [] { AdNetwork::Reset(); });

}  // namespace

}  // namespace tc
