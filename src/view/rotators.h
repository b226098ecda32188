// What turns the cube and the decorations: CubeRotation on the cube, the pointer-
// following rotators circlerotat and CircleRotation, and the constant spinners
// DAX_Rotator and DAX_Rotator_XYZ. Each changes only its own object's rotation (the
// cube's turn about world axes goes through its own position, so it stays put).
//
// CubeRotation turns the cube while it is dragged, by the frame's "Mouse X" / "Mouse Y"
// motion, and in the home scene spins it by itself so the shop preview looks alive: a
// fixed step each frame, not scaled by the frame time. The home scene is recognised by
// "Homescene" in the active scene's name, in any case ("HomeScene" included); once seen
// the spin lasts for the object's life, even in a later scene. The pointer followers
// turn with the pointer's motion whether or not anything is pressed; the spinners turn
// by their speed × frame time about their own axes.
//
// A drag that a console control holds (its pointer in use) turns nothing.
//
// Depends on core (gameobject, time), input, scene/scene.h and the input-event layer's
// in-use flags.
#pragma once

#include "platform/core/gameobject.h"

#include <string_view>

namespace tc::game {

class CubeRotation final : public Behaviour {
public:
    void Start() override;
    void Update() override;
    void OnMouseDrag() override;

    // Whether a scene of this name is the home scene.
    static bool IsHomeScene(std::string_view sceneName);

private:
    float rotSpeed = 70;  // drag sensitivity
    bool home_ = false;
    Ref<GameObject> cube_;  // the "Player" object seen at start
};

// Turns by the pointer's motion each frame: verticalSpeed × "Mouse Y" degrees about its
// own X and horizontalSpeed × "Mouse X" about its own Y.
class PointerRotator : public Behaviour {
public:
    float horizontalSpeed = 2;
    float verticalSpeed = 2;
    void Update() override;

protected:
    PointerRotator() = default;
    PointerRotator(const PointerRotator&) = default;
};

class circlerotat final : public PointerRotator {};
class CircleRotation final : public PointerRotator {};

class DAX_Rotator final : public Behaviour {
public:
    float AngularSpeed = 360;  // degrees per second about the own Z axis
    void Update() override;
};

class DAX_Rotator_XYZ final : public Behaviour {
public:
    float XAngularSpeed = 360;
    bool XRotation = false;
    float YAngularSpeed = 360;
    bool YRotation = false;
    float ZAngularSpeed = 360;
    bool ZRotation = true;
    void Update() override;
};

}  // namespace tc::game
