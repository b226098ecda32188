// The scene-data loader: JSON text -> checked plan -> objects. Format and limits are in
// scene_data.h.
//
//   parseText     text to a document (json_reader.h), with the depth and duplicate-key rules
//   Planner       the document to a plan: every object of the file in pre-order (parents before
//                 children, siblings in file order), template instances copied in, then
//                 every field value checked against the plan (CheckReader)
//   buildPlan     plan to objects in one creation batch, fields read last (BuildReader),
//                 so references can point anywhere in the file
//   caches        template plans and built templates by path below templates/
#include "platform/scene/scene_data.h"

#include "platform/core/log.h"
#include "platform/core/modules.h"
#include "platform/core/world.h"
#include "platform/scene/json_reader.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tc {

using json = nlohmann::json;
using scenejson::Node;
namespace fs = std::filesystem;

namespace scenedata {

// Values of the plain field types (flags, numbers, texts, vectors, colours) are read
// from the file straight into the plan, checked, and set at build without a codec; a
// value that does not fit its field goes the codec's way, for the codec's message.
// A reference given as a path (Ref) is resolved against the plan when checked and
// against the built objects at build, as its codec would.
enum class Direct : uint8_t { None, Flag, Whole, Number, Text, Vec2, Vec3, Colour, Ref };

// Texts of a plan (object names and tags, text values, paths), copied out of the file
// into blocks that never move: views of them last as long as the plan.
class TextStore {
public:
    std::string_view add(std::string_view t) {
        if (t.empty()) return {};
        if (t.size() > left_) grow(t.size());
        char* at = next_;
        std::memcpy(at, t.data(), t.size());
        next_ += t.size();
        left_ -= t.size();
        return {at, t.size()};
    }

private:
    void grow(size_t need) {
        const size_t size = std::max(need, size_t(4096));
        next_ = blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(size)).get();
        left_ = size;
    }
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    size_t left_ = 0;
};

struct FieldPlan {
    const FieldInfo* field = nullptr;
    const json* value = nullptr;  // for the codec (Direct::None)
    int scope = -1;               // paths start below this object (-1: at the scene's roots)
    int target = -1;              // a Ref's object once checked (-1: not known)
    bool checked = false;         // came checked from a template's plan
    Direct direct = Direct::None;
    union {
        bool flag;
        int32_t whole;
        float numbers[4];
        struct {
            const char* data;
            size_t size;
        } chars;  // a text's, in the plan's texts (a Ref's path too)
    };
    FieldPlan() : numbers{0, 0, 0, 0} {}
    std::string_view text() const { return {chars.data, chars.size}; }
};

// Components and fields sit in plan-wide lists: an object's components (a component's
// fields) are one run of the list.
struct CompPlan {
    const ComponentType* type = nullptr;
    const TypeInfo* info = nullptr;
    bool enabled = true;
    uint32_t firstField = 0, fieldCount = 0;  // in Plan::fields
};

struct NodePlan {
    std::string_view name = "GameObject";  // in the plan's texts once the file names it
    std::string_view tag = "Untagged";
    int layer = 0;
    bool active = true;
    Vector3 position{0, 0, 0};
    Vector3 euler{0, 0, 0};
    Vector3 scale{1, 1, 1};
    int parent = -1;
    // Children in file order, as a list through `next`.
    int firstChild = -1, lastChild = -1, next = -1;
    uint32_t childCount = 0;
    uint32_t firstComp = 0, compCount = 0;  // in Plan::comps
};

// Children by name, for paths: the first child of `parent` (-1: the roots) so named.
struct ChildKey {
    int parent;
    std::string_view name;  // a NodePlan's name
    bool operator==(const ChildKey& o) const { return parent == o.parent && name == o.name; }
};
struct ChildKeyHash {
    size_t operator()(const ChildKey& k) const {
        return std::hash<std::string_view>()(k.name) ^ (size_t(k.parent) * 0x9E3779B97F4A7C15ull);
    }
};

struct Plan {
    std::string label;
    bool isTemplate = false;
    std::vector<NodePlan> nodes;  // pre-order
    std::vector<CompPlan> comps;
    std::vector<FieldPlan> fields;
    std::vector<int> roots;
    // The values fields point into: codecs read nlohmann values, so each field's value is
    // converted once, when it is planned.
    std::deque<json> values;
    TextStore texts;
    std::vector<std::shared_ptr<const Plan>> uses;   // templates copied in (their values)
    // Filled once the nodes are final (paths met while planning walk the lists).
    std::unordered_map<ChildKey, int, ChildKeyHash> childByName;
    bool indexed = false;
};

