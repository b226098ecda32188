/*
 * Carries the player's choice of character from a carousel of clones into the play scene. The
 * choice travels as one number, a position in the template folder: the carousel moves it, the
 * confirm button stores it under kCharacterSelected, and the play scene reads it back to pick a
 * template. This holds as long as both sides list the same folder in the same order. In the play
 * scene the clone is measured once at start, and LateUpdate uses those measures to fit it into the
 * part of the view the cube leaves free.
 */
#include "shop/character_selection.h"

#include "frame/keys.h"
#include "frame/scene_names.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/core/world.h"
#include "platform/graphics/bounds.h"
#include "platform/graphics/mesh_renderer.h"
#include "platform/prefs/player_prefs.h"
#include "platform/scene/camera.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_data.h"
#include "platform/ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace tc::game {

// ---- the carousel ----------------------------------------------------------------------

GameObject* CharacterSelector::shown() const {
    // Null for an index outside the list, so callers test the result. The sign is checked first
    // because the size comparison is unsigned.
    return index >= 0 && size_t(index) < characterList.size() ? characterList[size_t(index)].get() : nullptr;
}

// Hides nothing itself: Start has hidden the clones, and Next and Previous hide the old character
// before they call this, else two would stand in one place.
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
        // show() puts the object's own name on the label, so the clone has to carry the
        // template's.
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
    // With 3 characters, index 2 gives 2 + 1 == 3 and wraps to 0.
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
    // The carousel of the same screen knows which character is on show.
    CharacterSelector* carousel = FindObjectOfType<CharacterSelector>();
    if (carousel && !carousel->characterList.empty()) index = carousel->index;
    // Stored before the scene is loaded, since PlayCharacter reads the key in its Start.
    PlayerPrefs::SetInt(keys::kCharacterSelected, index);
    SceneManager::LoadScene(scenes::kGameScene);
}

// ---- the character in the play scene ----------------------------------------------------

void PlayCharacter::Start() {
    std::vector<GameObject*> templates = Resources::LoadAllTemplates(folder);
    if (templates.empty()) return;
    int32_t i = PlayerPrefs::GetInt(keys::kCharacterSelected);
    if (i < 0 || size_t(i) >= templates.size()) {
        Log::Warning("Stored \"{}\" {} lies outside the {} characters; character 0 is shown instead.",
                     keys::kCharacterSelected, i, templates.size());
        i = 0;
    }
    GameObject* c = Instantiate(*templates[size_t(i)]);
    c->setName(templates[size_t(i)]->name());
    character_ = c;
    // Its size at scale 1, from what it draws, measured where it stands.
    c->transform()->setPosition({0, 0, 0});
    // The identity rotation, w first. Upright at the origin, the lowest y of the box is also the
    // offset from the pivot to the feet.
    c->transform()->setRotation(Quaternion(1, 0, 0, 0));
    bool any = false;
    Bounds box;
    for (Renderer* r : c->GetComponentsInChildren<Renderer>()) {
        Bounds b = r->bounds();
        // The first real box seeds the union; a default one could pull in a point where nothing is
        // drawn.
        if (!any) box = b;
        Encapsulate(box, b.min());
        Encapsulate(box, b.max());
        any = true;
    }
    if (any) {
        bottom_ = box.min().y;
        // The floor of 0.01 keeps the later divisions by tall_ away from zero for a flat model.
        tall_ = std::max(box.max().y - box.min().y, 0.01f);
        wide_ = std::max(box.max().x - box.min().x, box.max().z - box.min().z);
    }
    if (GameObject* cube = GameObject::FindWithTag("Player")) {
        cube_ = cube;
        for (Renderer* r : cube->GetComponentsInChildren<Renderer>()) cubeParts_.emplace_back(r);
    }
    // Places the clone at once; up to here it stands at the origin in its own scale.
    LateUpdate();
}

