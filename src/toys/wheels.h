// The turning toys: pointer-driven wheels, a knob, a disk and whelo.
//
// BigwheelController and RotateController turn about their own z axis while pressed:
// each frame by -(dx + dy) degrees for the pointer's motion in pixels since the last
// frame (half of it through a turn in the wheel's own frame, half through its world
// Euler angles); a still pointer, or a drag right and down, gives no turn. There is no
// inertia. RotateController also adds a point of experience and plays its sound from the
// start on every press (the sound is not stopped on release).
//
// Knob turns 1 degree about its own up axis per drag frame, whatever the pointer does.
// DiskController turns about its own forward axis with the drag's motion: -("Mouse X" +
// "Mouse Y") x rotSpeed degrees per second, the same way round as the wheels.
// whelo turns its own object about the world up axis by "Mouse Y" x speed x frame time
// while the button is held with the pointer over any collider tagged "rot" (within 1000
// units). None of them vibrates.
//
// WheelSound answers a press with a sound for the turning toys that have none of their
// own (the big wheel, the knob, the disk, the pinwheel's pad): on press it plays its
// object's audio source from the start; a looping one stops on release.
// Depends on toys/toy.h, audio, input, camera, physics.
#pragma once

#include "platform/audio/audio_source.h"
#include "platform/physics/physics.h"
#include "toys/toy.h"

namespace tc::game {

class BigwheelController : public Behaviour {
public:
    void OnMouseDown() override;
    void OnMouseUp() override { _isRotating = false; }
    void Update() override;

    bool isRotating() const { return _isRotating; }

protected:
    TC_REGISTRY_ACCESS(BigwheelController);
    float _sensitivity = 0.5f;
    Vector3 _mouseReference{0, 0, 0};
    Vector3 _mouseOffset{0, 0, 0};
    Vector3 _rotation{0, 0, 0};
    bool _isRotating = false;
};

class RotateController final : public BigwheelController {
public:
    Ref<AudioSource> wheelsound;
    Ref<CoinDatas> cd;

    void Awake() override;
    void OnMouseDown() override;
};

class Knob final : public Behaviour {
public:
    void OnMouseDrag() override { transform()->Rotate({0, 1, 0}); }

private:
    TC_REGISTRY_ACCESS(Knob);
    float rotSpeed = 50;
};

class DiskController final : public Behaviour {
public:
    void OnMouseDrag() override;

private:
    TC_REGISTRY_ACCESS(DiskController);
    float rotSpeed = 50;
};

class WheelSound final : public Behaviour {
public:
    void OnMouseDown() override;
    void OnMouseUp() override;
};

class whelo final : public Behaviour {
public:
    float speed = 5;
    void Update() override;

private:
    Ray r;
    RaycastHit rh;
};

}  // namespace tc::game
