/*
 * Changes a toy's size, a renderer's material or a button's pressed sprite. The components share
 * no state; spriteswaps does not handle the press itself but prepares the sprite beforehand, from
 * its enabled flag at the moment SetSprite runs.
 */
#include "toys/press_toys.h"

#include "platform/core/log.h"

namespace tc::game {

void ButtonsPress::OnMouseDown() {
    Transform* t = transform();
    t->setLocalScale(t->localScale() + Vector3(kGrowth, kGrowth, kGrowth));
}

void Changecolor::OnMouseDown() {
    if (materials.empty()) return;
    // Back to the first after the last; also when the list got shorter since the last press.
    index = index >= int(materials.size()) ? 1 : index + 1;
    Log::Info("{}", index);
    // With three materials, successive presses show entries 1, 2, 0 and so on; a single material
    // is set again each time.
    if (Renderer* r = Rend.get()) r->setSharedMaterial(materials[size_t(index - 1)]);
}

void spriteswaps::Start() {
    button = GetComponent<Button>();
    SetSprite();
}

void spriteswaps::SetSprite() {
    Button* b = button.get();
    if (!b || !locked || !opened) return;
    // Copied, changed and written back, so the button's other state sprites stay as they were.
    SpriteState state = b->spriteState;
    state.pressedSprite = enabled() ? locked : opened;
    b->spriteState = state;
}

TC_REGISTER(ButtonsPress, "ButtonsPress") { t.toy(); }

TC_REGISTER(Changecolor, "Changecolor") {
    t.field("materials", &Changecolor::materials);
    t.toy().field("Rend", &Changecolor::Rend).required();
}

TC_REGISTER(spriteswaps, "spriteswaps") {
    t.field("locked", &spriteswaps::locked);
    t.field("opened", &spriteswaps::opened);
    t.op("SetSprite", &spriteswaps::SetSprite);
}

}  // namespace tc::game
