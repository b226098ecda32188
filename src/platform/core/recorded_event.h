// One recorded event (events.h), as the scenario report and the tests read it back.
// Depends on nlohmann JSON.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tc {

struct RecordedEvent {
    int frame = 0;        // Time::frameCount when it happened
    std::string kind;     // "vibrate", "share", "sound", "scene_load", ...
    nlohmann::json data;  // kind-specific fields
};

}  // namespace tc
