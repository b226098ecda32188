// The scene-data loader: JSON text -> checked plan -> objects. Format and limits are in
// scene_data.h.
//
//   parseJson     text to JSON, with the depth and duplicate-key rules
//   Planner       JSON to a plan: every object of the file in pre-order (parents before
//                 children, siblings in file order), template instances copied in, then
//                 every field value checked against the plan (CheckReader)
//   buildPlan     plan to objects in one creation batch, fields read last (BuildReader),
//                 so references can point anywhere in the file
//   caches        template plans and built templates by path below templates/
#include "platform/scene/scene_data.h"

#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

namespace tc {

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace scenedata {

struct FieldPlan {
    const FieldInfo* field = nullptr;
    const json* value = nullptr;
    int scope = -1;        // paths start below this object (-1: at the scene's roots)
    bool checked = false;  // came checked from a template's plan
};

struct CompPlan {
    const ComponentType* type = nullptr;
    const TypeInfo* info = nullptr;
    bool enabled = true;
    std::vector<FieldPlan> fields;
};

struct NodePlan {
    std::string name = "GameObject";
    std::string tag = "Untagged";
    int layer = 0;
    bool active = true;
    Vector3 position{0, 0, 0};
    Vector3 euler{0, 0, 0};
    Vector3 scale{1, 1, 1};
    int parent = -1;
    std::vector<int> children;
    std::vector<CompPlan> comps;
};

struct Plan {
    std::string label;
    bool isTemplate = false;
    std::vector<NodePlan> nodes;  // pre-order
    std::vector<int> roots;
    std::shared_ptr<const json> doc;                 // the values fields point into
    std::vector<std::shared_ptr<const Plan>> uses;   // templates copied in (their values)
};

namespace {

// ---- files and JSON ----------------------------------------------------------------------

// Builds the JSON tree from the parser's events, refusing what scene data never needs:
// containers nested deeper than kMaxJsonDepth and keys given twice in one object (a
// second value would silently replace the first). Both are checked as the text is read,
// so a deep or huge text costs no more than its size.
class JsonBuilder {
public:
    explicit JsonBuilder(json& root) : root_(root) {}
    std::string error;
    size_t errorByte = 0;
    bool brokenText = false;

    bool null() { return add(nullptr); }
    bool boolean(bool v) { return add(v); }
    bool number_integer(json::number_integer_t v) { return add(v); }
    bool number_unsigned(json::number_unsigned_t v) { return add(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return add(v); }
    bool string(json::string_t& v) { return add(std::move(v)); }
    bool binary(json::binary_t&) { return fail("binary values are not JSON text"); }
    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_object() {
        --openObjects_;
        return close();
    }
    bool end_array() { return close(); }
    bool key(json::string_t& k) {
        auto& seen = keys_[openObjects_ - 1];
        // Objects of scene data have a handful of keys; a linear look is cheapest.
        if (std::find(seen.begin(), seen.end(), k) != seen.end())
            return fail(fmt::format("the key \"{}\" appears twice in one object", k));
        seen.push_back(k);
        slot_ = &(*stack_.back())[k];
        return true;
    }
    bool parse_error(std::size_t byte, const std::string&, const nlohmann::detail::exception& e) {
        brokenText = true;
        errorByte = byte;
        error = e.what();
        return false;
    }

private:
    template <class V>
    json* put(V&& v) {
        if (stack_.empty()) {
            root_ = json(std::forward<V>(v));
            return &root_;
        }
        json* top = stack_.back();
        if (top->is_array()) {
            auto& a = top->get_ref<json::array_t&>();
            a.emplace_back(std::forward<V>(v));
            return &a.back();
        }
        *slot_ = json(std::forward<V>(v));
        return slot_;
    }
    template <class V>
    bool add(V&& v) {
        put(std::forward<V>(v));
        return true;
    }
    bool open(json::value_t type) {
        if (int(stack_.size()) >= kMaxJsonDepth)
            return fail(fmt::format("containers nest deeper than {} levels", kMaxJsonDepth));
        stack_.push_back(put(type));
        if (type == json::value_t::object) {
            if (openObjects_ == keys_.size()) keys_.emplace_back();
            keys_[openObjects_++].clear();
        }
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }
    bool fail(std::string message) {
        error = std::move(message);
        return false;
    }

    json& root_;
    std::vector<json*> stack_;  // open containers; only the innermost one grows
    json* slot_ = nullptr;      // the value of the key just read
    std::vector<std::vector<std::string>> keys_;
    size_t openObjects_ = 0;
};

bool parseJson(std::string_view text, json& out, std::string& error) {
    JsonBuilder builder(out);
    if (json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, /*strict=*/true,
                        /*ignore_comments=*/true))
        return true;
    if (!builder.brokenText) {
        error = builder.error;
        return false;
    }
    size_t upto = std::min<size_t>(builder.errorByte > 0 ? builder.errorByte - 1 : 0, text.size());
    size_t line = 1, col = 1;
    for (size_t i = 0; i < upto; ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    const std::string& what = builder.error;
    size_t at = what.find("parse error");
    size_t colon = at == std::string::npos ? std::string::npos : what.find(": ", at);
    std::string detail = colon == std::string::npos ? what : what.substr(colon + 2);
    error = fmt::format("line {}, column {}: broken JSON: {}", line, col, detail);
    return false;
}

bool readFile(const fs::path& path, std::string& text, std::string& error) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) {
        error = "cannot be read";
        return false;
    }
    if (size > kMaxFileBytes) {
        error = fmt::format("is larger than {} bytes", kMaxFileBytes);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    text.assign(size_t(size), '\0');
    if (!in || !in.read(text.data(), std::streamsize(size))) {
        error = "cannot be read";
        return false;
    }
    return true;
}

// ---- caches -------------------------------------------------------------------------------

struct TemplateEntry {
    std::shared_ptr<const Plan> plan;
    std::string error;
};

struct Caches {
    std::string indexedRoot;
    bool indexed = false;
    std::vector<std::string> templatePaths;                          // sorted, without ".json"
    std::map<std::string, std::vector<std::string>, std::less<>> byFileName;
    std::map<std::string, TemplateEntry, std::less<>> plans;        // by path
    std::map<std::string, Ref<GameObject>, std::less<>> built;      // by path
    std::vector<std::string> planning;                               // templates being planned
    std::vector<std::string> building;
    bool cycleSeen = false;  // a template cycle was met since the outermost plan began
    std::map<std::pair<const ComponentType*, bool (*)(const Object*)>, bool> isA;
    // Checked scene plans, kept while their file stays as it was: the second load of a
    // scene only builds.
    struct ScenePlan {
        fs::file_time_type time;
        uintmax_t size = 0;
        std::shared_ptr<const Plan> plan;
    };
    std::map<std::string, ScenePlan, std::less<>> scenes;
};

Caches& caches() {
    static Caches c;
    return c;
}

void indexTemplates() {
    Caches& c = caches();
    if (c.indexed && c.indexedRoot == Assets::Root()) return;
    c.indexed = true;
    c.indexedRoot = Assets::Root();
    c.templatePaths.clear();
    c.byFileName.clear();
    fs::path root = fs::path(Assets::Root()) / "templates";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->path().extension() != ".json") continue;
        fs::path rel = it->path().lexically_relative(root);
        std::string name = (rel.parent_path() / rel.stem()).generic_string();
        c.templatePaths.push_back(name);
    }
    std::sort(c.templatePaths.begin(), c.templatePaths.end());
    for (const std::string& p : c.templatePaths) {
        size_t slash = p.rfind('/');
        c.byFileName[slash == std::string::npos ? p : p.substr(slash + 1)].push_back(p);
    }
}

// The path below templates/ of template `name`, or "" with `error` set.
std::string templatePath(std::string_view name, std::string& error) {
    indexTemplates();
    Caches& c = caches();
    if (std::binary_search(c.templatePaths.begin(), c.templatePaths.end(), name)) return std::string(name);
    auto it = c.byFileName.find(name);
    if (it == c.byFileName.end()) {
        error = fmt::format("there is no template \"{}\"", name);
        return {};
    }
    if (it->second.size() > 1) {
        error = fmt::format("the template name \"{}\" is ambiguous: name it by path ({})", name,
                            fmt::join(it->second, ", "));
        return {};
    }
    return it->second.front();
}

// Whether a component of class `type` is a T, by asking one made for the purpose.
bool isA(const ComponentType* type, bool (*test)(const Object*)) {
    auto key = std::make_pair(type, test);
    auto& memo = caches().isA;
    if (auto it = memo.find(key); it != memo.end()) return it->second;
    bool result = false;
    if (type->create) {
        std::unique_ptr<Component> probe(type->create());
        result = test(probe.get());
    }
    memo.emplace(key, result);
    return result;
}

// ---- paths within a plan ---------------------------------------------------------------------

int childNamed(const Plan& plan, const std::vector<int>& among, std::string_view name) {
    for (int i : among)
        if (plan.nodes[size_t(i)].name == name) return i;
    return -1;
}

// The object at `path` below `scope` (-1: the scene's roots), or -1.
int walk(const Plan& plan, int scope, std::string_view path) {
    if (path.empty()) return scope;
    int at = scope;
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        std::string_view seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (seg.empty()) return -1;
        at = childNamed(plan, at < 0 ? plan.roots : plan.nodes[size_t(at)].children, seg);
        if (at < 0 || slash == std::string_view::npos) return at;
        start = slash + 1;
    }
}

