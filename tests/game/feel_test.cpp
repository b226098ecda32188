// How the toys feel, over every cube the shop sells, in the real play scene: a press is
// answered in its own frame by a sound, by motion and, for the toys that buzz, by a
// vibration; every toy can be reached by a press from a view the player can get to; and
// no two families of toys make the same sound.
#include "console/console_item.h"
#include "frame/keys.h"
#include "frame/loaders.h"
#include "platform/audio/audio_source.h"
#include "platform/core/events.h"
#include "platform/core/recorded_event.h"
#include "platform/core/screen.h"
#include "platform/core/world.h"
#include "platform/graphics/mesh_renderer.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/prefs/player_prefs.h"
#include "platform/scene/assets.h"
#include "platform/scene/camera.h"
#include "platform/scene/registry.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_data.h"
#include "platform/ui/ui.h"
#include "support/engine_fixture.h"
#include "view/camera_move.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace tc;
using namespace tc::game;
using tc::testing::EngineTest;

namespace {

// The family each toy class (and each class that sounds for a toy) belongs to: the toys
// of one family may share a sound, two families never do.
const std::map<std::string, std::string>& Families() {
    static const std::map<std::string, std::string> families = {
        {"Soundswitch", "switches"}, {"Soundswitch2", "switches"}, {"Soundswitch3", "switches"},
        {"Soundswitch4", "switches"}, {"SoundswitchCabbage", "switches"}, {"Justflip", "switches"},
        {"Justflip1", "switches"},
        {"StickDrag", "sticks"}, {"StickDrag1", "sticks"}, {"StickDrag2", "sticks"},
        {"SteelBallRotation", "steel balls"}, {"SteelBallRotation2", "steel balls"},
        {"DragGearKeychain", "keychain and cradle"}, {"DragNewton", "keychain and cradle"},
        {"Knock", "keychain and cradle"},
        {"BigwheelController", "wheels"}, {"RotateController", "wheels"}, {"Knob", "wheels"},
        {"DiskController", "wheels"}, {"whelo", "wheels"}, {"WheelSound", "wheels"},
        {"ButtonsPress", "press toys"}, {"Changecolor", "press toys"},
        {"ParamSpeaker", "speakers"}, {"GunAudio", "speakers"},
        {"ConsoleItemButton", "console"}, {"ConsoleItemDirection", "console"}, {"ConsoleItemEffect", "console"},
        {"ConsoleItemJoystick", "console"}, {"ConsoleItemScreen", "console"}, {"ConsoleItemSpinner", "console"},
        {"ConsoleItemThrottle", "console"}, {"ConsoleItemThrottleRotate", "console"},
        {"ConsoleItemWheel", "console"}, {"ConsoleHeading", "console"}, {"ConsoleItemEvents", "console"},
    };
    return families;
}

// Every object below (and including) `go`.
void ForEach(GameObject& go, const std::function<void(GameObject&)>& f) {
    f(go);
    for (Transform* t : go.transform()->children()) ForEach(*t->gameObject(), f);
}

bool IsToy(const Component& c) {
    const TypeInfo* info = Registry::Info(c.type());
    return info && info->toy && c.type().create;
}

// The collider a press on this toy must land on: a console control's interaction
// collider, the pad tagged "rot" a pinwheel turns over, else the toy's own. Null for a
// toy nobody presses (a speaker part follows its music).
Collider* PressCollider(Component& toy, GameObject& owner) {
    if (toy.type().name == std::string("ParamSpeaker")) return nullptr;
    if (auto* item = dynamic_cast<ConsoleItem*>(&toy))
        if (Collider* c = item->interactionCollider.get()) return c;
    if (toy.type().name == std::string("whelo")) {
        Collider* pad = nullptr;
        ForEach(owner, [&](GameObject& go) {
            if (!pad && go.CompareTag("rot")) pad = go.GetComponent<Collider>();
        });
        return pad;
    }
    return toy.gameObject()->GetComponent<Collider>();
}

// Where on the screen a press lands on `target` from the camera as it stands: the point
// nearest the middle of the collider's picture whose ray meets that collider first, off
// every interface control. None when no such point is on the screen.
std::optional<Vector2> PressPoint(const Camera& cam, const Collider& target) {
    Physics::SyncTransforms();
    Ui::Refresh();
    const Bounds b = target.bounds();
    Vector2 lo{1e9f, 1e9f}, hi{-1e9f, -1e9f};
    for (int i = 0; i < 8; ++i) {
        const Vector3 corner = b.center + b.extents * Vector3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
        const Vector3 p = cam.WorldToScreenPoint(corner);
        if (p.z <= 0) return std::nullopt;  // behind the camera
        lo = glm::min(lo, Vector2(p.x, p.y));
        hi = glm::max(hi, Vector2(p.x, p.y));
    }
    const Vector3 c3 = cam.WorldToScreenPoint(b.center);
    const Vector2 mid{c3.x, c3.y};
    std::vector<Vector2> tries;
    constexpr int kSteps = 8;
    for (int i = 0; i <= kSteps; ++i)
        for (int j = 0; j <= kSteps; ++j)
            tries.push_back(lo + (hi - lo) * Vector2(float(i) / kSteps, float(j) / kSteps));
    tries.push_back(mid);
    std::sort(tries.begin(), tries.end(), [&](Vector2 a, Vector2 z) { return glm::distance(a, mid) < glm::distance(z, mid); });
    for (Vector2 p : tries) {
        if (p.x < 1 || p.y < 1 || p.x > float(Screen::width()) - 1 || p.y > float(Screen::height()) - 1) continue;
        RaycastHit hit;
        if (!Physics::Raycast(cam.ScreenPointToRay({p.x, p.y, 0}), hit, cam.farClipPlane) || hit.collider != &target) continue;
        const UiElement* ui = Ui::HitTest(p);
        if (ui && ui->control) continue;
        return p;
    }
    return std::nullopt;
}

// The turn that shows the face `toy` stands on to the camera: the toy's way out of the
// cube's middle, along the cube's nearest axis, turned to point at the camera.
Quaternion FaceToCamera(const Transform& cube, const Vector3& point, const Camera& cam) {
    Vector3 local = glm::inverse(cube.rotation()) * (point - cube.position());
    int axis = 0;
    for (int i = 1; i < 3; ++i)
        if (std::abs(local[i]) > std::abs(local[axis])) axis = i;
    Vector3 out{0, 0, 0};
    out[axis] = local[axis] >= 0 ? 1.0f : -1.0f;
    const Vector3 toCamera = glm::normalize(cam.transform()->position() - cube.position());
    const float c = glm::dot(out, toCamera);
    Vector3 turnAxis = glm::cross(out, toCamera);
    if (glm::length(turnAxis) < 1e-5f) turnAxis = std::abs(out.y) < 0.9f ? Vector3(0, 1, 0) : Vector3(1, 0, 0);
    return glm::angleAxis(std::acos(std::clamp(c, -1.0f, 1.0f)), glm::normalize(turnAxis));
}

bool IsRecipe(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return false;
    std::error_code ec;
    return std::filesystem::exists(Assets::Path("audio/" + name + ".json"), ec) ||
           std::filesystem::exists(Assets::Path("audio/" + name + ".wav"), ec);
}

class FeelTest : public EngineTest {
protected:
    // The play scene with shop cube `index`, owned, its camera fitted.
    GameObject* play(int index) {
        PlayerPrefs::SetInt(keys::kCubeId, index);
        PlayerPrefs::SetInt(keys::Cube(index), keys::kYes);
        EXPECT_TRUE(SceneManager::LoadNow("gamescene"));
        frame(40);
        GameObject* cube = GameObject::FindWithTag("Player");
        EXPECT_TRUE(cube) << "cube " << index;
        return cube;
    }
    std::vector<std::string> cubes() {
        if (!SceneManager::LoadNow("gamescene")) return {};
        frame();
        std::vector<std::string> out;
        if (CubeLoader* loader = world().FindObjectOfType<CubeLoader>())
            for (const TemplateRef& t : loader->brimlets) out.push_back(t.name());
        return out;
    }

