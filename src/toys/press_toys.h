// Press toys: small things that answer a press with no experience, sound or vibration.
//
//   ButtonsPress  grows by 0.05 on every axis with each press, and never shrinks back
//   Changecolor   steps through its materials, one per press: `index` is the 1-based
//                 place of the material shown last (1 at first, so the first press shows
//                 the second one), logged as a number each press
//   spriteswaps   a companion of an interface button: the button's pressed picture is
//                 `locked` while this behaviour is enabled and `opened` while it is not
//                 (SetSprite, bound to interface events, puts the right one in)
// Depends on graphics (renderers, materials), ui (buttons, sprites) and core.
#pragma once

#include "platform/graphics/mesh_renderer.h"
#include "platform/ui/widgets.h"

#include <memory>
#include <vector>

namespace tc::game {

class ButtonsPress : public Behaviour {
public:
    static constexpr float kGrowth = 0.05f;
    void OnMouseDown() override;
};

class Changecolor : public Behaviour {
public:
    std::vector<std::shared_ptr<Material>> materials;
    Ref<Renderer> Rend;

    void OnMouseDown() override;
    int currentIndex() const { return index; }

private:
    TC_REGISTRY_ACCESS(Changecolor);
    int index = 1;
};

class spriteswaps : public Behaviour {
public:
    SpritePtr locked;
    SpritePtr opened;

    void Start() override;
    void SetSprite();

private:
    Ref<Button> button;
};

}  // namespace tc::game
