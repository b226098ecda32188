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
// shows only the first, and its confirm stores "CharacterSelected" and loads
// "gamescene". Mended: on a screen that also holds a CharacterSelector the confirm
// stores the index of the character on show (it used to write back the index it read at
// start, so the choice never changed); elsewhere it still writes back what it read.
//
// PlayCharacter shows the chosen character in the play scene: a clone of the "Prefab"
// template at "CharacterSelected" (the first one, with a warning, when the index lies
// outside the folder), standing upright beside the cube and turning slowly. It stands at
// a point of the view (`viewportPoint`, its feet) at the depth of the cube, `height` of
// the view tall, facing the camera whichever way the view has turned. Each frame it
// steps aside from what the cube draws (left of it, else lower and smaller below it),
// so it never covers a toy however the view or the cube turns. It has no collider, so
// presses go past it. Depends on core, ui, prefs, scenes, camera and
// graphics.
#pragma once

#include "platform/core/gameobject.h"
#include "platform/graphics/mesh_renderer.h"
#include "platform/scene/registry.h"

#include <cstdint>
#include <string>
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

class PlayCharacter : public Behaviour {
public:
    std::string folder = "Prefab";
    Vector2 viewportPoint{0.17f, 0.04f};  // where its feet stand, 0..1 across the view
    float height = 0.17f;                  // its height, as a part of the view's height
    float turnSpeed = 30;                  // degrees per second

    void Start() override;
    void LateUpdate() override;

    GameObject* character() const { return character_.get(); }

private:
    Ref<GameObject> character_;
    std::vector<Ref<Renderer>> cubeParts_;  // what the cube draws, taken once
    Ref<GameObject> cube_;
    float bottom_ = 0;  // the feet below the template's origin, at scale 1
    float tall_ = 1;    // the template's height at scale 1
    float wide_ = 1;    // its widest extent across, at scale 1
    float turned_ = 0;
};

}  // namespace tc::game
