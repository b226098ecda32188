// The type registry's tables, the field codecs and access by name.
#include "platform/scene/registry.h"

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/scene/scene_data.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <deque>
#include <map>

namespace tc {

using json = nlohmann::json;

namespace {

// Component types point into infos through registryData, so the container must not move its
// elements as it grows; a deque's emplace_back leaves references to existing elements valid, which
// a vector's would not. The std::less<> comparator lets Find look up a string_view without
// building a std::string.
struct Tables {
    std::map<std::string, ComponentType*, std::less<>> byName;
    std::deque<TypeInfo> infos;
    std::vector<std::string> problems;
};

// The tables are built on the first call, so registration code that runs during static
// initialisation can use them whatever order the source files are initialised in.
Tables& tables() {
    static Tables t;
    return t;
}

// A short picture of a value for messages.
std::string shown(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return v.get<bool>() ? "true" : "false";
        case json::value_t::string: {
            std::string s = v.get<std::string>();
            // A text of 41 bytes or more is cut to 37 bytes plus three dots, 40 in total. The cut
            // counts bytes and can split a UTF-8 character, so the dump below uses the replace
            // handler; the default strict handler would throw on the broken sequence.
            if (s.size() > 40) s = s.substr(0, 37) + "...";
            return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
        }
        case json::value_t::array: return fmt::format("a list of {}", v.size());
        case json::value_t::object: return "an object";
        default: return v.dump();
    }
}

// Hands back the result of Fail, so that a codec can report a wrong type and leave in one return
// statement.
bool mismatch(FieldReader& r, const std::string& expected, const json& found) {
    return r.Fail(fmt::format("expected {}, found {}", expected, shown(found)));
}

bool readFloat(const json& in, float& out) {
    if (!in.is_number()) return false;
    double d = in.get<double>();
    // The range test has to come before the cast, because converting a double that float cannot
    // hold is undefined. For example, 1e39 is a valid JSON number but is above FLT_MAX (about
    // 3.4e38), so it is refused here.
    if (!std::isfinite(d) || std::fabs(d) > double(FLT_MAX)) return false;
    out = float(d);
    return true;
}

// Reads a list of exactly n numbers (or between lo and hi numbers) into out.
bool readNumbers(const json& in, size_t lo, size_t hi, float* out, size_t& count) {
    if (!in.is_array() || in.size() < lo || in.size() > hi) return false;
    for (size_t i = 0; i < in.size(); ++i)
        if (!readFloat(in[i], out[i])) return false;
    count = in.size();
    return true;
}

// ---- basic codecs ---------------------------------------------------------------------

template <class T>
struct Basic : Codec {
    const char* what;
    bool (*readFn)(const json&, T&, FieldReader&);
    json (*writeFn)(const T&);
    Basic(const char* w, bool (*rd)(const json&, T&, FieldReader&), json (*wr)(const T&))
        : what(w), readFn(rd), writeFn(wr) {}
    std::string expected() const override { return what; }
    bool read(const json& in, void* value, FieldReader& r) const override {
        // The value is parsed into a temporary and moved out only on success, so a failed read
        // leaves the destination as it was. A null value means check only: the parsing and its
        // error messages are the same, but nothing is stored.
        T tmp{};
        if (!readFn(in, tmp, r)) return false;
        if (value) *static_cast<T*>(value) = std::move(tmp);
        return true;
    }
    json write(const void* value) const override { return writeFn(*static_cast<const T*>(value)); }
};

// Widening a float to double is exact, so a finite value written here comes back as the same float
// through readFloat, even though 0.1f shows up in the JSON as roughly 0.100000001.
json writeFloat(float f) { return json(double(f)); }

const Basic<AnimationCurve>& curveCodec() {
    static const Basic<AnimationCurve> c(
        "a list of keys [time, value] or [time, value, inTangent, outTangent]",
        [](const json& in, AnimationCurve& out, FieldReader& r) {
            if (!in.is_array()) return mismatch(r, "a list of curve keys", in);
            std::vector<Keyframe> keys;
            keys.reserve(in.size());
            for (size_t i = 0; i < in.size(); ++i) {
                float k[4] = {0, 0, 0, 0};
                size_t n = 0;
                // readNumbers accepts two to four numbers, so the length of three, a key with only
                // one tangent, has to be refused separately. With two numbers the tangents keep
                // their initial 0: [1, 5] becomes time 1, value 5 and flat tangents, and is
                // written back as [1, 5, 0, 0].
                if (!readNumbers(in[i], 2, 4, k, n) || n == 3)
                    return r.Fail(fmt::format("key {}: expected [time, value] or [time, value, inTangent, outTangent], found {}",
                                              i, shown(in[i])));
                keys.push_back(Keyframe{k[0], k[1], k[2], k[3]});
            }
            out.setKeys(std::move(keys));
            return true;
        },
        [](const AnimationCurve& c) {
            json out = json::array();
            for (const Keyframe& k : c.keys())
                out.push_back({writeFloat(k.time), writeFloat(k.value), writeFloat(k.inTangent), writeFloat(k.outTangent)});
            return out;
        });
    return c;
}

const Basic<Gradient>& gradientCodec() {
    static const Basic<Gradient> c(
        "{\"colors\": [[time, r, g, b], ...], \"alphas\": [[time, a], ...]}",
        [](const json& in, Gradient& out, FieldReader& r) {
            if (!in.is_object()) return mismatch(r, "a gradient {\"colors\": [...], \"alphas\": [...]}", in);
            // Both lists start empty and a missing entry is no error, so {"alphas": [[0, 1]]}
            // passes on no colour keys and one alpha key. A key other than the two known ones is
            // refused, so that a misspelt name is reported and not ignored.
            std::vector<GradientColorKey> colors;
            std::vector<GradientAlphaKey> alphas;
            for (auto& [key, list] : in.items()) {
                bool isColor = key == "colors";
                if (!isColor && key != "alphas") return r.Fail(fmt::format("a gradient has no {}", scenedata::Quoted(key)));
                if (!list.is_array()) return mismatch(r, fmt::format("a list of {} keys", key), list);
                for (size_t i = 0; i < list.size(); ++i) {
                    float k[4];
                    size_t n = 0;
                    size_t want = isColor ? 4 : 2;
                    if (!readNumbers(list[i], want, want, k, n))
                        return r.Fail(fmt::format("{} key {}: expected {}, found {}", key, i,
                                                  isColor ? "[time, r, g, b]" : "[time, alpha]", shown(list[i])));
                    // JSON puts the time first while the key structs take it last, hence the
                    // swapped indices: [0.5, 1, 0, 0] becomes the colour (1, 0, 0) at time 0.5.
                    // The colour's own alpha is fixed at 1 because opacity comes from the alpha
                    // keys.
                    if (isColor)
                        colors.push_back({Color(k[1], k[2], k[3], 1), k[0]});
                    else
                        alphas.push_back({k[1], k[0]});
                }
            }
            out.SetKeys(std::move(colors), std::move(alphas));
            return true;
        },
        [](const Gradient& g) {
            json colors = json::array(), alphas = json::array();
            for (auto& k : g.colorKeys())
                colors.push_back({writeFloat(k.time), writeFloat(k.color.r), writeFloat(k.color.g), writeFloat(k.color.b)});
            for (auto& k : g.alphaKeys()) alphas.push_back({writeFloat(k.time), writeFloat(k.alpha)});
            return json{{"colors", colors}, {"alphas", alphas}};
        });
    return c;
}

// Puts "item 3: " (or "call 3: ") before the messages of a part of a value; the text is
// made only when something fails.
class PrefixReader final : public SceneReader {
public:
    PrefixReader(SceneReader& inner, const char* what, size_t index) : inner_(inner), what_(what), index_(index) {}
    // Each wrapper adds its text and passes the message to the reader it wraps, so the outermost
    // prefix ends up first: a bad call inside a list of event lists reads "item 3: call 1: ...".
    // The wrapper keeps only a reference and a pointer, so it must not outlive the inner reader or
    // the what text.
    bool Fail(std::string message) override { return inner_.Fail(fmt::format("{} {}: {}", what_, index_, message)); }
    bool checking() const override { return inner_.checking(); }
    bool find(std::string_view path, const Target& target, Object*& out, std::string& why) override {
        return inner_.find(path, target, out, why);
    }
    bool findOp(std::string_view path, const ComponentType* type, std::string_view op, const OpInfo*& info,
                Component*& target, std::string& why) override {
        return inner_.findOp(path, type, op, info, target, why);
    }

private:
    SceneReader& inner_;
    const char* what_;
    size_t index_;
};

// ---- event lists ----------------------------------------------------------------------

bool readArg(const json& in, OpArg& arg, SceneReader& r) {
    if (in.is_null()) {
        arg = OpArg();
    } else if (in.is_boolean()) {
        arg = OpArg::Flag(in.get<bool>());
    } else if (in.is_number()) {
        float f = 0;
        if (!readFloat(in, f)) return r.Fail(fmt::format("\"arg\": {} is out of range", shown(in)));
        arg = OpArg::Number(f);
    } else if (in.is_string()) {
        // An object with exactly one key, "object", is the only object form taken, so {"object":
        // "a", "x": 1} falls through to the error. {"object": null} is still an argument of kind
        // Object, only with no object in it, and so differs from a plain null.
        arg = OpArg::Text(in.get<std::string>());
    } else if (in.is_object() && in.size() == 1 && in.contains("object") &&
               (in["object"].is_string() || in["object"].is_null())) {
        arg = OpArg::Object(nullptr);
        if (in["object"].is_string()) {
            Object* o = nullptr;
            FieldReader::Target t;
            if (!r.Resolve(in["object"].get<std::string>(), t, o)) return false;
            // The cast leaves the pointer null if what was resolved is not a GameObject.
            arg.object = dynamic_cast<GameObject*>(o);
        }
    } else {
        return r.Fail(fmt::format("\"arg\" must be a number, a text, a flag or {{\"object\": path}}, found {}", shown(in)));
    }
    return true;
}

const char* argKindName(OpArg::Kind k) {
    switch (k) {
        case OpArg::Kind::None: return "nothing";
        case OpArg::Kind::Number: return "a number";
        case OpArg::Kind::Text: return "a text";
        case OpArg::Kind::Flag: return "a flag";
        case OpArg::Kind::Object: return "an object";
    }
    return "?";
}

struct EventListCodec : Codec {
    std::string expected() const override { return "a list of calls {\"target\": path, \"op\": name, \"arg\": value}"; }
    const EventList* calls(const void* value) const override { return static_cast<const EventList*>(value); }

