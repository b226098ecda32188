/*
 * Handles three kinds of switch: push switches that react to each press, a light switch that also
 * runs a song and a camera shake, and flip switches that alternate between two animations.
 * PushSwitch and FlipSwitch hold the common sequence, and their variants replace single steps such
 * as the press animation or the particles. Awake and Start gather the references, while the push
 * and light switches look up the experience controller again on each press.
 */
#include "toys/switches.h"

#include "platform/input/input.h"
#include "platform/scene/registry.h"

namespace tc::game {

// ---- push switches -------------------------------------------------------------------

void PushSwitch::Awake() { clicksound = GetComponent<AudioSource>(); }

void PushSwitch::Start() { VibrateManager = toys::FindVibrateManager(); }

// Plays the Animation component's default clip; a button object without that component is skipped.
void PushSwitch::PlayPressAnimation() {
    if (GameObject* b = buton.get())
        if (Animation* a = b->GetComponent<Animation>()) a->Play();
}

void PushSwitch::OnMouseDown() {
    cd = toys::FindExperience();
    toys::AddExperience(cd.get());
    if (AudioSource* s = clicksound.get()) s->Play();
    PlayPressAnimation();
    // The count comes from particlesPerPress(), so a switch that returns 0 emits nothing and its
    // particle system is not touched.
    if (int n = particlesPerPress(); n > 0)
        if (ParticleSystem* p = stickparticle.get()) p->Emit(n);
    // Vibrate is called with vibration off too, then with _0piece; the flip switches skip the call
    // instead.
    toys::Vibrate(toys::VibrationOn(VibrateManager) ? _50piece : _0piece);
}

void PushSwitch::OnMouseUp() { toys::Vibrate(toys::VibrationOn(VibrateManager) ? _10piece : _0piece); }

void Soundswitch2::Start() {
    // The base Start finds the vibration manager, which both pointer handlers read, so this
    // override has to call it.
    PushSwitch::Start();
    if (GameObject* s = sphereo.get())
        if (Animator* a = s->GetComponent<Animator>()) a->Play("tronstick");
}

// Plays a named Animator state where the base version plays an Animation clip.
void SoundswitchCabbage::PlayPressAnimation() {
    if (GameObject* b = buton.get())
        if (Animator* a = b->GetComponent<Animator>()) a->Play("CabbageButon");
}

// ---- the light switch ------------------------------------------------------------------

static void playState(const Ref<GameObject>& go, std::string_view state) {
    if (GameObject* g = go.get())
        if (Animator* a = g->GetComponent<Animator>()) a->Play(state);
}

void Soundswitch3::Awake() { clicksound = GetComponent<AudioSource>(); }

void Soundswitch3::Start() {
    VibrateManager = toys::FindVibrateManager();
    GameObject* song = GameObject::FindWithTag("song");
    // Replaces the source found in Awake. Without an object tagged "song" clicksound becomes null,
    // and presses change the light with no music.
    clicksound = song ? song->GetComponent<AudioSource>() : nullptr;
    if (GameObject* s = GameObject::Find("Spoty")) spoty = s->GetComponent<Light>();
}

void Soundswitch3::OnMouseDown() {
    cd = toys::FindExperience();
    toys::AddExperience(cd.get());
    // The on states are played at every press; if the light turns out to be off, the branch below
    // plays the off states after them.
    playState(buton, "onoff1");
    playState(buton2, "lighton");
    playState(spheres, "tronstick2");
    // The disc and the light are each flipped from their own state, so they go on and off together
    // only if they start alike.
    if (GameObject* s = spheres.get())
        if (Balldisc* disc = s->GetComponent<Balldisc>()) disc->setEnabled(!disc->enabled());
    // Flipped before the test below, which therefore sees the new state: a light that was off
    // starts the song.
    if (Light* l = spoty.get()) l->setEnabled(!l->enabled());

    if (Input::GetMouseButtonDown(0)) {
        Light* l = spoty.get();
        // A missing light counts as off, and so does an enabled one whose object is inactive.
        if (l && l->isActiveAndEnabled()) {
            if (AudioSource* song = clicksound.get()) song->Play();
            if (CameraShaker* shaker = CameraShaker::Instance()) myShake = shaker->ShakeOnce(0.5f, 0.5f, 0.3f, 154);
        } else {
            if (AudioSource* song = clicksound.get()) song->Stop();
            playState(buton, "onoff2");
            playState(buton2, "lightoff");
            playState(spheres, "tronstick0");
            // myShake is assigned only when a press lights the lamp and a shaker exists, so there
            // may be no shake to fade.
            if (myShake) {
                myShake->StartFadeOut(2);
                myShake->deleteOnInactive = false;
            }
        }
    }
    toys::Vibrate(toys::VibrationOn(VibrateManager) ? _50piece : _0piece);
}

void Soundswitch3::OnMouseUp() { toys::Vibrate(toys::VibrationOn(VibrateManager) ? _10piece : _0piece); }

// ---- flip switches -------------------------------------------------------------------------

void FlipSwitch::Awake() { flipsound = GetComponent<AudioSource>(); }

void FlipSwitch::Start() {
    VibrateManager = toys::FindVibrateManager();
    cd = toys::FindExperience();
}

// Vibration and experience come before the check for a running flip, so a press during the
// animation still earns but leaves the switch as it is.
void FlipSwitch::OnMouseDown() {
    if (toys::VibrationOn(VibrateManager)) toys::Vibrate(_100piece);
    toys::AddExperience(cd.get());
    Animation* a = anim.get();
    // Leaving here keeps isOpen in step with the animation: it changes only when a flip is
    // accepted. Without an Animation the check is passed, and sound and state still change.
    if (a && (a->IsPlaying("flip1") || a->IsPlaying("flip2"))) return;
    // While isOpen is false a press plays "flip1" and sets it to true, so the next accepted press
    // plays "flip2".
    if (a) a->Play(isOpen ? "flip2" : "flip1");
    if (AudioSource* s = flipsound.get()) s->Play();
    EmitParticles();
    isOpen = !isOpen;
}

void Justflip1::EmitParticles() {
    if (ParticleSystem* p = stickparticle3.get()) p->Emit(30);
}

// ---- registration ---------------------------------------------------------------------------

template <class T>
static void pushFields(T& t) {
    t.toy().field("buton", &PushSwitch::buton).required();
    t.field("stickparticle", &PushSwitch::stickparticle);
}

TC_REGISTER(Soundswitch, "Soundswitch") { t.toy().field("buton", &Soundswitch::buton).required(); }
TC_REGISTER(Soundswitch2, "Soundswitch2") {
    pushFields(t);
    t.field("sphereo", &Soundswitch2::sphereo);
}
TC_REGISTER(Soundswitch4, "Soundswitch4") { pushFields(t); }
TC_REGISTER(SoundswitchCabbage, "SoundswitchCabbage") { pushFields(t); }
TC_REGISTER(Balldisc, "Balldisc") {}
TC_REGISTER(Soundswitch3, "Soundswitch3") {
    t.toy().field("buton", &Soundswitch3::buton).required();
    t.field("buton2", &Soundswitch3::buton2);
    t.field("spheres", &Soundswitch3::spheres);
    t.field("stickparticle", &Soundswitch3::stickparticle);
    // Declares the tag and the object name that Start looks up; change them together with the
    // strings there.
    t.findsTag("song").finds("Spoty");
}
TC_REGISTER(Justflip, "Justflip") {
    t.toy().field("buton", &Justflip::buton);
    t.field("anim", &Justflip::anim).required();
}
TC_REGISTER(Justflip1, "Justflip1") {
    t.toy().field("buton", &Justflip1::buton);
    t.field("anim", &Justflip1::anim).required();
    t.field("stickparticle3", &Justflip1::stickparticle3);
}

}  // namespace tc::game
