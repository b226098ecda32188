#include "frame/loaders.h"

#include "ads/ad_manager.h"
#include "frame/keys.h"
#include "frame/scene_names.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/scene/scene.h"
#include "shop/cube_select.h"

#include <functional>

namespace tc::game {

namespace {

// Clones the template the store names, at the loader's place, unless the scene already
// has an object with `tag`. With a `playable` test, an entry the player may not have
// gives way to entry 0.
void createStored(const Behaviour& loader, std::string_view tag, std::string_view key,
                  const std::vector<TemplateRef>& list, const char* what,
                  const std::function<bool(int)>& playable = {}) {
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
    if (index != 0 && playable && !playable(index)) {
        Log::Warning("Stored \"{}\" {} is a {} the player does not have yet; {} 0 is created instead.", key, index,
                     what, what);
        index = 0;
    }
    GameObject* original = list[size_t(index)].get();  // null: the loader has logged why
    if (!original) return;
    const Transform* at = loader.transform();
    Instantiate(*original, at->position(), at->rotation());
}

}  // namespace

void CubeLoader::Awake() {
    if (!onlyPlayable) {
        createStored(*this, "Player", keys::kCubeId, brimlets, "cube");
        return;
    }
    const GameObject* shopTemplate = shop.get();
    const CubeSelect* levels = shopTemplate ? shopTemplate->GetComponent<CubeSelect>() : nullptr;
    createStored(*this, "Player", keys::kCubeId, brimlets, "cube", [levels](int index) {
        if (keys::IsYes(keys::Cube(index))) return true;
        return levels && CubeSelect::OpenByLevel(levels->lvlValues, index, PlayerPrefs::GetInt(keys::kLevel));
    });
}

void CubeLoader::Start() { ratehome = GetComponent<AudioSource>(); }

void CubeLoader::Homebutton() {
    if (GameObject* l = Loading.get()) l->SetActive(true);
    if (AudioSource* s = ratehome.get()) s->PlayOneShot(ui5);
    SceneManager::LoadSceneAsync(scenes::kHomescene);
    ShowAd();
}

void CubeLoader::ShowAd() { AdManager::ShowOnAdsInit(); }

void CubeLoader::ShowInst() { AdManager::ShowOnAdsInit(); }

void BackLoader::Awake() {
    std::function<bool(int)> owned;
    if (onlyPlayable) owned = [](int index) { return keys::IsYes(keys::Bok(index)); };
    createStored(*this, "Background", keys::kBokId, boks, "background", owned);
}

TC_REGISTER(CubeLoader, "CubeLoader") {
    t.field("ui5", &CubeLoader::ui5);
    t.field("brimlets", &CubeLoader::brimlets);
    t.field("Loading", &CubeLoader::Loading);
    t.field("onlyPlayable", &CubeLoader::onlyPlayable);
    t.field("shop", &CubeLoader::shop);
    t.op("Homebutton", &CubeLoader::Homebutton);
    t.op("ShowAd", &CubeLoader::ShowAd);
    t.op("ShowInst", &CubeLoader::ShowInst);
    t.loadsScene(scenes::kHomescene);
    // The play scene's loader and the shop it reads levels from, and the shop's preview
    // loader and the shop's previews, list the same cubes in the same order.
    t.check([](const CubeLoader& l, DataFindings& found) {
        auto names = [](const std::vector<TemplateRef>& list) {
            std::vector<std::string> out;
            for (const TemplateRef& r : list) out.push_back(r.name());
            return out;
        };
        const GameObject* shopRoot = l.shop.get();
        if (const CubeSelect* s = shopRoot ? shopRoot->GetComponent<CubeSelect>() : nullptr) {
            if (names(l.brimlets) != names(s->brimlets))
                found.problems.push_back(fmt::format("brimlets ({} cubes) differ from the cubes of its shop \"{}\" ({})",
                                                     l.brimlets.size(), l.shop.name(), s->brimlets.size()));
        } else if (l.shop) {
            found.problems.push_back(fmt::format("its shop \"{}\" has no CubeSelect", l.shop.name()));
        }
        if (const CubeSelect* s = l.gameObject()->GetComponentInParent<CubeSelect>(); s && names(l.brimlets) != names(s->brimletsPrev))
            found.problems.push_back(fmt::format("brimlets ({} cubes) differ from the previews of the shop it shows ({})",
                                                 l.brimlets.size(), s->brimletsPrev.size()));
    });
}

TC_REGISTER(BackLoader, "BackLoader") {
    t.field("boks", &BackLoader::boks);
    t.field("onlyPlayable", &BackLoader::onlyPlayable);
}

}  // namespace tc::game