    bool read(const json& in, void* value, FieldReader& fr) const override {
        // Calls need ResolveOp, which belongs to SceneReader and not to the plain FieldReader, so
        // this codec works only with readers of the derived kind. PrefixReader is a SceneReader
        // too, which is what lets event lists sit inside other lists.
        auto* sr = dynamic_cast<SceneReader*>(&fr);
        if (!sr) return fr.Fail("event lists cannot be read here");
        SceneReader& r = *sr;
        if (!in.is_array()) return mismatch(r, "a list of calls", in);
        std::vector<EventList::Call> calls;
        calls.reserve(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            const json& c = in[i];
            PrefixReader cr(r, "call", i);
            if (!c.is_object()) return cr.Fail(fmt::format("expected {{\"target\": path, \"op\": name}}, found {}", shown(c)));
            // Keys are checked before the required entries, so a typing mistake such as "traget"
            // is reported as an unknown key and not as a missing target.
            for (auto& [k, v] : c.items())
                if (k != "target" && k != "op" && k != "arg" && k != "component")
                    return cr.Fail(fmt::format("a call has no {}", scenedata::Quoted(k)));
            if (!c.contains("target") || !c["target"].is_string()) return cr.Fail("\"target\" must be the path of an object");
            if (!c.contains("op") || !c["op"].is_string()) return cr.Fail("\"op\" must be the name of an operation");
            // A null type means that the call does not say which component it wants. A given name
            // must be registered even if the object would offer the operation on another
            // component.
            const ComponentType* type = nullptr;
            if (c.contains("component")) {
                if (!c["component"].is_string()) return cr.Fail("\"component\" must be a type name");
                type = Registry::Find(c["component"].get<std::string>());
                if (!type) return cr.Fail(fmt::format("there is no component type {}", scenedata::Quoted(c["component"].get_ref<const std::string&>())));
            }
            EventList::Call call;
            call.op = c["op"].get<std::string>();
            Component* target = nullptr;
            // This has to come before the argument checks, which read call.info to learn what the
            // operation takes. The failure is already reported by the resolving reader, so only
            // false is passed on.
            if (!cr.ResolveOp(c["target"].get<std::string>(), type, call.op, call.info, target)) return false;
            call.target = target;
            if (c.contains("arg") && !readArg(c["arg"], call.arg, cr)) return false;
            if (call.arg.kind != call.info->arg)
                return cr.Fail(fmt::format("{} takes {}, given {}", call.op, argKindName(call.info->arg), argKindName(call.arg.kind)));
            // Numbers travel as floats, so an operation that needs a whole one is checked here: 3
            // equals its floor and passes, 2.5 has the floor 2 and is refused.
            if (call.info->wholeNumber && call.arg.number != std::floor(call.arg.number))
                return cr.Fail(fmt::format("{} takes a whole number, given {}", call.op, call.arg.number));
            calls.push_back(std::move(call));
        }
        // The list is replaced in one step after the last call has passed, so a bad call leaves
        // the old calls in place. Listeners added from code are not part of the JSON and are left
        // alone.
        if (value) static_cast<EventList*>(value)->calls = std::move(calls);
        return true;
    }