std::string nodePath(const Plan& plan, int node) {
    std::vector<const std::string*> names;
    for (int i = node; i >= 0; i = plan.nodes[size_t(i)].parent) names.push_back(&plan.nodes[size_t(i)].name);
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!out.empty()) out += '/';
        out += **it;
    }
    return out;
}

// ---- readers ------------------------------------------------------------------------------------

// Where a field value sits, for messages: "label: Path/To/Obj: Type.field: ".
struct Where {
    const Plan* plan = nullptr;
    int node = -1;
    const CompPlan* comp = nullptr;
    const FieldPlan* field = nullptr;
    std::string text() const {
        return fmt::format("{}: {}: {}.{}: ", plan->label, nodePath(*plan, node), comp->type->name, field->field->name);
    }
};

// Checks values against the plan; objects do not exist yet.
class CheckReader final : public SceneReader {
public:
    CheckReader(const Plan& plan, std::vector<std::string>& errors) : plan_(plan), errors_(errors) {}
    Where where;
    bool failed = false;

    bool Fail(std::string message) override {
        if (!failed) errors_.push_back(where.text() + message);
        failed = true;
        return false;
    }
    bool checking() const override { return true; }

    bool find(std::string_view path, const Target& target, Object*& out, std::string& why) override {
        out = nullptr;
        int node = locate(path, why);
        if (node < 0) return false;
        if (target.kind != Target::Kind::Component) return true;
        for (const CompPlan& c : plan_.nodes[size_t(node)].comps)
            if (isA(c.type, target.isA)) return true;
        why = fmt::format("\"{}\" has no {}", path, target.typeName());
        return false;
    }

