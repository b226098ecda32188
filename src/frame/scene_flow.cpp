#include "frame/scene_flow.h"

#include "frame/scene_names.h"
#include "platform/core/time.h"
#include "platform/scene/scene.h"

namespace tc::game {

void Splash::Start() {
    timer = 0;
    counting_ = false;
}

void Splash::Update() {
    // The first frame counts its own frame time; later ones the clock's exact advance.
    const double now = Time::timeAsDouble();
    timer += counting_ ? now - lastTime_ : double(Time::deltaTime());
    lastTime_ = now;
    counting_ = true;
    if (timer > double(setTime)) SceneManager::LoadScene(scenes::kFirstScene);
}

void stivs::Start() {
    GameObject* click = GameObject::Find("clicksound");
    aso2 = click ? click->GetComponent<AudioSource>() : nullptr;
}

void stivs::PlayButton() {
    if (AudioSource* s = aso2.get()) s->PlayOneShot(startsound);
    if (GameObject* l = Loading.get()) l->SetActive(true);
    SceneManager::LoadSceneAsync(scenes::kHomeScene);
}

void GameManager2::butonselect() { SceneManager::LoadScene(scenes::kGameScene); }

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

TC_REGISTER(GameManager2, "GameManager2") {
    t.op("butonselect", &GameManager2::butonselect);
    t.loadsScene(scenes::kGameScene);
}

}  // namespace tc::game