    json write(const void* value) const override {
        json out = json::array();
        for (const EventList::Call& c : static_cast<const EventList*>(value)->calls) {
            json j;
            Component* t = c.target.get();
            j["target"] = t ? json(ObjectPath(*t->gameObject())) : json();
            // The component type is written beside the path because one object can have several
            // components with an operation of the same name; on reading, it narrows the search to
            // the type that was bound. A target that no longer exists gives a null path and no
            // component.
            if (t) j["component"] = t->type().name;
            j["op"] = c.op;
            switch (c.arg.kind) {
                case OpArg::Kind::None: break;
                case OpArg::Kind::Number: j["arg"] = double(c.arg.number); break;
                case OpArg::Kind::Text: j["arg"] = c.arg.text; break;
                case OpArg::Kind::Flag: j["arg"] = c.arg.flag; break;
                case OpArg::Kind::Object: {
                    GameObject* o = c.arg.object.get();
                    // The nested braces make nlohmann build an object with the single key
                    // "object", the form readArg accepts.
                    j["arg"] = {{"object", o ? json(ObjectPath(*o)) : json()}};
                    break;
                }
            }
            out.push_back(std::move(j));
        }
        return out;
    }

    // After cloning, the copied list still points at the objects of the source, so both the
    // targets and any object arguments go through the map. The true from holdsReferences is what
    // makes addField register a remapper for fields of this codec; without it this method would
    // not be called for them.
    void remap(void* value, const CloneMap& map) const override {
        for (EventList::Call& c : static_cast<EventList*>(value)->calls) {
            map.remap(c.target);
            map.remap(c.arg.object);
        }
    }
    bool holdsReferences() const override { return true; }
};

struct TemplateRefCodec : Codec {
    std::string expected() const override { return "a template name"; }
    bool read(const json& in, void* value, FieldReader& r) const override {
        // Null and an empty text both mean no template, and write turns an empty name back into
        // null.
        if (in.is_null() || (in.is_string() && in.get_ref<const std::string&>().empty())) {
            if (value) *static_cast<TemplateRef*>(value) = TemplateRef();
            return true;
        }
        if (!in.is_string()) return mismatch(r, "a template name", in);
        const std::string& name = in.get_ref<const std::string&>();
        std::string error;
        // Only the existence of the template is checked here. Loading is left to TemplateRef::get,
        // so reading a field does not pull in the template's contents.
        if (!scenedata::TemplateExists(name, error)) return r.Fail(error);
        if (value) *static_cast<TemplateRef*>(value) = TemplateRef(name);  // loaded on first use
        return true;
    }
    json write(const void* value) const override {
        const std::string& n = static_cast<const TemplateRef*>(value)->name();
        return n.empty() ? json() : json(n);
    }
};

}  // namespace