// Decides place and height in fractions of the view, then converts them to a world position and
// scale. The clone is a separate object, so hiding it does not stop this method, and it returns
// when there is room again.
void PlayCharacter::LateUpdate() {
    GameObject* c = character_.get();
    Camera* view = Camera::main();
    if (!c || !view) return;
    // The part of the view the cube covers now, and its depth (ten units ahead without one).
    float depth = 10;
    // Inside out at first, so a corner in view replaces it. With no visible part lo stays at (2,
    // 2), beyond the view, and the character keeps its place.
    Vector2 lo{2, 2}, hi{-1, -1};
    if (GameObject* cube = cube_.get()) {
        depth = std::max(view->WorldToViewportPoint(cube->transform()->position()).z, 1.0f);
        for (const Ref<Renderer>& part : cubeParts_) {
            const Renderer* r = part.get();
            if (!r || !r->enabled() || !r->gameObject()->activeInHierarchy()) continue;
            const Bounds b = r->bounds();
            for (int i = 0; i < 8; ++i) {
                // The bits of i pick the corner: 5 is binary 101, so maximum x, minimum y, maximum
                // z.
                const Vector3 corner{i & 1 ? b.max().x : b.min().x, i & 2 ? b.max().y : b.min().y,
                                     i & 4 ? b.max().z : b.min().z};
                const Vector3 p = view->WorldToViewportPoint(corner);
                lo = glm::min(lo, Vector2(p)), hi = glm::max(hi, Vector2(p));
            }
        }
    }
    // Where it would stand, then aside: left of the cube while there is room, else below
    // it, as tall as fits there.
    constexpr float kGap = 0.02f;
    float h = height;
    // Converts a share of the view's height into a share of its width: a model half as wide as it
    // is tall, in a view of aspect 0.5, gives 1.
    const float widthPerHeight = wide_ / tall_ / std::max(view->aspect(), 0.01f);
    Vector2 feet = viewportPoint;
    auto clear = [&] { return feet.x + h * widthPerHeight * 0.5f + kGap <= lo.x || feet.y + h + kGap <= lo.y; };
    // With h 0.17, ratio 1, feet at (0.17, 0.04) and lo (0.25, 0.2), the feet move to x = 0.25 -
    // 0.02 - 0.085 = 0.145.
    if (!clear()) feet.x = std::min(feet.x, lo.x - kGap - h * widthPerHeight * 0.5f);
    if (feet.x - h * widthPerHeight * 0.5f < kGap) {
        feet.x = std::max(viewportPoint.x, kGap + h * widthPerHeight * 0.5f);
        // With lo.x at 0.15 the left side has no room, so x returns to 0.17 and the height shrinks
        // to 0.2 - 0.02 - 0.04 = 0.14.
        if (!clear()) h = std::max(lo.y - kGap - feet.y, 0.0f);
    }
    c->SetActive(h >= 0.04f);
    if (h < 0.04f) return;

    const Vector3 base = view->ViewportToWorldPoint({feet.x, feet.y, depth});
    const Vector3 top = view->ViewportToWorldPoint({feet.x, feet.y + h, depth});
    const float scale = glm::length(top - base) / tall_;
    turned_ = std::fmod(turned_ + turnSpeed * Time::deltaTime(), 360.0f);
    const float yaw = view->transform()->eulerAngles().y;
    c->transform()->setLocalScale(Vector3(scale));
    c->transform()->setRotation(math::Euler(0, yaw + turned_, 0));
    // The pivot need not be at the feet: with bottom_ -0.5 and scale 2 it goes 1 unit above base,
    // which puts the feet on base.
    c->transform()->setPosition(base - Vector3(0, bottom_ * scale, 0));
}

// CharacterList and CharName are the names that Start and show() look up, so a change there has to
// be made here too.
TC_REGISTER(CharacterSelector, "CharacterSelector") {
    t.field("characterList", &CharacterSelector::characterList);
    t.field("index", &CharacterSelector::index);
    t.op("Next", &CharacterSelector::Next);
    t.op("Previous", &CharacterSelector::Previous);
    t.finds("CharacterList").finds("CharName");
}

TC_REGISTER(PlayCharacter, "PlayCharacter") {
    t.field("folder", &PlayCharacter::folder);
    t.field("viewportPoint", &PlayCharacter::viewportPoint);
    t.field("height", &PlayCharacter::height);
    t.field("turnSpeed", &PlayCharacter::turnSpeed);
}

TC_REGISTER(CharacterSelection, "CharacterSelection") {
    t.op("ConfrimButton", &CharacterSelection::ConfrimButton);
    t.loadsScene(scenes::kGameScene);
}

}  // namespace tc::game