    bool findOp(std::string_view path, const ComponentType* type, std::string_view op, const OpInfo*& info,
                Component*& target, std::string& why) override {
        target = nullptr;
        int node = locate(path, why);
        if (node < 0) return false;
        for (const CompPlan& c : plan_.nodes[size_t(node)].comps) {
            if (type && c.type != type) continue;
            if ((info = c.info->op(op))) return true;
        }
        why = type ? fmt::format("\"{}\" has no {} with operation \"{}\"", path, type->name, op)
                   : fmt::format("\"{}\" has no component with operation \"{}\"", path, op);
        return false;
    }

private:
    int locate(std::string_view path, std::string& why) {
        int scope = where.field->scope;
        if (scope < 0 && path.empty()) {
            why = "an empty path names no object";
            return -1;
        }
        int node = walk(plan_, scope, path);
        if (node < 0) why = fmt::format("there is no object \"{}\" in this file", path);
        return node;
    }

    const Plan& plan_;
    std::vector<std::string>& errors_;
};

// Reads checked values into the built objects.
class BuildReader final : public SceneReader {
public:
    BuildReader(const Plan& plan, const std::vector<GameObject*>& objects, const std::vector<size_t>& firstComp,
                const std::vector<Component*>& comps)
        : plan_(plan), objects_(objects), firstComp_(firstComp), comps_(comps) {}
    Where where;

    bool Fail(std::string message) override {
        // Only a change between the check and the build (a file edited, an asset gone)
        // gets here; the object keeps its default value.
        Log::Error("{}{}", where.text(), message);
        return false;
    }
    bool checking() const override { return false; }

    bool find(std::string_view path, const Target& target, Object*& out, std::string& why) override {
        int node = walk(plan_, where.field->scope, path);
        if (node < 0) {
            why = fmt::format("there is no object \"{}\" in this file", path);
            return false;
        }
        GameObject* go = objects_[size_t(node)];
        switch (target.kind) {
            case Target::Kind::GameObject: out = go; return true;
            case Target::Kind::Transform: out = go->transform(); return true;
            case Target::Kind::Component:
                for (size_t i = firstComp_[size_t(node)]; i < firstComp_[size_t(node) + 1]; ++i)
                    if (comps_[i] && target.isA(comps_[i])) {
                        out = comps_[i];
                        return true;
                    }
                why = fmt::format("\"{}\" has no {}", path, target.typeName());
                return false;
        }
        return false;
    }

    bool findOp(std::string_view path, const ComponentType* type, std::string_view op, const OpInfo*& info,
                Component*& target, std::string& why) override {
        int node = walk(plan_, where.field->scope, path);
        if (node >= 0)
            for (size_t i = firstComp_[size_t(node)]; i < firstComp_[size_t(node) + 1]; ++i) {
                Component* c = comps_[i];
                if (!c || (type && &c->type() != type)) continue;
                if (const TypeInfo* ti = Registry::Info(c->type()); ti && (info = ti->op(op))) {
                    target = c;
                    return true;
                }
            }
        why = fmt::format("\"{}\" has no component with operation \"{}\"", path, op);
        return false;
    }

private:
    const Plan& plan_;
    const std::vector<GameObject*>& objects_;
    const std::vector<size_t>& firstComp_;
    const std::vector<Component*>& comps_;
};

