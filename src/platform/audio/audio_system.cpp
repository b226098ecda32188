#include "platform/audio/audio_system.h"

#include "platform/core/frame_hooks.h"
#include "platform/core/modules.h"
#include "platform/core/log.h"
#include "platform/core/time.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace tc {

namespace {

AudioSystem* g_current = nullptr;

// The engine module: one audio system per engine, advanced after everything else in the
// frame has run (see the header for why the end of the frame).
std::unique_ptr<AudioSystem>& installed() {
    static std::unique_ptr<AudioSystem> system;
    return system;
}

const bool kModule = RegisterModule(
    "audio",
    [](FrameHooks& hooks) {
        installed() = std::make_unique<AudioSystem>();
        AudioSystem* audio = installed().get();
        hooks.endOfFrame.Add("audio", [audio] {
            audio->Advance(Time::unscaledDeltaTime());
            // Songs no scene refers to any more let their samples go (see audio_clip.h).
            if (AudioClip::backgroundRendering() && Time::frameCount() % 120 == 0) {
                audio->DropEndedClips();
                AudioClip::ReleaseUnused();
            }
        });
    },
    [] { installed().reset(); });

// ---- inner loops: one voice into a stereo buffer, `count` frames, gain gliding by `dg` --

// A clip's samples as the mix takes them: floats as they are, 16-bit ones (compact
// clips) scaled from full scale 32767.
template <class T>
constexpr float kLevel = std::is_same_v<T, float> ? 1.0f : 1.0f / 32767.0f;

// Pitch 1 at the clip's own rate: whole frames, no interpolation.
template <int C, class T>
void AddFrames(const T* data, int first, int count, float* dst, float& g, float dg) {
    const T* s = data + size_t(first) * C;
    for (int i = 0; i < count; ++i) {
        const float l = float(s[i * C]) * kLevel<T>, r = float(s[i * C + (C - 1)]) * kLevel<T>;
        dst[2 * i] += l * g;
        dst[2 * i + 1] += r * g;
        g += dg;
    }
}

// Any other step: linear interpolation. The caller keeps the next frame inside the clip.
// Within a run the position counts in 32.32 fixed point from the run's first frame,
// which is cheaper than a double per frame and exact enough for a block.
template <int C, class T>
void AddResampled(const T* data, double& pos, double step, int count, float* dst, float& g, float dg) {
    constexpr double kOne = 4294967296.0;  // 2^32
    const double base = std::floor(pos);
    const T* d = data + size_t(base) * C;
    uint64_t p = uint64_t((pos - base) * kOne);
    const uint64_t dp = uint64_t(step * kOne);
    for (int i = 0; i < count; ++i) {
        const T* a = d + size_t(p >> 32) * C;
        const float f = float(uint32_t(p)) * float(1.0 / kOne);
        const float a0 = float(a[0]) * kLevel<T>, a1 = float(a[C]) * kLevel<T>;
        const float b0 = float(a[C - 1]) * kLevel<T>, b1 = float(a[2 * C - 1]) * kLevel<T>;
        const float l = a0 + f * (a1 - a0);
        const float r = b0 + f * (b1 - b0);
        dst[2 * i] += l * g;
        dst[2 * i + 1] += r * g;
        g += dg;
        p += dp;
    }
    pos = base + double(p) / kOne;
}

}  // namespace

AudioSystem::AudioSystem() {
    static uint64_t systems = 0;
    id_ = ++systems;
    g_current = this;
    groupDb_.fill(0);
    updateGroupGains();
    groupApplied_ = groupGain_;
    advanceBuffer_.resize(size_t(kBlockFrames) * kChannels);
    spectrumInput_.resize(size_t(kMaxHistory));
}

AudioSystem::~AudioSystem() {
    if (g_current == this) g_current = nullptr;
}

AudioSystem* AudioSystem::Current() { return g_current; }

// ---- frame thread ----------------------------------------------------------------------

void AudioSystem::Advance(double seconds) {
    if (deviceDriven_ || !(seconds > 0)) return;
    owed_ += seconds * kSampleRate;
    int frames = int(owed_);
    owed_ -= frames;
    while (frames > 0) {
        const int n = std::min(frames, kBlockFrames);
        Mix(advanceBuffer_.data(), n);
        frames -= n;
    }
}

void AudioSystem::DropEndedClips() {
    std::array<std::shared_ptr<const AudioClip>, kMaxVoices> ended;  // let go after the lock
    std::lock_guard lock(mutex_);
    for (int v = 0; v < kMaxVoices; ++v)
        if (!voices_[size_t(v)].active) std::swap(ended[size_t(v)], holds_[size_t(v)]);
}