// ---- codec definitions ------------------------------------------------------------------

const Codec& CodecFor<bool>::get() {
    static const Basic<bool> c(
        "a flag (true or false)",
        [](const json& in, bool& out, FieldReader& r) {
            if (!in.is_boolean()) return mismatch(r, "a flag (true or false)", in);
            out = in.get<bool>();
            return true;
        },
        [](const bool& v) { return json(v); });
    return c;
}

const Codec& CodecFor<int32_t>::get() {
    static const Basic<int32_t> c(
        "a whole number",
        [](const json& in, int32_t& out, FieldReader& r) {
            if (!in.is_number()) return mismatch(r, "a whole number", in);
            double d = in.get<double>();
            if (in.is_number_integer()) {
                // An unsigned value is compared as uint64_t because one above the int64_t maximum,
                // such as 9223372036854775808, could turn negative when read as int64_t and give a
                // misleading result. After the test the conversion to 32 bits loses nothing.
                if (in.is_number_unsigned() ? in.get<uint64_t>() > uint64_t(INT32_MAX)
                                            : in.get<int64_t>() < INT32_MIN || in.get<int64_t>() > INT32_MAX)
                    return r.Fail(fmt::format("{} is out of range for a 32-bit whole number", in.dump()));
                out = int32_t(in.get<int64_t>());
                return true;
            }
            // A number written with a fraction or exponent is taken if it is whole, so 3.0 and 1e3
            // pass and 2.5 does not. The range is tested before the cast, since converting an
            // out-of-range double to an integer is undefined.
            if (d != std::floor(d) || d < double(INT32_MIN) || d > double(INT32_MAX))
                return mismatch(r, "a whole number", in);
            out = int32_t(d);
            return true;
        },
        [](const int32_t& v) { return json(v); });
    return c;
}

std::string IntRangeCodec::expected() const { return fmt::format("a whole number from {} to {}", lo_, hi_); }

// Reads through the plain int32_t codec into a local first, so type errors and 32-bit overflow are
// reported there and the destination changes only after the range test. Both ends are allowed:
// with 0 to 10, 10 passes and 11 fails.
bool IntRangeCodec::read(const json& in, void* value, FieldReader& r) const {
    int32_t v = 0;
    if (!CodecOf<int32_t>().read(in, &v, r)) return false;
    if (v < lo_ || v > hi_) return r.Fail(fmt::format("{} is outside {} to {}", v, lo_, hi_));
    if (value) *static_cast<int32_t*>(value) = v;
    return true;
}

json IntRangeCodec::write(const void* value) const { return json(*static_cast<const int32_t*>(value)); }

const Codec& CodecFor<float>::get() {
    static const Basic<float> c(
        "a number",
        [](const json& in, float& out, FieldReader& r) {
            if (!in.is_number()) return mismatch(r, "a number", in);
            // The type was tested just above, so readFloat can fail here only on the size of the
            // number, and the message can say so.
            if (!readFloat(in, out)) return r.Fail(fmt::format("{} is out of range for a number", in.dump()));
            return true;
        },
        [](const float& v) { return writeFloat(v); });
    return c;
}

const Codec& CodecFor<std::string>::get() {
    static const Basic<std::string> c(
        "a text",
        [](const json& in, std::string& out, FieldReader& r) {
            if (!in.is_string()) return mismatch(r, "a text", in);
            out = in.get<std::string>();
            return true;
        },
        [](const std::string& v) { return json(v); });
    return c;
}

