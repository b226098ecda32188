// The window's full-screen ads: while an interstitial or a rewarded ad shows, the
// immediate-mode pass draws it over the game (a dimmed screen, the ad card, and its
// controls), and in the window the player closes it: an interstitial at once, a rewarded
// ad with "Skip" before it has paid and "Close" after. A video ad plays its little film
// with a countdown, offers "Skip" once the network allows it and "Close" at its end.
// Headless runs draw nothing and ads close by themselves. Drawn or not, an ad on screen
// takes every press (ui.h, covers).
//
//   ShowAdsInWindow(true)   the window: ads wait for the player's close
//   ShowAdsInWindow(false)  scripted offscreen runs: drawn, closed by the script's clock
//
// The same pass draws the window's toasts: a short line at the foot of the screen for a
// few seconds ("Copied to clipboard"), the latest replacing the one before.
//
// Depends on services/ad_network.h, services/video_ads.h, ui/gui.h and core/screen.h.
#pragma once

#include <string>

namespace tc {

void ShowAdsInWindow(bool playerCloses);
void HideAdsInWindow();

void ShowToast(std::string text, double seconds = 2.5);
// The toast on screen now, or empty.
const std::string& ToastText();

}  // namespace tc
