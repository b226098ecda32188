/*
 * Turns a ball under the pointer while its sound plays and experience builds up. SteelBall runs
 * the press, drag and release, and the derived balls supply the audio source through sound() and,
 * if they like, an extra turn through Spin(). The press has to come first, as it finds the
 * controller that upSeco pays into.
 */
#include "toys/steel_balls.h"

#include "platform/anim/animation.h"
#include "platform/input/input.h"
#include "platform/scene/registry.h"

namespace tc::game {

void SteelBall::OnMouseDown() {
    cd = toys::FindExperience();
    if (AudioSource* s = sound()) s->Play();
}

void SteelBall::OnMouseDrag() {
    // Started again on every drag frame; the first one to finish its wait stops the others by
    // name.
    StartRoutine("upSeco", upSeco());
    const float h = Input::GetAxis("Mouse X"), v = Input::GetAxis("Mouse Y");
    Transform* t = transform();
    // A still pointer leaves the ball exactly as it was.
    if (h != 0) t->RotateAround(t->position(), {0, 1, 0}, -(h * rotSpeed));
    // With rotSpeed at 10, an axis value of 0.5 turns the ball by 5 degrees.
    if (v != 0) t->RotateAround(t->position(), {1, 0, 0}, v * rotSpeed);
    Spin();
}

Routine SteelBall::upSeco() {
    co_await WaitSeconds(1);
    toys::AddExperience(cd.get());
    StopRoutine("upSeco");
}

void SteelBall::OnMouseUp() {
    if (AudioSource* s = sound()) s->Stop();
    StopRoutine("upSeco");
}

void SteelBallRotation2::Awake() {
    Ambience_AlienHive_00 = GetComponent<AudioSource>();
    if (GameObject* b = baloral.get())
        if (Animation* a = b->GetComponent<Animation>()) a->Play();
}

// ---- registration ---------------------------------------------------------------------------

TC_REGISTER(SteelBall, "SteelBall") { t.field("rollValue", &SteelBall::rollValue); }
TC_REGISTER(SteelBallRotation, "SteelBallRotation") { t.toy().base<SteelBall>(); }
TC_REGISTER(SteelBallRotation2, "SteelBallRotation2") {
    t.toy().base<SteelBall>();
    t.field("baloral", &SteelBallRotation2::baloral);
}

}  // namespace tc::game