const Codec& CodecFor<Vector2>::get() {
    static const Basic<Vector2> c(
        "a list of 2 numbers",
        [](const json& in, Vector2& out, FieldReader& r) {
            float v[2];
            size_t n;
            if (!readNumbers(in, 2, 2, v, n)) return mismatch(r, "a list of 2 numbers", in);
            out = Vector2(v[0], v[1]);
            return true;
        },
        [](const Vector2& v) { return json{writeFloat(v.x), writeFloat(v.y)}; });
    return c;
}

const Codec& CodecFor<Vector3>::get() {
    static const Basic<Vector3> c(
        "a list of 3 numbers",
        [](const json& in, Vector3& out, FieldReader& r) {
            float v[3];
            size_t n;
            if (!readNumbers(in, 3, 3, v, n)) return mismatch(r, "a list of 3 numbers", in);
            out = Vector3(v[0], v[1], v[2]);
            return true;
        },
        [](const Vector3& v) { return json{writeFloat(v.x), writeFloat(v.y), writeFloat(v.z)}; });
    return c;
}

const Codec& CodecFor<Color>::get() {
    static const Basic<Color> c(
        "a colour [r, g, b], [r, g, b, a] or \"#RRGGBB\"",
        [](const json& in, Color& out, FieldReader& r) {
            if (in.is_string()) {
                if (!math::ParseHexColor(in.get<std::string>(), out))
                    return mismatch(r, "a colour [r, g, b], [r, g, b, a] or \"#RRGGBB\"", in);
                return true;
            }
            // The initial ones supply the alpha when only three numbers are given: [0.5, 0, 0]
            // becomes (0.5, 0, 0, 1). Writing gives the four-number form in every case, also for a
            // colour read from hex text.
            float v[4] = {1, 1, 1, 1};
            size_t n;
            if (!readNumbers(in, 3, 4, v, n)) return mismatch(r, "a colour [r, g, b], [r, g, b, a] or \"#RRGGBB\"", in);
            out = Color(v[0], v[1], v[2], v[3]);
            return true;
        },
        [](const Color& v) { return json{writeFloat(v.r), writeFloat(v.g), writeFloat(v.b), writeFloat(v.a)}; });
    return c;
}

const Codec& CodecFor<AnimationCurve>::get() { return curveCodec(); }
const Codec& CodecFor<Gradient>::get() { return gradientCodec(); }

const Codec& CodecFor<EventList>::get() {
    static const EventListCodec c;
    return c;
}

const Codec& CodecFor<TemplateRef>::get() {
    static const TemplateRefCodec c;
    return c;
}

// Flags need a codec of their own because std::vector<bool> packs its elements as bits. They have
// no address, so ListCodec, which hands each element to its codec as a pointer, cannot be used.
const Codec& CodecFor<std::vector<bool>>::get() {
    static const Basic<std::vector<bool>> c(
        "a list of flags",
        [](const json& in, std::vector<bool>& out, FieldReader& r) {
            if (!in.is_array()) return mismatch(r, "a list of flags", in);
            out.resize(in.size());
            for (size_t i = 0; i < in.size(); ++i) {
                if (!in[i].is_boolean()) return r.Fail(fmt::format("item {}: expected a flag, found {}", i, shown(in[i])));
                out[i] = in[i].get<bool>();
            }
            return true;
        },
        [](const std::vector<bool>& v) {
            json out = json::array();
            for (bool b : v) out.push_back(b);
            return out;
        });
    return c;
}

// ---- lists, enumerations, references, assets -----------------------------------------------

std::string ListCodec::expected() const { return "a list of values, each " + element_.expected(); }


bool ListCodec::read(const json& in, void* value, FieldReader& r) const {
    if (!in.is_array()) return mismatch(r, "a list", in);
    // Elements are read straight into the resized list, with no temporary as in Basic, so a
    // failure at item 2 leaves the new size and items 0 and 1 behind. A caller that must keep the
    // old value on failure has to run a pass with a null value first, as Registry::SetField does.
    if (value) ops_.resize(value, in.size());
    auto* sr = dynamic_cast<SceneReader*>(&r);
    for (size_t i = 0; i < in.size(); ++i) {
        if (!sr) return r.Fail("lists cannot be read here");
        PrefixReader item(*sr, "item", i);
        // A null value is passed down as a null element, so a check-only pass reaches through
        // nested lists without storing anything.
        if (!element_.read(in[i], value ? ops_.at(value, i) : nullptr, item)) return false;
    }
    return true;
}

json ListCodec::write(const void* value) const {
    json out = json::array();
    size_t n = ops_.size(value);
    // The const_cast is there because ops_.at takes a mutable pointer; the element is only handed
    // to write, which takes it as const.
    for (size_t i = 0; i < n; ++i) out.push_back(element_.write(ops_.at(const_cast<void*>(value), i)));
    return out;
}

void ListCodec::remap(void* value, const CloneMap& map) const {
    size_t n = ops_.size(value);
    for (size_t i = 0; i < n; ++i) element_.remap(ops_.at(value, i), map);
}

// The search runs in the order of the table and stops at the first match. If two names share a
// value, both can be read but the earlier one is written. The returned pointer refers into the
// table and holds only as long as names is not changed.
const std::string* EnumTable::nameOf(int64_t value) const {
    for (auto& [n, v] : names)
        if (v == value) return &n;
    return nullptr;
}

