/*
 * Holds a loader and a cache for each asset type, plus a map from an asset's address back to its
 * name. load finds the kind by type, answers from its cache or runs the loader, and records a
 * success in both maps, which ClearCache empties together. All of this shares one table without a
 * lock, so calls must stay on one thread.
 */
#include "platform/scene/assets.h"

#include <fmt/format.h>

#include <cstdlib>
#include <map>
#include <unordered_map>

namespace tc {

namespace {

struct Kind {
    std::string name;
    Assets::ErasedLoader loader;
    std::map<std::string, std::shared_ptr<void>, std::less<>> cache;
};

struct Tables {
    std::unordered_map<std::type_index, Kind> kinds;
    std::unordered_map<const void*, std::string> names;  // loaded asset -> its name
    std::string root;
};

// Built on first use, so registrations from other files' static initialisers find it ready in
// whatever order they run.
Tables& tables() {
    static Tables t;
    return t;
}

}  // namespace

bool Assets::registerKind(std::type_index type, std::string kind, ErasedLoader loader) {
    Kind& k = tables().kinds[type];
    k.name = std::move(kind);
    k.loader = std::move(loader);
    return true;
}

bool Assets::hasKind(std::type_index type) { return tables().kinds.count(type) > 0; }

std::string Assets::kindName(std::type_index type) {
    auto it = tables().kinds.find(type);
    return it == tables().kinds.end() ? std::string("asset") : it->second.name;
}

std::shared_ptr<void> Assets::load(std::type_index type, std::string_view name, std::string* error) {
    Tables& t = tables();
    auto it = t.kinds.find(type);
    if (it == t.kinds.end()) {
        if (error) *error = "no kind of asset is registered for this field type";
        return nullptr;
    }
    Kind& k = it->second;
    // The cache's std::less<> compares a string_view directly, so a hit builds no std::string.
    if (auto c = k.cache.find(name); c != k.cache.end()) return c->second;
    // Names are file names: a longer one names nothing, and is not echoed whole in messages.
    if (name.size() > kMaxNameBytes) {
        if (error) *error = fmt::format("a {} name is at most {} bytes (\"{}...\")", k.name, kMaxNameBytes, name.substr(0, 40));
        return nullptr;
    }
    std::string why;
    std::string key(name);
    std::shared_ptr<void> asset = k.loader(key, why);
    if (!asset) {
        if (error) *error = why.empty() ? "there is no " + k.name + " \"" + key + "\"" : why;
        return nullptr;
    }
    // The cache keeps the asset alive, so its address stays unique while this entry stands. The
    // key is copied here because the next line moves it away.
    t.names[asset.get()] = key;
    k.cache.emplace(std::move(key), asset);
    return asset;
}

std::string Assets::NameOf(const void* asset) {
    auto it = tables().names.find(asset);
    return it == tables().names.end() ? std::string() : it->second;
}

const std::string& Assets::Root() {
    std::string& root = tables().root;
    // Empty means not decided yet: after SetRoot(""), the next call reads the environment again.
    if (root.empty()) {
        const char* env = std::getenv("TOYCUBE_ASSETS");
#ifdef TOYCUBE_ASSET_DIR
        root = env && *env ? env : TOYCUBE_ASSET_DIR;
#else
        root = env && *env ? env : "assets";
#endif
    }
    return root;
}

void Assets::SetRoot(std::string folder) { tables().root = std::move(folder); }

std::string Assets::Path(std::string_view relative) {
    std::string p = Root();
    p += '/';
    p += relative;
    return p;
}

void Assets::ClearCache() {
    Tables& t = tables();
    for (auto& [type, k] : t.kinds) k.cache.clear();
    t.names.clear();
}

}  // namespace tc