namespace {

// ---- files and JSON ----------------------------------------------------------------------

// Reads a file's text, refusing what scene data never needs: containers nested deeper
// than kMaxJsonDepth and keys given twice in one object (a second value would silently
// replace the first). Both are checked as the text is read, so a deep or huge text costs
// no more than its size.
bool parseText(std::string_view text, scenejson::Document& doc, std::string& error,
               const scenejson::ListReader* list = nullptr) {
    scenejson::Limits limits;
    limits.maxDepth = kMaxJsonDepth;
    limits.maxBytes = kMaxFileBytes;
    return doc.parse(text, limits, error, list);
}

// The name of a value's kind, for messages.
const char* kindName(Node n) {
    switch (n.type()) {
        case scenejson::Type::Null: return "null";
        case scenejson::Type::Bool: return "boolean";
        case scenejson::Type::Number: return "number";
        case scenejson::Type::String: return "string";
        case scenejson::Type::Array: return "array";
        case scenejson::Type::Object: return "object";
    }
    return "?";
}

// A field's value as the codecs read it.
json toJson(Node n) {
    switch (n.type()) {
        case scenejson::Type::Null: return json(nullptr);
        case scenejson::Type::Bool: return json(n.boolean());
        case scenejson::Type::Number:
            switch (n.kind()) {
                case scenejson::NumberKind::Unsigned: return json(json::number_unsigned_t(n.unsignedValue()));
                case scenejson::NumberKind::Integer: return json(json::number_integer_t(n.integerValue()));
                case scenejson::NumberKind::Float: return json(n.number());
            }
            break;
        case scenejson::Type::String: return json(std::string(n.text()));
        case scenejson::Type::Array: {
            json out(json::value_t::array);
            auto& list = out.get_ref<json::array_t&>();
            list.reserve(n.size());
            for (Node item : n.items()) list.push_back(toJson(item));
            return out;
        }
        case scenejson::Type::Object: {
            json out(json::value_t::object);
            auto& map = out.get_ref<json::object_t&>();
            for (auto it = n.members().begin(), e = n.members().end(); it != e; ++it)
                map.emplace(std::string(it.key()), toJson(it.value()));
            return out;
        }
    }
    return json();
}

// A file's bytes, read straight into room that is not cleared first.
struct FileText {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    std::string_view view() const { return {bytes.get(), size}; }
};

// When a file was last written and how long it was, as one look at it saw them.
struct FileStamp {
    int64_t time = 0;  // nanoseconds
    uint64_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

// A file opened once: what it is, how long and how old it is, and its bytes all come
// from that one opening (no separate looks by path that could each see another file).
class OpenFile {
public:
    explicit OpenFile(const fs::path& path) {
        // Not blocking: a pipe put where a file should be is refused, not waited on.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st;
        if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return;
        regular_ = true;
        stamp_.size = uint64_t(st.st_size);
        stamp_.time = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // Opened, and a plain file.
    bool regular() const { return regular_; }
    const FileStamp& stamp() const { return stamp_; }

    bool read(FileText& text, std::string& error) const {
        if (!regular_) {
            error = "cannot be read";
            return false;
        }
        if (stamp_.size > kMaxFileBytes) {
            error = fmt::format("is larger than {} bytes", kMaxFileBytes);
            return false;
        }
        text.size = size_t(stamp_.size);
        text.bytes.reset(new char[text.size]);
        size_t got = 0;
        while (got < text.size) {
            const ssize_t n = ::read(fd_, text.bytes.get() + got, text.size - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        if (got != text.size) {  // cut short while read
            error = "cannot be read";
            return false;
        }
        return true;
    }

private:
    int fd_ = -1;
    bool regular_ = false;
    FileStamp stamp_;
};

bool readFile(const fs::path& path, FileText& text, std::string& error) { return OpenFile(path).read(text, error); }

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
        FileStamp stamp;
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

// Lists longer than this are looked up by name through the plan's index.
constexpr size_t kIndexedList = 16;

int childNamed(const Plan& plan, int parent, std::string_view name) {
    const size_t count = parent < 0 ? plan.roots.size() : plan.nodes[size_t(parent)].childCount;
    if (plan.indexed && count > kIndexedList) {
        auto it = plan.childByName.find(ChildKey{parent, name});
        return it == plan.childByName.end() ? -1 : it->second;
    }
    if (parent < 0) {
        for (int i : plan.roots)
            if (plan.nodes[size_t(i)].name == name) return i;
        return -1;
    }
    for (int i = plan.nodes[size_t(parent)].firstChild; i >= 0; i = plan.nodes[size_t(i)].next)
        if (plan.nodes[size_t(i)].name == name) return i;
    return -1;
}

// Once the nodes are final: the long lists of children by name, the first of each name.
void indexChildren(Plan& plan) {
    plan.childByName.clear();
    if (plan.roots.size() > kIndexedList)
        for (int c : plan.roots) plan.childByName.emplace(ChildKey{-1, plan.nodes[size_t(c)].name}, c);
    for (size_t i = 0; i < plan.nodes.size(); ++i)
        if (plan.nodes[i].childCount > kIndexedList)
            for (int c = plan.nodes[i].firstChild; c >= 0; c = plan.nodes[size_t(c)].next)
                plan.childByName.emplace(ChildKey{int(i), plan.nodes[size_t(c)].name}, c);
    plan.indexed = true;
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
        at = childNamed(plan, at, seg);
        if (at < 0 || slash == std::string_view::npos) return at;
        start = slash + 1;
    }
}

std::string nodePath(const Plan& plan, int node) {
    std::vector<std::string_view> names;
    for (int i = node; i >= 0; i = plan.nodes[size_t(i)].parent) names.push_back(plan.nodes[size_t(i)].name);
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!out.empty()) out += '/';
        out += *it;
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
        const NodePlan& n = plan_.nodes[size_t(node)];
        for (uint32_t k = 0; k < n.compCount; ++k)
            if (isA(plan_.comps[n.firstComp + k].type, target.isA)) return true;
        why = fmt::format("\"{}\" has no {}", path, target.typeName());
        return false;
    }

