// The cubes as shipped: every cube template is built and its switches are checked the way
// a player meets them. Each switch stands on a face pointing out of the cube, every face
// has one, no switch's collider or parts cross another's, none pokes past its face's
// edge, and a straight press from outside lands on the switch itself. The three cubes a
// player can own between them carry every kind of switch.
#include "platform/graphics/mesh_renderer.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/scene/scene_data.h"
#include "support/engine_fixture.h"
#include "shop/cube_select.h"
#include "toys/switches.h"

#include <array>
#include <set>
#include <string>
#include <vector>

using namespace tc;
using namespace tc::game;
using tc::testing::EngineTest;

namespace {

constexpr float kHalf = 1.5f;  // half the cube's side
const std::array<Vector3, 6> kFaces = {Vector3(0, 0, -1), Vector3(0, 0, 1), Vector3(1, 0, 0),
                                       Vector3(-1, 0, 0), Vector3(0, 1, 0), Vector3(0, -1, 0)};
const char* const kFaceNames[6] = {"front", "back", "right", "left", "top", "bottom"};

// The switch kind of a cube's child, or null when the child is no switch.
const char* KindOf(GameObject* go) {
    if (go->GetComponent<Soundswitch>()) return "Soundswitch";
    if (go->GetComponent<Soundswitch2>()) return "Soundswitch2";
    if (go->GetComponent<Soundswitch3>()) return "Soundswitch3";
    if (go->GetComponent<Soundswitch4>()) return "Soundswitch4";
    if (go->GetComponent<SoundswitchCabbage>()) return "SoundswitchCabbage";
    if (go->GetComponent<Justflip>()) return "Justflip";
    if (go->GetComponent<Justflip1>()) return "Justflip1";
    return nullptr;
}

bool Overlap(const Bounds& a, const Bounds& b, float slack = 0.005f) {
    for (int i = 0; i < 3; ++i)
        if (a.max()[i] - slack <= b.min()[i] || b.max()[i] - slack <= a.min()[i]) return false;
    return true;
}

struct Placed {
    GameObject* go;
    std::string kind;
    int face;
    std::vector<Bounds> parts;  // collider and every mesh
};

class CubesTest : public EngineTest {
protected:
    // Builds the cube at the origin and reads where its switches stand.
    std::vector<Placed> build(const char* name) {
        GameObject* tpl = Resources::LoadTemplate(name);
        EXPECT_NE(tpl, nullptr) << name;
        if (!tpl) return {};
        cube = Instantiate(*tpl);
        frame();
        std::vector<Placed> out;
        for (Transform* child : cube->transform()->children()) {
            GameObject* go = child->gameObject();
            const char* kind = KindOf(go);
            if (!kind) continue;
            Placed p{go, kind, -1, {}};
            for (int f = 0; f < 6; ++f)
                if (glm::dot(child->up(), kFaces[f]) > 0.999f &&
                    std::abs(glm::dot(child->position(), kFaces[f]) - kHalf) < 0.01f)
                    p.face = f;
            if (Collider* c = go->GetComponent<Collider>()) p.parts.push_back(c->bounds());
            for (Renderer* r : go->GetComponentsInChildren<Renderer>(true)) p.parts.push_back(r->bounds());
            out.push_back(std::move(p));
        }
        return out;
    }
    GameObject* cube = nullptr;
};

TEST_F(CubesTest, EverySwitchStandsOutOnAFaceAndEveryFaceHasOne) {
    for (const char* name : {"PlainCube", "MintCube", "SunCube", "ShopCoralCube", "ShopVioletCube", "ShopMysteryCube"}) {
        SCOPED_TRACE(name);
        std::vector<Placed> switches = build(name);
        std::array<int, 6> perFace{};
        for (const Placed& s : switches) {
            SCOPED_TRACE(s.go->name());
            EXPECT_GE(s.face, 0) << "not standing on a face, pointing out";
            if (s.face < 0) continue;
            ++perFace[size_t(s.face)];
            const Vector3 n = kFaces[size_t(s.face)];
            for (const Bounds& b : s.parts)
                for (int i = 0; i < 3; ++i)
                    if (n[i] == 0) {
                        EXPECT_GE(b.min()[i], -kHalf - 0.02f) << "pokes past the edge of the " << kFaceNames[s.face];
                        EXPECT_LE(b.max()[i], kHalf + 0.02f) << "pokes past the edge of the " << kFaceNames[s.face];
                    }
        }
        for (int f = 0; f < 6; ++f) EXPECT_GT(perFace[size_t(f)], 0) << "nothing to press on the " << kFaceNames[f];
        world().DestroyImmediate(cube);
        frame();
    }
}

TEST_F(CubesTest, SwitchesDoNotCrossAndAStraightPressReachesEachOne) {
    for (const char* name : {"PlainCube", "MintCube", "SunCube", "ShopCoralCube", "ShopVioletCube", "ShopMysteryCube"}) {
        SCOPED_TRACE(name);
        std::vector<Placed> switches = build(name);
        for (size_t i = 0; i < switches.size(); ++i) {
            const Placed& a = switches[i];
            for (size_t j = i + 1; j < switches.size(); ++j)
                for (const Bounds& pa : a.parts)
                    for (const Bounds& pb : switches[j].parts)
                        EXPECT_FALSE(Overlap(pa, pb)) << a.go->name() << " crosses " << switches[j].go->name();
            // Pressed straight on, from well outside the cube, the ray meets this switch.
            const Vector3 up = a.go->transform()->up();
            RaycastHit hit;
            ASSERT_TRUE(Physics::Raycast(a.go->transform()->position() + up * 6.0f, -up, hit, 10.0f)) << a.go->name();
            ASSERT_TRUE(hit.collider);
            EXPECT_EQ(hit.collider->gameObject(), a.go) << a.go->name() << " is covered by "
                                                        << hit.collider->gameObject()->name();
        }
        world().DestroyImmediate(cube);
        frame();
    }
}

TEST_F(CubesTest, TheThreeOwnedCubesCarryEveryKindOfSwitch) {
    std::set<std::string> kinds;
    bool disc = false;
    for (const char* name : {"PlainCube", "MintCube", "SunCube"}) {
        for (const Placed& s : build(name)) {
            kinds.insert(s.kind);
            if (s.kind == "Soundswitch3") disc = disc || s.go->GetComponentInChildren<Balldisc>(true);
        }
        world().DestroyImmediate(cube);
        frame();
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"Soundswitch", "Soundswitch2", "Soundswitch3", "Soundswitch4",
                                            "SoundswitchCabbage", "Justflip", "Justflip1"}));
    EXPECT_TRUE(disc) << "the light switch has lost its ball disc";
}

