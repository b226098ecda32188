// The scene-data loader: scenes and templates as JSON files under the assets folder.
//
//   scenes/<name>.json        {"objects": [object, ...]}
//   scenes/build.json         {"scenes": ["Main", "Shop", ...]}   (order = build index)
//   templates/**/<name>.json  object                               (one root)
//
// An object:
//   {"name": "Lamp", "tag": "Toy", "layer": 0, "active": true,
//    "transform": {"position": [x, y, z], "euler": [x, y, z], "scale": [x, y, z]},
//    "components": [{"AudioSource": {"enabled": true, "volume": 0.5, ...}}, ...],
//    "children": [object, ...]}
// every key optional (name "GameObject", tag "Untagged", layer 0..31, active true).
// A template instance is an object with "template": "<name>"; its name, tag, layer,
// active flag and transform replace the template root's, its components and children
// are added after the template's, and
//   "overrides": {"<path below the instance, \"\" for its root>":
//                    {"active": false, "tag": ..., "layer": ..., "transform": {...},
//                     "<ComponentType>": {"<field>": value, "enabled": false}}}
// changes the objects it brings (the first component of that type on the object).
//
// Paths: in a scene a path starts with a root object's name ("Canvas/Panel/Button"); in
// a template it starts below the template root ("Shell/Light", "" for the root itself).
// Values inside overrides resolve in the file that holds the instance. Templates are
// named by file name ("Ball") or by path below templates/ without ".json"
// ("Prefab/Ball"); a file name found in two folders must be named by path.
//
// Loading is all or nothing. A file is first read into a plan: JSON checked, every type,
// field, enumeration name, path, template and asset resolved (a template instance in
// full; a template a field names by its file only: it is read on first use); only a plan
// without error builds objects. A refusal is one message naming the file, the object path and the
// field ("scenes/Main.json: Canvas/Play: Button.onClick: call 1: there is no object
// \"Canvas/Shop\" in this file"), with the line and column for broken JSON. Limits, so no file can
// hang or exhaust the loader: a file is at most kMaxFileBytes, JSON nests at most
// kMaxJsonDepth containers deep (objects inside objects count two levels each: the
// object and its "children" list), and templates nest in each other at most
// kMaxTemplateDepth deep, a file holds at most kMaxObjects objects once its template
// instances are copied in, and an object at most kMaxComponents components; a template
// that contains itself is refused as a cycle.
//
// Plans of templates are cached, and so are their built template objects (Resources),
// until the engine shuts down; a scene's plan is kept while its file is unchanged, so a
// scene loaded again is only built. Files are read with nlohmann JSON's reader (comments
// allowed), every field value by its codec in the registry. Depends on registry.h and
// scene.h.
#pragma once

#include "platform/scene/registry.h"
#include "platform/scene/scene.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

