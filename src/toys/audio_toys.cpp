/*
 * Measures how loud an audio source is in eight frequency ranges and stretches speaker parts to
 * match. GunAudio::Update runs a fixed chain in which each step reads the static array the step
 * before has filled, so the order of the four calls matters. ParamSpeaker has no reference to a
 * GunAudio: it reads the static arrays in its own Update, and so shows this frame's or the last
 * frame's levels depending on which of the two updates first.
 */
#include "toys/audio_toys.h"

#include "platform/core/log.h"
#include "platform/scene/registry.h"

namespace tc::game {

std::array<float, GunAudio::kBins> GunAudio::sampLes{};
std::array<float, GunAudio::kBands> GunAudio::freqBand{};
std::array<float, GunAudio::kBands> GunAudio::bandBuffer{};
std::array<float, GunAudio::kBands> GunAudio::audioBand{};
std::array<float, GunAudio::kBands> GunAudio::audioBandBuffer{};

// The peaks and decreases belong to each instance and are left alone, so an existing GunAudio goes
// on normalising by its old highs.
void GunAudio::ClearShared() {
    sampLes.fill(0);
    freqBand.fill(0);
    bandBuffer.fill(0);
    audioBand.fill(0);
    audioBandBuffer.fill(0);
}

void GunAudio::Start() { audioSource = GetComponent<AudioSource>(); }

void GunAudio::Update() {
    GetSpectrumAudioSource();
    MakeFrequencyBands();
    BandBuffer();
    CreateAudioBands();
}

void GunAudio::GetSpectrumAudioSource() {
    // Without a source the bins keep their last values and the later steps work on from those.
    if (AudioSource* s = audioSource.get()) s->GetSpectrumData(sampLes, 0, FFTWindow::Blackman);
}

void GunAudio::MakeFrequencyBands() {
    int k = 0;
    for (int b = 0; b < kBands; ++b) {
        // 2 << b gives 2, 4, 8 up to 256, together 510 bins; the two added to the last band make
        // 512, so k ends exactly at kBins.
        int n = 2 << b;
        if (b == kBands - 1) n += 2;
        float sum = 0;
        // k runs on across the bands: band 1 takes bins 2 to 5 with weights 3 to 6, and its sum is
        // then divided by 6.
        for (int i = 0; i < n; ++i, ++k) sum += sampLes[size_t(k)] * float(k + 1);
        // Over every bin taken so far, not the band's own count.
        freqBand[size_t(b)] = sum / float(k) * 10;
    }
}

void GunAudio::BandBuffer() {
    for (size_t b = 0; b < kBands; ++b) {
        if (freqBand[b] > bandBuffer[b]) bandBuffer[b] = freqBand[b];
        if (freqBand[b] < bandBuffer[b]) {
            // The fall slows as the gap closes: over a band at 0, a buffer of 8 goes to 7, then
            // 6.125. It counts frames, not seconds.
            bufferDecrease[b] = (bandBuffer[b] - freqBand[b]) * 0.125f;
            bandBuffer[b] -= bufferDecrease[b];
        }
    }
}

void GunAudio::CreateAudioBands() {
    for (size_t b = 0; b < kBands; ++b) {
        // Raising the peak before the division keeps audioBand from exceeding 1.
        if (freqBand[b] > freqBandHighest[b]) freqBandHighest[b] = freqBand[b];
        // A band that has been silent since the start reads 0, not 0 / 0.
        float top = freqBandHighest[b];
        audioBand[b] = top > 0 ? freqBand[b] / top : 0;
        audioBandBuffer[b] = top > 0 ? bandBuffer[b] / top : 0;
    }
}

void ParamSpeaker::Update() {
    int b = band;
    if (b < 0 || b >= GunAudio::kBands) {
        if (!warned_) {
            Log::Warning("ParamSpeaker on \"{}\": band {} is outside 0 to 7; following band 0", gameObject()->name(), band);
            warned_ = true;
        }
        b = 0;
    }
    float v = useBuffer ? GunAudio::bandBuffer[size_t(b)] : GunAudio::freqBand[size_t(b)];
    Transform* t = transform();
    Vector3 s = t->localScale();
    // From scale (1, 2, 3), a height of 5 gives (3, 5, 2), and a height of 6 on the next frame
    // gives (2, 6, 5).
    t->setLocalScale({s.z, v * scaleMultiplier + startScale, s.y});
}

TC_REGISTER(GunAudio, "GunAudio") {
    t.op("GetSpectrumAudioSource", &GunAudio::GetSpectrumAudioSource);
    t.op("MakeFrequencyBands", &GunAudio::MakeFrequencyBands);
    t.op("BandBuffer", &GunAudio::BandBuffer);
    t.op("CreateAudioBands", &GunAudio::CreateAudioBands);
}

TC_REGISTER(ParamSpeaker, "ParamSpeaker") {
    static const IntRangeCodec kBand(0, GunAudio::kBands - 1);
    t.toy().field("band", &ParamSpeaker::band, kBand);
    t.field("startScale", &ParamSpeaker::startScale);
    t.field("scaleMultiplier", &ParamSpeaker::scaleMultiplier);
    t.field("useBuffer", &ParamSpeaker::useBuffer);
}

}  // namespace tc::game
