// The scene-data loader: JSON text -> checked plan -> objects. Format and limits are in
// scene_data.h.
//
//   ParseJson     text to JSON (nlohmann's reader), with the depth and duplicate-key rules
//   Planner       the JSON to a plan: every object of the file in pre-order (parents before
//                 children, siblings in file order), template instances copied in, then
//                 every field value checked against the plan by its codec (CheckReader)
//   buildPlan     plan to objects in one creation batch, fields read last by their codecs
//                 (BuildReader), so references can point anywhere in the file
//   caches        template plans and built templates by path below templates/
#include "platform/scene/scene_data.h"

#include "platform/core/log.h"
#include "platform/core/modules.h"
#include "platform/core/world.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tc {

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace scenedata {

struct FieldPlan {
    const FieldInfo* field = nullptr;
    const json* value = nullptr;  // in the document of this plan or of a template it uses
    int scope = -1;               // paths start below this object (-1: at the scene's roots)
    bool checked = false;         // came checked from a template's plan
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
    std::string_view name = "GameObject";  // in a document once the file names it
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
    json doc;                                        // the file: names and field values point into it
    std::vector<std::shared_ptr<const Plan>> uses;   // templates copied in (their documents)
    // Filled once the nodes are final (paths met while planning walk the lists).
    std::unordered_map<ChildKey, int, ChildKeyHash> childByName;
    bool indexed = false;
};

namespace {

// ---- JSON ----------------------------------------------------------------------------------

// "line L, column C" of the byte at `offset` (both counted from 1; a column counts bytes).
std::string placeOf(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const size_t line = 1 + size_t(std::count(before.begin(), before.end(), '\n'));
    const size_t lineStart = before.rfind('\n');
    const size_t column = lineStart == std::string_view::npos ? offset + 1 : offset - lineStart;
    return fmt::format("line {}, column {}", line, column);
}

// The text as nlohmann's reader takes it, byte by byte, keeping where the reader has got
// to: the builder below names that place when it refuses a key or a depth.
struct TrackedBytes {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* at = nullptr;
    const char** read = nullptr;  // just past the last byte the reader took

    const char& operator*() const { return *at; }
    TrackedBytes& operator++() {
        *read = ++at;
        return *this;
    }
    TrackedBytes operator++(int) {
        TrackedBytes before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackedBytes& o) const { return at == o.at; }
};

// Builds the document from the reader's events (nlohmann's SAX interface), refusing what
// scene data never needs: containers nested deeper than kMaxJsonDepth and keys given
// twice in one object (a second value would silently replace the first). Both are
// checked as the text is read, so a deep or huge text costs no more than its size.
class DocumentBuilder {
public:
    DocumentBuilder(json& root, std::string_view text, const char* const& read) : root_(root), text_(text), read_(read) {}
    std::string error;  // "line L, column C: ..."

    bool null() { return add(nullptr); }
    bool boolean(bool v) { return add(v); }
    bool number_integer(json::number_integer_t v) { return add(v); }
    bool number_unsigned(json::number_unsigned_t v) { return add(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return add(v); }
    bool string(json::string_t& v) { return add(std::move(v)); }
    bool binary(json::binary_t&) { return false; }  // never met in JSON text
    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(json::string_t& k) {
        auto& members = stack_.back()->get_ref<json::object_t&>();
        // The reader has just taken the key's closing quote; a text holds no quote that is
        // not escaped, so the opening one is the first such quote before it.
        auto [it, added] = members.try_emplace(std::move(k));  // k stays when it was there
        if (!added) return fail(keyStart(), fmt::format("the key {} appears twice in one object", Quoted(k)));
        slot_ = &it->second;
        return true;
    }
    bool parse_error(std::size_t position, const std::string& lastToken, const nlohmann::detail::exception& e) {
        // nlohmann's messages read "[json.exception.parse_error.101] parse error at line 1,
        // column 9: syntax error while parsing object - unexpected string literal; expected
        // '}'": the place is counted here instead, at the last byte read. A token that is
        // not JSON ("invalid string: ...; last read: '<token>'") is named where reading
        // stopped, its text (perhaps a whole long string) left out; a text, number or
        // word met where it does not belong at its start (the last token's text is then
        // that token alone).
        std::string what = e.what();
        if (what.starts_with("[json.exception.")) what.erase(0, what.find("] ") + 2);
        if (what.starts_with("parse error")) what.erase(0, std::min(what.size(), what.find(": ") + 2));
        const std::string lastRead = "; last read: '" + lastToken + "'";
        size_t at = position > 0 ? position - 1 : 0;
        if (const size_t cut = what.find(lastRead); cut != std::string::npos) {
            what.erase(cut, lastRead.size());
        } else if (at < text_.size() && std::strchr("{}[]:,", text_[at]) == nullptr) {
            at = position - std::min(position, lastToken.size());
            // A number too large to read is quoted in the message: at most 80 bytes of it.
            if (lastToken.size() > 80)
                if (const size_t t = what.find(lastToken); t != std::string::npos)
                    what.replace(t, lastToken.size(), lastToken.substr(0, 80) + "...");
        }
        error = fmt::format("{}: broken JSON: {}", placeOf(text_, at), what);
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
            auto& items = top->get_ref<json::array_t&>();
            items.emplace_back(std::forward<V>(v));
            return &items.back();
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
            return fail(offset() - 1, fmt::format("containers nest deeper than {} levels", kMaxJsonDepth));
        // An open container's place never moves: only the innermost one grows.
        stack_.push_back(put(type));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }
    size_t offset() const { return size_t(read_ - text_.data()); }
    size_t keyStart() const {
        size_t i = offset() - 1;  // the closing quote
        while (i > 0) {
            --i;
            if (text_[i] != '"') continue;
            size_t slashes = 0;
            while (i > slashes && text_[i - 1 - slashes] == '\\') ++slashes;
            if (slashes % 2 == 0) return i;
        }
        return i;
    }
    bool fail(size_t at, std::string message) {
        error = fmt::format("{}: {}", placeOf(text_, at), message);
        return false;
    }

    json& root_;
    std::string_view text_;
    const char* const& read_;
    std::vector<json*> stack_;  // open containers, the innermost last
    json* slot_ = nullptr;      // the value of the key just read
};

// The name of a value's kind, for messages.
const char* kindName(const json& j) {
    switch (j.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return "number";
        case json::value_t::string: return "string";
        case json::value_t::array: return "array";
        case json::value_t::object: return "object";
        default: return "?";
    }
}

const json::object_t& members(const json& j) { return j.get_ref<const json::object_t&>(); }
const json::array_t& items(const json& j) { return j.get_ref<const json::array_t&>(); }
const json* member(const json& j, std::string_view key) {
    auto& m = members(j);
    auto it = m.find(key);
    return it == m.end() ? nullptr : &it->second;
}

}  // namespace

bool ParseJson(std::string_view text, json& out, std::string& error) {
    if (text.size() > kMaxFileBytes) {
        error = fmt::format("is larger than {} bytes", kMaxFileBytes);
        return false;
    }
    const char* read = text.data();
    DocumentBuilder builder(out, text, read);
    const TrackedBytes first{text.data(), &read}, last{text.data() + text.size(), &read};
    if (json::sax_parse(first, last, &builder, json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/true))
        return true;
    error = builder.error.empty() ? "broken JSON" : builder.error;
    out = json();
    return false;
}

std::string Quoted(std::string_view text) {
    constexpr size_t kShown = 80;
    std::string cut(text.substr(0, kShown));
    if (text.size() > kShown) {
        while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();  // whole characters
        if (!cut.empty() && static_cast<unsigned char>(cut.back()) >= 0xC0) cut.pop_back();
        cut += "...";
    }
    return json(cut).dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

// ---- files ---------------------------------------------------------------------------------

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
        error = fmt::format("there is no template {}", Quoted(name));
        return {};
    }
    if (it->second.size() > 1) {
        error = fmt::format("the template name {} is ambiguous: name it by path ({})", Quoted(name),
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

// An object's path for messages: each name cut to its first 80 bytes ("...").
std::string nodePath(const Plan& plan, int node) {
    std::vector<std::string_view> names;
    for (int i = node; i >= 0; i = plan.nodes[size_t(i)].parent) names.push_back(plan.nodes[size_t(i)].name);
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!out.empty()) out += '/';
        if (it->size() <= 80) out += *it;
        else out.append(it->substr(0, 80)).append("...");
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
        why = fmt::format("{} has no {}", Quoted(path), target.typeName());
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
        why = type ? fmt::format("{} has no {} with operation {}", Quoted(path), type->name, Quoted(op))
                   : fmt::format("{} has no component with operation {}", Quoted(path), Quoted(op));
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
        if (lastNode_ < 0) why = fmt::format("there is no object {} in this file", Quoted(path));
        return lastNode_;
    }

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
            why = fmt::format("there is no object {} in this file", Quoted(path));
            return false;
        }
        out = Registry::PickTarget(*objects_[size_t(node)], target, comps_.data() + first(node),
                                   comps_.data() + last(node));
        if (!out) why = fmt::format("{} has no {}", Quoted(path), target.typeName());
        return out != nullptr;
    }

    bool findOp(std::string_view path, const ComponentType* type, std::string_view op, const OpInfo*& info,
                Component*& target, std::string& why) override {
        int node = walk(plan_, where.field->scope, path);
        target = node < 0 ? nullptr
                          : Registry::FindOpTarget(comps_.data() + first(node), comps_.data() + last(node), op, type, info);
        if (!target) why = fmt::format("{} has no component with operation {}", Quoted(path), Quoted(op));
        return target != nullptr;
    }

private:
    size_t first(int node) const { return plan_.nodes[size_t(node)].firstComp; }
    size_t last(int node) const { return first(node) + plan_.nodes[size_t(node)].compCount; }

    const Plan& plan_;
    const std::vector<GameObject*>& objects_;
    const std::vector<Component*>& comps_;
};