void AudioSystem::SetPaused(bool paused) {
    std::lock_guard lock(mutex_);
    paused_ = paused;
}

void AudioSystem::SetGroupVolume(int group, float decibels) {
    if (group < 0 || group >= AudioMixer::kGroupCount) return;
    groupDb_[size_t(group)] = decibels;
    std::lock_guard lock(mutex_);
    updateGroupGains();
}

void AudioSystem::updateGroupGains() {
    // Parents come before their children in the layout.
    const auto& groups = AudioMixer::Main()->groups();
    for (size_t i = 0; i < groups.size(); ++i) {
        float gain = DecibelToGain(groupDb_[i]);
        if (groups[i]->parent >= 0) gain *= groupGain_[size_t(groups[i]->parent)];
        groupGain_[i] = gain;
    }
}

int AudioSystem::activeVoices() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const Voice& v : voices_) n += v.active;
    return n;
}

int AudioSystem::OpenChannel(const ChannelSettings& settings) {
    std::lock_guard lock(mutex_);
    int c;
    if (!freeChannels_.empty()) {
        c = freeChannels_.back();
        freeChannels_.pop_back();
    } else {
        c = int(channels_.size());
        channels_.emplace_back();
    }
    Channel& ch = channels_[size_t(c)];
    ch = Channel{};
    ch.settings = settings;
    return c;
}

void AudioSystem::CloseChannel(int channel) {
    std::vector<float> history;  // freed after the lock is let go
    {
        std::lock_guard lock(mutex_);
        Channel& ch = channels_[size_t(channel)];
        for (int v = 0; v < kMaxVoices; ++v)
            if (voices_[size_t(v)].active && voices_[size_t(v)].channel == channel) fadeOut(v);
        history.swap(ch.history);
        ch = Channel{};
        freeChannels_.push_back(channel);
    }
}

void AudioSystem::Configure(int channel, const ChannelSettings& settings) {
    std::lock_guard lock(mutex_);
    channels_[size_t(channel)].settings = settings;
    for (Voice& v : voices_) {
        if (!v.active || v.channel != channel) continue;
        v.volume = settings.volume;
        v.pitch = settings.pitch;
        v.group = settings.group;
        v.loop = settings.loop && !v.oneShot;
    }
}

int AudioSystem::takeVoice() {
    for (int v = 0; v < kMaxVoices; ++v)
        if (!voices_[size_t(v)].active) return v;
    // All busy: the oldest fading voice is nearly silent anyway; else the oldest one-shot.
    int best = -1;
    for (int pass = 0; pass < 2 && best < 0; ++pass)
        for (int v = 0; v < kMaxVoices; ++v) {
            const Voice& x = voices_[size_t(v)];
            const bool candidate = pass == 0 ? x.fade > 0 : x.oneShot;
            if (candidate && (best < 0 || x.serial < voices_[size_t(best)].serial)) best = v;
        }
    if (best >= 0) endVoice(best);
    return best;
}

void AudioSystem::startVoice(int v, int channel, const AudioClip* clip, float scale, bool oneShot) {
    Channel& ch = channels_[size_t(channel)];
    Voice& x = voices_[size_t(v)];
    x = Voice{};
    x.clip = clip;
    x.scale = scale;
    x.volume = ch.settings.volume;
    x.pitch = ch.settings.pitch;
    x.group = ch.settings.group;
    x.loop = ch.settings.loop && !oneShot;
    x.oneShot = oneShot;
    x.channel = channel;
    x.gain = scale * ch.settings.volume;  // a new sound starts at full level, no glide in
    x.active = true;
    x.serial = ++serial_;
    ch.voices++;
}

bool AudioSystem::Play(int channel, std::shared_ptr<const AudioClip> clip) {
    std::lock_guard lock(mutex_);
    Channel& ch = channels_[size_t(channel)];
    if (ch.main >= 0) fadeOut(ch.main);
    const int v = takeVoice();
    if (v < 0) return false;
    startVoice(v, channel, clip.get(), 1, false);
    ch.main = v;
    // The clip this slot held last is no longer read by anyone; `clip` now holds it and
    // it is released when this function returns.
    std::swap(holds_[size_t(v)], clip);
    return true;
}

