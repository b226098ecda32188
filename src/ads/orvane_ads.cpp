/*
 * Starts the video-ad network, shows its ads and routes each result to the callbacks waiting for
 * it. The shorter Initialize and ShowAd overloads funnel into the longest one, which does the
 * checks and the work. State sits in one Shared record reached through shared(), which renews it
 * when the network's session number changes; the component itself mainly serves to run the routine
 * that waits for initialisation. ShowAd hands the network a lambda that leads to HandleShowResult,
 * where the callbacks are taken, cleared and then run. The two test screens follow: one
 * initialises through the helper, the other shows an ad without it.
 */
#include "ads/orvane_ads.h"

#include "frame/keys.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/core/world.h"
#include "platform/device/device.h"
#include "platform/scene/data_assets.h"
#include "platform/scene/scene.h"

#include <fmt/format.h>

namespace tc::game {

namespace {

// The helper's state, one per run of the video-ad network.
struct Shared {
    // The network session this state belongs to; a mismatch with VideoAds::session() makes
    // shared() start afresh.
    uint32_t session = 0;
    Ref<OrvaneAdsHelper> _instance;
    // The asset cache owns the settings for the engine's life; a weak hold lets them go
    // with it.
    std::weak_ptr<OrvaneAdsSettings> _settings;
    // True from the moment Initialize passes its checks until the waiting routine sees the network
    // ready.
    bool _isInitializing = false;
    // Already trimmed and never blank, since setGamerSID is the one place that stores it; sent
    // only with rewarded shows.
    OptionalText _gamerSID;
};

// Go through this function for each use of the state, because the session check happens here. If
// the stored session is 1 and the network reports 2, the first call wipes the record, notes 2 and
// drops the callbacks; later calls in that session change nothing. The callbacks are static
// members outside Shared, so they need their own reset.
Shared& shared() {
    // Never destroyed: its handle would outlive the object table it points into, which
    // goes first at exit.
    static Shared& s = *new Shared;
    if (s.session != VideoAds::session()) {
        s = Shared{};
        s.session = VideoAds::session();
        OrvaneAdsHelper::onFinished = nullptr;
        OrvaneAdsHelper::onSkipped = nullptr;
        OrvaneAdsHelper::onFailed = nullptr;
    }
    return s;
}

// The value is not used; the constant exists so that the registration runs during static
// initialisation, before the settings are first loaded.
const bool kSettingsKind = DataAssets::Register<OrvaneAdsSettings>("video-ad settings");

}  // namespace

// For "  14850\n" the first kept index is 2 and the last is 6, so 6 - 2 + 1 = 5 characters remain.
// Blank text returns early, which also guarantees that the search from the end finds something.
std::string Trimmed(std::string_view text) {
    const char* space = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

std::function<void()> OrvaneAdsHelper::onFinished;
std::function<void()> OrvaneAdsHelper::onSkipped;
std::function<void()> OrvaneAdsHelper::onFailed;

// ---- the shared instance and the settings ------------------------------------------------------

OrvaneAdsHelper* OrvaneAdsHelper::Instance() {
    // Tries the remembered helper, then an object of the right name, and creates only what is
    // still lacking, so a helper placed in a scene is used before a new one is made.
    Shared& s = shared();
    if (OrvaneAdsHelper* h = s._instance.get()) return h;
    GameObject* go = GameObject::Find("OrvaneAdsHelper");
    if (!go) go = GameObject::Create("OrvaneAdsHelper");
    OrvaneAdsHelper* h = go->GetComponent<OrvaneAdsHelper>();
    if (!h) h = go->AddComponent<OrvaneAdsHelper>();  // its Awake takes the place
    // Needed when the component was found on an existing object and the slot was still empty.
    s._instance = h;
    return h;
}

OrvaneAdsSettings* OrvaneAdsHelper::Settings() {
    Shared& s = shared();
    // The lock only proves the asset is still alive; the raw pointer returned is kept valid by the
    // cache, not by this temporary.
    if (auto held = s._settings.lock()) return held.get();
    std::string error;
    std::shared_ptr<OrvaneAdsSettings> loaded = Assets::Load<OrvaneAdsSettings>("OrvaneAdsSettings", &error);
    if (!loaded) Log::Error("Video-ad settings: {}", error);
    // A failed load stores an empty hold, so the next call tries again and logs the error again.
    s._settings = loaded;
    return loaded.get();
}

bool OrvaneAdsHelper::isSupported() { return VideoAds::isSupported(); }
bool OrvaneAdsHelper::isInitialized() { return VideoAds::isInitialized(); }
bool OrvaneAdsHelper::isShowing() { return VideoAds::isShowing(); }
// Answers from the helper's own flag, unlike the three queries above, which ask the network.
bool OrvaneAdsHelper::isInitializing() { return shared()._isInitializing; }
const OptionalText& OrvaneAdsHelper::gamerSID() { return shared()._gamerSID; }
void OrvaneAdsHelper::setGamerSID(const OptionalText& id) { shared()._gamerSID = Validate(id); }

// Turns blank text into no value, so later code has one form of "none" to test: " rewardedVideo "
// becomes "rewardedVideo", and "   " becomes nothing.
OptionalText OrvaneAdsHelper::Validate(const OptionalText& text) {
    if (!text) return std::nullopt;
    std::string t = Trimmed(*text);
    if (t.empty()) return std::nullopt;
    return t;
}

// ---- initialisation --------------------------------------------------------------------------------

void OrvaneAdsHelper::Initialize() {
    OrvaneAdsSettings* settings = Settings();
    if (!settings) {
        Log::Error("Failed to initialize Orvane Ads. Settings file not found.");
        return;
    }
    // A blank id arrives as an empty string rather than as no value; the full overload rejects
    // both.
    Initialize(Trimmed(settings->androidGameId), settings->enableTestMode);
}

void OrvaneAdsHelper::Initialize(const OptionalText& gameId) {
    OrvaneAdsSettings* settings = Settings();
    // The false is just a placeholder for missing settings: the full overload refuses to start
    // without them.
    Initialize(gameId, settings ? settings->enableTestMode : false);
}

// Each check that fails logs its reason and returns before any state has changed, so a refused
// call can be repeated later.
void OrvaneAdsHelper::Initialize(const OptionalText& gameId, bool enableTestMode) {
    Shared& s = shared();
    if (VideoAds::isInitialized()) {
        Log::Info("Orvane Ads is initialized.");
        return;
    }
    if (s._isInitializing) {
        Log::Warning("Orvane Ads is already being initialized.");
        return;
    }
    if (!VideoAds::isSupported()) {
        Log::Warning("Orvane Ads is not supported on the current runtime platform.");
        return;
    }
    if (!Settings()) {
        Log::Error("Failed to initialize the OrvaneAdsHelper. Instance not found.");
        return;
    }
    if (!gameId || gameId->empty()) {
        Log::Error("Failed to initialize Orvane Ads. A valid game ID is required.");
        return;
    }
    // Set before the network is called and before Instance() may create the helper, so that
    // neither a second call nor the new helper's Start begins another initialisation.
    s._isInitializing = true;
    Log::Info("Preparing for Orvane Ads initialization...");
    const bool development = Device::IsDevelopmentBuild();
    if (enableTestMode && !development)
        Log::Warning("Development Build must be enabled in Build Settings to enable Test Mode for Orvane Ads.");
    // Test mode needs both the request and a development build. Asked for in a release build, it
    // gives the warning above and starts with test mode disabled.
    const bool testMode = enableTestMode && development;
    Log::Info("Initializing Orvane Ads for game ID {} with Test Mode {}...", *gameId, testMode ? "enabled" : "disabled");
    VideoAds::Initialize(*gameId, testMode);
    // A routine needs a live component to run on, and Instance() finds or makes one.
    Instance()->StartRoutine("LogWhenOrvaneAdsIsInitialized", Instance()->LogWhenOrvaneAdsIsInitialized());
}

Routine OrvaneAdsHelper::LogWhenOrvaneAdsIsInitialized() {
    const double began = Time::timeAsDouble();
    // Resumes once the condition turns false, that is, when the network reports itself
    // initialised.
    co_await WaitWhile([] { return !VideoAds::isInitialized(); });
    Log::Info("Orvane Ads was initialized in {:.1f} seconds.", Time::timeAsDouble() - began);
    // Cleared only after the network reports ready, so there is no gap in which Initialize would
    // pass both of its first two checks.
    shared()._isInitializing = false;
}

// ---- showing -----------------------------------------------------------------------------------------

bool OrvaneAdsHelper::IsReady() { return IsReady(std::nullopt); }
bool OrvaneAdsHelper::IsReady(const OptionalText& zoneId) { return VideoAds::IsReady(Validate(zoneId)); }

// Neither short form counts as rewarded, so no player id is sent with the ad.
void OrvaneAdsHelper::ShowAd() { ShowAd(std::nullopt, false); }
void OrvaneAdsHelper::ShowAd(const OptionalText& zoneId) { ShowAd(zoneId, false); }

void OrvaneAdsHelper::ShowAd(const OptionalText& zoneId, bool rewarded) {
    const OptionalText zone = Validate(zoneId);
    if (!VideoAds::IsReady(zone)) {
        Log::Warning("Unable to show ad. The ad placement zone {} is not ready.", zone ? *zone : std::string("default"));
        // The callbacks were set for this show; the next ad to finish is not theirs.
        ClearActions();
        return;
    }
    Log::Info("Showing ad now...");
    VideoShowOptions options;
    // The cast is there because HandleShowResult takes a plain int, which lets it accept values
    // outside the enum.
    options.resultCallback = [](VideoShowResult result) { HandleShowResult(int(result)); };
    if (rewarded) options.gamerSid = shared()._gamerSID;
    VideoAds::Show(zone, std::move(options));
}

void OrvaneAdsHelper::HandleShowResult(int result) {
    // Taken first: a callback may set new ones for a next show.
    std::function<void()> finished = std::move(onFinished), skipped = std::move(onSkipped), failed = std::move(onFailed);
    // A moved-from std::function has an unspecified value, so the members must still be set to
    // null. Doing it before the switch keeps whatever a callback sets for the next show.
    ClearActions();
    switch (result) {
        case int(VideoShowResult::Finished):
            Log::Info("The ad was successfully shown.");
            if (finished) finished();
            break;
        case int(VideoShowResult::Skipped):
            Log::Warning("The ad was skipped before reaching the end.");
            if (skipped) skipped();
            break;
        case int(VideoShowResult::Failed):
            Log::Error("The ad failed to be shown.");
            if (failed) failed();
            break;
        default: break;
    }
}

void OrvaneAdsHelper::ClearActions() {
    // Called for its session check alone. With any reset done now, callbacks set after this point
    // are not wiped by a later first call in the same session.
    shared();
    onFinished = nullptr;
    onSkipped = nullptr;
    onFailed = nullptr;
}

// ---- lifecycle ------------------------------------------------------------------------------------------

void OrvaneAdsHelper::Awake() {
    // An empty slot is taken, another live helper makes this one give way, and finding itself
    // there needs no action.
    Shared& s = shared();
    OrvaneAdsHelper* current = s._instance.get();
    if (!current) {
        s._instance = this;
    } else if (current != this) {
        Log::Warning("An instance of OrvaneAdsHelper already exists. Duplicate will be destroyed.");
        Destroy(this);
    }
    SceneManager::DontDestroyOnLoad(gameObject());
}

void OrvaneAdsHelper::Start() {
    // Skipped when a caller has already started the network with its own id, as the setup screen
    // does, which avoids a needless log message.
    if (!VideoAds::isInitialized() && !shared()._isInitializing) Initialize();
}

void OrvaneAdsHelper::OnDestroy() { StopAllRoutines(); }

// ---- the test screens --------------------------------------------------------------------------------------

void SetupExample::Start() {
    // Fills the form from the asset. Each widget is optional, and without settings the form keeps
    // its scene values.
    OrvaneAdsSettings* settings = OrvaneAdsHelper::Settings();
    if (!settings) return;
    if (InputField* field = gameIdField.get()) field->setText(Trimmed(settings->androidGameId));
    if (Toggle* toggle = testModeToggle.get()) toggle->setIsOn(settings->enableTestMode);
}

void SetupExample::Update() {
    InputField* field = gameIdField.get();
    Button* button = submitButton.get();
    // Checked every frame, so the button follows the text as it is typed or deleted.
    if (field && button) button->interactable = !field->text().empty();
}

void SetupExample::Submit() {
    InputField* field = gameIdField.get();
    Toggle* toggle = testModeToggle.get();
    OptionalText gameId;
    if (field) gameId = field->text();
    OrvaneAdsHelper::Initialize(gameId, toggle ? toggle->isOn() : false);
    // The test screen opens whether or not initialisation was accepted, and without waiting for it
    // to finish; that screen checks readiness itself.
    SceneManager::LoadScene("OrvaneAdsExample");
}

void OrvaneAdsExample::ShowRewardedAd() {
    const OptionalText placement = std::string("rewardedVideo");
    if (!VideoAds::IsReady(placement)) return;
    VideoShowOptions options;
    // The result goes to this class's own handler, so the helper's one-shot callbacks are neither
    // run nor cleared by this ad.
    options.resultCallback = &OrvaneAdsExample::HandleShowResult;
    VideoAds::Show(placement, std::move(options));
}

void OrvaneAdsExample::HandleShowResult(VideoShowResult result) {
    switch (result) {
        case VideoShowResult::Finished:
            Log::Info("The ad was successfully shown.");
            // Only a finished ad pays: a stored 25 becomes 35, while a skipped or failed one
            // leaves the balance alone.
            PlayerPrefs::SetInt(keys::kCoins, PlayerPrefs::GetInt(keys::kCoins) + 10);
            break;
        case VideoShowResult::Skipped: Log::Info("The ad was skipped before reaching the end."); break;
        case VideoShowResult::Failed: Log::Error("The ad failed to be shown."); break;
    }
}

// ---- registration ---------------------------------------------------------------------------------------------

TC_REGISTER(OrvaneAdsSettings, "OrvaneAdsSettings") {
    t.field("iosGameId", &OrvaneAdsSettings::iosGameId);
    t.field("androidGameId", &OrvaneAdsSettings::androidGameId);
    t.field("overrideAdsServiceInit", &OrvaneAdsSettings::overrideAdsServiceInit);
    t.field("enableTestMode", &OrvaneAdsSettings::enableTestMode);
    t.field("showInfoLogs", &OrvaneAdsSettings::showInfoLogs);
    t.field("showDebugLogs", &OrvaneAdsSettings::showDebugLogs);
    t.field("showWarningLogs", &OrvaneAdsSettings::showWarningLogs);
    t.field("showErrorLogs", &OrvaneAdsSettings::showErrorLogs);
}

// No fields to register: the helper's state lives in Shared and in static members.
TC_REGISTER(OrvaneAdsHelper, "OrvaneAdsHelper") {}

TC_REGISTER(SetupExample, "SetupExample") {
    t.field("gameIdField", &SetupExample::gameIdField);
    t.field("testModeToggle", &SetupExample::testModeToggle);
    t.field("submitButton", &SetupExample::submitButton);
    t.op("Submit", &SetupExample::Submit);
    // Names the scene that Submit opens; keep the two strings the same.
    t.loadsScene("OrvaneAdsExample");
}

TC_REGISTER(OrvaneAdsExample, "OrvaneAdsExample") { t.op("ShowRewardedAd", &OrvaneAdsExample::ShowRewardedAd); }

}  // namespace tc::game
