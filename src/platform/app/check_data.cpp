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
    // Scene names the data gives (a field, a button's call): each must be in the build
    // list, and each is reported where it stands.
    struct Named {
        std::string name;
        std::string where;  // "file: object: Type.field"
        std::string what;   // "loads", "changeScene loads"
    };
    std::vector<Named> named;
};

bool isA(const FieldInfo& f, const Codec& codec) { return f.codec == &codec; }

// The templates a component holds. A loader creates them at run time, so the tags they
// carry count as the scene's (their names do not: holding a template is not showing it).
template <class F>
void forEachHeldTemplate(Component& c, const TypeInfo& info, const F& f) {
    for (const FieldInfo& field : info.fields) {
        if (isA(field, CodecOf<TemplateRef>())) {
            if (GameObject* go = static_cast<TemplateRef*>(field.address(c))->get()) f(*go);
        } else if (isA(field, CodecOf<std::vector<TemplateRef>>())) {
            for (const TemplateRef& r : *static_cast<std::vector<TemplateRef>*>(field.address(c)))
                if (GameObject* go = r.get()) f(*go);
        }
    }
}

// The scene names a component's data gives: fields that hold one, and the text of the
// calls in its event lists to an operation that loads the scene it names.
void collectNamedScenes(const std::string& at, Component& c, const TypeInfo& info, FlowNeeds& flow) {
    for (const FieldInfo& field : info.fields) {
        const std::string where = fmt::format("{}.{}", c.type().name, field.name);
        if (field.sceneName) {
            const nlohmann::json v = field.codec->write(field.address(c));
            if (v.is_string() && !v.get_ref<const std::string&>().empty())
                flow.named.push_back({v.get<std::string>(), fmt::format("{}: {}", at, where), "loads"});
        } else if (const EventList* list = field.codec->calls(field.address(c))) {
            const auto& calls = list->calls;
            for (size_t i = 0; i < calls.size(); ++i) {
                const EventList::Call& call = calls[i];
                const OpInfo* op = call.info;
                if (!op)
                    if (const Component* target = call.target.get())
                        if (const TypeInfo* ti = Registry::Info(target->type())) op = ti->op(call.op);
                if (op && op->loadsScene && call.arg.kind == OpArg::Kind::Text && !call.arg.text.empty())
                    flow.named.push_back({call.arg.text, fmt::format("{}: {}: call {}", at, where, i), call.op + " loads"});
            }
        }
    }
}

// Runs the classes' rules over the objects built from a file, and, for a scene, looks for
// the objects and tags its behaviours find in it.
void checkBuilt(const std::string& label, const std::vector<GameObject*>& roots, bool scene, FlowNeeds& flow,
                std::vector<std::string>& errors) {
    auto hasPath = [&](std::string_view path) {
        const size_t slash = path.find('/');
        for (GameObject* r : roots)
            if (r->name() == path.substr(0, slash) && (slash == std::string_view::npos || r->transform()->Find(path.substr(slash + 1))))
                return true;
        return false;
    };
    std::set<std::string, std::less<>> names, tags;
    auto note = [&](GameObject& go) {
        names.insert(go.name());
        tags.insert(go.tag());
    };
    if (scene)
        for (GameObject* r : roots)
            forEachObject(*r, [&](GameObject& go) {
                note(go);
                for (Component* c : go.components())
                    forEachNeeds(*c, [&](const TypeInfo& info) {
                        forEachHeldTemplate(*c, info, [&](GameObject& t) {
                            forEachObject(t, [&](GameObject& o) { tags.insert(o.tag()); });
                        });
                    });
            });
    auto findsObject = [&](const std::string& at, const std::string& n) {
        if (n.find('/') == std::string::npos ? !names.count(n) : !hasPath(n))
            errors.push_back(fmt::format("{}: finds the object \"{}\", which the scene lacks", at, n));
    };
    auto findsTag = [&](const std::string& at, const std::string& t) {
        if (!tags.count(t)) errors.push_back(fmt::format("{}: finds an object tagged \"{}\", which the scene lacks", at, t));
    };
    for (GameObject* r : roots)
        forEachObject(*r, [&](GameObject& go) {
            for (Component* c : go.components()) {
                forEachNeeds(*c, [&](const TypeInfo& info) {
                    const std::string at = fmt::format("{}: {}: {}", label, cut(ObjectPath(go)), c->type().name);
                    for (const std::string& s : info.needs.scenes)
                        flow.scenes.try_emplace(lower(s), fmt::format("\"{}\" ({})", s, c->type().name));
                    if (scene) {
                        for (const std::string& n : info.needs.objects) findsObject(at, n);
                        for (const std::string& t : info.needs.tags) findsTag(at, t);
                    }
                    collectNamedScenes(fmt::format("{}: {}", label, cut(ObjectPath(go))), *c, info, flow);
                    for (const FieldInfo& field : info.fields) {
                        if (!field.required) continue;
                        const nlohmann::json v = field.codec->write(field.address(*c));
                        if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) || (v.is_array() && v.empty()))
                            errors.push_back(fmt::format("{}: field \"{}\" is not set, and the toy does not work without it", at, field.name));
                    }
                    DataFindings found;
                    for (const auto& rule : info.needs.rules) rule(*c, found);
                    for (const std::string& p : found.problems) errors.push_back(fmt::format("{}: {}", at, p));
                    if (scene) {
                        for (const std::string& n : found.objects) findsObject(at, n);
                        for (const std::string& t : found.tags) findsTag(at, t);
                    }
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
    if (!build.empty())
        for (const FlowNeeds::Named& n : flow.named)
            if (!listed.count(lower(n.name)))
                errors.push_back(fmt::format("{}: {} the scene \"{}\", which scenes/build.json lacks", n.where, n.what, cut(n.name)));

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
