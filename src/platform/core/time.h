// Game time, read by behaviours; advanced once per frame by the engine.
//
// deltaTime is the frame time capped at 1/3 s, times timeScale; inside fixed steps it
// reads the fixed step (0.02 s). time and timeSinceLevelLoad add up scaled frame times;
// the unscaled values ignore timeScale. Depends on nothing.
#pragma once

namespace tc {

class Time {
public:
    static float deltaTime() { return s_.inFixedStep ? s_.fixedDeltaTime : s_.deltaTime; }
    static float unscaledDeltaTime() { return s_.unscaledDeltaTime; }
    static float time() { return float(s_.time); }
    static double timeAsDouble() { return s_.time; }
    static float unscaledTime() { return float(s_.unscaledTime); }
    static double unscaledTimeAsDouble() { return s_.unscaledTime; }
    static float timeSinceLevelLoad() { return float(s_.time - s_.levelLoadTime); }
    static float realtimeSinceStartup() { return float(s_.unscaledTime); }
    static int frameCount() { return s_.frameCount; }
    static float fixedDeltaTime() { return s_.fixedDeltaTime; }
    static float fixedTime() { return float(s_.fixedTime); }
    static float timeScale() { return s_.timeScale; }
    static void setTimeScale(float s) { s_.timeScale = s < 0 ? 0 : s; }
    static bool inFixedStep() { return s_.inFixedStep; }

    static constexpr float kMaxDeltaTime = 1.0f / 3.0f;
    static constexpr float kFixedStep = 0.02f;

    // ---- engine side -------------------------------------------------------------
    // Starts a frame that lasted `frameSeconds` of real time.
    static void BeginFrame(double frameSeconds);
    // Number of fixed steps the scaled time owes now (and consumes them).
    static int TakeFixedSteps();
    static void SetInFixedStep(bool on) { s_.inFixedStep = on; }
    static void AdvanceFixed() { s_.fixedTime += s_.fixedDeltaTime; }
    static void LevelLoaded() { s_.levelLoadTime = s_.time; }
    static void Reset();

private:
    struct State {
        float deltaTime = 0;
        float unscaledDeltaTime = 0;
        double time = 0;
        double unscaledTime = 0;
        double levelLoadTime = 0;
        double fixedTime = 0;
        double fixedAccumulator = 0;
        int frameCount = 0;
        float fixedDeltaTime = kFixedStep;
        float timeScale = 1;
        bool inFixedStep = false;
    };
    static State s_;
};

}  // namespace tc
