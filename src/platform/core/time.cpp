#include "platform/core/time.h"

#include <algorithm>

namespace tc {

void Time::BeginFrame(double frameSeconds) {
    double dt = std::clamp(frameSeconds, 0.0, double(kMaxDeltaTime));
    s_.frameCount += 1;
    s_.unscaledDeltaTime = float(dt);
    s_.deltaTime = float(dt * s_.timeScale);
    s_.unscaledTime += dt;
    s_.time += dt * s_.timeScale;
    s_.fixedAccumulator += dt * s_.timeScale;
}

int Time::TakeFixedSteps() {
    // A small tolerance so 0.02 s frames give exactly one step despite rounding.
    const double step = s_.fixedDeltaTime;
    int n = 0;
    while (s_.fixedAccumulator + 1e-9 >= step) {
        s_.fixedAccumulator -= step;
        ++n;
    }
    return n;
}

Time::State Time::s_;

void Time::Reset() { s_ = State{}; }

}  // namespace tc
