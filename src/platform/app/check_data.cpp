#include "platform/app/check_data.h"

#include "platform/app/engine.h"
#include "platform/core/world.h"
#include "platform/scene/scene_data.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace tc {

namespace fs = std::filesystem;

namespace {

bool readText(const fs::path& path, std::string& text) {
    std::error_code ec;
    if (fs::file_size(path, ec) > scenedata::kMaxFileBytes || ec) return false;
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
    return bool(in) || in.eof();
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower((unsigned char)c));
    return s;
}

// A text of the data in a message: at most 80 bytes of it.
std::string cut(std::string_view text) {
    return text.size() <= 80 ? std::string(text) : std::string(text.substr(0, 80)) + "...";
}

// Every object below (and including) `go`, parents before children.
template <class F>
void forEachObject(GameObject& go, const F& f) {
    f(go);
    for (int i = 0; i < go.transform()->childCount(); ++i) forEachObject(*go.transform()->GetChild(i)->gameObject(), f);
}

// What a class and its bases ask of the data.
template <class F>
void forEachNeeds(const Component& c, const F& f) {
    for (const TypeInfo* info = Registry::Info(c.type()); info; info = info->baseInfo()) f(*info);
}

// What the classes met in the data need beyond each file: the scenes they load by name.
struct FlowNeeds {
    std::map<std::string, std::string> scenes;  // lower case -> "Name" (class) as first met
};

// Runs the classes' rules over the objects built from a file, and, for a scene, looks for
// the objects and tags its behaviours find in it.
void checkBuilt(const std::string& label, const std::vector<GameObject*>& roots, bool scene, FlowNeeds& flow,
                std::vector<std::string>& errors) {
    std::set<std::string, std::less<>> names, tags;
    if (scene)
        for (GameObject* r : roots)
            forEachObject(*r, [&](GameObject& go) {
                names.insert(go.name());
                tags.insert(go.tag());
            });
    auto hasPath = [&](std::string_view path) {
        const size_t slash = path.find('/');
        for (GameObject* r : roots)
            if (r->name() == path.substr(0, slash) && (slash == std::string_view::npos || r->transform()->Find(path.substr(slash + 1))))
                return true;
        return false;
    };
    for (GameObject* r : roots)
        forEachObject(*r, [&](GameObject& go) {
            for (Component* c : go.components()) {
                forEachNeeds(*c, [&](const TypeInfo& info) {
                    const std::string at = fmt::format("{}: {}: {}", label, cut(ObjectPath(go)), c->type().name);
                    for (const std::string& s : info.needs.scenes)
                        flow.scenes.try_emplace(lower(s), fmt::format("\"{}\" ({})", s, c->type().name));
                    if (scene) {
                        for (const std::string& n : info.needs.objects)
                            if (n.find('/') == std::string::npos ? !names.count(n) : !hasPath(n))
                                errors.push_back(fmt::format("{}: finds the object \"{}\", which the scene lacks", at, n));
                        for (const std::string& t : info.needs.tags)
                            if (!tags.count(t))
                                errors.push_back(fmt::format("{}: finds an object tagged \"{}\", which the scene lacks", at, t));
                    }
                    for (const FieldInfo& field : info.fields) {
                        if (!field.required) continue;
                        const nlohmann::json v = field.codec->write(field.address(*c));
                        if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) || (v.is_array() && v.empty()))
                            errors.push_back(fmt::format("{}: field \"{}\" is not set, and the toy does not work without it", at, field.name));
                    }
                    DataFindings found;
                    for (const auto& rule : info.needs.rules) rule(*c, found);
                    for (const std::string& p : found.problems) errors.push_back(fmt::format("{}: {}", at, p));
                    for (const std::string& s : found.scenes)
                        flow.scenes.try_emplace(lower(s), fmt::format("\"{}\" ({} of {})", cut(s), c->type().name, label));
                });
            }
        });
}

// The toy classes found below `go` (each once).
void collectToys(GameObject& go, std::set<std::string>& toys) {
    forEachObject(go, [&](GameObject& o) {
        for (Component* c : o.components())
            if (const TypeInfo* info = Registry::Info(c->type()); info && info->toy) toys.insert(c->type().name);
    });
}