const int64_t* EnumTable::valueOf(std::string_view name) const {
    for (auto& [n, v] : names)
        if (n == name) return &v;
    return nullptr;
}

std::string EnumCodec::expected() const {
    std::string names;
    for (auto& [n, v] : table_.names) names += (names.empty() ? "\"" : ", \"") + n + "\"";
    return fmt::format("one of {}", names);
}

bool EnumCodec::read(const json& in, void* value, FieldReader& r) const {
    if (table_.names.empty()) return r.Fail("this enumeration has no names registered (TC_REGISTER_ENUM)");
    if (!in.is_string()) return mismatch(r, fmt::format("the name of a {}", table_.typeName), in);
    const int64_t* v = table_.valueOf(in.get_ref<const std::string&>());
    if (!v) return r.Fail(fmt::format("{} has no value {}: expected {}", table_.typeName, shown(in), expected()));
    // The table works in int64_t whatever the enumeration's own size; set_ and get_ are the only
    // places that touch the real storage.
    if (value) set_(value, *v);
    return true;
}

json EnumCodec::write(const void* value) const {
    int64_t v = get_(value);
    const std::string* n = table_.nameOf(v);
    return n ? json(*n) : json(v);
}

std::string RefCodec::expected() const { return fmt::format("the path of {} in this file", target_.typeName()); }

bool RefCodec::read(const json& in, void* value, FieldReader& r) const {
    if (in.is_null()) {
        if (value) ops_.set(value, nullptr);
        return true;
    }
    if (!in.is_string()) return mismatch(r, fmt::format("the path of a {} (or null)", target_.typeName()), in);
    Object* o = nullptr;
    // The path is resolved even when value is null, so a check-only pass already reports a path
    // that leads nowhere.
    if (!r.Resolve(in.get_ref<const std::string&>(), target_, o)) return false;
    if (value) ops_.set(value, o);
    return true;
}

json RefCodec::write(const void* value) const {
    Object* o = ops_.get(value);
    if (!o) return json();
    if (auto* go = dynamic_cast<GameObject*>(o)) return ObjectPath(*go);
    // A component is written as the path of its object, without its type. The type comes from the
    // field: on reading, target_ tells the reader which kind of thing to pick on that object.
    if (auto* c = dynamic_cast<Component*>(o); c && c->gameObject()) return ObjectPath(*c->gameObject());
    return json();
}

std::string AssetCodec::expected() const { return fmt::format("the name of a {}", Assets::kindName(type_)); }

bool AssetCodec::read(const json& in, void* value, FieldReader& r) const {
    if (in.is_null()) {
        if (value) ops_.set(value, nullptr);
        return true;
    }
    if (!in.is_string()) return mismatch(r, expected(), in);
    if (!Assets::hasKind(type_)) return r.Fail("no kind of asset is registered for this field");
    std::string error;
    // The asset is loaded in a check-only pass too, because loading is how a bad name is found
    // out. A checked write such as SetField therefore calls load twice.
    std::shared_ptr<void> a = Assets::load(type_, in.get_ref<const std::string&>(), &error);
    if (!a) return r.Fail(error);
    if (value) ops_.set(value, std::move(a));
    return true;
}

json AssetCodec::write(const void* value) const {
    const void* a = ops_.get(value);
    if (!a) return json();
    std::string n = Assets::NameOf(a);
    return n.empty() ? json("(unnamed)") : json(n);
}

// ---- type records -----------------------------------------------------------------------------

const TypeInfo* TypeInfo::baseInfo() const { return base ? Registry::Info(*base) : nullptr; }

// The type's own fields are searched before those of its base, so a field of the same name in a
// derived type hides the base's one. The pointer refers into the fields vector and can dangle once
// another field is added to that type.
const FieldInfo* TypeInfo::field(std::string_view name) const {
    for (const TypeInfo* t = this; t; t = t->baseInfo())
        for (const FieldInfo& f : t->fields)
            if (f.name == name) return &f;
    return nullptr;
}

const OpInfo* TypeInfo::op(std::string_view name) const {
    for (const TypeInfo* t = this; t; t = t->baseInfo())
        for (const OpInfo& o : t->ops)
            if (o.name == name) return &o;
    return nullptr;
}

// The recursion comes first, so for a chain A, B, C the fields of A are visited first and those of
// C last. Names are not filtered: a field hidden by a derived type is visited as well.
void TypeInfo::forEachField(const std::function<void(const FieldInfo&)>& f) const {
    if (const TypeInfo* b = baseInfo()) b->forEachField(f);
    for (const FieldInfo& fi : fields) f(fi);
}