bool AudioSystem::PlayOneShot(int channel, std::shared_ptr<const AudioClip> clip, float volumeScale) {
    std::lock_guard lock(mutex_);
    const int v = takeVoice();
    if (v < 0) return false;
    startVoice(v, channel, clip.get(), volumeScale, true);
    std::swap(holds_[size_t(v)], clip);
    return true;
}

bool AudioSystem::Stop(int channel) {
    std::lock_guard lock(mutex_);
    bool any = false;
    for (int v = 0; v < kMaxVoices; ++v)
        if (voices_[size_t(v)].active && voices_[size_t(v)].channel == channel) {
            fadeOut(v);
            any = true;
        }
    return any;
}

bool AudioSystem::StopMain(int channel) {
    std::lock_guard lock(mutex_);
    const int v = channels_[size_t(channel)].main;
    if (v < 0) return false;
    fadeOut(v);
    return true;
}

bool AudioSystem::IsPlaying(int channel) const {
    std::lock_guard lock(mutex_);
    return channels_[size_t(channel)].voices > 0;
}

void AudioSystem::ReadOutput(int channel, int side, float* out, int count) {
    count = std::clamp(count, 0, kMaxHistory);
    std::vector<float> fresh, old;  // allocated and freed outside the lock
    {
        std::lock_guard lock(mutex_);
        const size_t have = channels_[size_t(channel)].history.size() / kChannels;
        if (have < size_t(count)) {
            size_t want = 2048;
            while (want < size_t(count)) want *= 2;
            fresh.resize(want * kChannels);
        }
    }
    std::lock_guard lock(mutex_);
    Channel& ch = channels_[size_t(channel)];
    if (!fresh.empty() && ch.history.size() < fresh.size()) {
        old.swap(ch.history);
        ch.history.swap(fresh);
        ch.written = 0;
    }
    const size_t size = ch.history.size() / kChannels;  // a power of two
    for (int i = 0; i < count; ++i) {
        const uint64_t frame = ch.written + uint64_t(i) + size - uint64_t(count);  // oldest first
        out[i] = ch.history[size_t(frame & (size - 1)) * kChannels + size_t(side)];
    }
}

void AudioSystem::Spectrum(int channel, int side, float* out, int bins, FFTWindow window) {
    ReadOutput(channel, side, spectrumInput_.data(), 2 * bins);
    analyzer_.Compute(spectrumInput_.data(), out, bins, window);
}

// ---- voices ----------------------------------------------------------------------------

void AudioSystem::fadeOut(int v) {
    Voice& x = voices_[size_t(v)];
    if (x.channel >= 0) {
        Channel& ch = channels_[size_t(x.channel)];
        ch.voices--;
        if (ch.main == v) ch.main = -1;
        x.channel = -1;
    }
    if (x.gain <= 0) {
        x.active = false;
        return;
    }
    x.fade = kFadeFrames;
}

void AudioSystem::endVoice(int v) {
    Voice& x = voices_[size_t(v)];
    if (x.channel >= 0) {
        Channel& ch = channels_[size_t(x.channel)];
        ch.voices--;
        if (ch.main == v) ch.main = -1;
    }
    x.active = false;
    x.channel = -1;
}

// ---- mixing (device thread, or the frame in headless runs) -----------------------------

void AudioSystem::Mix(float* out, int frames) {
    if (!out || frames <= 0) return;
    std::lock_guard lock(mutex_);
    while (frames > 0) {
        const int n = std::min(frames, kBlockFrames);
        mixBlock(out, n);
        out += size_t(n) * kChannels;
        frames -= n;
    }
}

