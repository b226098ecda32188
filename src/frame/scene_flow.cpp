/*
 * Moves the player between scenes by timer, by button and by the back key. Splash adds up frame
 * time in Update, the play buttons load a scene when pressed, and BackKey turns a press into a
 * click on another button, so any scene change is that button's own work.
 */
#include "frame/scene_flow.h"

#include "frame/scene_names.h"
#include "platform/core/time.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/services/ad_network.h"
#include "platform/services/video_ads.h"
#include "platform/scene/scene.h"
#include "platform/ui/ui.h"

namespace tc::game {

void Splash::Start() {
    timer = 0;
    counting_ = false;
}

void Splash::Update() {
    // The first frame counts its own frame time; later ones the clock's exact advance.
    const double now = Time::timeAsDouble();
    // Start leaves counting_ false, so lastTime_ is not read before it is set. Frames at clock
    // 10.00 (delta 0.02) and 10.05 bring timer to 0.02, then 0.07.
    timer += counting_ ? now - lastTime_ : double(Time::deltaTime());
    lastTime_ = now;
    counting_ = true;
    if (timer > double(setTime)) SceneManager::LoadScene(scenes::kFirstScene);
}

void stivs::Start() {
    GameObject* click = GameObject::Find("clicksound");
    // Without that object aso2 stays empty and PlayButton goes on without the sound.
    aso2 = click ? click->GetComponent<AudioSource>() : nullptr;
}

void stivs::PlayButton() {
    if (AudioSource* s = aso2.get()) s->PlayOneShot(startsound);
    if (GameObject* l = Loading.get()) l->SetActive(true);
    SceneManager::LoadSceneAsync(scenes::kHomeScene);
}

void GameManager2::butonselect() { SceneManager::LoadScene(scenes::kGameScene); }

void BackKey::Update() {
    if (Input::GetKeyDown(KeyCode::Escape)) Back(true);
    else if (Input::GetMouseButtonDown(kMouseBack)) Back(false);  // goes back, never out of the game
}

bool BackKey::Back(bool mayQuit) {
    if (AdNetwork::Overlay().showing || VideoAds::isShowing()) return false;
    for (const Ref<Button>& b : buttons) {
        Button* button = b.get();
        // A hidden or disabled button is passed over and the next in the list gets its turn.
        if (!button || !button->IsInteractable() || !button->gameObject()->activeInHierarchy()) continue;
        Ui::RecordChange("click", *button);
        button->onClick.Invoke();
        return true;
    }
    // Reached only when no button took the press.
    if (!quits || !mayQuit) return false;
    Device::Quit();
    return true;
}

TC_REGISTER(Splash, "Splash") {
    t.field("setTime", &Splash::setTime);
    t.loadsScene(scenes::kFirstScene);
}

TC_REGISTER(stivs, "stivs") {
    t.field("Loading", &stivs::Loading);
    t.field("startsound", &stivs::startsound);
    t.op("PlayButton", &stivs::PlayButton);
    t.finds("clicksound").loadsScene(scenes::kHomeScene);
}

TC_REGISTER(BackKey, "BackKey") {
    t.field("buttons", &BackKey::buttons);
    t.field("quits", &BackKey::quits);
}

TC_REGISTER(GameManager2, "GameManager2") {
    t.op("butonselect", &GameManager2::butonselect);
    t.loadsScene(scenes::kGameScene);
}

}  // namespace tc::game
