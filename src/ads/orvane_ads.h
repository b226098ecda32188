// The video-ad helper: OrvaneAdsHelper, its settings asset OrvaneAdsSettings, and the two
// test screens SetupExample and OrvaneAdsExample.
//
// OrvaneAdsHelper is a static facade over the video-ad network (platform/services/
// video_ads.h). It initialises the network once per run from the settings asset
// "OrvaneAdsSettings" (assets/settings/OrvaneAdsSettings.json), answers whether a
// placement has an ad ready, shows one, and turns the network's result into one of three
// one-shot callbacks (onFinished, onSkipped, onFailed) that the caller sets just before
// showing. After every result all three are cleared, and so are they when a show cannot
// start because its placement has no ad ready: callbacks belong to the show that set
// them, so a later ad (one shown on a scene load, say) never pays another caller's reward.
// Every step is logged with a fixed text.
//
// The helper's state is one per run of the network; it lives on the surviving scene
// object "OrvaneAdsHelper" (found or made on first need), which runs the routine that
// logs the end of the initialisation.
//
// SetupExample is a setup screen (scene "OrvaneAdsSetup"): a game-id field, a test-mode
// toggle and a submit button that initialises and opens the test screen
// "OrvaneAdsExample", where OrvaneAdsExample shows a rewarded video straight through the
// network; a finished one adds 10 coins.
//
// Depends on the video-ad network, the preference store, scenes, the interface widgets
// and the settings-asset loader (scene/data_assets.h).
#pragma once

#include "platform/core/gameobject.h"
#include "platform/core/routine.h"
#include "platform/scene/registry.h"
#include "platform/services/video_ads.h"
#include "platform/ui/widgets.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tc::game {

// A text that may be absent (an unset player id, no placement: the default one).
using OptionalText = std::optional<std::string>;

// The video-ad settings asset. Only androidGameId and enableTestMode are read by the
// game; the rest are kept with the asset.
class OrvaneAdsSettings : public Component {
public:
    // The network's sample game ids (stand-ins until the build has its own).
    static constexpr const char* defaultIosGameId = "14851";
    static constexpr const char* defaultAndroidGameId = "14850";

    std::string iosGameId = defaultIosGameId;
    std::string androidGameId = defaultAndroidGameId;
    bool overrideAdsServiceInit = true;
    bool enableTestMode = true;
    bool showInfoLogs = false;
    bool showDebugLogs = false;
    bool showWarningLogs = true;
    bool showErrorLogs = true;
};

class OrvaneAdsHelper : public Behaviour {
public:
    // One-shot callbacks for the next shown ad (see the top of the file).
    static std::function<void()> onFinished;
    static std::function<void()> onSkipped;
    static std::function<void()> onFailed;

    static OrvaneAdsHelper* Instance();
    // The settings asset, loaded on first use; null when it cannot be read.
    static OrvaneAdsSettings* Settings();

    static bool isSupported();
    static bool isInitialized();
    static bool isShowing();
    static bool isInitializing();
    static const OptionalText& gamerSID();
    // Stores the id trimmed; a blank one stores none.
    static void setGamerSID(const OptionalText& id);

    static void Initialize();
    static void Initialize(const OptionalText& gameId);
    static void Initialize(const OptionalText& gameId, bool enableTestMode);

    // No placement, or a blank one, is the default placement.
    static bool IsReady();
    static bool IsReady(const OptionalText& zoneId);
    static void ShowAd();
    static void ShowAd(const OptionalText& zoneId);
    static void ShowAd(const OptionalText& zoneId, bool rewarded);

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    // The result handling (the network calls it; tests too). Values other than the
    // network's three run nothing, but still clear the callbacks.
    static void HandleShowResult(int result);

private:
    Routine LogWhenOrvaneAdsIsInitialized();
    static void ClearActions();
    static OptionalText Validate(const OptionalText& text);
};

class SetupExample : public Behaviour {
public:
    Ref<InputField> gameIdField;
    Ref<Toggle> testModeToggle;
    Ref<Button> submitButton;

    void Start() override;
    void Update() override;
    void Submit();
};

class OrvaneAdsExample : public Behaviour {
public:
    void ShowRewardedAd();

private:
    static void HandleShowResult(VideoShowResult result);
};

// Trims white space (space, tab, line breaks) from both ends.
std::string Trimmed(std::string_view text);

}  // namespace tc::game
