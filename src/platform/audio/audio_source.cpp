/*
 * Turns an object's sound settings and play calls into work for the running audio system, which
 * owns the voices and does the mixing. A source holds just a channel number and the id of the
 * system that issued it; the channel is opened on first need and closed with the source. Setters
 * store a value and push the settings to the channel, while the play calls push them again before
 * starting a voice, since registry writes bypass the setters. Starts, stops and pause changes are
 * recorded as events once they have taken effect.
 */
#include "platform/audio/audio_source.h"

#include "platform/audio/audio_system.h"
#include "platform/core/events.h"
#include "platform/core/gameobject.h"
#include "platform/core/log.h"
#include "platform/scene/registry.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace tc {

namespace {
// The lower bound keeps the mixer's step above zero: mixVoice divides by it when it interpolates.
constexpr float kMinPitch = 0.01f, kMaxPitch = 3;

// NaN is caught first because std::clamp would hand it back unchanged. Infinities are clamped like
// other numbers, so a pitch of +infinity becomes 3.
float Checked(float value, float lo, float hi, float fallback, const char* what, const char* object) {
    if (std::isnan(value)) {
        Log::Error("audio source on \"{}\": {} needs a number", object, what);
        return fallback;
    }
    return std::clamp(value, lo, hi);
}
}  // namespace

// A copy (a clone) has the settings but nothing playing.
AudioSource::AudioSource(const AudioSource& o)
    : Component(o), clip_(o.clip_), volume_(o.volume_), pitch_(o.pitch_), loop_(o.loop_),
      playOnAwake_(o.playOnAwake_), output_(o.output_) {}

// Closing lets sounding voices fade out and frees the channel number for another source. A channel
// from an earlier system is left alone.
AudioSource::~AudioSource() {
    if (AudioSystem* s = system()) s->CloseChannel(channel_);
}

const char* AudioSource::objectName() const { return gameObject() ? gameObject()->name().c_str() : ""; }

AudioSystem* AudioSource::system() const {
    AudioSystem* s = AudioSystem::Current();
    // Channel numbers repeat from one system to the next, ids do not. If channel 3 was opened on
    // system 1 and system 2 is now running, this gives null, so the source cannot touch another
    // source's channel 3.
    return s && channel_ >= 0 && s->id() == systemId_ ? s : nullptr;
}

namespace {

// What the system plays a source's channel with. Scene data and the registry write the
// fields directly: they are kept in range here.
AudioSystem::ChannelSettings channelSettings(float volume_, float pitch_, bool loop_, const AudioMixerGroup* output_) {
    const float volume = std::isnan(volume_) ? 0 : std::clamp(volume_, 0.0f, 1.0f);
    const float pitch = std::isnan(pitch_) ? 1 : std::clamp(pitch_, kMinPitch, kMaxPitch);
    // The mixer indexes its gain arrays with this number, so an index outside the layout falls
    // back to Master.
    const bool routed = output_ && output_->index >= 0 && output_->index < AudioMixer::kGroupCount;
    return {volume, pitch, loop_, routed ? output_->index : int(AudioMixer::kMaster)};
}

}  // namespace

// A channel number left from an earlier system is simply overwritten, as it means nothing to the
// current one.
AudioSystem* AudioSource::open() {
    if (AudioSystem* s = system()) return s;
    AudioSystem* s = AudioSystem::Current();
    if (!s) return nullptr;
    channel_ = s->OpenChannel(channelSettings(volume_, pitch_, loop_, output_.get()));
    systemId_ = s->id();
    return s;
}


// Without an open channel this does nothing; open() passes the stored settings along later. Voices
// already sounding change too, one-shots included, except that those never take the loop flag.
void AudioSource::configure() {
    if (AudioSystem* s = system()) s->Configure(channel_, channelSettings(volume_, pitch_, loop_, output_.get()));
}

void AudioSource::setClip(std::shared_ptr<AudioClip> clip) {
    if (clip == clip_) return;
    // What Play started belongs to the old clip; one-shots play on.
    if (AudioSystem* s = system(); s && s->StopMain(channel_))
        if (Events::Wanted("sound_stop")) Events::Record("sound_stop", {{"object", objectName()}, {"clip", clip_ ? clip_->name() : ""}});
    // Replaced only after the stop, so the event above names the old clip.
    clip_ = std::move(clip);
    if (clip_) clip_->Want();
}

void AudioSource::setVolume(float volume) {
    volume_ = Checked(volume, 0, 1, volume_, "volume", objectName());
    configure();
}

void AudioSource::setPitch(float pitch) {
    pitch_ = Checked(pitch, kMinPitch, kMaxPitch, pitch_, "pitch", objectName());
    configure();
}

void AudioSource::setLoop(bool loop) {
    loop_ = loop;
    configure();
}

void AudioSource::setOutputAudioMixerGroup(std::shared_ptr<AudioMixerGroup> group) {
    output_ = std::move(group);
    configure();
}

void AudioSource::Play() {
    if (!isActiveAndEnabled()) {
        Log::Warning("audio source on \"{}\" is disabled: nothing played", objectName());
        return;
    }
    if (!clip_) {
        Log::Warning("audio source on \"{}\" has no clip to play", objectName());
        return;
    }
    AudioSystem* s = open();
    if (!s) return;
    // open() returns an existing channel as it is, and a new voice copies its settings from the
    // channel, so they must be current before the start.
    configure();
    clip_->Want();
    // Fails when every voice is busy and none is fading or a one-shot. A restart finds room, since
    // the source's own previous voice is faded out first and can be taken.
    if (!s->Play(channel_, clip_)) {
        Log::Warning("audio: every voice is busy; \"{}\" on \"{}\" not played", clip_->name(), objectName());
        return;
    }
    if (Events::Wanted("sound")) Events::Record("sound", {{"clip", clip_->name()}, {"object", objectName()}, {"oneShot", false}});
}