    bool findOp(std::string_view path, const ComponentType* type, std::string_view op, const OpInfo*& info,
                Component*& target, std::string& why) override {
        target = nullptr;
        int node = locate(path, why);
        if (node < 0) return false;
        const NodePlan& n = plan_.nodes[size_t(node)];
        for (uint32_t k = 0; k < n.compCount; ++k) {
            const CompPlan& c = plan_.comps[n.firstComp + k];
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
        // Objects of a file often point at one object in a row (parts at their toy).
        if (!(lastNode_ >= 0 && scope == lastScope_ && path == lastPath_)) {
            lastNode_ = walk(plan_, scope, path);
            lastScope_ = scope;
            lastPath_ = path;
        }
        const int node = lastNode_;
        if (node < 0) why = fmt::format("there is no object \"{}\" in this file", path);
        found = node;
        return node;
    }

public:
    int found = -1;  // the object the last path named (-1: none)

private:
    int lastNode_ = -1, lastScope_ = -1;
    std::string lastPath_;

    const Plan& plan_;
    std::vector<std::string>& errors_;
};

// Reads checked values into the built objects.
class BuildReader final : public SceneReader {
public:
    // `comps`: the built component of each of the plan's components.
    BuildReader(const Plan& plan, const std::vector<GameObject*>& objects, const std::vector<Component*>& comps)
        : plan_(plan), objects_(objects), comps_(comps) {}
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
        return at(node, path, target, out, why);
    }