// ---- planning --------------------------------------------------------------------------------

bool readVec3(const json& v, Vector3& out) {
    if (!v.is_array() || v.size() != 3) return false;
    float f[3];
    for (size_t i = 0; i < 3; ++i) {
        if (!v[i].is_number()) return false;
        double d = v[i].get<double>();
        if (!std::isfinite(d) || std::fabs(d) > 3.0e38) return false;
        f[i] = float(d);
    }
    out = Vector3(f[0], f[1], f[2]);
    return true;
}

class Planner {
public:
    Planner(Plan& plan, std::vector<std::string>& errors) : plan_(plan), errors_(errors) {}

    // Reads one object (and its children) below `parent`; values resolve below `scope`
    // (-2: the object itself, for a template's root). Returns its index, or -1.
    int object(const json& j, int parent, int scope, const std::string& at) {
        if (!j.is_object()) {
            error(at, fmt::format("an object must be a JSON object, found {}", j.type_name()));
            return -1;
        }
        if (plan_.nodes.size() >= kMaxObjects) {
            if (!full_) error(at, fmt::format("the file holds more than {} objects", kMaxObjects));
            full_ = true;
            return -1;
        }
        if (j.contains("template")) return instance(j, parent, scope, at);

        int self = int(plan_.nodes.size());
        plan_.nodes.emplace_back();
        plan_.nodes.back().parent = parent;
        if (scope == -2) scope = self;
        if (auto n = j.find("name"); n != j.end()) {
            if (n->is_string()) plan_.nodes[size_t(self)].name = n->get<std::string>();
            else error(at, "\"name\" must be a text");
        }
        const std::string path = nodePath(plan_, self);
        for (auto& [key, value] : j.items()) {
            if (key == "name" || key == "components" || key == "children") continue;
            if (!header(self, key, value, path))
                error(path, fmt::format("an object has no \"{}\" (name, tag, layer, active, transform, components, "
                                        "children, template)", key));
        }
        if (auto c = j.find("components"); c != j.end()) components(self, *c, scope, path);
        if (auto c = j.find("children"); c != j.end()) children(self, *c, scope, path);
        return self;
    }

    // Checks every value that did not come checked from a template.
    void checkFields() {
        CheckReader r(plan_, errors_);
        for (size_t n = 0; n < plan_.nodes.size(); ++n)
            for (const CompPlan& c : plan_.nodes[n].comps)
                for (const FieldPlan& f : c.fields) {
                    if (f.checked) continue;
                    r.where = Where{&plan_, int(n), &c, &f};
                    r.failed = false;
                    f.field->codec->read(*f.value, nullptr, r);
                }
    }

    void error(const std::string& at, const std::string& message) {
        errors_.push_back(at.empty() ? fmt::format("{}: {}", plan_.label, message)
                                     : fmt::format("{}: {}: {}", plan_.label, at, message));
    }

private:
    // name/tag/layer/active/transform: true when `key` is one of them.
    bool header(int self, const std::string& key, const json& value, const std::string& path) {
        NodePlan& n = plan_.nodes[size_t(self)];
        if (key == "tag") {
            if (value.is_string()) n.tag = value.get<std::string>();
            else error(path, "\"tag\" must be a text");
        } else if (key == "layer") {
            if (value.is_number_integer() && value.get<int64_t>() >= 0 && value.get<int64_t>() <= 31)
                n.layer = value.get<int>();
            else
                error(path, "\"layer\" must be a whole number from 0 to 31");
        } else if (key == "active") {
            if (value.is_boolean()) n.active = value.get<bool>();
            else error(path, "\"active\" must be true or false");
        } else if (key == "transform") {
            if (!value.is_object()) {
                error(path, "\"transform\" must be an object {\"position\", \"euler\", \"scale\"}");
                return true;
            }
            for (auto& [k, v] : value.items()) {
                Vector3* dst = k == "position" ? &n.position : k == "euler" ? &n.euler : k == "scale" ? &n.scale : nullptr;
                if (!dst) error(path, fmt::format("transform: there is no \"{}\" (position, euler, scale)", k));
                else if (!readVec3(v, *dst)) error(path, fmt::format("transform.{}: expected a list of 3 numbers", k));
            }
        } else {
            return false;
        }
        return true;
    }