TypeInfo& Registry::addType(ComponentType& type, std::string_view name) {
    Tables& t = tables();
    // Registering the same type again is recorded as a problem and returns the existing record, so
    // later fields are added to that one and pointers already handed out stay good.
    if (type.registryData) {
        t.problems.push_back(fmt::format("component type \"{}\" registers twice (as \"{}\" too)", type.name, name));
        return *static_cast<TypeInfo*>(type.registryData);
    }
    auto [it, fresh] = t.byName.emplace(std::string(name), &type);
    // On a name clash emplace keeps the first type. The second still gets its own record and name,
    // and so works through its ComponentType, but Find and Types give only the first.
    if (!fresh) t.problems.push_back(fmt::format("two component classes register as \"{}\"", name));
    type.name = name;
    TypeInfo& info = t.infos.emplace_back();
    info.type = &type;
    type.registryData = &info;
    return info;
}

void Registry::setBase(TypeInfo& info, ComponentType& base) {
    info.base = &base;
    // The base's references are remapped by the base's own remappers, whatever order the
    // two classes registered in.
    info.type->remappers.push_back([b = &base](Component& c, const CloneMap& map) {
        // The base's list is read when the remapper runs. A base with a base of its own has an
        // entry like this one too, so a single call climbs the whole chain.
        for (auto& remap : b->remappers) remap(c, map);
    });
}

// Mistakes are added to the problems list and the field is dropped, so registration goes on and
// the first field of a name wins. Duplicates are looked for in this type only; a name that the
// base also uses is allowed.
void Registry::addField(TypeInfo& info, std::string_view name, const Codec& codec,
                        std::function<void*(Component&)> address) {
    if (name == "enabled" || name.empty()) {
        tables().problems.push_back(fmt::format("{}: \"{}\" cannot be a field name", info.type->name, name));
        return;
    }
    for (const FieldInfo& f : info.fields)
        if (f.name == name) {
            tables().problems.push_back(fmt::format("{}: field \"{}\" registers twice", info.type->name, name));
            return;
        }
    if (codec.holdsReferences())
        info.type->remappers.push_back([address, c = &codec](Component& comp, const CloneMap& map) {
            c->remap(address(comp), map);
        });
    info.fields.push_back(FieldInfo{std::string(name), &codec, std::move(address)});
}

void Registry::addOp(TypeInfo& info, OpInfo op) {
    for (const OpInfo& o : info.ops)
        if (o.name == op.name) {
            tables().problems.push_back(fmt::format("{}: operation \"{}\" registers twice", info.type->name, op.name));
            return;
        }
    info.ops.push_back(std::move(op));
}

const ComponentType* Registry::Find(std::string_view name) {
    auto it = tables().byName.find(name);
    return it == tables().byName.end() ? nullptr : it->second;
}

const TypeInfo* Registry::Info(const ComponentType& type) { return static_cast<const TypeInfo*>(type.registryData); }

std::vector<const ComponentType*> Registry::Types() {
    std::vector<const ComponentType*> out;
    // The map is sorted by name, so the list comes out in alphabetical order and not in order of
    // registration.
    for (auto& [name, type] : tables().byName) out.push_back(type);
    return out;
}

const std::vector<std::string>& Registry::problems() { return tables().problems; }

// ---- access by name -------------------------------------------------------------------------

namespace {

// Reads values at run time: paths name live objects (FindObjectByPath).
class LiveReader final : public SceneReader {
public:
    std::string error;
    bool Fail(std::string message) override {
        // The first message is kept, since later ones can be mere consequences of it.
        if (error.empty()) error = std::move(message);
        return false;
    }
    bool checking() const override { return false; }
    bool find(std::string_view path, const Target& target, Object*& out, std::string& why) override {
        GameObject* go = FindObjectByPath(path);
        if (!go) {
            why = fmt::format("there is no object {}", scenedata::Quoted(path));
            return false;
        }
        const auto& comps = go->components();  // the transform first, then the others
        // The search for a component starts after the transform, which PickTarget serves by its
        // own kind. This relies on components() holding at least the transform; on an empty list
        // the start would lie beyond the end.
        out = Registry::PickTarget(*go, target, comps.data() + 1, comps.data() + comps.size());
        if (!out) why = fmt::format("{} has no {}", scenedata::Quoted(path), target.typeName());
        return out != nullptr;
    }
    bool findOp(std::string_view path, const ComponentType* type, std::string_view op, const OpInfo*& info,
                Component*& target, std::string& why) override {
        GameObject* go = FindObjectByPath(path);
        if (!go) {
            why = fmt::format("there is no object {}", scenedata::Quoted(path));
            return false;
        }
        const auto& comps = go->components();
        // Here the transform is included, because it can have operations as well.
        target = Registry::FindOpTarget(comps.data(), comps.data() + comps.size(), op, type, info);
        if (!target) why = fmt::format("{} has no component with operation {}", scenedata::Quoted(path), scenedata::Quoted(op));
        return target != nullptr;
    }
};

const FieldInfo* fieldOf(const Component& c, std::string_view field, std::string& error) {
    const TypeInfo* info = Registry::Info(c.type());
    const FieldInfo* f = info ? info->field(field) : nullptr;
    if (!f) error = fmt::format("{} has no field {}", c.type().name, scenedata::Quoted(field));
    return f;
}

}  // namespace

