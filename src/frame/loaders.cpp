#include "frame/loaders.h"

#include "ads/ad_manager.h"
#include "frame/keys.h"
#include "frame/scene_names.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/scene/scene.h"
#include "shop/back_select.h"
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

std::vector<std::string> templateNames(const std::vector<TemplateRef>& list) {
    std::vector<std::string> out;
    for (const TemplateRef& r : list) out.push_back(r.name());
    return out;
}

// The data check: a loader lists the same templates in the same order as the shop it goes
// with: the shop template `shop` (its list `shopList`), and the shop the loader sits in,
// whose shown entries it builds (its list `shownList`).
template <class Shop>
void sameAsShop(const Behaviour& loader, const std::vector<TemplateRef>& list, const char* field, const TemplateRef& shop,
                std::vector<TemplateRef> Shop::*shopList, std::vector<TemplateRef> Shop::*shownList, const char* what,
                const char* shown, DataFindings& found) {
    const GameObject* shopRoot = shop.get();
    if (const Shop* s = shopRoot ? shopRoot->GetComponent<Shop>() : nullptr) {
        if (templateNames(list) != templateNames(s->*shopList))
            found.problems.push_back(fmt::format("{} ({} {}) differ from the {} of its shop \"{}\" ({})", field, list.size(), what,
                                                 what, shop.name(), (s->*shopList).size()));
    } else if (shop) {
        found.problems.push_back(fmt::format("its shop \"{}\" has no {}", shop.name(), TypeOf<Shop>().name));
    }
    if (const Shop* s = loader.gameObject()->GetComponentInParent<Shop>(); s && templateNames(list) != templateNames(s->*shownList))
        found.problems.push_back(fmt::format("{} ({} {}) differ from the {} of the shop it shows ({})", field, list.size(), what,
                                             shown, (s->*shownList).size()));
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
    t.check([](const CubeLoader& l, DataFindings& found) {
        sameAsShop(l, l.brimlets, "brimlets", l.shop, &CubeSelect::brimlets, &CubeSelect::brimletsPrev, "cubes", "previews",
                   found);
        // The toys of a cube built to play earn experience from "Coin XP" and vibrate
        // through the object tagged "vibratemanager" (toys/toy.h); a preview's do neither.
        if (l.onlyPlayable) {
            found.objects.emplace_back("Coin XP");
            found.tags.emplace_back("vibratemanager");
        }
    });
}

TC_REGISTER(BackLoader, "BackLoader") {
    t.field("boks", &BackLoader::boks);
    t.field("onlyPlayable", &BackLoader::onlyPlayable);
    t.field("shop", &BackLoader::shop);
    t.check([](const BackLoader& l, DataFindings& found) {
        sameAsShop(l, l.boks, "boks", l.shop, &BackSelect::boks, &BackSelect::boks, "backgrounds", "backgrounds", found);
    });
}

}  // namespace tc::game