    void components(int self, const json& list, int scope, const std::string& path) {
        if (!list.is_array()) {
            error(path, "\"components\" must be a list");
            return;
        }
        for (size_t i = 0; i < list.size(); ++i) {
            const json& c = list[i];
            if (!c.is_object() || c.size() != 1 || !c.begin().value().is_object()) {
                error(path, fmt::format("component {}: expected {{\"TypeName\": {{fields...}}}}", i));
                continue;
            }
            const std::string& typeName = c.begin().key();
            const ComponentType* type = Registry::Find(typeName);
            if (!type || !type->create) {
                error(path, type ? fmt::format("{} cannot be made from data", typeName)
                                 : fmt::format("there is no component type \"{}\"", typeName));
                continue;
            }
            CompPlan comp;
            comp.type = type;
            comp.info = Registry::Info(*type);
            for (auto& [key, value] : c.begin().value().items()) setField(comp, key, value, scope, path);
            plan_.nodes[size_t(self)].comps.push_back(std::move(comp));
        }
    }

    void setField(CompPlan& comp, const std::string& key, const json& value, int scope, const std::string& path) {
        if (key == "enabled") {
            if (value.is_boolean()) comp.enabled = value.get<bool>();
            else error(path, fmt::format("{}.enabled: expected true or false", comp.type->name));
            return;
        }
        const FieldInfo* f = comp.info->field(key);
        if (!f) {
            error(path, fmt::format("{} has no field \"{}\"", comp.type->name, key));
            return;
        }
        FieldPlan fp{f, &value, scope, false};
        for (FieldPlan& old : comp.fields)
            if (old.field == f) {
                old = fp;
                return;
            }
        comp.fields.push_back(fp);
    }

    void children(int self, const json& list, int scope, const std::string& path) {
        if (!list.is_array()) {
            error(path, "\"children\" must be a list");
            return;
        }
        for (size_t i = 0; i < list.size(); ++i) {
            int child = object(list[i], self, scope, fmt::format("{}/(child {})", path, i));
            if (child >= 0) plan_.nodes[size_t(self)].children.push_back(child);
        }
    }

    // A template instance: the template's objects copied in, then this object's keys.
    int instance(const json& j, int parent, int scope, const std::string& at) {
        const json& name = j["template"];
        if (!name.is_string()) {
            error(at, "\"template\" must be a template name");
            return -1;
        }
        std::string why;
        std::shared_ptr<const Plan> t = TemplatePlan(name.get<std::string>(), why);
        if (!t) {
            error(at, fmt::format("template \"{}\": {}", name.get<std::string>(), why));
            return -1;
        }
        if (plan_.nodes.size() + t->nodes.size() > kMaxObjects) {
            if (!full_) error(at, fmt::format("the file holds more than {} objects", kMaxObjects));
            full_ = true;
            return -1;
        }
        plan_.uses.push_back(t);
        const int offset = int(plan_.nodes.size());
        for (const NodePlan& src : t->nodes) {
            NodePlan& n = plan_.nodes.emplace_back(src);
            n.parent = src.parent < 0 ? parent : src.parent + offset;
            for (int& c : n.children) c += offset;
            for (CompPlan& c : n.comps)
                for (FieldPlan& f : c.fields) {
                    f.scope += offset;
                    f.checked = true;
                }
        }
        const int self = offset;
        if (scope == -2) scope = self;
        if (auto n = j.find("name"); n != j.end()) {
            if (n->is_string()) plan_.nodes[size_t(self)].name = n->get<std::string>();
            else error(at, "\"name\" must be a text");
        }
        const std::string path = nodePath(plan_, self);
        for (auto& [key, value] : j.items()) {
            if (key == "template" || key == "name" || key == "components" || key == "children" || key == "overrides")
                continue;
            if (!header(self, key, value, path))
                error(path, fmt::format("a template instance has no \"{}\" (template, name, tag, layer, active, "
                                        "transform, components, children, overrides)", key));
        }
        if (auto c = j.find("components"); c != j.end()) components(self, *c, scope, path);
        if (auto c = j.find("children"); c != j.end()) children(self, *c, scope, path);
        if (auto o = j.find("overrides"); o != j.end()) overrides(self, *o, scope, path);
        return self;
    }

    void overrides(int self, const json& map, int scope, const std::string& path) {
        if (!map.is_object()) {
            error(path, "\"overrides\" must be an object of paths below the instance");
            return;
        }
        for (auto& [rel, entry] : map.items()) {
            int node = walk(plan_, self, rel);
            if (node < 0) {
                error(path, fmt::format("overrides: the template has no object \"{}\"", rel));
                continue;
            }
            const std::string at = nodePath(plan_, node);
            if (!entry.is_object()) {
                error(at, "an override must be an object");
                continue;
            }
            for (auto& [key, value] : entry.items()) {
                if (key == "name") {
                    error(at, "overrides cannot rename an object");
                    continue;
                }
                if (header(node, key, value, at)) continue;
                CompPlan* comp = nullptr;
                for (CompPlan& c : plan_.nodes[size_t(node)].comps)
                    if (c.type->name == key) {
                        comp = &c;
                        break;
                    }
                if (!comp) {
                    error(at, fmt::format("overrides: the object has no \"{}\" (a component type, active, tag, layer "
                                          "or transform)", key));
                    continue;
                }
                if (!value.is_object()) {
                    error(at, fmt::format("overrides: {} must be an object of fields", key));
                    continue;
                }
                for (auto& [field, v] : value.items()) setField(*comp, field, v, scope, at);
            }
        }
    }

