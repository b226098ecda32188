/*
 * Carries out the small menu buttons: links, sharing and quitting go to Device, scene changes to
 * SceneManager. LockSurface keeps no flag of its own. Its Start finds the collider and the camera
 * and records how they look when open, Butonlock flips the collider, and show() derives everything
 * visible from it.
 */
#include "frame/utility_buttons.h"

#include "platform/device/device.h"
#include "platform/scene/camera.h"
#include "platform/scene/scene.h"
#include "platform/services/game_settings.h"
#include "progression/coin_format.h"
#include "view/camera_move.h"

namespace tc::game {

void CreditsButton::OpenURL(const std::string& url) { Device::OpenURL(url); }

void InstallCrumbet::Start() {
    itembuysound = GetComponent<AudioSource>();
    if (Text* t = Totalcoin.get()) t->text = coins::StoredSuffixed();
}

void InstallCrumbet::Link() { Device::OpenURL(GameSettings::Get().otherGameUrl); }

void LockSurface::Start() {
    // CubeLoader creates the cube in Awake, so a search in Start can find it.
    GameObject* cube = GameObject::FindWithTag("Player");
    collider_ = cube ? cube->GetComponent<BoxCollider>() : nullptr;
    if (Camera* view = Camera::main())
        if (CameraMove* orbit = view->GetComponent<CameraMove>()) {
            camera_ = orbit;
            // Must be saved before show() runs below, because show() writes this value back to
            // canDrag whenever the surface is open.
            cameraCouldDrag_ = orbit->canDrag;
        }
    if (Image* i = look.get()) openColor_ = i->color;
    show();
}

// The collider's enabled flag is the one source of the state; with no collider the surface counts
// as open.
bool LockSurface::locked() const {
    const BoxCollider* c = collider_.get();
    return c && !c->enabled();
}

void LockSurface::show() {
    const bool on = locked();
    if (Text* t = label.get()) t->text = on ? lockedText : openText;
    if (GameObject* g = lockedIcon.get()) g->SetActive(on);
    if (GameObject* g = openIcon.get()) g->SetActive(!on);
    if (Image* i = look.get()) i->color = on ? lockedColor : openColor_;
    // The unchecked cast holds because Start stores nothing but a CameraMove in camera_.
    if (auto* orbit = static_cast<CameraMove*>(camera_.get())) orbit->canDrag = on ? false : cameraCouldDrag_;
}

void LockSurface::Butonlock() {
    if (BoxCollider* c = collider_.get()) c->setEnabled(!c->enabled());
    // Comes after the flip, since show() reads the collider's new state.
    show();
    if (AudioSource* s = locksound.get()) s->PlayOneShot(ui4);
}

// The settings are read once, at construction, so a later change to them does not reach an object
// that already exists.
ShareAndRate::ShareAndRate()
    : subject("Play " + GameSettings::Get().gameTitle), body(GameSettings::Get().shareText) {}

void ShareAndRate::Start() { rateclick = GetComponent<AudioSource>(); }

void ShareAndRate::click() {
    if (AudioSource* s = rateclick.get()) s->PlayOneShot(ui5);
}

void ShareAndRate::OnAndroidTextSharingClick() {
    click();
    StartRoutine(ShareTextInAnroid());
}

Routine ShareAndRate::ShareTextInAnroid() {
    // The share request goes out once the frame has ended, not from inside the button's callback.
    co_await EndOfFrame();
    Device::Share(ShareRequest{"Share Via", "text/plain", subject, body});
}

void ShareAndRate::RateUs() {
    Device::OpenURL(GameSettings::Get().storeUrl);
    click();
}

void ShareAndRate::PrivacyPolicy() {
    Device::OpenURL(GameSettings::Get().privacyPolicyUrl);
    click();
}

void ShareAndRate::Website() {
    Device::OpenURL(GameSettings::Get().websiteUrl);
    click();
}

void ShareAndRate::escap() { Device::Quit(); }

void ShareAndRate::changeScene(const std::string& scenename) { SceneManager::LoadScene(scenename); }

TC_REGISTER(CreditsButton, "CreditsButton") { t.op("OpenURL", &CreditsButton::OpenURL); }

TC_REGISTER(InstallCrumbet, "InstallCrumbet") {
    t.field("Totalcoin", &InstallCrumbet::Totalcoin);
    t.op("Link", &InstallCrumbet::Link);
}

TC_REGISTER(LockSurface, "LockSurface") {
    t.field("ui4", &LockSurface::ui4);
    t.field("locksound", &LockSurface::locksound);
    t.field("label", &LockSurface::label);
    t.field("lockedText", &LockSurface::lockedText);
    t.field("openText", &LockSurface::openText);
    t.field("lockedIcon", &LockSurface::lockedIcon);
    t.field("openIcon", &LockSurface::openIcon);
    t.field("look", &LockSurface::look);
    t.field("lockedColor", &LockSurface::lockedColor);
    t.op("Butonlock", &LockSurface::Butonlock);
    t.findsTag("Player");  // the cube, whose collider the lock turns off
}

TC_REGISTER(ShareAndRate, "ShareAndRate") {
    t.field("ui5", &ShareAndRate::ui5);
    t.field("subject", &ShareAndRate::subject);
    t.field("body", &ShareAndRate::body);
    t.op("OnAndroidTextSharingClick", &ShareAndRate::OnAndroidTextSharingClick);
    t.op("OniOSTextSharingClick", &ShareAndRate::OniOSTextSharingClick);
    t.op("RateUs", &ShareAndRate::RateUs);
    t.op("PrivacyPolicy", &ShareAndRate::PrivacyPolicy);
    t.op("Website", &ShareAndRate::Website);
    t.op("escap", &ShareAndRate::escap);
    t.op("changeScene", &ShareAndRate::changeScene).takesSceneName();
}

}  // namespace tc::game
