// Assets by name: audio clips, materials, sprites, meshes, animation clips, ...
//
// Each module that defines an asset class registers one loader for it, once, from a
// static initialiser in its own file:
//
//   static const bool kClips = Assets::RegisterKind<AudioClip>("audio",
//       [](const std::string& name, std::string& error) -> std::shared_ptr<AudioClip> {
//           ... read Assets::Path("audio/" + name + ".json") or make it ...
//           if (bad) { error = "no audio clip \"" + name + "\""; return nullptr; }
//       });
//
// From then on a component field of type std::shared_ptr<AudioClip> is written in scene
// data as the clip's name, and Assets::Load<AudioClip>(name) returns it. A loader runs
// once per name: the result is cached until the engine shuts down (so a scene naming the
// same clip fifty times loads it once, and every user shares the one object). A failed
// load is not cached. Loaders run on the frame thread only.
//
// The assets folder is the setting TOYCUBE_ASSETS when set, else the repository's
// assets/ (the --check-data run and tests may point it elsewhere with SetRoot).
// Depends on the standard library only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

namespace tc {

class Assets {
public:
    template <class T>
    using Loader = std::function<std::shared_ptr<T>(const std::string& name, std::string& error)>;

    // `kind` names the kind in messages ("audio clip", "material"). One loader per type.
    template <class T>
    static bool RegisterKind(std::string kind, Loader<T> loader) {
        return registerKind(typeid(T), std::move(kind),
                            [l = std::move(loader)](const std::string& n, std::string& e) -> std::shared_ptr<void> {
                                return l(n, e);
                            });
    }

    // The longest name an asset may have (names are file names).
    static constexpr size_t kMaxNameBytes = 255;

    // The asset of that name (cached), or nullptr with `error` set.
    template <class T>
    static std::shared_ptr<T> Load(std::string_view name, std::string* error = nullptr) {
        return std::static_pointer_cast<T>(load(typeid(T), name, error));
    }

    template <class T>
    static bool HasKind() { return hasKind(typeid(T)); }
    template <class T>
    static std::string KindName() { return kindName(typeid(T)); }

    // The name an asset was loaded under, or "" when it did not come from Load.
    static std::string NameOf(const void* asset);

    static const std::string& Root();
    static void SetRoot(std::string folder);
    // Root() + "/" + relative.
    static std::string Path(std::string_view relative);

    // Drops every cached asset (engine shutdown, tests).
    static void ClearCache();

    // Type-erased forms of the templates above (for the type registry).
    using ErasedLoader = std::function<std::shared_ptr<void>(const std::string&, std::string&)>;
    static bool registerKind(std::type_index type, std::string kind, ErasedLoader loader);
    static std::shared_ptr<void> load(std::type_index type, std::string_view name, std::string* error);
    static bool hasKind(std::type_index type);
    static std::string kindName(std::type_index type);
};

}  // namespace tc