    Plan& plan_;
    std::vector<std::string>& errors_;
    bool full_ = false;
};

std::shared_ptr<const Plan> planUnguarded(std::string_view text, const std::string& label, bool isTemplate,
                                          std::vector<std::string>& errors) {
    auto doc = std::make_shared<json>();
    std::string why;
    if (!parseJson(text, *doc, why)) {
        errors.push_back(fmt::format("{}: {}", label, why));
        return nullptr;
    }
    auto p = std::make_shared<Plan>();
    p->label = label;
    p->isTemplate = isTemplate;
    p->doc = doc;
    const size_t before = errors.size();
    Planner planner(*p, errors);
    if (isTemplate) {
        int root = planner.object(*doc, -1, -2, "");
        if (root >= 0) p->roots.push_back(root);
    } else if (!doc->is_object()) {
        planner.error("", "a scene is an object {\"objects\": [...]}");
    } else {
        for (auto& [key, value] : doc->items())
            if (key != "objects") planner.error("", fmt::format("a scene has no \"{}\" (objects)", key));
        if (auto o = doc->find("objects"); o != doc->end()) {
            if (!o->is_array()) {
                planner.error("", "\"objects\" must be a list");
            } else {
                for (size_t i = 0; i < o->size(); ++i) {
                    int root = planner.object((*o)[i], -1, -1, fmt::format("(object {})", i));
                    if (root >= 0) p->roots.push_back(root);
                }
            }
        }
    }
    planner.checkFields();  // also after other errors: the data check lists them all
    if (errors.size() != before) return nullptr;
    return p;
}

std::shared_ptr<const Plan> plan(std::string_view text, const std::string& label, bool isTemplate,
                                 std::vector<std::string>& errors) {
    // The planner checks every type before it reads a value; this is the last line that
    // keeps any slip (or an exhausted memory) a refusal instead of a crash.
    try {
        return planUnguarded(text, label, isTemplate, errors);
    } catch (const std::exception& e) {
        errors.push_back(fmt::format("{}: cannot be read: {}", label, e.what()));
        return nullptr;
    }
}

// ---- building ----------------------------------------------------------------------------------

std::vector<GameObject*> buildPlan(const Plan& plan, Scene* scene, bool asTemplate) {
    World& world = World::Get();
    world.BeginBatch();
    const size_t n = plan.nodes.size();
    std::vector<GameObject*> objects(n);
    std::vector<size_t> firstComp(n + 1);
    std::vector<Component*> comps;
    for (size_t i = 0; i < n; ++i) {
        const NodePlan& node = plan.nodes[i];
        Transform* parent = node.parent >= 0 ? objects[size_t(node.parent)]->transform() : nullptr;
        GameObject* go = asTemplate ? world.CreateTemplate(node.name, parent) : world.Create(node.name, scene, parent);
        objects[i] = go;
        go->setTag(node.tag);
        go->setLayer(node.layer);
        Transform* t = go->transform();
        t->setLocalPosition(node.position);
        t->setLocalEulerAngles(node.euler);
        t->setLocalScale(node.scale);
        if (!node.active) go->SetActive(false);
        firstComp[i] = comps.size();
        for (const CompPlan& c : node.comps) {
            std::unique_ptr<Component> made(c.type->create());
            if (!c.enabled) made->setEnabled(false);
            comps.push_back(go->AddComponent(std::move(made), *c.type));
        }
    }
    firstComp[n] = comps.size();
    BuildReader reader(plan, objects, firstComp, comps);
    for (size_t i = 0; i < n; ++i) {
        const NodePlan& node = plan.nodes[i];
        for (size_t k = 0; k < node.comps.size(); ++k) {
            const CompPlan& c = node.comps[k];
            Component* target = comps[firstComp[i] + k];
            for (const FieldPlan& f : c.fields) {
                reader.where = Where{&plan, int(i), &c, &f};
                f.field->codec->read(*f.value, f.field->address(*target), reader);
            }
        }
    }
    std::vector<GameObject*> roots;
    roots.reserve(plan.roots.size());
    for (int r : plan.roots) roots.push_back(objects[size_t(r)]);
    world.EndBatch();
    return roots;
}

}  // namespace