    // What a path that names object `node` resolves to.
    bool at(int node, std::string_view path, const Target& target, Object*& out, std::string& why) {
        GameObject* go = objects_[size_t(node)];
        switch (target.kind) {
            case Target::Kind::GameObject: out = go; return true;
            case Target::Kind::Transform: out = go->transform(); return true;
            case Target::Kind::Component:
                for (size_t i = first(node); i < last(node); ++i)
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
            for (size_t i = first(node); i < last(node); ++i) {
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
    size_t first(int node) const { return plan_.nodes[size_t(node)].firstComp; }
    size_t last(int node) const { return first(node) + plan_.nodes[size_t(node)].compCount; }

    const Plan& plan_;
    const std::vector<GameObject*>& objects_;
    const std::vector<Component*>& comps_;
};

// ---- planning --------------------------------------------------------------------------------

// Keys of the file against the words of the format: a literal's length is known, so
// the comparison is a few instructions.
template <size_t N>
bool is(std::string_view key, const char (&word)[N]) {
    return key.size() == N - 1 && std::memcmp(key.data(), word, N - 1) == 0;
}
// Two short texts of the file (field and type names): from 4 to 8 bytes, as two words
// that may overlap.
bool same(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    if (n >= 4 && n <= 8) {
        uint32_t a0, a1, b0, b1;
        std::memcpy(&a0, a.data(), 4);
        std::memcpy(&b0, b.data(), 4);
        std::memcpy(&a1, a.data() + n - 4, 4);
        std::memcpy(&b1, b.data() + n - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    return std::memcmp(a.data(), b.data(), n) == 0;
}

bool readVec3(Node v, Vector3& out) {
    if (!v.isArray() || v.size() != 3) return false;
    float f[3];
    size_t i = 0;
    for (Node item : v.items()) {
        if (!item.isNumber()) return false;
        double d = item.number();
        if (!std::isfinite(d) || std::fabs(d) > 3.0e38) return false;
        f[i++] = float(d);
    }
    out = Vector3(f[0], f[1], f[2]);
    return true;
}

// Where an object sits before it has a path of its own, for messages: "(object 3)" among
// a scene's roots, "Shelf/(child 2)" below another object, "" for a template's root.
struct At {
    int parent = -1;
    int index = -1;  // -1: a template's root
};

class Planner {
public:
    Planner(Plan& plan, std::vector<std::string>& errors) : plan_(plan), errors_(errors) {}

    // Reads one object (and its children) below `parent`; values resolve below `scope`
    // (-2: the object itself, for a template's root). Returns its index, or -1.
    int object(Node j, int parent, int scope, At at) {
        if (!j.isObject()) {
            error(text(at), fmt::format("an object must be a JSON object, found {}", kindName(j)));
            return -1;
        }
        if (plan_.nodes.size() >= kMaxObjects) {
            if (!full_) error(text(at), fmt::format("the file holds more than {} objects", kMaxObjects));
            full_ = true;
            return -1;
        }
        Node name, components, children;
        bool isInstance = false;
        for (auto it = j.members().begin(), e = j.members().end(); it != e; ++it) {
            std::string_view key = it.key();
            if (is(key, "name")) name = it.value();
            else if (is(key, "components")) components = it.value();
            else if (is(key, "children")) children = it.value();
            else if (is(key, "template")) isInstance = true;
        }
        if (isInstance) return instance(j, parent, scope, at);

        int self = int(plan_.nodes.size());
        plan_.nodes.emplace_back().parent = parent;
        if (scope == -2) scope = self;
        if (name.valid()) {
            if (name.isString()) plan_.nodes[size_t(self)].name = plan_.texts.add(name.text());
            else error(text(at), "\"name\" must be a text");
        }
        for (auto it = j.members().begin(), e = j.members().end(); it != e; ++it) {
            std::string_view key = it.key();
            if (is(key, "name") || is(key, "components") || is(key, "children")) continue;
            if (!header(self, key, it.value(), self))
                error(self, fmt::format("an object has no \"{}\" (name, tag, layer, active, transform, components, "
                                        "children, template)", key));
        }
        if (components.valid()) this->components(self, components, scope);
        if (children.valid()) this->children(self, children, scope);
        return self;
    }

    // Checks every value that did not come checked from a template.
    void checkFields() {
        CheckReader r(plan_, errors_);
        for (size_t n = 0; n < plan_.nodes.size(); ++n) {
            const NodePlan& node = plan_.nodes[n];
            for (uint32_t k = 0; k < node.compCount; ++k) {
                const CompPlan& c = plan_.comps[node.firstComp + k];
                for (uint32_t i = 0; i < c.fieldCount; ++i) {
                    const FieldPlan& f = plan_.fields[c.firstField + i];
                    if (f.checked || (f.direct != Direct::None && f.direct != Direct::Ref)) continue;
                    r.where = Where{&plan_, int(n), &c, &f};
                    r.failed = false;
                    if (f.direct == Direct::Ref) {
                        // As the codec would (Resolve), keeping the object found for the build.
                        Object* found = nullptr;
                        std::string why;
                        r.found = -1;
                        if (r.find(f.text(), static_cast<const RefCodec*>(f.field->codec)->target(), found, why))
                            plan_.fields[c.firstField + i].target = r.found;
                        else
                            r.Fail(std::move(why));
                    } else {
                        f.field->codec->read(*f.value, nullptr, r);
                    }
                }
            }
        }
    }

    // Messages are made only when something is wrong: that code is kept out of the way of
    // the planner's loops.
    TC_JSON_RARE void error(const std::string& at, const std::string& message) {
        errors_.push_back(at.empty() ? fmt::format("{}: {}", plan_.label, message)
                                     : fmt::format("{}: {}: {}", plan_.label, at, message));
    }
    // At the path of a planned object (made only when something is wrong).
    TC_JSON_RARE void error(int node, const std::string& message) { error(nodePath(plan_, node), message); }

private:
    std::string text(At at) const {
        if (at.index < 0) return "";
        if (at.parent < 0) return fmt::format("(object {})", at.index);
        return fmt::format("{}/(child {})", nodePath(plan_, at.parent), at.index);
    }

    // name/tag/layer/active/transform: true when `key` is one of them. Messages go to
    // the path of `where`.
    bool header(int self, std::string_view key, Node value, int where) {
        NodePlan& n = plan_.nodes[size_t(self)];
        if (is(key, "tag")) {
            if (value.isString()) n.tag = plan_.texts.add(value.text());
            else error(where, "\"tag\" must be a text");
        } else if (is(key, "layer")) {
            bool fits = value.isNumber() &&
                        (value.kind() == scenejson::NumberKind::Unsigned ? value.unsignedValue() <= 31
                         : value.kind() == scenejson::NumberKind::Integer
                             ? value.integerValue() >= 0 && value.integerValue() <= 31
                             : false);
            if (fits) n.layer = int(value.kind() == scenejson::NumberKind::Unsigned ? value.unsignedValue()
                                                                                   : uint64_t(value.integerValue()));
            else error(where, "\"layer\" must be a whole number from 0 to 31");
        } else if (is(key, "active")) {
            if (value.isBool()) n.active = value.boolean();
            else error(where, "\"active\" must be true or false");
        } else if (is(key, "transform")) {
            if (!value.isObject()) {
                error(where, "\"transform\" must be an object {\"position\", \"euler\", \"scale\"}");
                return true;
            }
            for (auto it = value.members().begin(), e = value.members().end(); it != e; ++it) {
                std::string_view k = it.key();
                Vector3* dst = is(k, "position") ? &n.position : is(k, "euler") ? &n.euler : is(k, "scale") ? &n.scale : nullptr;
                if (!dst) error(where, fmt::format("transform: there is no \"{}\" (position, euler, scale)", k));
                else if (!readVec3(it.value(), *dst)) error(where, fmt::format("transform.{}: expected a list of 3 numbers", k));
            }
        } else {
            return false;
        }
        return true;
    }

    // The class registered as `name`; the last few names met are kept, as a file names
    // the same classes again and again.
    const ComponentType* findType(std::string_view name) {
        for (auto& [n, t] : recentTypes_)
            if (t && same(n, name)) return t;
        const ComponentType* type = Registry::Find(name);
        recentTypes_[recentNext_] = {name, type};
        recentNext_ = (recentNext_ + 1) % std::size(recentTypes_);
        return type;
    }

    // A field of a class by name, looked up in the registry once per class and name in
    // the file: `known` is the list of names met so far for the component's class.
    struct KnownField {
        std::string_view name;
        const FieldInfo* field;
        Direct kind;  // how a value that fits is read (None: by the codec)
    };
    // Files give a class's fields in the same order object after object, so the name
    // after the last one found is tried first.
    struct KnownFields {
        std::vector<KnownField> list;
        size_t next = 0;
    };
    static const KnownField& findField(const TypeInfo* info, KnownFields& known, std::string_view name) {
        std::vector<KnownField>& list = known.list;
        if (known.next < list.size() && same(list[known.next].name, name)) return list[known.next++];
        for (size_t i = 0; i < list.size(); ++i)
            if (same(list[i].name, name)) {
                known.next = i + 1;
                return list[i];
            }
        const FieldInfo* f = info->field(name);
        known.next = list.size() + 1;
        return list.emplace_back(KnownField{name, f, f ? directKind(*f->codec) : Direct::None});
    }
    KnownFields& knownFor(const TypeInfo* info) {
        if (info != lastInfo_) {
            lastInfo_ = info;
            lastKnown_ = &knownFields_[info];
        }
        return *lastKnown_;
    }

    // The way values of a codec's type are read straight into the plan, if there is one.
    static Direct directKind(const Codec& codec) {
        const Codec* c = &codec;
        if (c == &CodecOf<float>()) return Direct::Number;
        if (c == &CodecOf<int32_t>()) return Direct::Whole;
        if (c == &CodecOf<bool>()) return Direct::Flag;
        if (c == &CodecOf<std::string>()) return Direct::Text;
        if (c == &CodecOf<Vector2>()) return Direct::Vec2;
        if (c == &CodecOf<Vector3>()) return Direct::Vec3;
        if (c == &CodecOf<Color>()) return Direct::Colour;
        if (dynamic_cast<const RefCodec*>(c)) return Direct::Ref;
        return Direct::None;
    }

    // Appends an empty entry to a run [first, first + count) of a plan-wide list; the run
    // moves to the end of the list first when something was added after it. Returns the
    // new entry's index.
    template <class T>
    static uint32_t appendToRun(std::vector<T>& list, uint32_t& first, uint32_t& count) {
        if (count && first + count != list.size()) {
            const uint32_t from = first;
            first = uint32_t(list.size());
            for (uint32_t k = 0; k < count; ++k) list.push_back(list[from + k]);
        } else if (!count) {
            first = uint32_t(list.size());
        }
        list.emplace_back();
        ++count;
        return uint32_t(list.size() - 1);
    }
    // Adds a component to an object; returns its index in the plan's list.
    uint32_t addComp(int self) {
        NodePlan& n = plan_.nodes[size_t(self)];
        return appendToRun(plan_.comps, n.firstComp, n.compCount);
    }
    // Adds an empty field to a component; returns its index in the plan's list.
    uint32_t addField(uint32_t comp) {
        CompPlan& c = plan_.comps[comp];
        return appendToRun(plan_.fields, c.firstField, c.fieldCount);
    }
    void addChild(int parent, int child) {
        NodePlan& p = plan_.nodes[size_t(parent)];
        if (p.lastChild < 0) p.firstChild = child;
        else plan_.nodes[size_t(p.lastChild)].next = child;
        p.lastChild = child;
        ++p.childCount;
    }

    void components(int self, Node list, int scope) {
        if (!list.isArray()) {
            error(self, "\"components\" must be a list");
            return;
        }
        size_t i = 0;
        for (Node c : list.items()) {
            const size_t index = i++;
            if (!c.isObject() || c.size() != 1 || !c.members().begin().value().isObject()) {
                error(self, fmt::format("component {}: expected {{\"TypeName\": {{fields...}}}}", index));
                continue;
            }
            const std::string_view typeName = c.members().begin().key();
            const Node fields = c.members().begin().value();
            const ComponentType* type = findType(typeName);
            if (!type || !type->create) {
                error(self, type ? fmt::format("{} cannot be made from data", typeName)
                                 : fmt::format("there is no component type \"{}\"", typeName));
                continue;
            }
            const uint32_t comp = addComp(self);
            plan_.comps[comp].type = type;
            const TypeInfo* info = plan_.comps[comp].info = Registry::Info(*type);
            KnownFields& known = knownFor(info);
            for (auto it = fields.members().begin(), e = fields.members().end(); it != e; ++it)
                setField(comp, it.key(), it.value(), scope, self, known, /*fresh=*/true);
        }
    }

    // `fresh`: the component has only the fields of this one object of the file, whose
    // keys differ (a field is given twice only by a template and an override).
    void setField(uint32_t ci, std::string_view key, Node value, int scope, int where, KnownFields& known,
                  bool fresh = false) {
        CompPlan& comp = plan_.comps[ci];
        if (is(key, "enabled")) {
            if (value.isBool()) comp.enabled = value.boolean();
            else error(where, fmt::format("{}.enabled: expected true or false", comp.type->name));
            return;
        }
        const KnownField& k = findField(comp.info, known, key);
        const FieldInfo* f = k.field;
        if (!f) {
            error(where, fmt::format("{} has no field \"{}\"", comp.type->name, key));
            return;
        }
        // A field given twice (a template's value and an override) keeps its place and
        // takes the last value. The plan is filled where it stays: built on the stack
        // piece by piece and then copied, it would be read back before the pieces landed.
        FieldPlan* fp = nullptr;
        for (uint32_t i = 0; i < comp.fieldCount && !fp && !fresh; ++i)
            if (plan_.fields[comp.firstField + i].field == f) fp = &plan_.fields[comp.firstField + i];
        if (fp) *fp = FieldPlan();
        else fp = &plan_.fields[addField(ci)];
        fp->field = f;
        fp->scope = scope;
        if (!direct(k.kind, value, *fp)) {
            fp->direct = Direct::None;
            fp->value = &plan_.values.emplace_back(toJson(value));
        }
    }

    // A plain field's value read into `fp` when it fits the field as its codec would
    // take it; false leaves it to the codec.
    bool direct(Direct kind, Node v, FieldPlan& fp) {
        fp.direct = kind;
        switch (kind) {
            case Direct::None: return false;
            case Direct::Number: return number(v, fp.numbers[0]);
            case Direct::Whole: return whole(v, fp.whole);
            case Direct::Flag:
                fp.flag = v.isBool() && v.boolean();
                return v.isBool();
            case Direct::Text:
            case Direct::Ref: {  // a path; null and the rest go to the codec
                if (!v.isString()) return false;
                const std::string_view t = plan_.texts.add(v.text());
                fp.chars = {t.data(), t.size()};
                return true;
            }
            case Direct::Vec2:
            case Direct::Vec3:
            case Direct::Colour: {
                const size_t lo = kind == Direct::Vec2 ? 2 : 3, hi = kind == Direct::Colour ? 4 : lo;
                if (!v.isArray() || v.size() < lo || v.size() > hi) return false;
                fp.numbers[3] = 1;  // a colour's alpha when it is not given
                size_t i = 0;
                for (Node item : v.items())
                    if (!number(item, fp.numbers[i++])) return false;
                return true;
            }
        }
        return false;
    }
    // As the codecs read a float and a 32-bit whole number.
    static bool number(Node v, float& out) {
        if (!v.isNumber()) return false;
        double d = v.number();
        if (!std::isfinite(d) || std::fabs(d) > double(FLT_MAX)) return false;
        out = float(d);
        return true;
    }
    static bool whole(Node v, int32_t& out) {
        if (!v.isNumber()) return false;
        switch (v.kind()) {
            case scenejson::NumberKind::Unsigned:
                if (v.unsignedValue() > uint64_t(INT32_MAX)) return false;
                out = int32_t(v.unsignedValue());
                return true;
            case scenejson::NumberKind::Integer:
                if (v.integerValue() < INT32_MIN || v.integerValue() > INT32_MAX) return false;
                out = int32_t(v.integerValue());
                return true;
            case scenejson::NumberKind::Float: {
                double d = v.number();
                if (d != std::floor(d) || d < double(INT32_MIN) || d > double(INT32_MAX)) return false;
                out = int32_t(d);
                return true;
            }
        }
        return false;
    }

    void children(int self, Node list, int scope) {
        if (!list.isArray()) {
            error(self, "\"children\" must be a list");
            return;
        }
        int i = 0;
        for (Node item : list.items()) {
            int child = object(item, self, scope, At{self, i++});
            if (child >= 0) addChild(self, child);
        }
    }

    // A template instance: the template's objects copied in, then this object's keys.
    int instance(Node j, int parent, int scope, At at) {
        const Node name = j.find("template");
        if (!name.isString()) {
            error(text(at), "\"template\" must be a template name");
            return -1;
        }
        std::string why;
        std::shared_ptr<const Plan> t = TemplatePlan(name.text(), why);
        if (!t) {
            error(text(at), fmt::format("template \"{}\": {}", name.text(), why));
            return -1;
        }
        if (plan_.nodes.size() + t->nodes.size() > kMaxObjects) {
            if (!full_) error(text(at), fmt::format("the file holds more than {} objects", kMaxObjects));
            full_ = true;
            return -1;
        }
        plan_.uses.push_back(t);
        const int offset = int(plan_.nodes.size());
        const uint32_t compOffset = uint32_t(plan_.comps.size()), fieldOffset = uint32_t(plan_.fields.size());
        for (const NodePlan& src : t->nodes) {
            NodePlan& n = plan_.nodes.emplace_back(src);
            n.parent = src.parent < 0 ? parent : src.parent + offset;
            for (int* link : {&n.firstChild, &n.lastChild, &n.next})
                if (*link >= 0) *link += offset;
            n.firstComp += compOffset;
        }
        for (const CompPlan& c : t->comps) plan_.comps.emplace_back(c).firstField += fieldOffset;
        for (const FieldPlan& src : t->fields) {
            FieldPlan& f = plan_.fields.emplace_back(src);
            f.scope += offset;
            if (f.target >= 0) f.target += offset;
            f.checked = true;
        }
        const int self = offset;
        if (scope == -2) scope = self;
        if (Node n = j.find("name"); n.valid()) {
            if (n.isString()) plan_.nodes[size_t(self)].name = plan_.texts.add(n.text());
            else error(text(at), "\"name\" must be a text");
        }
        for (auto it = j.members().begin(), e = j.members().end(); it != e; ++it) {
            std::string_view key = it.key();
            if (key == "template" || key == "name" || key == "components" || key == "children" || key == "overrides")
                continue;
            if (!header(self, key, it.value(), self))
                error(self, fmt::format("a template instance has no \"{}\" (template, name, tag, layer, active, "
                                        "transform, components, children, overrides)", key));
        }
        if (Node c = j.find("components"); c.valid()) components(self, c, scope);
        if (Node c = j.find("children"); c.valid()) children(self, c, scope);
        if (Node o = j.find("overrides"); o.valid()) overrides(self, o, scope);
        return self;
    }

    void overrides(int self, Node map, int scope) {
        if (!map.isObject()) {
            error(self, "\"overrides\" must be an object of paths below the instance");
            return;
        }
        for (auto it = map.members().begin(), e = map.members().end(); it != e; ++it) {
            const std::string_view rel = it.key();
            const Node entry = it.value();
            int node = walk(plan_, self, rel);
            if (node < 0) {
                error(self, fmt::format("overrides: the template has no object \"{}\"", rel));
                continue;
            }
            if (!entry.isObject()) {
                error(node, "an override must be an object");
                continue;
            }
            for (auto f = entry.members().begin(), fe = entry.members().end(); f != fe; ++f) {
                const std::string_view key = f.key();
                const Node value = f.value();
                if (key == "name") {
                    error(node, "overrides cannot rename an object");
                    continue;
                }
                if (header(node, key, value, node)) continue;
                const NodePlan& on = plan_.nodes[size_t(node)];
                int64_t comp = -1;
                for (uint32_t k = 0; k < on.compCount; ++k)
                    if (plan_.comps[on.firstComp + k].type->name == key) {
                        comp = on.firstComp + k;
                        break;
                    }
                if (comp < 0) {
                    error(node, fmt::format("overrides: the object has no \"{}\" (a component type, active, tag, layer "
                                            "or transform)", key));
                    continue;
                }
                if (!value.isObject()) {
                    error(node, fmt::format("overrides: {} must be an object of fields", key));
                    continue;
                }
                KnownFields& known = knownFor(plan_.comps[size_t(comp)].info);
                for (auto v = value.members().begin(), ve = value.members().end(); v != ve; ++v)
                    setField(uint32_t(comp), v.key(), v.value(), scope, node, known);
            }
        }
    }


    Plan& plan_;
    std::vector<std::string>& errors_;
    bool full_ = false;
    std::pair<std::string_view, const ComponentType*> recentTypes_[4];
    size_t recentNext_ = 0;
    std::unordered_map<const TypeInfo*, KnownFields> knownFields_;  // names: views into the document
    const TypeInfo* lastInfo_ = nullptr;                             // the class met last, and
    KnownFields* lastKnown_ = nullptr;                               // its names
};

std::shared_ptr<const Plan> planUnguarded(std::string_view text, const std::string& label, bool isTemplate,
                                          std::vector<std::string>& errors) {
    auto p = std::make_shared<Plan>();
    p->label = label;
    p->isTemplate = isTemplate;
    const size_t before = errors.size();
    // Room for what a file of this size usually holds, so the lists seldom move.
    p->nodes.reserve(text.size() / 256 + 1);
    p->comps.reserve(text.size() / 256 + 1);
    p->fields.reserve(text.size() / 48 + 1);
    Planner planner(*p, errors);
    // A scene's objects are planned one by one as they are read, each while its values
    // are still in the cache; a template is one object, planned once it is read.
    int index = 0;
    const scenejson::ListReader objects{"objects", [&](Node item) {
                                            int r = planner.object(item, -1, -1, At{-1, index++});
                                            if (r >= 0) p->roots.push_back(r);
                                        }};
    scenejson::Document doc;
    std::string why;
    if (!parseText(text, doc, why, isTemplate ? nullptr : &objects)) {
        errors.resize(before);  // broken JSON is the one message, whatever was read before it
        errors.push_back(fmt::format("{}: {}", label, why));
        return nullptr;
    }
    const Node root = doc.root();
    if (isTemplate) {
        int r = planner.object(root, -1, -2, At{});
        if (r >= 0) p->roots.push_back(r);
    } else {
        // The file's own mistakes are listed before those of its objects.
        const size_t ofFile = errors.size();
        if (!root.isObject()) {
            planner.error("", "a scene is an object {\"objects\": [...]}");
        } else {
            for (auto it = root.members().begin(), e = root.members().end(); it != e; ++it)
                if (it.key() != "objects") planner.error("", fmt::format("a scene has no \"{}\" (objects)", it.key()));
            if (Node o = root.find("objects"); o.valid() && !o.isArray()) planner.error("", "\"objects\" must be a list");
        }
        std::rotate(errors.begin() + std::ptrdiff_t(before), errors.begin() + std::ptrdiff_t(ofFile), errors.end());
    }
    indexChildren(*p);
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
    std::vector<Component*> comps(plan.comps.size(), nullptr);
    for (size_t i = 0; i < n; ++i) {
        const NodePlan& node = plan.nodes[i];
        Transform* parent = node.parent >= 0 ? objects[size_t(node.parent)]->transform() : nullptr;
        const World::Room room{node.compCount, node.childCount};
        GameObject* go = asTemplate ? world.CreateTemplate(node.name, parent, room) : world.Create(node.name, scene, parent, room);
        objects[i] = go;
        go->setTag(node.tag);
        go->setLayer(node.layer);
        Transform* t = go->transform();
        t->setLocalPosition(node.position);
        if (node.euler != Vector3(0, 0, 0)) t->setLocalEulerAngles(node.euler);  // a new object is unrotated
        t->setLocalScale(node.scale);
        if (!node.active) go->SetActive(false);
        for (uint32_t k = node.firstComp; k < node.firstComp + node.compCount; ++k) {
            const CompPlan& c = plan.comps[k];
            std::unique_ptr<Component> made(c.type->create());
            if (!c.enabled) made->setEnabled(false);
            comps[k] = go->AddComponent(std::move(made), *c.type);
        }
    }
    BuildReader reader(plan, objects, comps);
    for (size_t i = 0; i < n; ++i) {
        const NodePlan& node = plan.nodes[i];
        for (uint32_t k = node.firstComp; k < node.firstComp + node.compCount; ++k) {
            const CompPlan& c = plan.comps[k];
            Component* target = comps[k];
            for (uint32_t fi = c.firstField; fi < c.firstField + c.fieldCount; ++fi) {
                const FieldPlan& f = plan.fields[fi];
                void* at = f.field->address(*target);
                switch (f.direct) {
                    case Direct::None:
                        reader.where = Where{&plan, int(i), &c, &f};
                        f.field->codec->read(*f.value, at, reader);
                        break;
                    case Direct::Ref: {
                        reader.where = Where{&plan, int(i), &c, &f};
                        const auto* codec = static_cast<const RefCodec*>(f.field->codec);
                        Object* found = nullptr;
                        std::string why;
                        const bool ok = f.target >= 0 ? reader.at(f.target, f.text(), codec->target(), found, why)
                                                      : reader.find(f.text(), codec->target(), found, why);
                        if (ok) codec->set(at, found);
                        else reader.Fail(std::move(why));
                        break;
                    }
                    case Direct::Flag: *static_cast<bool*>(at) = f.flag; break;
                    case Direct::Whole: *static_cast<int32_t*>(at) = f.whole; break;
                    case Direct::Number: *static_cast<float*>(at) = f.numbers[0]; break;
                    case Direct::Text: *static_cast<std::string*>(at) = f.text(); break;
                    case Direct::Vec2: *static_cast<Vector2*>(at) = Vector2(f.numbers[0], f.numbers[1]); break;
                    case Direct::Vec3: *static_cast<Vector3*>(at) = Vector3(f.numbers[0], f.numbers[1], f.numbers[2]); break;
                    case Direct::Colour:
                        *static_cast<Color*>(at) = Color(f.numbers[0], f.numbers[1], f.numbers[2], f.numbers[3]);
                        break;
                }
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
    FileText text;
    std::string why;
    TemplateEntry entry;
    if (!readFile(fs::path(Assets::Root()) / (label), text, why)) {
        entry.error = fmt::format("{} {}", label, why);
    } else {
        std::vector<std::string> errors;
        c.planning.push_back(path);
        entry.plan = PlanTemplate(text.view(), label, errors);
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
    // Scenes are named as the build list names them, in any case (the folder is listed
    // only when no file has the name as given).
    const fs::path folder = fs::path(Assets::Root()) / "scenes";
    std::string file;
    std::optional<OpenFile> open;
    if (name != "build" && !name.empty() && name.find('/') == std::string::npos &&
        open.emplace(folder / (name + ".json")).regular())
        file = name;
    for (const std::string& s : file.empty() ? SceneNames() : std::vector<std::string>()) {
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
    if (!open || file != name) open.emplace(folder / (file + ".json"));
    auto& cached = caches().scenes[label];
    if (open->regular() && cached.plan && cached.stamp == open->stamp()) {
        std::shared_ptr<const Plan> p = cached.plan;
        return [p](Scene& scene) { BuildScene(*p, &scene); };
    }
    cached = {};
    FileText text;
    std::string why;
    if (!open->read(text, why)) {
        error = fmt::format("{} {}", label, why);
        return {};
    }
    std::vector<std::string> errors;
    std::shared_ptr<const Plan> p = PlanScene(text.view(), label, errors);
    if (!p) {
        error = errors.front();
        if (errors.size() > 1) error += fmt::format(" (and {} more)", errors.size() - 1);
        return {};
    }
    cached = {open->stamp(), p};
    return [p](Scene& scene) { BuildScene(*p, &scene); };
}

bool ReadBuildList(std::vector<std::string>& names, std::string& error) {
    names.clear();
    const fs::path path = fs::path(Assets::Root()) / "scenes" / "build.json";
    std::error_code ec;
    if (!fs::exists(path, ec)) return true;
    FileText text;
    std::string why;
    scenejson::Document doc;
    if (!readFile(path, text, why) || !parseText(text.view(), doc, why)) {
        error = "scenes/build.json: " + why;
        return false;
    }
    const Node root = doc.root();
    const Node list = root.isObject() ? root.find("scenes") : Node();
    if (!list.valid() || !list.isArray() || root.size() != 1) {
        error = "scenes/build.json: expected {\"scenes\": [names...]}";
        return false;
    }
    for (Node n : list.items()) {
        if (!n.isString() || n.text().empty()) {
            error = "scenes/build.json: every scene is named by a text";
            names.clear();
            return false;
        }
        names.emplace_back(n.text());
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
const bool kModule = RegisterModule(
    "scene data",
    [](FrameHooks&) {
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
    [] {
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
