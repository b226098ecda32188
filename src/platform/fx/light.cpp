#include "platform/fx/light.h"

#include "platform/core/events.h"
#include "platform/fx/record.h"
#include "platform/scene/registry.h"

#include <nlohmann/json.hpp>

namespace tc {

namespace {
std::vector<Light*>& live() {
    static std::vector<Light*> lights;
    return lights;
}

void recordSwitch(const Light& l, bool on) {
    if (Events::Wanted("light")) Events::Record("light", {{"object", ObjectPath(*l.gameObject())}, {"on", on}});
}
}  // namespace

const std::vector<Light*>& Light::Live() { return live(); }

Light::~Light() { leaveList(); }

void Light::leaveList() {
    if (liveIndex_ < 0) return;
    // Keep the order the lights came on: the renderer's first directional light is the
    // sun, so later ones must not jump ahead of it.
    auto& list = live();
    list.erase(list.begin() + liveIndex_);
    for (size_t i = size_t(liveIndex_); i < list.size(); ++i) list[i]->liveIndex_ = int32_t(i);
    liveIndex_ = -1;
}

void Light::Awake() { switchedOff_ = !enabled(); }

void Light::OnEnable() {
    if (liveIndex_ < 0) {
        liveIndex_ = int32_t(live().size());
        live().push_back(this);
    }
    if (switchedOff_) {
        switchedOff_ = false;
        recordSwitch(*this, true);
    }
}

void Light::OnDisable() {
    leaveList();
    // OnDisable with the flag still set means the object went inactive, not a switch.
    if (!enabled()) {
        switchedOff_ = true;
        recordSwitch(*this, false);
    }
}

TC_REGISTER_ENUM(LightType, {"Directional", LightType::Directional}, {"Point", LightType::Point},
                 {"Spot", LightType::Spot});

TC_REGISTER(Light, "Light") {
    t.field("lightType", &Light::lightType);
    t.field("color", &Light::color);
    t.field("intensity", &Light::intensity);
    t.field("range", &Light::range);
    t.field("spotAngle", &Light::spotAngle);
}

}  // namespace tc
