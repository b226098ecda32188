// The game's build settings: its links, the share message and the ad network's test ad
// unit ids, read from settings/game.json in the assets folder.
//
//   {"game_title": "Toycube",
//    "links": {"store": URL, "privacy_policy": URL, "website": URL, "other_game": URL},
//    "share_text": "...",
//    "test_ad_units": {"banner": ID, "interstitial": ID, "rewarded": ID}}
//
// Every key is optional. A missing or broken file, an unknown key or a value of the wrong
// type logs one error naming the file and the key, and whatever could not be read keeps
// its built-in value (the title and test units below; links empty, which the device
// service then refuses to open with an error of its own). Links are opened only through
// tc::Device::OpenURL. Depends on scene/assets.h (the folder), core/log and nlohmann JSON.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tc {

struct GameSettings {
    std::string gameTitle = "Toycube";
    std::string storeUrl;          // the game's store page
    std::string privacyPolicyUrl;
    std::string websiteUrl;        // the maker's website
    std::string otherGameUrl;      // the store page of the maker's other game
    std::string shareText;         // the shared message; the store page when not set
    std::string testBannerUnit = "toycube-test-banner";
    std::string testInterstitialUnit = "toycube-test-interstitial";
    std::string testRewardedUnit = "toycube-test-rewarded";

    // The settings of the running game, read on first use (and again when the assets
    // folder changes).
    static const GameSettings& Get();
    // Reads a settings text; problems are appended to `errors` as "<label>: <key>: ...".
    static GameSettings Parse(std::string_view text, const std::string& label, std::vector<std::string>& errors);
};

}  // namespace tc