// ---- public ------------------------------------------------------------------------------------

std::shared_ptr<const Plan> PlanScene(std::string_view text, const std::string& label, std::vector<std::string>& errors) {
    return plan(text, label, false, errors);
}

std::shared_ptr<const Plan> PlanTemplate(std::string_view text, const std::string& label,
                                         std::vector<std::string>& errors) {
    return plan(text, label, true, errors);
}

std::vector<GameObject*> BuildScene(const Plan& plan, Scene* scene) { return buildPlan(plan, scene, false); }

GameObject* BuildTemplate(const Plan& plan) {
    auto roots = buildPlan(plan, nullptr, true);
    return roots.empty() ? nullptr : roots.front();
}

std::shared_ptr<const Plan> TemplatePlan(std::string_view name, std::string& error) {
    std::string path = templatePath(name, error);
    if (path.empty()) return nullptr;
    Caches& c = caches();
    if (auto it = c.plans.find(path); it != c.plans.end()) {
        if (!it->second.plan) error = it->second.error;
        return it->second.plan;
    }
    if (std::find(c.planning.begin(), c.planning.end(), path) != c.planning.end()) {
        error = fmt::format("the template contains itself: {} -> {}", fmt::join(c.planning, " -> "), path);
        c.cycleSeen = true;
        return nullptr;
    }
    if (int(c.planning.size()) >= kMaxTemplateDepth) {
        error = fmt::format("templates nest deeper than {} levels", kMaxTemplateDepth);
        return nullptr;
    }
    const std::string label = "templates/" + path + ".json";
    std::string text, why;
    TemplateEntry entry;
    if (!readFile(fs::path(Assets::Root()) / (label), text, why)) {
        entry.error = fmt::format("{} {}", label, why);
    } else {
        std::vector<std::string> errors;
        c.planning.push_back(path);
        entry.plan = PlanTemplate(text, label, errors);
        c.planning.pop_back();
        if (!entry.plan) {
            entry.error = errors.front();
            if (errors.size() > 1) entry.error += fmt::format(" (and {} more)", errors.size() - 1);
        }
    }
    // A template planned inside a cycle is planned again from its own start, so its
    // message names the cycle as seen from there.
    if (c.planning.empty() || !c.cycleSeen) c.plans[path] = entry;
    if (c.planning.empty()) c.cycleSeen = false;
    if (!entry.plan) error = entry.error;
    return entry.plan;
}

bool TemplateUsable(std::string_view name, std::string& error) {
    std::string path = templatePath(name, error);
    if (path.empty()) return false;
    auto& planning = caches().planning;
    if (std::find(planning.begin(), planning.end(), path) != planning.end()) return true;
    return TemplatePlan(path, error) != nullptr;
}

GameObject* Preload(std::string_view name) {
    std::string error;
    std::string path = templatePath(name, error);
    if (path.empty()) return nullptr;
    auto& building = caches().building;
    if (std::find(building.begin(), building.end(), path) != building.end()) return nullptr;
    return Resources::LoadTemplate(path, error);
}

std::vector<std::string> TemplatePaths() {
    indexTemplates();
    return caches().templatePaths;
}

std::vector<std::string> SceneNames() {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(Assets::Root()) / "scenes", ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->path().extension() != ".json") continue;
        std::string stem = it->path().stem().string();
        if (stem != "build") out.push_back(stem);
    }
    std::sort(out.begin(), out.end());
    return out;
}

SceneManager::Builder LoadScene(const std::string& name, std::string& error) {
    // Scenes are named as the build list names them, in any case.
    std::string file;
    for (const std::string& s : SceneNames()) {
        if (s == name) {
            file = s;
            break;
        }
        if (file.empty() && s.size() == name.size() &&
            std::equal(s.begin(), s.end(), name.begin(), [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); }))
            file = s;
    }
    if (file.empty()) {
        error = fmt::format("there is no scene file scenes/{}.json", name);
        return {};
    }
    const std::string label = "scenes/" + file + ".json";
    const fs::path path = fs::path(Assets::Root()) / label;
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    const auto size = fs::file_size(path, ec);
    auto& cached = caches().scenes[label];
    if (!ec && cached.plan && cached.time == time && cached.size == size) {
        std::shared_ptr<const Plan> p = cached.plan;
        return [p](Scene& scene) { BuildScene(*p, &scene); };
    }
    cached = {};
    std::string text, why;
    if (!readFile(path, text, why)) {
        error = fmt::format("{} {}", label, why);
        return {};
    }
    std::vector<std::string> errors;
    std::shared_ptr<const Plan> p = PlanScene(text, label, errors);
    if (!p) {
        error = errors.front();
        if (errors.size() > 1) error += fmt::format(" (and {} more)", errors.size() - 1);
        return {};
    }
    if (!ec) cached = {time, size, p};
    return [p](Scene& scene) { BuildScene(*p, &scene); };
}

