#include "shop/character_selection.h"

#include "frame/keys.h"
#include "frame/scene_names.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/prefs/player_prefs.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_data.h"
#include "platform/ui/widgets.h"

namespace tc::game {

// ---- the carousel ----------------------------------------------------------------------

GameObject* CharacterSelector::shown() const {
    return index >= 0 && size_t(index) < characterList.size() ? characterList[size_t(index)].get() : nullptr;
}

void CharacterSelector::show(int i) {
    index = i;
    GameObject* c = shown();
    if (!c) return;
    if (GameObject* label = GameObject::Find("CharName"))
        if (Text* t = label->GetComponent<Text>()) t->text = c->name();
    c->SetActive(true);
}

void CharacterSelector::Start() {
    GameObject* list = GameObject::Find("CharacterList");
    for (GameObject* t : Resources::LoadAllTemplates("Prefab")) {
        GameObject* c = Instantiate(*t);
        c->setName(t->name());
        // The template's own placement is kept relative to the list: the list is where
        // the characters stand.
        if (list) c->transform()->SetParent(list->transform(), false);
        characterList.emplace_back(c);
        c->SetActive(false);
    }
    if (characterList.empty()) return;
    if (index < 0 || size_t(index) >= characterList.size()) {
        Log::Warning("CharacterSelector: index {} lies outside the {} characters; showing the first", index,
                     characterList.size());
        index = 0;
    }
    show(index);
}

void CharacterSelector::Update() {
    if (GameObject* c = shown()) c->transform()->Rotate(Vector3(0, 0.5f, 0), Space::Self);
}

void CharacterSelector::Next() {
    if (characterList.empty()) return;
    if (GameObject* c = shown()) c->SetActive(false);
    show(index + 1 == int(characterList.size()) ? 0 : index + 1);
}

void CharacterSelector::Previous() {
    if (characterList.empty()) return;
    if (GameObject* c = shown()) c->SetActive(false);
    show(index == 0 ? int(characterList.size()) - 1 : index - 1);
}

// ---- the confirming screen ---------------------------------------------------------------

void CharacterSelection::Start() {
    index = PlayerPrefs::GetInt(keys::kCharacterSelected);
    SelectorPro.clear();
    for (Transform* child : transform()->children()) SelectorPro.emplace_back(child->gameObject());
    for (auto& c : SelectorPro) c->SetActive(false);
    if (!SelectorPro.empty()) SelectorPro.front()->SetActive(true);
}

void CharacterSelection::ConfrimButton() {
    PlayerPrefs::SetInt(keys::kCharacterSelected, index);
    SceneManager::LoadScene(scenes::kGameScene);
}

TC_REGISTER(CharacterSelector, "CharacterSelector") {
    t.field("characterList", &CharacterSelector::characterList);
    t.field("index", &CharacterSelector::index);
    t.op("Next", &CharacterSelector::Next);
    t.op("Previous", &CharacterSelector::Previous);
}

TC_REGISTER(CharacterSelection, "CharacterSelection") { t.op("ConfrimButton", &CharacterSelection::ConfrimButton); }

}  // namespace tc::game
