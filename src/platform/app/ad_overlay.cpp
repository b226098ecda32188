#include "platform/app/ad_overlay.h"

#include "platform/core/screen.h"
#include "platform/services/ad_network.h"
#include "platform/ui/gui.h"

#include <algorithm>
#include <cmath>

namespace tc {

namespace {

void Draw() {
    const AdOverlayState& ad = AdNetwork::Overlay();
    if (!ad.showing) return;
    const float w = float(Screen::width()), h = float(Screen::height());
    const float k = std::max(1.0f, h / 960.0f);
    // The ad covers the game: an ink screen, the sponsor's card, and the control.
    GUI::Box(Rect(0, 0, w, h), "Advertisement", Color(0.17f, 0.18f, 0.26f, 1));
    const float cardW = std::min(w - 40 * k, 460 * k), cardH = 260 * k;
    const Rect card((w - cardW) * 0.5f, (h - cardH) * 0.5f, cardW, cardH);
    GUI::Box(card, ad.format == AdFormat::Rewarded ? "Watch to the end for your reward" : "A word from our sponsors",
             Color(0.18f, 0.77f, 0.71f, 1));
    GUI::Label(Rect(card.x + 24 * k, card.y + 110 * k, cardW - 48 * k, 40 * k),
               ad.format == AdFormat::Rewarded ? (ad.rewardEarned ? "Reward earned!" : "Your reward is on its way...")
                                               : "More cubes. More switches. More calm.");
    const Rect control(w - 140 * k, 24 * k, 116 * k, 48 * k);
    if (ad.canClose) {
        if (GUI::Button(control, "Close")) AdNetwork::CloseShowing();
    } else if (ad.canSkip) {
        if (GUI::Button(control, "Skip")) AdNetwork::SkipShowing();
    }
}

}  // namespace

void ShowAdsInWindow(bool playerCloses) {
    AdNetwork::SetAutoClose(!playerCloses);
    GUI::SetOverlay(Draw);
}

void HideAdsInWindow() { GUI::SetOverlay({}); }

}  // namespace tc
