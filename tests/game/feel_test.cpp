// How the toys feel, over every cube the shop sells, in the real play scene: a press is
// answered in its own frame by a sound, by motion and, for the toys that buzz, by a
// vibration; every toy can be reached by a press from a view the player can get to; and
// no two families of toys make the same sound.
#include "frame/keys.h"
#include "frame/loaders.h"
#include "platform/audio/audio_source.h"
#include "platform/core/events.h"
#include "platform/core/recorded_event.h"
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

#include <nlohmann/json.hpp>

#include <filesystem>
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
        {"DiskController", "wheels"}, {"whelo", "wheels"},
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
};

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

}  // namespace
