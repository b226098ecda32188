// Audio clips: immutable float PCM that sources play.
//
// A clip named "click" is the asset assets/audio/click.json (a sound recipe, rendered when
// first loaded, see synth.h) or assets/audio/click.wav (8-, 16-, 24- or 32-bit integer or
// 32-bit float PCM, mono or stereo, any rate: the mixer resamples while it plays).
// Clips are asset kind "audio clip": scene data names them, Assets::Load<AudioClip> finds
// them, and every user shares one object. Clips are held by shared pointers, and a
// playing voice holds its clip too, so no clip goes away while it sounds.
// A broken or missing file is refused with a message naming the file and the fault. A
// recipe is rendered once per run: an engine that loads it again gets the same samples.
// Depends on synth.h and scene/assets.h.
#pragma once

#include "platform/audio/synth.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

class AudioClip {
public:
    const std::string& name() const { return name_; }
    int frequency() const { return frequency_; }  // frames per second
    int channels() const { return channels_; }    // 1 or 2
    int samples() const { return frames_; }       // frames (samples per channel)
    float length() const { return float(double(frames_) / frequency_); }  // seconds
    const float* data() const { return data_.data(); }  // interleaved

    // A clip made by code: `frequency` 1,000 to 384,000, `channels` 1 or 2, samples
    // interleaved and a whole number of frames. Null, with an error in the log, otherwise.
    static std::shared_ptr<AudioClip> Create(std::string_view name, int frequency, int channels,
                                             std::vector<float> samples);
    // Reads a recipe (.json) or a WAV file (.wav); null with `error` set on failure.
    static std::shared_ptr<AudioClip> LoadFile(const std::string& path, std::string_view name, std::string& error);
    // The clip of that asset name (cached); null, with an error in the log, when it is
    // missing or broken.
    static std::shared_ptr<AudioClip> Load(std::string_view name);

    // Decodes a WAV file held in memory with SDL's reader and converter (integer and float
    // PCM, A-law, mu-law, MS and IMA ADPCM; mono or stereo); false with `error` set when it cannot.
    static bool DecodeWav(const unsigned char* bytes, size_t size, Pcm& out, std::string& error);

private:
    AudioClip() = default;
    static std::shared_ptr<AudioClip> Make(std::string_view name, Pcm pcm);
    std::string name_;
    int frequency_ = 0;
    int channels_ = 0;
    int frames_ = 0;
    std::vector<float> data_;
};

}  // namespace tc
