#include "frame/loaders.h"

#include "ads/ad_manager.h"
#include "frame/keys.h"
#include "frame/scene_names.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/scene/scene.h"

namespace tc::game {

namespace {

// Clones the template the store names, at the loader's place, unless the scene already
// has an object with `tag`.
void createStored(const Behaviour& loader, std::string_view tag, std::string_view key,
                  const std::vector<TemplateRef>& list, const char* what) {
    if (GameObject::FindWithTag(tag)) return;
    if (list.empty()) {
        Log::Warning("{} on \"{}\" has no {} templates; no {} is created.", loader.type().name, loader.name(), what,
                     what);
        return;
    }
    int32_t index = PlayerPrefs::GetInt(key);
    if (index < 0 || size_t(index) >= list.size()) {
        Log::Warning("Stored \"{}\" {} lies outside the {} {} templates; {} 0 is created instead.", key, index,
                     list.size(), what, what);
        index = 0;
    }
    GameObject* original = list[size_t(index)].get();  // null: the loader has logged why
    if (!original) return;
    const Transform* at = loader.transform();
    Instantiate(*original, at->position(), at->rotation());
}

}  // namespace

void CubeLoader::Awake() { createStored(*this, "Player", keys::kCubeId, brimlets, "cube"); }

void CubeLoader::Start() { ratehome = GetComponent<AudioSource>(); }

void CubeLoader::Homebutton() {
    if (GameObject* l = Loading.get()) l->SetActive(true);
    if (AudioSource* s = ratehome.get()) s->PlayOneShot(ui5);
    SceneManager::LoadSceneAsync(scenes::kHomescene);
    ShowAd();
}

void CubeLoader::ShowAd() { AdManager::ShowOnAdsInit(); }

void CubeLoader::ShowInst() { AdManager::ShowOnAdsInit(); }

void BackLoader::Awake() { createStored(*this, "Background", keys::kBokId, boks, "background"); }

TC_REGISTER(CubeLoader, "CubeLoader") {
    t.field("ui5", &CubeLoader::ui5);
    t.field("brimlets", &CubeLoader::brimlets);
    t.field("Loading", &CubeLoader::Loading);
    t.op("Homebutton", &CubeLoader::Homebutton);
    t.op("ShowAd", &CubeLoader::ShowAd);
    t.op("ShowInst", &CubeLoader::ShowInst);
}

TC_REGISTER(BackLoader, "BackLoader") { t.field("boks", &BackLoader::boks); }

}  // namespace tc::game