void AudioSystem::mixBlock(float* out, int frames) {
    std::fill(out, out + size_t(frames) * kChannels, 0.0f);
    const auto recordInto = [&](Channel& ch, const float* src) {
        const size_t size = ch.history.size() / kChannels;
        for (int i = 0; i < frames; ++i) {
            const size_t at = size_t((ch.written + uint64_t(i)) & (size - 1)) * kChannels;
            ch.history[at] = src ? src[2 * i] : 0.0f;
            ch.history[at + 1] = src ? src[2 * i + 1] : 0.0f;
        }
        ch.written += uint64_t(frames);
    };
    if (paused_) {
        for (Channel& ch : channels_)
            if (!ch.history.empty()) recordInto(ch, nullptr);
        return;
    }

    // Sources whose output is being read: their voices go through the scratch buffer, which
    // takes the group's gain, is recorded and is then added in. What is recorded is what
    // the player hears of the source: a muted group records silence.
    for (size_t c = 0; c < channels_.size(); ++c) {
        Channel& ch = channels_[c];
        if (ch.history.empty()) continue;
        float* mix = scratch_.data();
        std::fill(mix, mix + size_t(frames) * kChannels, 0.0f);
        if (ch.voices > 0)
            for (Voice& v : voices_)
                if (v.active && v.channel == int(c)) mixVoice(v, mix, frames, 1, 1);
        const int group = ch.settings.group;
        float g = groupApplied_[size_t(group)];
        const float dg = (groupGain_[size_t(group)] - g) / float(frames);
        for (int i = 0; i < frames; ++i) {
            mix[2 * i] *= g;
            mix[2 * i + 1] *= g;
            g += dg;
        }
        recordInto(ch, mix);
        for (int i = 0; i < 2 * frames; ++i) out[i] += mix[i];
    }
    // Everything else goes straight into the output.
    for (Voice& v : voices_) {
        if (!v.active) continue;
        if (v.channel >= 0 && !channels_[size_t(v.channel)].history.empty()) continue;
        mixVoice(v, out, frames, groupApplied_[size_t(v.group)], groupGain_[size_t(v.group)]);
    }
    groupApplied_ = groupGain_;
}

void AudioSystem::mixVoice(Voice& v, float* dst, int frames, float groupFrom, float groupTo) {
    const AudioClip& clip = *v.clip;
    if (!clip.ready()) {
        // Still rendering: the voice holds its place and starts once the clip is in, unless
        // it was stopped, its clip failed, or it is a one-shot that would now be too late.
        v.waited += frames;
        if (v.fade > 0 || clip.failed() || (v.oneShot && v.waited > kMaxLateFrames)) endVoice(int(&v - voices_.data()));
        return;
    }
    const int length = clip.samples();
    const bool stereo = clip.channels() == 2;

    // The gain glides from where the last block left it to the target over this block; a
    // fading voice glides to silence over what is left of its fade.
    int count = frames;
    float target = v.scale * v.volume;
    const bool fading = v.fade > 0;
    if (fading) {
        count = std::min(frames, v.fade);
        target = v.gain * float(v.fade - count) / float(v.fade);
        v.fade -= count;
    }
    float g = v.gain * groupFrom;
    const float dg = (target * groupTo - g) / float(count);
    v.gain = target;

    const double step = double(v.pitch) * clip.frequency() / kSampleRate;
    double pos = v.pos;
    int done = 0;
    bool ended = false;
    // The same walk over floats or over 16-bit samples.
    const auto run = [&](const auto* data) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(data)>>;
        while (done < count) {
            if (pos >= length) {
                if (!v.loop) {
                    ended = true;
                    break;
                }
                pos = std::fmod(pos, double(length));
            }
            float* o = dst + size_t(done) * kChannels;
            int n;
            if (step == 1.0 && pos == std::floor(pos)) {
                n = std::min(count - done, length - int(pos));
                if (stereo) AddFrames<2>(data, int(pos), n, o, g, dg);
                else AddFrames<1>(data, int(pos), n, o, g, dg);
                pos += n;
            } else {
                // Frames whose next frame is still inside the clip, interpolated in a run; the
                // last frame is interpolated toward the loop's start or toward silence.
                n = std::min(count - done, int((length - 1 - pos) / step));
                if (n > 0) {
                    if (stereo) AddResampled<2>(data, pos, step, n, o, g, dg);
                    else AddResampled<1>(data, pos, step, n, o, g, dg);
                } else {
                    n = 1;
                    const int at = int(pos);
                    const float f = float(pos - at);
                    const int c = clip.channels();
                    for (int side = 0; side < 2; ++side) {
                        const int k = stereo ? side : 0;
                        const float a = float(data[size_t(at) * size_t(c) + size_t(k)]) * kLevel<T>;
                        const float b = at + 1 < length ? float(data[size_t(at + 1) * size_t(c) + size_t(k)]) * kLevel<T>
                                        : v.loop        ? float(data[size_t(k)]) * kLevel<T>
                                                        : 0.0f;
                        o[side] += (a + f * (b - a)) * g;
                    }
                    g += dg;
                    pos += step;
                }
            }
            done += n;
        }
    };
    if (clip.compact()) run(clip.compactData());
    else run(clip.data());
    v.pos = pos;
    // A clip that has given its last frame is over now, not a block later.
    if (!v.loop && pos >= length) ended = true;
    if (ended || (fading && v.fade == 0)) endVoice(int(&v - voices_.data()));
}

}  // namespace tc
