// The magnitude spectrum of a run of samples, as the audio-reactive toys read it.
//
// For `bins` magnitudes the analyser takes the last 2 × bins samples, multiplies them by
// a window and runs a real FFT (KissFFT); bin k covers frequency k × rate / (2 × bins),
// lowest first, the half-rate bin dropped. The windows are the periodic forms (the
// window's own period is the FFT length), and each is scaled so that a sine of amplitude
// A centred on a bin reads A in that bin. The Blackman window puts a bin-centred tone's
// energy into its own bin and the two on each side (0.595 and 0.095 of the peak) and
// keeps every side lobe of an off-centre tone 58 dB down.
//
// Plans and windows are made once per size and kept, so a steady frame allocates
// nothing. One analyser per thread. Depends on KissFFT.
#pragma once

#include <array>
#include <memory>
#include <vector>

namespace tc {

enum class FFTWindow { Rectangular, Triangle, Hamming, Hanning, Blackman, BlackmanHarris };

class SpectrumAnalyzer {
public:
    static constexpr int kMinBins = 64;
    static constexpr int kMaxBins = 8192;
    // A power of two from 64 to 8192.
    static bool ValidBins(int bins);

    SpectrumAnalyzer();
    ~SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    // Magnitudes of the 2 × bins samples of `input` into `out` (bins values). `bins` must
    // be valid (see ValidBins).
    void Compute(const float* input, float* out, int bins, FFTWindow window);

private:
    struct Plan;
    Plan& plan(int bins);
    const std::vector<float>& window(Plan& p, FFTWindow w);
    static constexpr int kSizes = 8;  // 64 .. 8192 bins
    std::array<std::unique_ptr<Plan>, kSizes> plans_;
};

}  // namespace tc
