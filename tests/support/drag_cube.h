// A cube face of twelve drag toys built from the game's own templates, in front of a
// main camera, with the experience controller and the vibration manager of the play
// scene: the sticks, the steel balls, the wheels, the knob, the disk, the pinwheel with
// its pad, the gear keychain board and the Newton cradle. Used by the drag-toy tests and
// the drag-toy benchmark.
#pragma once

#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/scene/camera.h"
#include "platform/scene/registry.h"
#include "progression/coin_datas.h"

#include <string>
#include <vector>

namespace tc::testing {

struct DragCube {
    Camera* camera = nullptr;
    game::CoinDatas* xp = nullptr;
    std::vector<GameObject*> toys;  // in the order of kToys
    GameObject* dragged = nullptr;  // the part of toys[1] (StickDrag1) that is dragged

    static constexpr const char* kToys[12] = {"StickDrag", "StickDrag1", "StickDrag2", "SteelBallRotation",
                                              "SteelBallRotation2", "BigWheel", "RotateWheel", "Knob",
                                              "Disk", "Whelo", "GearKeychain", "NewtonCradle"};

    void Build(World& world) {
        GameObject* cam = world.Create("Main Camera");
        cam->setTag("MainCamera");
        camera = cam->AddComponent<Camera>();
        cam->transform()->setPosition({0, 0, -14});
        GameObject* coin = world.Create("Coin XP");
        xp = coin->AddComponent<game::CoinDatas>();
        xp->expValueRequired = xp->currentexpValueRequired = 1 << 30;
        xp->lvlValue = xp->currentLvlValue = 1;
        world.Create("Vibration")->setTag("vibratemanager");
        GameObject* cube = world.Create("Cube");
        for (int i = 0; i < 12; ++i) {
            TemplateRef t(kToys[i]);
            GameObject* toy = Instantiate(*t.get(), cube->transform());
            // Four rows of three, each toy's face towards the camera.
            toy->transform()->setLocalPosition({float(i % 3) * 3.2f - 3.2f, 4.5f - float(i / 3) * 3.0f, 0});
            bool facing = std::string(kToys[i]).find("Wheel") != std::string::npos || kToys[i] == std::string("Disk");
            toy->transform()->setLocalEulerAngles(facing || i >= 9 ? Vector3(0, 0, 0) : Vector3(-90, 0, 0));
            toys.push_back(toy);
        }
        dragged = toys[1]->transform()->Find("Handle")->gameObject();
    }

    Vector2 ScreenOf(const GameObject& go) const {
        Vector3 p = camera->WorldToScreenPoint(go.transform()->position());
        return {p.x, p.y};
    }
    // Presses the dragged handle: run one frame before the first Move, so the press lands
    // where the handle is.
    void Press() {
        Input::Scripted().MoveMouse(ScreenOf(*dragged));
        Input::Scripted().MouseDown(0);
        start_ = ScreenOf(*dragged);
    }
    // The pointer a little further round a small circle: a drag that keeps moving.
    void Move(int frame) {
        float a = float(frame % 120) * 0.0523599f;
        Input::Scripted().MoveMouse(start_ + Vector2(std::cos(a), std::sin(a)) * 40.0f);
    }

private:
    Vector2 start_{0, 0};
};

}  // namespace tc::testing
