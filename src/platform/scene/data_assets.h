// Settings assets: designer data kept in a file of its own and loaded by name, such as
// the video-ad settings ("OrvaneAdsSettings" reads assets/settings/OrvaneAdsSettings.json).
//
//   static const bool kKind = DataAssets::Register<VideoSettings>("video-ad settings");
//   std::shared_ptr<VideoSettings> s = Assets::Load<VideoSettings>("OrvaneAdsSettings");
//
// The class is a registered component class (TC_REGISTER) that lives on no object; its
// file is one JSON object (comments allowed) of its registered fields, written as scene
// data writes them, and every field left out keeps the class's default. An unreadable
// file, an unknown field or a value of the wrong type refuses the whole asset, with an
// error naming the file and the field, so nothing half-read is ever used.
// Depends on assets.h and registry.h (the JSON stays in the .cpp).
#pragma once

#include "platform/scene/assets.h"
#include "platform/scene/registry.h"

#include <memory>
#include <string>

namespace tc {

class DataAssets {
public:
    template <class T>
    static bool Register(std::string kind) {
        return Assets::RegisterKind<T>(std::move(kind), [](const std::string& name, std::string& error) -> std::shared_ptr<T> {
            auto asset = std::make_shared<T>();
            if (!Read(*asset, TypeOf<T>(), name, error)) return nullptr;
            return asset;
        });
    }

    // Fills `into` from settings/<name>.json; false with `error` naming the file and field.
    static bool Read(Component& into, const ComponentType& type, const std::string& name, std::string& error);
};

}  // namespace tc
