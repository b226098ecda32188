// The switch family: push switches that click, animate, may throw particles, add a
// point of experience and buzz; flip switches that flip open and back; and Soundswitch3,
// the light switch that also runs a song, a spinning ball disc and a camera shake.
//
// Vibration (durations fixed at construction, whatever their names say):
//   push switches   press 35 ms, release 10 ms; with vibration off a 0 ms request both times
//   flip switches   press 40 ms, first thing; with vibration off no request
// Depends on toys/toy.h, audio, anim, fx and input.
#pragma once

#include "platform/anim/animation.h"
#include "platform/audio/audio_source.h"
#include "platform/fx/light.h"
#include "platform/fx/particles.h"
#include "platform/fx/shake.h"
#include "toys/toy.h"

namespace tc::game {

// What the push switches share; each class below is one kind of switch.
class PushSwitch : public Behaviour {
public:
    Ref<AudioSource> clicksound;
    Ref<GameObject> buton;
    Ref<GameObject> VibrateManager;
    Ref<ParticleSystem> stickparticle;
    Ref<CoinDatas> cd;

    void Awake() override;
    void Start() override;
    void OnMouseDown() override;
    void OnMouseUp() override;

protected:
    PushSwitch() = default;
    PushSwitch(const PushSwitch&) = default;
    virtual void PlayPressAnimation();
    // Particles thrown per press.
    virtual int particlesPerPress() const { return 45; }

    TC_REGISTRY_ACCESS(PushSwitch);
    int _50piece = 35;
    int _10piece = 10;
    int _0piece = 0;
};

class Soundswitch final : public PushSwitch {
protected:
    int particlesPerPress() const override { return 0; }
};

class Soundswitch2 final : public PushSwitch {
public:
    Ref<GameObject> sphereo;
    void Start() override;
};

class Soundswitch4 final : public PushSwitch {};

class SoundswitchCabbage final : public PushSwitch {
protected:
    void PlayPressAnimation() override;
};

// The spinning ball disc: turns by (0.2, -0.5, 0) degrees in its own frame every frame.
class Balldisc final : public Behaviour {
public:
    void Update() override { transform()->Rotate({0.2f, -0.5f, 0}); }
};

class Soundswitch3 final : public Behaviour {
public:
    Ref<AudioSource> clicksound;
    Ref<GameObject> buton;
    Ref<GameObject> buton2;
    Ref<GameObject> VibrateManager;
    Ref<GameObject> spheres;
    Ref<ParticleSystem> stickparticle;
    Ref<Light> spoty;
    CameraShakeHandle myShake;
    Ref<CoinDatas> cd;

    void Awake() override;
    void Start() override;
    void OnMouseDown() override;
    void OnMouseUp() override;

private:
    TC_REGISTRY_ACCESS(Soundswitch3);
    int _50piece = 35;
    int _10piece = 10;
    int _0piece = 0;
};

// What the flip switches share.
class FlipSwitch : public Behaviour {
public:
    Ref<AudioSource> flipsound;
    Ref<GameObject> buton;
    Ref<GameObject> VibrateManager;
    bool isOpen = false;
    Ref<Animation> anim;
    Ref<CoinDatas> cd;

    void Awake() override;
    void Start() override;
    void OnMouseDown() override;

protected:
    FlipSwitch() = default;
    FlipSwitch(const FlipSwitch&) = default;
    virtual void EmitParticles() {}

    TC_REGISTRY_ACCESS(FlipSwitch);
    int _100piece = 40;
};

class Justflip final : public FlipSwitch {};

class Justflip1 final : public FlipSwitch {
public:
    Ref<ParticleSystem> stickparticle3;

protected:
    void EmitParticles() override;
};

}  // namespace tc::game
