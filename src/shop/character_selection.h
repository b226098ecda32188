// Character selection: two small behaviours of the character screen that do not talk to
// each other.
//
// CharacterSelector is a carousel: at start it clones every template of the resource
// folder "Prefab" (in the folder's order) under the object "CharacterList" (placed as
// the template places itself, relative to the list), hides them all, then shows the one at `index` with its name on the object "CharName". Next and
// Previous step with wrap-around; the shown character turns 0.5 degrees about its own Y
// every frame. The carousel's index is never stored. A designer index outside the list
// starts at the first character (with a warning); an empty folder shows nothing.
//
// CharacterSelection works on the characters placed as children of its own object: it
// shows only the first, and its confirm writes back the "CharacterSelected" it read at
// start and loads "gamescene". Depends on core, ui, prefs and scenes.
#pragma once

#include "platform/core/gameobject.h"
#include "platform/scene/registry.h"

#include <cstdint>
#include <vector>

namespace tc::game {

class CharacterSelector : public Behaviour {
public:
    std::vector<Ref<GameObject>> characterList;
    int32_t index = 0;

    void Start() override;
    void Update() override;
    void Next();
    void Previous();

private:
    void show(int i);
    GameObject* shown() const;
};

class CharacterSelection : public Behaviour {
public:
    void Start() override;
    void ConfrimButton();

private:
    TC_REGISTRY_ACCESS(CharacterSelection);
    std::vector<Ref<GameObject>> SelectorPro;
    int32_t index = 0;
};

}  // namespace tc::game
