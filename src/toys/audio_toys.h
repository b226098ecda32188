// Audio-reactive toys: a speaker that pulses with its own music.
//
//   GunAudio      every frame, four steps on the sound of its own audio source:
//                   GetSpectrumAudioSource  512 magnitudes (channel 0, Blackman window)
//                   MakeFrequencyBands      the bins folded into 8 bands of 2, 4, 8, ...,
//                                           128 and 258 bins; each band is the sum of its
//                                           bins times (bin index + 1), over the number
//                                           of bins taken so far, times 10
//                   BandBuffer              a smoothed copy that jumps up with a band and
//                                           closes an eighth of the gap each frame below it
//                   CreateAudioBands        both normalised by the highest value the band
//                                           has reached (0 while that is still 0)
//                 The results are class-wide: every reader sees the last analysis, and
//                 several GunAudios write the same arrays.
//   ParamSpeaker  one speaker part: follows one band (raw or smoothed) and sets its scale
//                 to (z, v * scaleMultiplier + startScale, y) from its scale (x, y, z), so
//                 width and depth trail the height by two frames and one. A band outside
//                 0 to 7 is refused by the data check; set by code, the part follows band
//                 0 and says so once in the log.
// Neither awards experience nor vibrates. Depends on audio and core.
#pragma once

#include "platform/audio/audio_source.h"
#include "platform/graphics/material.h"

#include <array>
#include <memory>

namespace tc::game {

class GunAudio : public Behaviour {
public:
    static constexpr int kBins = 512;
    static constexpr int kBands = 8;

    static std::array<float, kBins> sampLes;
    static std::array<float, kBands> freqBand;
    static std::array<float, kBands> bandBuffer;
    static std::array<float, kBands> audioBand;
    static std::array<float, kBands> audioBandBuffer;
    // Zeros every class-wide array (tests; a run starts with them zero).
    static void ClearShared();

    void Start() override;
    void Update() override;

    void GetSpectrumAudioSource();
    void MakeFrequencyBands();
    void BandBuffer();
    void CreateAudioBands();

    float highest(int band) const { return freqBandHighest[size_t(band)]; }
    float decrease(int band) const { return bufferDecrease[size_t(band)]; }

private:
    Ref<AudioSource> audioSource;
    std::array<float, kBands> bufferDecrease{};
    std::array<float, kBands> freqBandHighest{};
};

class ParamSpeaker : public Behaviour {
public:
    int band = 0;
    float startScale = 1;
    float scaleMultiplier = 1;
    bool useBuffer = false;

    void Update() override;

private:
    std::shared_ptr<Material> material1;  // kept as the part's own; nothing uses it
    bool warned_ = false;
};

}  // namespace tc::game
