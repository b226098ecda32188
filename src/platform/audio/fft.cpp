/*
 * Compute turns 2 × bins samples into magnitudes by way of two caches. plan() gives the FFT setup
 * and scratch arrays for the size, and window() gives the weights stored inside that plan. The
 * weighted samples go through the FFT and the length of each complex bin comes out. Each call
 * writes into the plan's own scratch, so two calls on one analyser must not overlap.
 */
#include "platform/audio/fft.h"

#include <kissfft/kiss_fftr.h>

#include <bit>
#include <cmath>

namespace tc {

struct SpectrumAnalyzer::Plan {
    int n = 0;  // FFT length, 2 × bins
    kiss_fftr_cfg cfg = nullptr;
    std::vector<float> windowed;
    std::vector<kiss_fft_cpx> freq;
    std::array<std::vector<float>, 6> windows;  // by FFTWindow, made on first use
    ~Plan() { kiss_fftr_free(cfg); }
};

bool SpectrumAnalyzer::ValidBins(int bins) {
    return bins >= kMinBins && bins <= kMaxBins && std::has_single_bit(unsigned(bins));
}

SpectrumAnalyzer::SpectrumAnalyzer() = default;
SpectrumAnalyzer::~SpectrumAnalyzer() = default;

SpectrumAnalyzer::Plan& SpectrumAnalyzer::plan(int bins) {
    // The slot is the power of two counted from the smallest size: 64 has 6 trailing zero bits and
    // takes slot 0, 8,192 has 13 and takes slot 7. The index is not checked, so `bins` must have
    // passed ValidBins.
    auto& slot = plans_[size_t(std::countr_zero(unsigned(bins)) - std::countr_zero(unsigned(kMinBins)))];
    if (!slot) {
        slot = std::make_unique<Plan>();
        slot->n = 2 * bins;
        slot->cfg = kiss_fftr_alloc(slot->n, 0, nullptr, nullptr);
        slot->windowed.resize(size_t(slot->n));
        // A real FFT of n samples writes n / 2 + 1 bins, so there must be room for the half-rate
        // bin that Compute leaves out.
        slot->freq.resize(size_t(bins) + 1);
    }
    return *slot;
}

const std::vector<float>& SpectrumAnalyzer::window(Plan& p, FFTWindow kind) {
    std::vector<float>& w = p.windows[size_t(kind)];
    if (!w.empty()) return w;
    constexpr double kTau = 6.283185307179586;
    const int n = p.n;
    w.resize(size_t(n));
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double x = double(i) / n;  // periodic: one period over the FFT length
        double v = 1;
        switch (kind) {
            case FFTWindow::Rectangular: v = 1; break;
            case FFTWindow::Triangle: v = 1 - std::abs(2 * x - 1); break;
            case FFTWindow::Hamming: v = 0.54 - 0.46 * std::cos(kTau * x); break;
            case FFTWindow::Hanning: v = 0.5 - 0.5 * std::cos(kTau * x); break;
            case FFTWindow::Blackman: v = 0.42 - 0.5 * std::cos(kTau * x) + 0.08 * std::cos(2 * kTau * x); break;
            case FFTWindow::BlackmanHarris:
                v = 0.35875 - 0.48829 * std::cos(kTau * x) + 0.14128 * std::cos(2 * kTau * x) -
                    0.01168 * std::cos(3 * kTau * x);
                break;
        }
        w[size_t(i)] = float(v);
        // For the rectangular window of 128 points the sum is 128, which makes each weight 2 / 128
        // = 1 / 64.
        sum += v;
    }
    // A bin-centred sine of amplitude A gives |X| = A × sum / 2; fold the 2 / sum in.
    const float scale = float(2 / sum);
    for (float& v : w) v *= scale;
    return w;
}

void SpectrumAnalyzer::Compute(const float* input, float* out, int bins, FFTWindow kind) {
    Plan& p = plan(bins);
    const std::vector<float>& w = window(p, kind);
    for (int i = 0; i < p.n; ++i) p.windowed[size_t(i)] = input[i] * w[size_t(i)];
    kiss_fftr(p.cfg, p.windowed.data(), p.freq.data());
    for (int k = 0; k < bins; ++k) {
        const kiss_fft_cpx c = p.freq[size_t(k)];
        out[k] = std::sqrt(c.r * c.r + c.i * c.i);
    }
}

}  // namespace tc
