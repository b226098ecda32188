// Light: a lamp on an object, lighting the scene for the renderer.
//
// Directional lights shine along the object's +Z from infinitely far; point lights shine
// from the object's position out to `range`; spot lights shine from the position along
// +Z in a cone of `spotAngle` degrees (full angle), out to `range`. The light is on while
// the component is enabled and its object active. A toy switches it with setEnabled;
// each switch of the enabled flag (not the object's activation) is recorded as a "light"
// event {"object": path, "on": flag}.
//
// The renderer reads Light::Live(): every light that is on, in the order they came on.
// Depends on the core only.
#pragma once

#include "platform/core/gameobject.h"

#include <cstdint>
#include <vector>

namespace tc {

enum class LightType : uint8_t { Directional, Point, Spot };

class Light final : public Component {
public:
    Light() = default;
    Light(const Light& o)
        : Component(o), lightType(o.lightType), color(o.color), intensity(o.intensity), range(o.range),
          spotAngle(o.spotAngle) {}
    ~Light() override;

    LightType lightType = LightType::Point;  // "lightType" in scene data ("type" names the component)
    Color color{1, 1, 1, 1};
    float intensity = 1;
    float range = 10;      // world units (point and spot)
    float spotAngle = 30;  // degrees, the full cone (spot)

    // Lights that are on (enabled, object active), in the order they came on. Valid until
    // a light is switched or destroyed.
    static const std::vector<Light*>& Live();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    void leaveList();
    int32_t liveIndex_ = -1;
    bool switchedOff_ = false;  // the enabled flag went false while awake
};

}  // namespace tc
