// The preference keys the game shares, and their value conventions.
//
// Everything the game remembers lives in the preference store under literal keys; every
// behaviour reads and writes the store at the moment it needs a value. Ownership flags
// and first-run markers hold 3 for yes (0, 1 or a missing key all mean no). Per-item keys
// are "Cube" or "Bok" followed by the item's index in plain decimal ("Cube0", "Cube12").
// Depends on platform/prefs/player_prefs.h.
#pragma once

#include "platform/prefs/player_prefs.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tc::game::keys {

inline constexpr int32_t kYes = 3;

inline constexpr std::string_view kCoins = "Coins";
inline constexpr std::string_view kLevel = "Lvl Value";
inline constexpr std::string_view kExperience = "Exp Value";
inline constexpr std::string_view kRequired = "Current Exp Value Required";
inline constexpr std::string_view kCubeId = "CubeID";
inline constexpr std::string_view kBokId = "BokID";
inline constexpr std::string_view kFirstRun = "FirstRun";
inline constexpr std::string_view kFirstRun2 = "FirstRun2";
inline constexpr std::string_view kMusicOff = "MusicOff";
inline constexpr std::string_view kSfxOff = "SfxOff";
inline constexpr std::string_view kCharacterSelected = "CharacterSelected";

inline std::string Cube(int index) { return "Cube" + std::to_string(index); }
inline std::string Bok(int index) { return "Bok" + std::to_string(index); }

// Flags: only the value 3 means yes.
inline bool IsYes(std::string_view key) { return PlayerPrefs::GetInt(key) == kYes; }
inline void SetYes(std::string_view key) { PlayerPrefs::SetInt(key, kYes); }

}  // namespace tc::game::keys