namespace scenedata {

inline constexpr size_t kMaxFileBytes = 16u << 20;
inline constexpr int kMaxJsonDepth = 128;
inline constexpr int kMaxTemplateDepth = 16;
inline constexpr size_t kMaxObjects = 100'000;  // in one file, template instances copied in
inline constexpr size_t kMaxComponents = 1'000;  // on one object

struct Plan;

// Reads JSON text as scene files are read: comments allowed, no key twice in one object,
// containers nested at most kMaxJsonDepth deep, at most kMaxFileBytes. False with
// `error` ("line 2, column 10: broken JSON: ...") otherwise.
bool ParseJson(std::string_view text, nlohmann::json& out, std::string& error);

// A text as messages quote it: in double quotes, escaped as JSON, and cut to its first
// 80 characters ("...") when longer.
std::string Quoted(std::string_view text);

// Reads and checks a file. The label names the file in messages ("scenes/Main.json").
// Every problem found is appended to `errors`; the plan is null when there is any.
std::shared_ptr<const Plan> PlanScene(std::string_view text, const std::string& label,
                                      std::vector<std::string>& errors);
std::shared_ptr<const Plan> PlanTemplate(std::string_view text, const std::string& label,
                                         std::vector<std::string>& errors);

// Builds a checked scene plan into `scene` (null: the default scene) as one creation
// batch; returns the root objects in file order.
std::vector<GameObject*> BuildScene(const Plan& plan, Scene* scene);
// Builds a checked template plan as template objects; returns the root.
GameObject* BuildTemplate(const Plan& plan);
// Builds a checked scene plan as template objects (never active, so nothing wakes), for
// the data check to look at; returns the roots in file order.
std::vector<GameObject*> BuildSceneAsTemplates(const Plan& plan);

// The plan of template `name` (cached), or null with `error` set.
std::shared_ptr<const Plan> TemplatePlan(std::string_view name, std::string& error);

// Whether a field may name template `name`: a file of that name (or path) is there. A
// field that names a template is not its instance: the template is read, checked and
// built when the game first uses it (TemplateRef::get), and the data check reads every
// template file in full.
bool TemplateExists(std::string_view name, std::string& error);

// Scene `name` from scenes/<name>.json as a SceneManager builder, or an empty one with
// `error` set. This is the loader the engine gives the scene manager.
SceneManager::Builder LoadScene(const std::string& name, std::string& error);
// The build list from scenes/build.json (missing file: an empty list, no error).
bool ReadBuildList(std::vector<std::string>& names, std::string& error);

// Every template file below templates/, as names by path ("Prefab/Ball"), sorted.
std::vector<std::string> TemplatePaths();
// Every scene file of scenes/ (build.json excepted), by name, sorted.
std::vector<std::string> SceneNames();

// Forgets cached plans and templates (engine start and shutdown).
void ClearCaches();

}  // namespace scenedata

// Templates and assets by name.
class Resources {
public:
    // The root of the template (a template object: never active, found or updated; make
    // copies with Instantiate). Null with an error in the log when it cannot be loaded.
    static GameObject* LoadTemplate(std::string_view name);
    static GameObject* LoadTemplate(std::string_view name, std::string& error);
    // Every template below templates/<folder>/ (subfolders included), ordered by their
    // path below the folder, compared byte by byte ("Ball 02" before "Ball 10" before
    // "ball"). Templates that fail to load are left out, with an error in the log.
    static std::vector<GameObject*> LoadAllTemplates(std::string_view folder);
    template <class T>
    static std::shared_ptr<T> Load(std::string_view name) {
        std::string error;
        auto asset = Assets::Load<T>(name, &error);
        if (!asset) logMissing(name, error);
        return asset;
    }

private:
    static void logMissing(std::string_view name, const std::string& error);
};

// Any live object (inactive ones included, templates not) by path from its root:
// "Canvas/Panel/Button". Roots are searched in creation order.
GameObject* FindObjectByPath(std::string_view path);
// The path FindObjectByPath takes to reach `go`.
std::string ObjectPath(const GameObject& go);

// The readers of the loader and of SetField: a path is looked up with find / findOp,
// and a miss is reported through Fail (so a wrapping reader can add where it was).
class SceneReader : public FieldReader {
public:
    bool Resolve(std::string_view path, const Target& target, Object*& out) final {
        std::string why;
        return find(path, target, out, why) || Fail(std::move(why));
    }
    // The component of the object at `path` that has operation `op` (of class `type`
    // when not null). While checking, `target` stays null but `info` is found.
    bool ResolveOp(std::string_view path, const ComponentType* type, std::string_view op, const OpInfo*& info,
                   Component*& target) {
        std::string why;
        return findOp(path, type, op, info, target, why) || Fail(std::move(why));
    }

    virtual bool find(std::string_view path, const Target& target, Object*& out, std::string& why) = 0;
    virtual bool findOp(std::string_view path, const ComponentType* type, std::string_view op, const OpInfo*& info,
                        Component*& target, std::string& why) = 0;

protected:
    ~SceneReader() = default;
};

}  // namespace tc
