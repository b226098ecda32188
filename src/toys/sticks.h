// The drag sticks: joystick-like handles that follow the pointer while dragged, pop on
// press and release, buzz (50 ms on press, 180 ms on release, only while vibration is
// on) and earn one point of experience per full second of dragging.
//
// The point comes from the routine "upSeco": every drag frame starts one, the first to
// finish (1 s of scaled time later) adds the point and stops every "upSeco" of the stick,
// so each point takes 1 s plus one frame of uninterrupted dragging, and a release
// cancels the second in progress. The handle is put at depth 8 in front of the main
// camera under the pointer, with no bound; whatever brings it back afterwards (a spring
// joint in the scene) is not the stick's business. StickDrag1 and StickDrag2 also throw
// particles: 30 on press, 2 every drag frame, 90 on release.
// Depends on toys/toy.h, audio, fx and the camera.
#pragma once

#include "platform/audio/audio_source.h"
#include "platform/fx/particles.h"
#include "toys/toy.h"

namespace tc::game {

class StickDrag : public Behaviour {
public:
    std::shared_ptr<AudioClip> pop1;  // the press sound
    std::shared_ptr<AudioClip> pop3;  // the release sound
    Ref<AudioSource> joystickup;
    Ref<GameObject> Stickos;
    Ref<GameObject> buton;
    Ref<GameObject> VibrateManager;
    Ref<Transform> neutralPosition;
    float radius = 0;
    float fadeToNeutralTime = -1;
    Vector2 XY{0, 0};
    Ref<Transform> joystick;
    Ref<Transform> lookAt;
    Ref<CoinDatas> cd;

    void Start() override;
    void OnMouseDown() override;
    void OnMouseDrag() override;
    void OnMouseUp() override;

protected:
    // Particles of the twins: on press, each drag frame, on release.
    virtual void Burst(int count) { (void)count; }
    virtual void Trail() {}
    Routine upSeco();

    TC_REGISTRY_ACCESS(StickDrag);
    float distance = 8;
    int _50piece = 50;
    int _180piece = 180;
};

// The twins: StickDrag with a trail while dragged and bursts on press and release.
class StickDragSparks : public StickDrag {
public:
    Ref<ParticleSystem> stickparticle;   // the trail
    Ref<ParticleSystem> stickparticle2;  // the bursts

protected:
    StickDragSparks() = default;
    StickDragSparks(const StickDragSparks&) = default;
    void Burst(int count) override;
    void Trail() override;
};

class StickDrag1 final : public StickDragSparks {};
class StickDrag2 final : public StickDragSparks {};

}  // namespace tc::game
