// BackgroundGradient: a camera's background as a vertical gradient instead of one colour.
//
// Put it on a camera's object: while it is enabled the camera clears to bottomColor at
// the bottom of its viewport blending to topColor at the top (the camera's clear flags
// still decide whether it clears at all). The renderer also takes its ambient light from
// the background: the top colour lights what faces up, the bottom colour what faces
// down. Depends on the core and the type registry.
#pragma once

#include "platform/core/gameobject.h"

namespace tc {

class BackgroundGradient final : public Component {
public:
    BackgroundGradient() = default;
    BackgroundGradient(const BackgroundGradient&) = default;

    Color topColor{0.62f, 0.84f, 1.0f, 1};
    Color bottomColor{0.98f, 0.92f, 1.0f, 1};
};

}  // namespace tc