// ---- planning --------------------------------------------------------------------------------

// A transform's list of 3 numbers; a position or a scale also within the world's bounds.
// False with `why` otherwise.
bool readVec3(const json& v, float bound, Vector3& out, std::string& why) {
    why = "expected a list of 3 numbers";
    if (!v.is_array() || v.size() != 3) return false;
    float f[3];
    for (size_t i = 0; i < 3; ++i) {
        if (!v[i].is_number()) return false;
        const double d = v[i].get<double>();
        if (!std::isfinite(d) || std::fabs(d) > double(FLT_MAX)) return false;
        if (std::fabs(d) > bound) {
            why = fmt::format("{} is out of bounds (at most {:.0f} either way)", d, bound);
            return false;
        }
        f[i] = float(d);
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
    int object(const json& j, int parent, int scope, At at) {
        if (!j.is_object()) {
            error(text(at), fmt::format("an object must be a JSON object, found {}", kindName(j)));
            return -1;
        }
        if (plan_.nodes.size() >= kMaxObjects) {
            if (!full_) error(text(at), fmt::format("the file holds more than {} objects", kMaxObjects));
            full_ = true;
            return -1;
        }
        if (member(j, "template")) return instance(j, parent, scope, at);

        int self = int(plan_.nodes.size());
        plan_.nodes.emplace_back().parent = parent;
        if (scope == -2) scope = self;
        if (const json* name = member(j, "name")) {
            if (name->is_string()) plan_.nodes[size_t(self)].name = name->get_ref<const std::string&>();
            else error(text(at), "\"name\" must be a text");
        }
        for (const auto& [key, value] : members(j)) {
            if (key == "name" || key == "components" || key == "children") continue;
            if (!header(self, key, value, self))
                error(self, fmt::format("an object has no {} (name, tag, layer, active, transform, components, "
                                        "children, template)", Quoted(key)));
        }
        if (const json* c = member(j, "components")) components(self, *c, scope);
        if (const json* c = member(j, "children")) children(self, *c, scope);
        return self;
    }

    // Checks every value that did not come checked from a template, each by its codec.
    void checkFields() {
        CheckReader r(plan_, errors_);
        for (size_t n = 0; n < plan_.nodes.size(); ++n) {
            const NodePlan& node = plan_.nodes[n];
            for (uint32_t k = 0; k < node.compCount; ++k) {
                const CompPlan& c = plan_.comps[node.firstComp + k];
                for (uint32_t i = 0; i < c.fieldCount; ++i) {
                    const FieldPlan& f = plan_.fields[c.firstField + i];
                    if (f.checked) continue;
                    r.where = Where{&plan_, int(n), &c, &f};
                    r.failed = false;
                    f.field->codec->read(*f.value, nullptr, r);
                }
            }
        }
    }

    void error(const std::string& at, const std::string& message) {
        errors_.push_back(at.empty() ? fmt::format("{}: {}", plan_.label, message)
                                     : fmt::format("{}: {}: {}", plan_.label, at, message));
    }
    // At the path of a planned object.
    void error(int node, const std::string& message) { error(nodePath(plan_, node), message); }

private:
    std::string text(At at) const {
        if (at.index < 0) return "";
        if (at.parent < 0) return fmt::format("(object {})", at.index);
        return fmt::format("{}/(child {})", nodePath(plan_, at.parent), at.index);
    }

    // name/tag/layer/active/transform: true when `key` is one of them. Messages go to
    // the path of `where`.
    bool header(int self, std::string_view key, const json& value, int where) {
        NodePlan& n = plan_.nodes[size_t(self)];
        if (key == "tag") {
            if (value.is_string()) n.tag = value.get_ref<const std::string&>();
            else error(where, "\"tag\" must be a text");
        } else if (key == "layer") {
            const bool fits = (value.is_number_unsigned() && value.get<uint64_t>() <= 31) ||
                              (value.is_number_integer() && value.get<int64_t>() >= 0 && value.get<int64_t>() <= 31);
            if (fits) n.layer = int(value.get<int64_t>());
            else error(where, "\"layer\" must be a whole number from 0 to 31");
        } else if (key == "active") {
            if (value.is_boolean()) n.active = value.get<bool>();
            else error(where, "\"active\" must be true or false");
        } else if (key == "transform") {
            if (!value.is_object()) {
                error(where, "\"transform\" must be an object {\"position\", \"euler\", \"scale\"}");
                return true;
            }
            for (const auto& [k, v] : members(value)) {
                Vector3* dst = k == "position" ? &n.position : k == "euler" ? &n.euler : k == "scale" ? &n.scale : nullptr;
                const float bound = k == "position" ? math::kMaxCoordinate : k == "scale" ? math::kMaxScale : FLT_MAX;
                std::string why;
                if (!dst) error(where, fmt::format("transform: there is no {} (position, euler, scale)", Quoted(k)));
                else if (!readVec3(v, bound, *dst, why)) error(where, fmt::format("transform.{}: {}", k, why));
            }
        } else {
            return false;
        }
        return true;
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

    void components(int self, const json& list, int scope) {
        if (!list.is_array()) {
            error(self, "\"components\" must be a list");
            return;
        }
        if (plan_.nodes[size_t(self)].compCount + list.size() > kMaxComponents) {
            error(self, fmt::format("an object holds at most {} components, this one {}", kMaxComponents,
                                    plan_.nodes[size_t(self)].compCount + list.size()));
            return;
        }
        size_t index = 0;
        for (const json& c : items(list)) {
            const size_t i = index++;
            if (!c.is_object() || c.size() != 1 || !c.begin()->is_object()) {
                error(self, fmt::format("component {}: expected {{\"TypeName\": {{fields...}}}}", i));
                continue;
            }
            const std::string& typeName = c.begin().key();
            const ComponentType* type = Registry::Find(typeName);
            if (!type || !type->create) {
                error(self, type ? fmt::format("{} cannot be made from data", typeName)
                                 : fmt::format("there is no component type {}", Quoted(typeName)));
                continue;
            }
            const uint32_t comp = addComp(self);
            plan_.comps[comp].type = type;
            plan_.comps[comp].info = Registry::Info(*type);
            for (const auto& [key, value] : members(*c.begin())) setField(comp, key, value, scope, self, /*fresh=*/true);
        }
    }

    // `fresh`: the component has only the fields of this one object of the file, whose
    // keys differ (a field is given twice only by a template and an override).
    void setField(uint32_t ci, std::string_view key, const json& value, int scope, int where, bool fresh = false) {
        CompPlan& comp = plan_.comps[ci];
        if (key == "enabled") {
            if (value.is_boolean()) comp.enabled = value.get<bool>();
            else error(where, fmt::format("{}.enabled: expected true or false", comp.type->name));
            return;
        }
        const FieldInfo* f = comp.info->field(key);
        if (!f) {
            error(where, fmt::format("{} has no field {}", comp.type->name, Quoted(key)));
            return;
        }
        // A field given twice (a template's value and an override) keeps its place and
        // takes the last value.
        FieldPlan* fp = nullptr;
        for (uint32_t i = 0; i < comp.fieldCount && !fp && !fresh; ++i)
            if (plan_.fields[comp.firstField + i].field == f) fp = &plan_.fields[comp.firstField + i];
        if (!fp) fp = &plan_.fields[addField(ci)];
        *fp = FieldPlan{f, &value, scope, false};
    }

    void children(int self, const json& list, int scope) {
        if (!list.is_array()) {
            error(self, "\"children\" must be a list");
            return;
        }
        int i = 0;
        for (const json& item : items(list)) {
            int child = object(item, self, scope, At{self, i++});
            if (child >= 0) addChild(self, child);
        }
    }

    // A template instance: the template's objects copied in, then this object's keys.
    int instance(const json& j, int parent, int scope, At at) {
        const json& name = *member(j, "template");
        if (!name.is_string()) {
            error(text(at), "\"template\" must be a template name");
            return -1;
        }
        const std::string& templateName = name.get_ref<const std::string&>();
        std::string why;
        std::shared_ptr<const Plan> t = TemplatePlan(templateName, why);
        if (!t) {
            error(text(at), fmt::format("template {}: {}", Quoted(templateName), why));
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
            f.checked = true;
        }
        const int self = offset;
        if (scope == -2) scope = self;
        if (const json* n = member(j, "name")) {
            if (n->is_string()) plan_.nodes[size_t(self)].name = n->get_ref<const std::string&>();
            else error(text(at), "\"name\" must be a text");
        }
        for (const auto& [key, value] : members(j)) {
            if (key == "template" || key == "name" || key == "components" || key == "children" || key == "overrides")
                continue;
            if (!header(self, key, value, self))
                error(self, fmt::format("a template instance has no {} (template, name, tag, layer, active, "
                                        "transform, components, children, overrides)", Quoted(key)));
        }
        if (const json* c = member(j, "components")) components(self, *c, scope);
        if (const json* c = member(j, "children")) children(self, *c, scope);
        if (const json* o = member(j, "overrides")) overrides(self, *o, scope);
        return self;
    }

    void overrides(int self, const json& map, int scope) {
        if (!map.is_object()) {
            error(self, "\"overrides\" must be an object of paths below the instance");
            return;
        }
        for (const auto& [rel, entry] : members(map)) {
            int node = walk(plan_, self, rel);
            if (node < 0) {
                error(self, fmt::format("overrides: the template has no object {}", Quoted(rel)));
                continue;
            }
            if (!entry.is_object()) {
                error(node, "an override must be an object");
                continue;
            }
            for (const auto& [key, value] : members(entry)) {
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
                    error(node, fmt::format("overrides: the object has no {} (a component type, active, tag, layer "
                                            "or transform)", Quoted(key)));
                    continue;
                }
                if (!value.is_object()) {
                    error(node, fmt::format("overrides: {} must be an object of fields", key));
                    continue;
                }
                for (const auto& [field, v] : members(value)) setField(uint32_t(comp), field, v, scope, node);
            }
        }
    }

    Plan& plan_;
    std::vector<std::string>& errors_;
    bool full_ = false;
};

std::shared_ptr<const Plan> planUnguarded(std::string_view text, const std::string& label, bool isTemplate,
                                          std::vector<std::string>& errors) {
    auto p = std::make_shared<Plan>();
    p->label = label;
    p->isTemplate = isTemplate;
    std::string why;
    if (!ParseJson(text, p->doc, why)) {
        errors.push_back(fmt::format("{}: {}", label, why));
        return nullptr;
    }
    const size_t before = errors.size();
    Planner planner(*p, errors);
    const json& root = p->doc;
    if (isTemplate) {
        if (root.is_object() && root.empty()) {
            planner.error("", "a template is one object {\"name\": ..., ...}; {} holds nothing");
        } else {
            int r = planner.object(root, -1, -2, At{});
            if (r >= 0) p->roots.push_back(r);
        }
    } else if (!root.is_object() || !member(root, "objects")) {
        planner.error("", "a scene is an object {\"objects\": [...]}");
    } else {
        // The file's own mistakes are listed before those of its objects.
        for (const auto& [key, value] : members(root))
            if (key != "objects") planner.error("", fmt::format("a scene has no {} (objects)", Quoted(key)));
        if (const json* objects = member(root, "objects")) {
            if (!objects->is_array()) {
                planner.error("", "\"objects\" must be a list");
            } else {
                int index = 0;
                for (const json& item : items(*objects)) {
                    int r = planner.object(item, -1, -1, At{-1, index++});
                    if (r >= 0) p->roots.push_back(r);
                }
            }
        }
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
            for (uint32_t fi = c.firstField; fi < c.firstField + c.fieldCount; ++fi) {
                const FieldPlan& f = plan.fields[fi];
                reader.where = Where{&plan, int(i), &c, &f};
                f.field->codec->read(*f.value, f.field->address(*comps[k]), reader);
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

std::vector<GameObject*> BuildSceneAsTemplates(const Plan& plan) { return buildPlan(plan, nullptr, true); }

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

bool TemplateExists(std::string_view name, std::string& error) { return !templatePath(name, error).empty(); }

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
    json doc;
    if (!readFile(path, text, why) || !ParseJson(text.view(), doc, why)) {
        error = "scenes/build.json: " + why;
        return false;
    }
    const json* list = doc.is_object() ? member(doc, "scenes") : nullptr;
    if (!list || !list->is_array() || doc.size() != 1) {
        error = "scenes/build.json: expected {\"scenes\": [names...]}";
        return false;
    }
    for (const json& n : items(*list)) {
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
    GameObject* root = BuildTemplate(*p);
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
