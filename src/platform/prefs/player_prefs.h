// PlayerPrefs: the game's view of the preference store.
//
// Behaviours read and write preferences by literal key at the moment they need a value;
// this facade forwards to the store the engine opened (prefs.h). Without a store (a test
// that made none) reads give 0 / "" and writes are dropped with an error line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tc {

class Prefs;

class PlayerPrefs {
public:
    static int32_t GetInt(std::string_view key, int32_t defaultValue = 0);
    static std::string GetString(std::string_view key, std::string_view defaultValue = {});
    static bool HasKey(std::string_view key);
    static void SetInt(std::string_view key, int32_t value);
    static void SetString(std::string_view key, std::string_view value);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();
    // Hands the changes to the store's writer now, without waiting for the disk (the
    // engine does so at every frame's end, and waits for it only at quit, focus loss and
    // scene loads).
    static void Save();

    static void Install(Prefs* store);
    static Prefs* store();
};

}  // namespace tc
