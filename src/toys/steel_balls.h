// The steel balls: balls set into a face that turn in place while dragged over. Pointer
// motion ("Mouse X", "Mouse Y") turns the ball about the world's up and right axes by
// rotSpeed degrees per unit; the ball's sound plays from press to release; a point of
// experience comes per full second of dragging through the routine "upSeco", as with
// the sticks. SteelBallRotation also spins by (0.2, -0.5, 0) degrees in its own frame on
// every drag frame; SteelBallRotation2 starts the idle animation of its companion object
// at creation. The balls never vibrate.
//
// The experience controller is looked up on every press; in a scene without "Coin XP"
// the ball turns and sounds and earns nothing. Depends on toys/toy.h, audio and anim.
#pragma once

#include "platform/audio/audio_source.h"
#include "toys/toy.h"

namespace tc::game {

// What the two balls share: the press, the turn, the routine, the release.
class SteelBall : public Behaviour {
public:
    Ref<CoinDatas> cd;
    float rollValue = 0;

    void OnMouseDown() override;
    void OnMouseDrag() override;
    void OnMouseUp() override;

protected:
    SteelBall() = default;
    SteelBall(const SteelBall&) = default;
    virtual AudioSource* sound() const = 0;
    virtual void Spin() {}
    Routine upSeco();

    TC_REGISTRY_ACCESS(SteelBall);
    float rotSpeed = 10;
};

class SteelBallRotation final : public SteelBall {
public:
    Ref<AudioSource> rollsound;
    void Awake() override { rollsound = GetComponent<AudioSource>(); }

protected:
    AudioSource* sound() const override { return rollsound.get(); }
    void Spin() override { transform()->Rotate({0.2f, -0.5f, 0}); }
};

class SteelBallRotation2 final : public SteelBall {
public:
    Ref<AudioSource> Ambience_AlienHive_00;
    Ref<GameObject> baloral;
    void Awake() override;

protected:
    AudioSource* sound() const override { return Ambience_AlienHive_00.get(); }
};

}  // namespace tc::game
