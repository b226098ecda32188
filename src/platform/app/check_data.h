// The data check (toycube --check-data): reads every scene and template under the
// assets folder the way the game would and reports every problem, not only the first.
//
// Checked: the registrations of the type registry, scenes/build.json (not empty, every
// scene it lists exists, none twice, and it holds every scene the classes met in the data
// load by name and every scene name the data gives to a field or a call that loads it,
// reported with its file, object and Type.field), every scenes/*.json and every templates/**.json (JSON, types, fields,
// values, paths, templates, assets). Templates are also built, and scenes built as
// template objects (building them for real would wake their behaviours); on what was
// built, each class's needs (registry.h, DataNeeds) are checked: in a scene, the objects
// and tags its behaviours find there, and everywhere the class's rules. Depends on
// scene_data.h, registry.h and app/engine.h. Fields marked required in the registry must
// be set. With the toy listing, it also prints every toy class (registered with toy())
// and the cube templates (templates/cubes/) it sits on, and then the toys on no cube.
#pragma once

#include <ostream>
#include <string>

namespace tc {

// Writes one line per problem and a summary to `out`; returns 0 when there is none and
// 1 otherwise. `assetsRoot` empty: Assets::Root(). Runs in its own engine (with a
// temporary user data folder) unless one is running already. `toyList`: the toy listing
// follows the problems (it does not change the result).
int CheckData(std::ostream& out, const std::string& assetsRoot = {}, bool toyList = false);

}  // namespace tc
