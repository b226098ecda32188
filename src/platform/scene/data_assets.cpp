/*
 * Fills a component from a JSON settings file, passing each key through the registry's field
 * setter and stopping at the first error.
 */
#include "platform/scene/data_assets.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace tc {

bool DataAssets::Read(Component& into, const ComponentType& type, const std::string& name, std::string& error) {
    const std::string file = "settings/" + name + ".json";
    // Refuses separators and a leading dot, so a name cannot lead out of the settings folder.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name[0] == '.') {
        error = fmt::format("\"{}\" is not a settings name", name);
        return false;
    }
    std::ifstream in(Assets::Path(file), std::ios::binary);
    if (!in) {
        error = fmt::format("{}: there is no such file", file);
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    // Exceptions are off: broken JSON comes back as a discarded value, tested next.
    nlohmann::json doc = nlohmann::json::parse(body, nullptr, false, /*ignore_comments=*/true);
    if (doc.is_discarded() || !doc.is_object()) {
        error = fmt::format("{}: expected a JSON object of settings", file);
        return false;
    }
    for (auto& [key, value] : doc.items()) {
        std::string why;
        // Fields set before a failure stay set, so the caller must drop the object on false, as
        // Register does.
        if (!Registry::SetField(into, type, key, value, why)) {
            error = fmt::format("{}: {}: {}", file, key, why);
            return false;
        }
    }
    return true;
}

}  // namespace tc
