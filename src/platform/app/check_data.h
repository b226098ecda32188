// The data check (toycube --check-data): reads every scene and template under the
// assets folder the way the game would and reports every problem, not only the first.
//
// Checked: the registrations of the type registry, scenes/build.json (not empty, every
// scene it lists exists, none twice, and it holds every scene the classes met in the data
// load by name), every scenes/*.json and every templates/**.json (JSON, types, fields,
// values, paths, templates, assets). Templates are also built, and scenes built as
// template objects (building them for real would wake their behaviours); on what was
// built, each class's needs (registry.h, DataNeeds) are checked: in a scene, the objects
// and tags its behaviours find there, and everywhere the class's rules. Depends on
// scene_data.h, registry.h and app/engine.h.
#pragma once

#include <ostream>
#include <string>

namespace tc {

// Writes one line per problem and a summary to `out`; returns 0 when there is none and
// 1 otherwise. `assetsRoot` empty: Assets::Root(). Runs in its own engine (with a
// temporary user data folder) unless one is running already.
int CheckData(std::ostream& out, const std::string& assetsRoot = {});

}  // namespace tc
