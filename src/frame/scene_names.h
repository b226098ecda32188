// The scenes the game loads by name.
//
// The home scene is "HomeScene" in the build list; the play scene and the background
// shop load it as "Homescene", which reaches the same scene because loads match names
// without regard to case (the cube shop compares the active scene's name with
// "HomeScene" exactly, so the build list must keep that spelling). The splash is the
// first scene of the build list; the code never names it. Depends on nothing.
#pragma once

#include <string_view>

namespace tc::game::scenes {

inline constexpr std::string_view kFirstScene = "FirstScene";
inline constexpr std::string_view kHomeScene = "HomeScene";
inline constexpr std::string_view kHomescene = "Homescene";
inline constexpr std::string_view kGameScene = "gamescene";
inline constexpr std::string_view kShop = "Shop";
inline constexpr std::string_view kBackgroundScene = "BackgroundScene";

}  // namespace tc::game::scenes