    struct Placed {
        Component* toy;
        GameObject* owner;  // the cube's child the toy is part of
    };
    std::vector<Placed> toysOf(GameObject& cube) {
        std::vector<Placed> out;
        for (Transform* child : cube.transform()->children())
            ForEach(*child->gameObject(), [&](GameObject& go) {
                for (Component* c : go.components())
                    if (IsToy(*c)) out.push_back({c, child->gameObject()});
            });
        return out;
    }
    // Turns the cube so the toy's face looks at the camera, or leaves it as it is, and
    // gives the point a press lands on the toy, if there is one.
    std::optional<Vector2> show(GameObject& cube, Collider& target, bool turn) {
        Camera* cam = Camera::main();
        if (!cam) return std::nullopt;
        cube.transform()->setRotation(turn ? FaceToCamera(*cube.transform(), target.bounds().center, *cam) : Quaternion(1, 0, 0, 0));
        frame(3);
        return PressPoint(*cam, target);
    }
};

// Everything a player could see move: every object's place, turn and size on the cube (so
// a turn of the whole cube is no answer), whether it shows, and its look.
struct Pose {
    struct Part {
        GameObject* go;
        Vector3 position, scale;
        Quaternion rotation;
        bool shown;
        const void* look;
    };
    std::vector<Part> parts;
    explicit Pose(GameObject& root) {
        ForEach(root, [&](GameObject& go) {
            Transform* t = go.transform();
            const Renderer* r = go.GetComponent<Renderer>();
            parts.push_back({&go, t->localPosition(), t->localScale(), t->localRotation(), go.activeSelf(),
                             r ? static_cast<const void*>(r->sharedMaterial().get()) : nullptr});
        });
    }
};

// A small turn as a vector: its axis times its angle in radians (near enough for the turns
// of one frame).
Vector3 TurnVector(const Quaternion& q) {
    const Vector3 v{q.x, q.y, q.z};
    return (q.w >= 0 ? 2.0f : -2.0f) * v;
}

// True when some part moved in the last of four poses otherwise than the three before it
// foretell (each part going on at its speed, changing it as it was changing it): a
// spinning disc or a swinging cradle answers only by moving differently.
bool MovedOtherwise(const Pose& p0, const Pose& p1, const Pose& p2, const Pose& p3, float by = 1e-3f) {
    const size_t n = std::min({p0.parts.size(), p1.parts.size(), p2.parts.size(), p3.parts.size()});
    auto foretold = [](const Vector3& a, const Vector3& b, const Vector3& c) { return c + (c - b) + ((c - b) - (b - a)); };
    for (size_t i = 0; i < n; ++i) {
        const Pose::Part &a = p0.parts[i], &b = p1.parts[i], &c = p2.parts[i], &d = p3.parts[i];
        if (d.shown != c.shown || d.look != c.look) return true;
        if (glm::distance(d.position, foretold(a.position, b.position, c.position)) > by) return true;
        if (glm::distance(d.scale, foretold(a.scale, b.scale, c.scale)) > by) return true;
        const Vector3 w1 = TurnVector(b.rotation * glm::inverse(a.rotation)), w2 = TurnVector(c.rotation * glm::inverse(b.rotation)),
                      w3 = TurnVector(d.rotation * glm::inverse(c.rotation));
        if (glm::distance(w3, w2 + (w2 - w1)) > by) return true;
    }
    return false;
}

// ---- sounds ------------------------------------------------------------------------------

// Each recipe a cube's toys name (on their audio sources, or as clips of their own) goes
// to the family of the nearest toy that owns it; a recipe named by two families fails.
TEST_F(FeelTest, NoTwoToyFamiliesShareASoundRecipe) {
    const std::vector<std::string> names = cubes();
    ASSERT_GE(names.size(), 12u);
    for (const ComponentType* t : Registry::Types()) {
        const TypeInfo* info = Registry::Info(*t);
        if (info && info->toy && t->create) {
            EXPECT_TRUE(Families().count(t->name)) << t->name << " has no family here";
        }
    }
    std::map<std::string, std::map<std::string, std::string>> usedBy;  // recipe -> family -> where
    for (const std::string& name : names) {
        GameObject* tpl = Resources::LoadTemplate(name);
        ASSERT_TRUE(tpl) << name;
        GameObject* cube = Instantiate(*tpl);
        ForEach(*cube, [&](GameObject& go) {
            // The family this object sounds for: its own toy classes, else its nearest owner's.
            std::string family;
            for (Transform* t = go.transform(); t && family.empty(); t = t->parent())
                for (Component* c : t->gameObject()->components())
                    if (auto it = Families().find(c->type().name); it != Families().end()) family = it->second;
            if (family.empty()) return;
            auto note = [&](const std::string& recipe) {
                if (IsRecipe(recipe)) usedBy[recipe].try_emplace(family, name + ": " + ObjectPath(go));
            };
            for (Component* c : go.components()) {
                if (auto* s = dynamic_cast<AudioSource*>(c)) {
                    if (s->clip()) note(s->clip()->name());
                    continue;
                }
                if (!Families().count(c->type().name)) continue;
                for (const TypeInfo* info = Registry::Info(c->type()); info; info = info->baseInfo())
                    for (const FieldInfo& f : info->fields) {
                        const nlohmann::json v = f.codec->write(f.address(*c));
                        if (v.is_string()) note(v.get<std::string>());
                    }
            }
        });
        world().DestroyImmediate(cube);
    }
    EXPECT_GE(usedBy.size(), 8u);
    for (const auto& [recipe, families] : usedBy) {
        if (families.size() < 2) continue;
        std::string who;
        for (const auto& [family, where] : families) who += "\n  " + family + " (" + where + ")";
        ADD_FAILURE() << "\"" << recipe << "\" is the sound of more than one family:" << who;
    }
}

// ---- reach -------------------------------------------------------------------------------

// Every toy on every cube can be pressed from a view the player gets to: the cube as it
// comes or turned to show the toy's face (a drag on the cube turns it), seen from the
// camera where it starts or anywhere on its orbit (any way round, the vertical angle and
// the distance in their limits). A press there meets the toy first, on the screen and off
// the interface.
TEST_F(FeelTest, EveryToyOnEveryCubeCanBeReachedByAPress) {
    const std::vector<std::string> names = cubes();
    ASSERT_GE(names.size(), 12u);
    size_t pressable = 0;
    for (int index = 0; index < int(names.size()); ++index) {
        SCOPED_TRACE(names[size_t(index)]);
        GameObject* cube = play(index);
        ASSERT_TRUE(cube);
        Camera* cam = Camera::main();
        ASSERT_TRUE(cam);
        CameraMove* orbit = cam->GetComponent<CameraMove>();
        ASSERT_TRUE(orbit);
        const Vector3 home = cam->transform()->position();
        const Quaternion homeTurn = cam->transform()->rotation();
        const float fitted = glm::distance(home, cube->transform()->position());
        for (const Placed& placed : toysOf(*cube)) {
            Collider* target = PressCollider(*placed.toy, *placed.owner);
            const std::string what = ObjectPath(*placed.toy->gameObject()) + " (" + placed.toy->type().name + ")";
            if (placed.toy->type().name == std::string("ParamSpeaker")) continue;  // pulses, nobody presses it
            ASSERT_TRUE(target) << what << " has no collider to press";
            ++pressable;
            bool reached = false;
            for (bool turn : {false, true}) {
                cube->transform()->setRotation(turn ? FaceToCamera(*cube->transform(), target->bounds().center, *cam)
                                                    : Quaternion(1, 0, 0, 0));
                cam->transform()->setPosition(home);
                cam->transform()->setRotation(homeTurn);
                if (PressPoint(*cam, *target)) reached = true;
                for (float y : {float(orbit->yMinLimit), 45.0f, float(orbit->yMaxLimit)})
                    for (float x = 0; x < 360 && !reached; x += 45)
                        for (float d : {orbit->minDistance, fitted, orbit->maxDistance}) {
                            if (reached) break;
                            const Quaternion r = math::Euler(y, x, 0);
                            cam->transform()->setRotation(r);
                            cam->transform()->setPosition(r * Vector3(0, 0, -d) + cube->transform()->position());
                            if (PressPoint(*cam, *target)) reached = true;
                        }
                if (reached) break;
            }
            EXPECT_TRUE(reached) << what << " cannot be pressed from any view the player has";
        }
        cube->transform()->setRotation(Quaternion(1, 0, 0, 0));
        cam->transform()->setPosition(home);
        cam->transform()->setRotation(homeTurn);
    }
    EXPECT_GE(pressable, 6 * names.size());  // something on each face of every cube
}

// ---- answers -----------------------------------------------------------------------------

// What a press (and for the drag toys, the first frame of the drag) must bring in its own
// frame. The silent ones are the toys that play no sound of their own: the gear keychain,
// the cradle (its balls knock once they swing), the growing button and the colour tile.
// The console button moves once let go (a press toggles it on release), and the heading
// display and the screen do not answer the pointer with motion at all, only with a tick.
enum class Moves { OnPress, OnDrag, OnRelease, Never };
struct Answer {
    const char* toy;
    bool sound;
    bool vibration;
    Moves moves;
};
constexpr Answer kAnswers[] = {
    {"Soundswitch", true, true, Moves::OnPress},         {"Soundswitch2", true, true, Moves::OnPress},
    {"Soundswitch3", true, true, Moves::OnPress},        {"Soundswitch4", true, true, Moves::OnPress},
    {"SoundswitchCabbage", true, true, Moves::OnPress},  {"Justflip", true, true, Moves::OnPress},
    {"Justflip1", true, true, Moves::OnPress},           {"StickDrag", true, true, Moves::OnDrag},
    {"StickDrag1", true, true, Moves::OnDrag},           {"StickDrag2", true, true, Moves::OnDrag},
    {"SteelBallRotation", true, false, Moves::OnDrag},   {"SteelBallRotation2", true, false, Moves::OnDrag},
    {"DragGearKeychain", false, false, Moves::OnDrag},   {"DragNewton", false, false, Moves::OnDrag},
    {"BigwheelController", true, false, Moves::OnDrag},  {"RotateController", true, false, Moves::OnDrag},
    {"Knob", true, false, Moves::OnDrag},                {"DiskController", true, false, Moves::OnDrag},
    {"whelo", true, false, Moves::OnDrag},               {"ButtonsPress", false, false, Moves::OnPress},
    {"Changecolor", false, false, Moves::OnPress},       {"ConsoleItemButton", true, false, Moves::OnRelease},
    {"ConsoleItemDirection", true, false, Moves::Never}, {"ConsoleItemEffect", true, false, Moves::OnPress},
    {"ConsoleItemJoystick", true, false, Moves::OnDrag}, {"ConsoleItemScreen", true, false, Moves::Never},
    {"ConsoleItemSpinner", true, false, Moves::OnDrag},  {"ConsoleItemThrottle", true, false, Moves::OnDrag},
    {"ConsoleItemThrottleRotate", true, false, Moves::OnDrag}, {"ConsoleItemWheel", true, false, Moves::OnDrag},
    {"ConsoleHeading", true, false, Moves::Never},
};

// Every toy class the shop's cubes carry, pressed where it first appears (its face turned
// to the camera) and dragged a little: the sound and the vibration come in the frame of the
// press, the motion in the frame of the press or, for a drag toy, of the first drag.
TEST_F(FeelTest, EveryToyAnswersAPressInItsOwnFrame) {
    const std::vector<std::string> names = cubes();
    std::set<std::string> done;
    for (const ComponentType* t : Registry::Types()) {
        const TypeInfo* info = Registry::Info(*t);
        if (!info || !info->toy || !t->create || t->name == std::string("ParamSpeaker")) continue;
        EXPECT_TRUE(std::any_of(std::begin(kAnswers), std::end(kAnswers), [&](const Answer& a) { return t->name == std::string(a.toy); }))
            << t->name << " has no row here";
    }
    for (int index = 0; index < int(names.size()); ++index) {
        GameObject* cube = play(index);
        ASSERT_TRUE(cube);
        for (const Placed& placed : toysOf(*cube)) {
            const std::string cls = placed.toy->type().name;
            const Answer* row = nullptr;
            for (const Answer& a : kAnswers)
                if (cls == a.toy) row = &a;
            if (!row || done.count(cls)) continue;
            done.insert(cls);
            SCOPED_TRACE(names[size_t(index)] + ": " + ObjectPath(*placed.toy->gameObject()) + " (" + cls + ")");
            Collider* target = PressCollider(*placed.toy, *placed.owner);
            ASSERT_TRUE(target);
            std::optional<Vector2> at = show(*cube, *target, true);
            if (!at) at = show(*cube, *target, false);
            ASSERT_TRUE(at) << "no press reaches it";
            std::set<std::string> parts;
            ForEach(*placed.owner, [&](GameObject& go) { parts.insert(go.name()); });

            // Hovering frames tell how the toy moves by itself; then the press.
            Input::Scripted().MoveMouse(*at);
            frame();
            std::vector<Pose> poses;
            for (int i = 0; i < 3; ++i) {
                poses.emplace_back(*placed.owner);
                frame();
            }
            // What swings or springs after the turn of the cube settles first, and what
            // moves by itself (a spinning disc) shows how it goes on.
            for (int settled = 0, i = 0; i < 600 && settled < 10; ++i) {
                poses.emplace_back(*placed.owner);
                const size_t k = poses.size();
                settled = MovedOtherwise(poses[k - 4], poses[k - 3], poses[k - 2], poses[k - 1], 1e-5f) ? 0 : settled + 1;
                frame();
            }
            poses.emplace_back(*placed.owner);
            Events::Clear();
            Input::Scripted().MouseDown(0);
            frame();
            poses.emplace_back(*placed.owner);
            auto movedNow = [&] {
                const size_t k = poses.size();
                return MovedOtherwise(poses[k - 4], poses[k - 3], poses[k - 2], poses[k - 1]);
            };
            int sounds = 0, buzzes = 0;
            for (const RecordedEvent& e : Events::All()) {
                if (e.kind == "sound" && parts.count(e.data.value("object", ""))) ++sounds;
                if (e.kind == "vibrate" && e.data.value("ms", 0) > 0) ++buzzes;
            }
            EXPECT_EQ(sounds > 0, row->sound) << (row->sound ? "silent on the press" : "sounds, and should not");
            EXPECT_EQ(buzzes > 0, row->vibration) << (row->vibration ? "no vibration on the press" : "buzzes, and should not");
            if (row->moves == Moves::OnPress) {
                EXPECT_TRUE(movedNow()) << "nothing moves in the frame of the press";
            } else if (row->moves == Moves::OnDrag) {
                Input::Scripted().MoveMouse(*at + Vector2(30, 24));
                frame();
                poses.emplace_back(*placed.owner);
                EXPECT_TRUE(movedNow()) << "nothing moves in the first frame of the drag";
            } else if (row->moves == Moves::OnRelease) {
                frame();
                poses.emplace_back(*placed.owner);
                Input::Scripted().MouseUp(0);
                frame();
                poses.emplace_back(*placed.owner);
                const bool atRelease = movedNow();
                frame();  // a glide that starts at the release shows from the next frame on
                poses.emplace_back(*placed.owner);
                EXPECT_TRUE(atRelease || movedNow()) << "nothing moves once it is let go";
            }
            Input::Scripted().MouseUp(0);
            frame(30);
        }
    }
    EXPECT_EQ(done.size(), std::size(kAnswers));
}

}  // namespace