bool ReadBuildList(std::vector<std::string>& names, std::string& error) {
    names.clear();
    const fs::path path = fs::path(Assets::Root()) / "scenes" / "build.json";
    std::error_code ec;
    if (!fs::exists(path, ec)) return true;
    std::string text, why;
    json doc;
    if (!readFile(path, text, why) || !parseJson(text, doc, why)) {
        error = "scenes/build.json: " + why;
        return false;
    }
    if (!doc.is_object() || !doc.contains("scenes") || !doc["scenes"].is_array() || doc.size() != 1) {
        error = "scenes/build.json: expected {\"scenes\": [names...]}";
        return false;
    }
    for (const json& n : doc["scenes"]) {
        if (!n.is_string() || n.get_ref<const std::string&>().empty()) {
            error = "scenes/build.json: every scene is named by a text";
            names.clear();
            return false;
        }
        names.push_back(n.get<std::string>());
    }
    return true;
}

void ClearCaches() {
    Caches& c = caches();
    c.indexed = false;
    c.plans.clear();
    c.built.clear();
    c.planning.clear();
    c.building.clear();
    c.cycleSeen = false;
    c.scenes.clear();
}

namespace {

// Every engine reads scene data: the loader is the scene manager's, the build list comes
// from scenes/build.json (a list set by code before this runs is kept).
const bool kModule = Engine::RegisterModule(
    "scene data", 5,
    [](Engine&) {
        ClearCaches();
        Assets::ClearCache();
        static bool reported = false;
        if (!reported)
            for (const std::string& p : Registry::problems()) Log::Error("Type registry: {}", p);
        reported = true;
        SceneManager::SetLoader(&LoadScene);
        std::vector<std::string> names;
        std::string error;
        if (!ReadBuildList(names, error)) Log::Error("{}", error);
        else if (SceneManager::buildList().empty() && !names.empty()) SceneManager::SetBuildList(std::move(names));
    },
    [](Engine&) {
        ClearCaches();
        Assets::ClearCache();
    });

}  // namespace

}  // namespace scenedata

// ---- Resources ---------------------------------------------------------------------------------

GameObject* Resources::LoadTemplate(std::string_view name) {
    std::string error;
    GameObject* go = LoadTemplate(name, error);
    if (!go) Log::Error("Template \"{}\" was not loaded: {}", name, error);
    return go;
}

GameObject* Resources::LoadTemplate(std::string_view name, std::string& error) {
    using namespace scenedata;
    std::string path = templatePath(name, error);
    if (path.empty()) return nullptr;
    Caches& c = caches();
    if (auto it = c.built.find(path); it != c.built.end())
        if (GameObject* go = it->second.get()) return go;
    if (!World::Current()) {
        error = "no world is running";
        return nullptr;
    }
    std::shared_ptr<const Plan> p = TemplatePlan(path, error);
    if (!p) return nullptr;
    c.building.push_back(path);
    GameObject* root = BuildTemplate(*p);
    c.building.pop_back();
    c.built[path] = root;
    return root;
}

std::vector<GameObject*> Resources::LoadAllTemplates(std::string_view folder) {
    std::string prefix(folder);
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    if (!prefix.empty()) prefix += '/';
    std::vector<GameObject*> out;
    for (const std::string& p : scenedata::TemplatePaths())  // sorted byte by byte
        if (p.compare(0, prefix.size(), prefix) == 0)
            if (GameObject* go = LoadTemplate(p)) out.push_back(go);
    return out;
}

void Resources::logMissing(std::string_view name, const std::string& error) {
    Log::Error("Asset \"{}\" was not loaded: {}", name, error);
}

// ---- paths of live objects ---------------------------------------------------------------------

GameObject* FindObjectByPath(std::string_view path) {
    World* w = World::Current();
    if (!w || path.empty()) return nullptr;
    size_t slash = path.find('/');
    std::string_view rootName = path.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    GameObject* found = nullptr;
    w->ForEachObject([&](GameObject& g) {
        if (found || g.transform()->parent() || g.name() != rootName) return;
        if (rest.empty()) {
            found = &g;
        } else if (Transform* t = g.transform()->Find(rest)) {
            found = t->gameObject();
        }
    });
    return found;
}

std::string ObjectPath(const GameObject& go) {
    std::vector<const std::string*> names;
    for (const Transform* t = go.transform(); t; t = t->parent()) names.push_back(&t->gameObject()->name());
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!out.empty()) out += '/';
        out += **it;
    }
    return out;
}

}  // namespace tc
