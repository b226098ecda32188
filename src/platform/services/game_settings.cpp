/*
 * Turns the JSON text of the settings file into a GameSettings value. Parse walks the top-level
 * keys and hands the two nested groups to readGroup; both look keys up in small tables that pair a
 * JSON key with the member it fills. Problems are collected as messages while the rest is still
 * read, so one bad key costs only its own value. Get reads the file through Parse, keeps the
 * result for later callers and logs the messages.
 */
#include "platform/services/game_settings.h"

#include "platform/core/log.h"
#include "platform/scene/assets.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <span>
#include <sstream>

namespace tc {

namespace {

using json = nlohmann::json;

// Pairs a JSON key with a pointer to the member it fills, so a new text setting needs a member and
// a table row but no new parsing code.
struct Entry {
    const char* key;
    std::string GameSettings::*field;
};

const Entry kTop[] = {{"game_title", &GameSettings::gameTitle}, {"share_text", &GameSettings::shareText}};
const Entry kLinks[] = {{"store", &GameSettings::storeUrl},
                        {"privacy_policy", &GameSettings::privacyPolicyUrl},
                        {"website", &GameSettings::websiteUrl},
                        {"other_game", &GameSettings::otherGameUrl}};
const Entry kTestUnits[] = {{"banner", &GameSettings::testBannerUnit},
                            {"interstitial", &GameSettings::testInterstitialUnit},
                            {"rewarded", &GameSettings::testRewardedUnit}};

const Entry* find(std::span<const Entry> table, std::string_view key) {
    for (const Entry& e : table)
        if (key == e.key) return &e;
    return nullptr;
}

// Fills `out` from one nested object. A bad key adds a message and the loop goes on, leaving that
// member at its earlier value.
void readGroup(const json& group, const std::string& where, std::span<const Entry> table, GameSettings& out,
               std::vector<std::string>& errors) {
    if (!group.is_object()) {
        errors.push_back(fmt::format("{}: expected an object of texts", where));
        return;
    }
    for (auto& [key, value] : group.items()) {
        const Entry* e = find(table, key);
        if (!e) errors.push_back(fmt::format("{}.{}: there is no such setting", where, key));
        else if (!value.is_string()) errors.push_back(fmt::format("{}.{}: expected a text", where, key));
        else out.*(e->field) = value.get<std::string>();
    }
}

}  // namespace

GameSettings GameSettings::Parse(std::string_view text, const std::string& label, std::vector<std::string>& errors) {
    GameSettings out;
    // With exceptions turned off, a syntax error comes back as a discarded value, which has to be
    // tested before the document is used.
    json doc = json::parse(text.begin(), text.end(), nullptr, false, /*ignore_comments=*/true);
    if (doc.is_discarded()) {
        errors.push_back(fmt::format("{}: not valid JSON", label));
        return out;
    }
    if (!doc.is_object()) {
        errors.push_back(fmt::format("{}: expected an object of settings", label));
        return out;
    }
    for (auto& [key, value] : doc.items()) {
        const std::string where = label + ": " + key;
        if (key == "links") {
            readGroup(value, where, kLinks, out, errors);
        } else if (key == "test_ad_units") {
            readGroup(value, where, kTestUnits, out, errors);
        } else if (const Entry* e = find(kTop, key)) {
            if (value.is_string()) out.*(e->field) = value.get<std::string>();
            else errors.push_back(fmt::format("{}: expected a text", where));
        } else {
            errors.push_back(fmt::format("{}: there is no such setting", where));
        }
    }
    // Runs after the loop so that the store link has been read by then. An explicit empty
    // "share_text" counts as not set too.
    if (out.shareText.empty()) out.shareText = out.storeUrl;
    return out;
}

const GameSettings& GameSettings::Get() {
    static GameSettings settings;
    static std::string readFrom;
    static bool read = false;
    const std::string path = Assets::Path("settings/game.json");
    // The path is remembered even when reading fails, so a missing file is reported once per path
    // and not on every call. The returned reference is to one static object, whose contents are
    // replaced when the path changes.
    if (read && path == readFrom) return settings;
    read = true;
    readFrom = path;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> errors;
    if (!in) {
        settings = GameSettings{};
        errors.push_back("settings/game.json: cannot be read; the built-in settings are used");
    } else {
        std::stringstream text;
        text << in.rdbuf();
        settings = Parse(text.str(), "settings/game.json", errors);
    }
    for (const std::string& e : errors) Log::Error("Game settings: {}", e);
    return settings;
}

}  // namespace tc