void AudioSource::PlayOneShot(const std::shared_ptr<AudioClip>& clip, float volumeScale) {
    if (!isActiveAndEnabled()) {
        Log::Warning("audio source on \"{}\" is disabled: nothing played", objectName());
        return;
    }
    if (!clip) {
        Log::Warning("audio source on \"{}\": PlayOneShot without a clip", objectName());
        return;
    }
    // The scale may exceed 1: at volume 0.5, a scale of 2 gives a gain of 1. NaN falls back to 0,
    // which starts the clip silently.
    const float scale = Checked(volumeScale, 0, 1e6f, 0, "the one-shot volume scale", objectName());
    AudioSystem* s = open();
    if (!s) return;
    configure();
    clip->Want();
    if (!s->PlayOneShot(channel_, clip, scale)) {
        Log::Warning("audio: every voice is busy; \"{}\" on \"{}\" not played", clip->name(), objectName());
        return;
    }
    if (Events::Wanted("sound")) Events::Record("sound", {{"clip", clip->name()}, {"object", objectName()}, {"oneShot", true}});
}

// True when a voice was still attached to the channel. Fading voices are already detached, so a
// second stop right after the first gives false and records nothing.
bool AudioSource::stopAll() {
    AudioSystem* s = system();
    return s && s->Stop(channel_);
}

void AudioSource::Stop() {
    // stopAll() comes first so that it runs even when no one wants the event. The clip named is
    // the source's own, even if just one-shots were sounding.
    if (stopAll() && Events::Wanted("sound_stop")) Events::Record("sound_stop", {{"object", objectName()}, {"clip", clip_ ? clip_->name() : ""}});
}

bool AudioSource::isPlaying() const {
    AudioSystem* s = system();
    return s && s->IsPlaying(channel_);
}

void AudioSource::GetSpectrumData(std::span<float> samples, int channel, FFTWindow window) {
    std::fill(samples.begin(), samples.end(), 0.0f);
    const int bins = int(samples.size());
    if (!SpectrumAnalyzer::ValidBins(bins) || (channel != 0 && channel != 1)) {
        Log::Error("audio source on \"{}\": a spectrum needs a power of two from 64 to 8192 bins and channel 0 or 1",
                   objectName());
        return;
    }
    // open() rather than system(), so a request made before the first Play already starts the
    // channel's history. The analysis reads two samples per bin.
    if (AudioSystem* s = open()) s->Spectrum(channel_, channel, samples.data(), bins, window);
}

void AudioSource::GetOutputData(std::span<float> samples, int channel) {
    std::fill(samples.begin(), samples.end(), 0.0f);
    if (samples.size() > size_t(AudioSystem::kMaxHistory) || (channel != 0 && channel != 1)) {
        Log::Error("audio source on \"{}\": output data needs at most 16384 samples and channel 0 or 1", objectName());
        return;
    }
    // History starts at 2048 frames and doubles to fit: 3000 samples need 4096. Growing it
    // discards what was kept, so that read gives silence.
    if (AudioSystem* s = open()) s->ReadOutput(channel_, channel, samples.data(), int(samples.size()));
}

void AudioSource::OnEnable() {
    // The clip is tested here so that a source without one is enabled without Play's warning.
    if (playOnAwake_ && clip_) Play();
}

void AudioSource::OnDisable() { Stop(); }

TC_REGISTER(AudioSource, "AudioSource") {
    t.field("clip", &AudioSource::clip_);
    t.field("volume", &AudioSource::volume_);
    t.field("pitch", &AudioSource::pitch_);
    t.field("loop", &AudioSource::loop_);
    t.field("playOnAwake", &AudioSource::playOnAwake_);
    t.field("outputAudioMixerGroup", &AudioSource::output_);
    // Every sound goes through one of the settings' two switches: a source on Master (or
    // on no group, which is Master) would play on with music and sounds switched off.
    t.check([](const AudioSource& s, DataFindings& f) {
        // Climbs from the group towards the root until it meets Music or Sfx. Master has no
        // parent, so it ends at null, as does a source without a group.
        const AudioMixerGroup* g = s.output_.get();
        while (g && g->index != AudioMixer::kMusic && g->index != AudioMixer::kSfx)
            g = g->parent >= 0 ? AudioMixer::Main()->groups()[size_t(g->parent)].get() : nullptr;
        if (!g)
            f.problems.push_back(
                "field \"outputAudioMixerGroup\" plays past the sound switches; set it to \"Music\" or \"Sfx\"");
    });
    t.op("Play", &AudioSource::Play);
    t.op("Stop", &AudioSource::Stop);
}

bool AudioListener::pause() {
    AudioSystem* s = AudioSystem::Current();
    return s && s->paused();
}

void AudioListener::setPause(bool paused) {
    AudioSystem* s = AudioSystem::Current();
    // An unchanged value returns early, so the event marks real changes. Without a running system
    // the request is dropped, not remembered.
    if (!s || s->paused() == paused) return;
    s->SetPaused(paused);
    if (Events::Wanted("audio_pause")) Events::Record("audio_pause", {{"paused", paused}});
}

}  // namespace tc