bool Registry::GetField(const Component& c, std::string_view field, json& out, std::string& error) {
    const FieldInfo* f = fieldOf(c, field, error);
    if (!f) return false;
    // The const_cast is needed because address takes a mutable component; the codec gets the field
    // as const and only reads it.
    out = f->codec->write(f->address(const_cast<Component&>(c)));
    return true;
}

bool Registry::SetField(Component& c, std::string_view field, const json& value, std::string& error) {
    return SetField(c, c.type(), field, value, error);
}

// Looks the field up in the given type instead of the component's own, which lets a caller reach a
// base's field that a derived type hides. The component must be of that type or derived from it,
// as address relies on it.
bool Registry::SetField(Component& c, const ComponentType& type, std::string_view field, const json& value,
                        std::string& error) {
    const TypeInfo* info = Registry::Info(type);
    const FieldInfo* f = info ? info->field(field) : nullptr;
    if (!f) {
        error = fmt::format("{} has no field \"{}\"", type.name, field);
        return false;
    }
    LiveReader r;
    // Checked first, so a refused value changes nothing.
    if (!f->codec->read(value, nullptr, r) || !f->codec->read(value, f->address(c), r)) {
        error = fmt::format("{}.{}: {}", type.name, field, r.error);
        return false;
    }
    return true;
}

json Registry::Fields(const Component& c) {
    json out = json::object();
    if (const TypeInfo* info = Info(c.type()))
        info->forEachField([&](const FieldInfo& f) { out[f.name] = f.codec->write(f.address(const_cast<Component&>(c))); });
    return out;
}

bool Registry::Invoke(Component& c, std::string_view op, const OpArg& arg, std::string& error) {
    const TypeInfo* info = Info(c.type());
    const OpInfo* o = info ? info->op(op) : nullptr;
    if (!o) {
        error = fmt::format("{} has no operation {}", c.type().name, scenedata::Quoted(op));
        return false;
    }
    // The kinds must be equal and nothing is converted: an operation that takes a number refuses
    // the text "5".
    if (o->arg != arg.kind) {
        error = fmt::format("{}.{} takes {}, given {}", c.type().name, op, argKindName(o->arg), argKindName(arg.kind));
        return false;
    }
    o->call(c, arg);
    return true;
}

Component* Registry::FindOpTarget(const GameObject& go, std::string_view op, const ComponentType* type) {
    const OpInfo* info = nullptr;
    const auto& comps = go.components();
    return FindOpTarget(comps.data(), comps.data() + comps.size(), op, type, info);
}

Component* Registry::FindOpTarget(Component* const* first, Component* const* last, std::string_view op,
                                  const ComponentType* type, const OpInfo*& info) {
    for (; first != last; ++first) {
        Component* c = *first;
        // The type is compared by address, so a component of a derived type does not match when
        // its base is asked for. The lookup of the operation below does climb to the bases, so an
        // inherited operation is found on a derived component.
        if (!c || (type && &c->type() != type)) continue;
        // info is overwritten for each component tried and ends up null if the last one lacks the
        // operation; if none was tried it keeps its old content. Callers should go by the returned
        // pointer.
        if (const TypeInfo* ti = Info(c->type()); ti && (info = ti->op(op))) return c;
    }
    return nullptr;
}

Object* Registry::PickTarget(GameObject& go, const FieldReader::Target& target, Component* const* first,
                             Component* const* last) {
    using Kind = FieldReader::Target::Kind;
    switch (target.kind) {
        case Kind::GameObject: return &go;
        case Kind::Transform: return go.transform();
        case Kind::Component:
            // Only this kind uses the range; the first component that matches wins, so the order
            // of components decides between two of the same type.
            for (; first != last; ++first)
                if (*first && target.isA(*first)) return *first;
            return nullptr;
    }
    return nullptr;
}

// ---- values ------------------------------------------------------------------------------------

GameObject* TemplateRef::get() const {
    if (name_.empty()) return nullptr;
    // The loaded object is kept for later calls. If it is gone, or an earlier load gave nothing,
    // the next call loads again by name.
    if (GameObject* go = object_.get()) return go;
    object_ = Resources::LoadTemplate(name_);
    return object_.get();
}

void EventList::Invoke() const {
    // Copies, so that calls and listeners may change the list (or destroy its owner).
    std::vector<Call> bound = calls;
    std::vector<std::function<void()>> listeners = listeners_;
    for (const Call& c : bound) {
        Component* target = c.target.get();
        // The target is tested just before its own call, because an earlier call in the same run
        // may have destroyed it.
        if (!target) continue;
        const OpInfo* op = c.info;
        // Calls read by EventListCodec carry info already; for others the operation is looked up
        // by name on the target's type. A name that is not found is logged and skipped, so the
        // remaining calls and the listeners still run.
        if (!op) {
            const TypeInfo* info = Registry::Info(target->type());
            op = info ? info->op(c.op) : nullptr;
        }
        if (!op) {
            Log::Error("{} has no operation \"{}\"", target->type().name, c.op);
            continue;
        }
        op->call(*target, c.arg);
    }
    for (auto& l : listeners) l();
}

}  // namespace tc
