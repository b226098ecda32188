/*
 * Opens and closes the settings panel and sets its on/off objects to match the current state. The
 * panel keeps no copy of any setting: Refresh reads the behaviours on the same object, the stored
 * vibration choice, the audio pause and the time scale. A change made elsewhere therefore shows
 * only after the next Refresh.
 */
#include "settings/settings_panel.h"

#include "platform/audio/audio_source.h"
#include "platform/core/time.h"

namespace tc::game {

namespace {
void showIf(const Ref<GameObject>& go, bool on) {
    if (GameObject* g = go.get()) g->SetActive(on);
}
// Each object is checked on its own, so a missing one does not keep the other from being set.
void showPair(const Ref<GameObject>& on, const Ref<GameObject>& off, bool state) {
    showIf(on, state);
    showIf(off, !state);
}
}  // namespace

void SettingsPanel::Start() {
    showIf(confirm, false);
    Refresh();
}

void SettingsPanel::Open() {
    // Closes a confirmation left from before, so the panel does not open with the reset question
    // showing.
    showIf(confirm, false);
    showIf(panel, true);
    Refresh();
}

void SettingsPanel::Close() {
    showIf(confirm, false);
    showIf(panel, false);
}

void SettingsPanel::AskReset() { showIf(confirm, true); }
void SettingsPanel::CancelReset() { showIf(confirm, false); }

void SettingsPanel::Refresh() {
    // Without this behaviour on the object, the music and effects switches are left untouched.
    if (auto* s = GetComponent<BGSoundScript>()) {
        // Values other than 0 and 1 (a hand-edited store) keep the look they have.
        if (s->audioS == 0 || s->audioS == 1) showPair(s->musOn, s->musOff, s->audioS == 1);
        if (s->sfxoS == 0 || s->sfxoS == 1) showPair(s->sfOn, s->sfOf, s->sfxoS == 1);
    }
    // The manager follows the stored choice (from the end of the scene's first frame on).
    if (auto* v = GetComponent<Vibrationsa>()) showPair(v->vibrateOn, v->vibrateOff, Vibrationsa::StoredOn());
    showPair(pauseOn, pauseOff, AudioListener::pause());
    // Any scale below 1 counts as slow, not just the one SlowmoToggler sets.
    showPair(slowOn, slowOff, Time::timeScale() < 1.0f);
}

TC_REGISTER(SettingsPanel, "SettingsPanel") {
    t.field("panel", &SettingsPanel::panel);
    t.field("confirm", &SettingsPanel::confirm);
    t.field("pauseOn", &SettingsPanel::pauseOn);
    t.field("pauseOff", &SettingsPanel::pauseOff);
    t.field("slowOn", &SettingsPanel::slowOn);
    t.field("slowOff", &SettingsPanel::slowOff);
    t.op("Open", &SettingsPanel::Open);
    t.op("Close", &SettingsPanel::Close);
    t.op("AskReset", &SettingsPanel::AskReset);
    t.op("CancelReset", &SettingsPanel::CancelReset);
    t.op("Refresh", &SettingsPanel::Refresh);
}

}  // namespace tc::game