// Every toy class with the cubes (templates under cubes/) it sits on, then the toy classes
// placed on no cube.
void listToys(std::ostream& out, const std::map<std::string, std::set<std::string>>& cubesOf) {
    std::vector<std::string> unplaced;
    out << "toy classes and the cubes they sit on:\n";
    for (const ComponentType* t : Registry::Types()) {
        const TypeInfo* info = Registry::Info(*t);
        if (!info || !info->toy || !t->create) continue;  // a shared base is no toy of its own
        auto it = cubesOf.find(t->name);
        if (it == cubesOf.end()) {
            unplaced.push_back(t->name);
            continue;
        }
        std::string cubes;
        for (const std::string& c : it->second) cubes += (cubes.empty() ? "" : ", ") + c;
        out << fmt::format("  {}: {}\n", t->name, cubes);
    }
    std::string names;
    for (const std::string& n : unplaced) names += (names.empty() ? "" : ", ") + n;
    out << fmt::format("placed on no cube: {}\n", unplaced.empty() ? std::string("none") : names);
}

int check(std::ostream& out, bool toyList) {
    std::map<std::string, std::set<std::string>> cubesOf;  // toy class -> cube templates
    std::vector<std::string> errors;
    for (const std::string& p : Registry::problems()) errors.push_back("type registry: " + p);

    const std::vector<std::string> scenes = scenedata::SceneNames();
    std::vector<std::string> build;
    std::string error;
    std::set<std::string> listed;
    if (!scenedata::ReadBuildList(build, error)) {
        errors.push_back(error);
    } else if (build.empty()) {
        errors.push_back("scenes/build.json: the build list is empty: the game starts with its first scene");
    } else {
        std::set<std::string> files;
        for (const std::string& s : scenes) files.insert(lower(s));
        for (const std::string& b : build) {
            if (!files.count(lower(b))) errors.push_back(fmt::format("scenes/build.json: there is no scene file scenes/{}.json", cut(b)));
            if (!listed.insert(lower(b)).second) errors.push_back(fmt::format("scenes/build.json: \"{}\" is listed twice", cut(b)));
        }
    }

    FlowNeeds flow;
    const fs::path root = Assets::Root();
    for (const std::string& s : scenes) {
        const std::string label = "scenes/" + s + ".json";
        std::string text;
        if (!readText(root / label, text)) {
            errors.push_back(label + " cannot be read");
            continue;
        }
        // Built as template objects, never woken, for the needs of its classes.
        if (auto plan = scenedata::PlanScene(text, label, errors)) {
            const std::vector<GameObject*> built = scenedata::BuildSceneAsTemplates(*plan);
            checkBuilt(label, built, true, flow, errors);
            for (GameObject* r : built) World::Get().DestroyImmediate(r);
        }
    }

    const std::vector<std::string> templates = scenedata::TemplatePaths();
    for (const std::string& t : templates) {
        const std::string label = "templates/" + t + ".json";
        std::string text;
        if (!readText(root / label, text)) {
            errors.push_back(label + " cannot be read");
            continue;
        }
        size_t before = errors.size();
        scenedata::PlanTemplate(text, label, errors);
        if (errors.size() != before) continue;
        // A file name in two folders is fine as long as every use names it by path.
        if (GameObject* go = Resources::LoadTemplate(t, error)) {
            checkBuilt(label, {go}, false, flow, errors);
            if (t.rfind("cubes/", 0) == 0) {
                std::set<std::string> toys;
                collectToys(*go, toys);
                for (const std::string& toy : toys) cubesOf[toy].insert(t.substr(6));
            }
        } else errors.push_back(label + ": " + error);
    }

    // The scenes the game's code loads by name, for the classes the data holds.
    if (!build.empty())
        for (const auto& [name, what] : flow.scenes)
            if (!listed.count(name)) errors.push_back(fmt::format("scenes/build.json: the game loads scene {}, which the list lacks", what));

    for (const std::string& e : errors) out << e << "\n";
    if (toyList) listToys(out, cubesOf);
    out << fmt::format("checked {} scenes and {} templates: {}\n", scenes.size(), templates.size(),
                       errors.empty() ? std::string("no problems") : fmt::format("{} problems", errors.size()));
    return errors.empty() ? 0 : 1;
}

}  // namespace

int CheckData(std::ostream& out, const std::string& assetsRoot, bool toyList) {
    const std::string oldRoot = Assets::Root();
    if (!assetsRoot.empty()) Assets::SetRoot(assetsRoot);
    int code = 0;
    if (Engine::Current()) {
        scenedata::ClearCaches();
        code = check(out, toyList);
        scenedata::ClearCaches();
    } else {
        std::string tmpl = (fs::temp_directory_path() / "toycube-check-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) {
            out << "cannot make a temporary folder\n";
            Assets::SetRoot(oldRoot);
            return 1;
        }
        {
            Engine engine(EngineOptions{tmpl, false});
            code = check(out, toyList);
        }
        std::error_code ec;
        fs::remove_all(tmpl, ec);
    }
    Assets::SetRoot(oldRoot);
    return code;
}

}  // namespace tc
