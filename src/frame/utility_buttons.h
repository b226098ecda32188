// The small buttons of the menus: links, sharing, quitting, scene changes, the lock.
//
//   CreditsButton   OpenURL(url): opens the given link
//   InstallCrumbet  shows the balance as "120 C"; Link opens the maker's other game
//   LockSurface     Butonlock turns the cube's box collider off or on again, with a click;
//                   mended to do what its name says and show it: while locked, the
//                   play camera does not turn or zoom either (its canDrag is off; the
//                   designer's own setting comes back on unlocking), so a drag turns
//                   neither the cube nor the view while the toys still take presses;
//                   the button's label, icon and colour show the state
//   ShareAndRate    the share sheet (after the end of the frame), the store, privacy and
//                   website links, quitting, and changeScene(name) for menu buttons
// Links, the share subject's title and the share text are game settings
// (platform/services/game_settings.h); every link goes through tc::Device::OpenURL,
// which refuses anything that is not an absolute URL. Depends on device, audio,
// physics, ui, prefs and scenes.
#pragma once

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_source.h"
#include "platform/core/gameobject.h"
#include "platform/core/routine.h"
#include "platform/physics/collider.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

#include <memory>
#include <string>

namespace tc::game {

class CreditsButton : public Behaviour {
public:
    void OpenURL(const std::string& url);
};

class InstallCrumbet : public Behaviour {
public:
    Ref<Text> Totalcoin;
    Ref<AudioSource> itembuysound;

    void Start() override;
    void Link();
};

class LockSurface : public Behaviour {
public:
    std::shared_ptr<AudioClip> ui4;
    Ref<AudioSource> locksound;
    // How the button shows the state (each optional).
    Ref<Text> label;
    std::string lockedText = "LOCKED";
    std::string openText = "LOCK";
    Ref<GameObject> lockedIcon;
    Ref<GameObject> openIcon;
    Ref<Image> look;  // the button's picture, tinted lockedColor while locked
    Color lockedColor{1.0f, 0.62f, 0.11f, 1};

    void Start() override;
    void Butonlock();

    // The cube takes no drags (its box collider is off).
    bool locked() const;

private:
    void show();
    Ref<BoxCollider> collider_;
    Ref<Component> camera_;  // the play camera's orbit, held still while locked
    bool cameraCouldDrag_ = false;
    Color openColor_{1, 1, 1, 1};
};

class ShareAndRate : public Behaviour {
public:
    ShareAndRate();
    ShareAndRate(const ShareAndRate&) = default;

    Ref<AudioSource> rateclick;
    std::shared_ptr<AudioClip> ui5;
    std::string subject;  // "Play " and the game's title
    std::string body;     // the share text

    void Start() override;

    void OnAndroidTextSharingClick();
    void OniOSTextSharingClick() {}
    void RateUs();
    void PrivacyPolicy();
    void Website();
    void escap();
    void changeScene(const std::string& scenename);

    Routine ShareTextInAnroid();

private:
    void click();
};

}  // namespace tc::game
