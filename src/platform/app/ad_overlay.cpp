/*
 * Draws full-screen ads and the toast line over the game, and turns presses on Close and Skip into
 * calls on the two ad services. ShowAdsInWindow installs Draw as the GUI overlay, and each pass
 * then reads both services afresh, so no ad state is kept here. The toast is the one thing
 * remembered between passes, shared by Draw, ShowToast and ToastText.
 */
#include "platform/app/ad_overlay.h"

#include "platform/core/screen.h"
#include "platform/core/time.h"
#include "platform/services/ad_network.h"
#include "platform/services/video_ads.h"
#include "platform/ui/gui.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tc {

namespace {

void DrawDisplayAd(const AdOverlayState& ad, float w, float h, float k) {
    // The ad covers the game: an ink screen, the sponsor's card, and the control.
    GUI::Box(Rect(0, 0, w, h), "Advertisement", Color(0.17f, 0.18f, 0.26f, 1));
    // The card keeps a 20 * k margin on each side until it reaches its cap: at k = 1, a 375 wide
    // screen gives 335 and a 1280 wide one gives 460.
    const float cardW = std::min(w - 40 * k, 460 * k), cardH = 260 * k;
    const Rect card((w - cardW) * 0.5f, (h - cardH) * 0.5f, cardW, cardH);
    GUI::Box(card, ad.format == AdFormat::Rewarded ? "Watch to the end for your reward" : "A word from our sponsors",
             Color(0.18f, 0.77f, 0.71f, 1));
    GUI::Label(Rect(card.x + 24 * k, card.y + 110 * k, cardW - 48 * k, 40 * k),
               ad.format == AdFormat::Rewarded ? (ad.rewardEarned ? "Reward earned!" : "Your reward is on its way...")
                                               : "More cubes. More switches. More calm.");
    const Rect control(w - 140 * k, 24 * k, 116 * k, 48 * k);
    // Close is tested before Skip, so it wins if both flags are set; with neither set, no control
    // is drawn.
    if (ad.canClose) {
        if (GUI::Button(control, "Close")) AdNetwork::CloseShowing();
    } else if (ad.canSkip) {
        if (GUI::Button(control, "Skip")) AdNetwork::SkipShowing();
    }
}

// The video ad: a little film (a cube that hops along a road under a drifting sun, the
// road's stripes sliding by), its countdown, Skip once allowed and Close at the end.
void DrawVideoAd(const VideoOverlayState& v, float w, float h, float k) {
    const float t = float(v.shownSeconds);
    GUI::Box(Rect(0, 0, w, h), "", Color(0.08f, 0.08f, 0.12f, 1));
    const float filmW = std::min(w - 32 * k, 520 * k), filmH = filmW * 0.75f;
    const Rect film((w - filmW) * 0.5f, (h - filmH) * 0.5f, filmW, filmH);
    GUI::Box(film, "", Color(0.55f, 0.82f, 0.98f, 1));  // sky
    // The sun drifts across the sky.
    const float sun = 70 * k;
    // Wrapping at filmW - sun keeps the whole disc inside the film. With filmW 520 and k = 1 the
    // range is 450, so the sun jumps back to the left edge after 10.5 seconds.
    const float sunX = film.x + std::fmod(30 * k + t * 40 * k, filmW - sun);
    GUI::Box(Rect(sunX, film.y + 30 * k, sun, sun), "", Color(1.0f, 0.82f, 0.24f, 1));
    // The road, with its stripes sliding to the left.
    const float roadY = film.y + filmH * 0.72f, roadH = filmH * 0.28f;
    GUI::Box(Rect(film.x, roadY, filmW, roadH), "", Color(0.24f, 0.25f, 0.3f, 1));
    const float stripeW = 60 * k, gap = 50 * k, period = stripeW + gap;
    // At k = 1 the period is 110, so at t = 1 the shift is 160 mod 110 = 50, and the first stripe
    // starts 50 left of the film.
    const float shift = std::fmod(t * 160 * k, period);
    for (float x = film.x - shift; x < film.x + filmW; x += period) {
        // Stripes are cut to the film's edges; one lying wholly outside ends up with x1 <= x0 and
        // is dropped.
        const float x0 = std::max(x, film.x), x1 = std::min(x + stripeW, film.x + filmW);
        if (x1 > x0) GUI::Box(Rect(x0, roadY + roadH * 0.45f, x1 - x0, 10 * k), "", Color(0.98f, 0.96f, 0.9f, 1));
    }
    // The cube hops in place while the world goes by.
    const float cube = 90 * k;
    const float hop = std::abs(std::sin(t * 3.2f)) * 70 * k;
    const Rect body(film.x + filmW * 0.5f - cube * 0.5f, roadY - cube - hop, cube, cube);
    GUI::Box(body, "", Color(1.0f, 0.42f, 0.42f, 1));
    GUI::Box(Rect(body.x + cube * 0.2f, body.y + cube * 0.25f, cube * 0.18f, cube * 0.18f), "", Color(0.17f, 0.18f, 0.26f, 1));
    GUI::Box(Rect(body.x + cube * 0.62f, body.y + cube * 0.25f, cube * 0.18f, cube * 0.18f), "", Color(0.17f, 0.18f, 0.26f, 1));
    GUI::Label(Rect(film.x, film.y + filmH + 16 * k, filmW, 40 * k), "Toycube Marbles - roll into calm");

    // The countdown, and the progress of the film.
    const int left = int(std::ceil(v.secondsLeft()));
    GUI::Box(Rect(24 * k, 24 * k, 150 * k, 48 * k), "", Color(0.17f, 0.18f, 0.26f, 1));
    char count[16] = "Ad over";
    // format_to_n writes no terminator, so one byte is held back and the zero goes where the
    // output ended. With 75 seconds left the text is "Ad 1:15".
    if (!v.canClose) *fmt::format_to_n(count, sizeof count - 1, "Ad {}:{:02}", left / 60, left % 60).out = '\0';
    GUI::Label(Rect(40 * k, 36 * k, 130 * k, 30 * k), count);
    // A length of zero counts as finished, which avoids dividing by it.
    const float done = v.adSeconds > 0 ? std::clamp(float(v.shownSeconds / v.adSeconds), 0.0f, 1.0f) : 1.0f;
    GUI::Box(Rect(film.x, film.y + filmH, filmW, 8 * k), "", Color(0.3f, 0.3f, 0.36f, 1));
    if (done > 0) GUI::Box(Rect(film.x, film.y + filmH, filmW * done, 8 * k), "", Color(1.0f, 0.75f, 0.24f, 1));

    const Rect control(w - 140 * k, 24 * k, 116 * k, 48 * k);
    if (v.canClose) {
        if (GUI::Button(control, "Close")) VideoAds::Close();
    } else if (v.canSkip) {
        if (GUI::Button(control, "Skip")) VideoAds::Skip();
    }
}

// Empty text means there is no toast.
struct Toast {
    std::string text;
    double until = 0;  // unscaled game time
};
Toast& toast() {
    static Toast t;
    return t;
}

void DrawToast(float w, float h, float k) {
    Toast& t = toast();
    if (t.text.empty()) return;
    if (Time::unscaledTimeAsDouble() >= t.until) {
        t.text.clear();
        return;
    }
    // The width is estimated at 10 units per byte plus padding: 19 characters at k = 1 give 24 +
    // 190 = 214.
    const float tw = std::min(w - 32 * k, (24.0f + 10.0f * float(t.text.size())) * k), th = 48 * k;
    const Rect r((w - tw) * 0.5f, h - th - 14 * k, tw, th);
    GUI::Box(r, "", Color(0.17f, 0.18f, 0.26f, 0.92f));
    GUI::Label(Rect(r.x + 14 * k, r.y + 12 * k, tw - 28 * k, 30 * k), t.text);
}

void Draw() {
    const AdOverlayState& ad = AdNetwork::Overlay();
    const VideoOverlayState& video = VideoAds::Overlay();
    const float w = float(Screen::width()), h = float(Screen::height());
    // The layout is designed for a height of 960 and grows with taller screens (1920 gives 2) but
    // does not shrink below 1.
    const float k = std::max(1.0f, h / 960.0f);
    if (ad.showing) DrawDisplayAd(ad, w, h, k);
    if (video.showing) DrawVideoAd(video, w, h, k);
    DrawToast(w, h, k);
}

}  // namespace

void ShowAdsInWindow(bool playerCloses) {
    AdNetwork::SetAutoClose(!playerCloses);
    VideoAds::SetAutoPlay(!playerCloses);
    GUI::SetOverlay(Draw);
}

void HideAdsInWindow() { GUI::SetOverlay({}); }

void ShowToast(std::string text, double seconds) {
    toast().text = std::move(text);
    toast().until = Time::unscaledTimeAsDouble() + seconds;
}

// Expiry is checked here too, so the answer is right even when Draw has not run. The reference is
// to the shared text, which the next ShowToast overwrites.
const std::string& ToastText() {
    Toast& t = toast();
    if (!t.text.empty() && Time::unscaledTimeAsDouble() >= t.until) t.text.clear();
    return t.text;
}

}  // namespace tc