// The press and lamp clips set the animated part's own position and scale, so a part
// must rest where those clips leave it: a button that sank into its body after the first
// press, or a bulb that swelled to the size of the switch, would show here.
TEST_F(CubesTest, PressedButtonsAndALitLampComeBackToTheirRestingLook) {
    for (const char* name : {"Soundswitch", "Soundswitch2", "Soundswitch4", "SoundswitchCabbage"}) {
        SCOPED_TRACE(name);
        GameObject* s = Instantiate(*Resources::LoadTemplate(name));
        frame();
        Transform* cap = s->transform()->Find("Buton/Cap");
        ASSERT_NE(cap, nullptr);
        const Vector3 rest = cap->position();
        s->GetComponent<PushSwitch>()->OnMouseDown();
        frame(3);
        EXPECT_LT(cap->position().y, rest.y - 0.01f) << "the press does not sink the button";
        frame(30);
        EXPECT_NEAR(glm::distance(cap->position(), rest), 0.0f, 1e-3f) << "the button does not come back";
        EXPECT_GT(cap->position().y, 0.3f) << "the button rests inside its body";
        world().DestroyImmediate(s);
    }
    GameObject* light = Instantiate(*Resources::LoadTemplate("Soundswitch3"));
    frame();
    Transform* lamp = light->transform()->Find("LampMount/Lamp");
    ASSERT_NE(lamp, nullptr);
    light->GetComponent<Soundswitch3>()->OnMouseDown();
    frame(40);
    Bounds lit = lamp->gameObject()->GetComponent<Renderer>()->bounds();
    EXPECT_LT(lit.size().x, 0.4f) << "the lit bulb outgrows its switch";
    EXPECT_GT(lit.size().x, 0.2f);
}

}  // namespace

// Every cube the shop lists, whatever its toys: something on each of the six faces,
// and no two toys whose colliders cross (a press or drag would land on the wrong one).
TEST_F(CubesTest, EveryShopCubeUsesAllSixFacesAndNoToysCollidersCross) {
    GameObject* shop = Resources::LoadTemplate("CubeShop");
    ASSERT_TRUE(shop);
    CubeSelect* select = shop->GetComponent<CubeSelect>();
    ASSERT_TRUE(select);
    ASSERT_GE(select->brimlets.size(), 12u);
    for (const TemplateRef& ref : select->brimlets) {
        SCOPED_TRACE(ref.name());
        GameObject* tpl = Resources::LoadTemplate(ref.name());
        ASSERT_TRUE(tpl);
        cube = Instantiate(*tpl);
        frame();
        // Solid colliders, each with the toy (the cube's child) it belongs to.
        std::vector<std::pair<Transform*, Bounds>> solids;
        std::array<bool, 6> used{};
        for (Transform* child : cube->transform()->children())
            for (Collider* c : child->gameObject()->GetComponentsInChildren<Collider>(true)) {
                if (c->isTrigger) continue;
                const Bounds b = c->bounds();
                solids.emplace_back(child, b);
            }
        // A face is used when a toy stands on it: a child of the cube (or of a group without
        // parts of its own, like the speaker's boombox) that has something to see or touch.
        auto stands = [&](Transform* t) {
            if (!t->gameObject()->GetComponentInChildren<Renderer>(true) && !t->gameObject()->GetComponentInChildren<Collider>(true)) return;
            for (int f = 0; f < 6; ++f)
                if (glm::dot(t->localPosition(), kFaces[size_t(f)]) > kHalf - 0.1f) used[size_t(f)] = true;
        };
        for (Transform* child : cube->transform()->children()) {
            if (child->gameObject()->name() == "Body") continue;
            const bool group = !child->gameObject()->GetComponent<Renderer>() && !child->gameObject()->GetComponent<Collider>() &&
                               child->localPosition() == Vector3(0);
            if (!group) stands(child);
            else
                for (Transform* part : child->children()) stands(part);
        }
        for (int f = 0; f < 6; ++f) EXPECT_TRUE(used[size_t(f)]) << "nothing to play on the " << kFaceNames[f];
        for (size_t i = 0; i < solids.size(); ++i)
            for (size_t j = i + 1; j < solids.size(); ++j) {
                if (solids[i].first == solids[j].first) continue;
                EXPECT_FALSE(Overlap(solids[i].second, solids[j].second))
                    << solids[i].first->gameObject()->name() << " crosses " << solids[j].first->gameObject()->name();
            }
        world().DestroyImmediate(cube);
        frame();
    }
}
