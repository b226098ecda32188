/*
 * Moves a handle with the pointer and answers press, drag and release with sound, vibration and
 * experience. StickDrag holds the whole sequence and calls Burst and Trail at fixed points, which
 * StickDragSparks fills with particles. Start looks up the audio source, vibration manager and
 * experience controller once, and the later handlers use those references.
 */
#include "toys/sticks.h"

#include "platform/input/input.h"
#include "platform/scene/camera.h"
#include "platform/scene/registry.h"

namespace tc::game {

void StickDrag::Start() {
    // joystickup is a designer field as well, but this lookup replaces whatever was set there.
    joystickup = GetComponent<AudioSource>();
    VibrateManager = toys::FindVibrateManager();
    cd = toys::FindExperience();
}

void StickDrag::OnMouseDown() {
    if (toys::VibrationOn(VibrateManager)) toys::Vibrate(_50piece);
    if (AudioSource* s = joystickup.get()) s->PlayOneShot(pop1);
    Burst(30);
}

void StickDrag::OnMouseDrag() {
    // Without a main camera the handle stays put, yet the trail and the experience routine go on.
    if (Camera* cam = Camera::main()) {
        Vector3 p = Input::mousePosition();
        transform()->setPosition(cam->ScreenToWorldPoint({p.x, p.y, distance}));
    }
    Trail();
    StartRoutine("upSeco", upSeco());
}

Routine StickDrag::upSeco() {
    co_await WaitSeconds(1);
    toys::AddExperience(cd.get());
    // Ends the routines that later drag frames have started; otherwise each of them would add its
    // own point a frame after the last.
    StopRoutine("upSeco");
}

void StickDrag::OnMouseUp() {
    // Cancels the waits still running, so an unfinished second earns nothing.
    StopRoutine("upSeco");
    if (toys::VibrationOn(VibrateManager)) toys::Vibrate(_180piece);
    if (AudioSource* s = joystickup.get()) s->PlayOneShot(pop3, 1);
    Burst(90);
}

void StickDragSparks::Burst(int count) {
    if (ParticleSystem* p = stickparticle2.get()) p->Emit(count);
}

void StickDragSparks::Trail() {
    if (ParticleSystem* p = stickparticle.get()) p->Emit(2);
}

// ---- registration ---------------------------------------------------------------------------

TC_REGISTER(StickDrag, "StickDrag") {
    t.toy().field("pop1", &StickDrag::pop1);
    t.field("pop3", &StickDrag::pop3);
    t.field("joystickup", &StickDrag::joystickup);
    t.field("Stickos", &StickDrag::Stickos);
    t.field("buton", &StickDrag::buton);
    t.field("neutralPosition", &StickDrag::neutralPosition);
    t.field("radius", &StickDrag::radius);
    t.field("fadeToNeutralTime", &StickDrag::fadeToNeutralTime);
    t.field("XY", &StickDrag::XY);
    t.field("joystick", &StickDrag::joystick);
    t.field("lookAt", &StickDrag::lookAt);
}

template <class T>
static void sparkFields(T& t) {
    // The `template` keyword is needed because the type of t depends on T.
    t.template base<StickDrag>();
    t.field("stickparticle", &StickDragSparks::stickparticle);
    t.field("stickparticle2", &StickDragSparks::stickparticle2);
}

TC_REGISTER(StickDrag1, "StickDrag1") { sparkFields(t.toy()); }
TC_REGISTER(StickDrag2, "StickDrag2") { sparkFields(t.toy()); }

}  // namespace tc::game
