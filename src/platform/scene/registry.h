// The type registry: component classes by name, their designer-set fields and their
// bindable operations.
//
// Every component class registers once, next to its definition (usually in its .cpp):
//
//   TC_REGISTER(AudioSource, "AudioSource") {
//       t.field("clip", &AudioSource::clip);
//       t.field("volume", &AudioSource::volume);
//       t.op("Play", &AudioSource::Play);
//   }
//
// Write it at the namespace scope of the class. Private fields need one line inside the
// class, TC_REGISTRY_ACCESS(AudioSource); a class that extends a registered class starts
// with t.base<Toy>() to take its fields and operations. A registered class that is not
// abstract must be default constructible (scenes make it) and copyable (templates are
// cloned by copy). Enumerations are registered by name with one table:
//
//   TC_REGISTER_ENUM(ForceMode, {"Force", ForceMode::Force}, {"Impulse", ForceMode::Impulse});
//
// Loading, cloning (remapping references into the copy), event lists, the scenario
// runner's queries and the data check all go through this registry.
//
// Field types and how scene data writes them (the C++ type of the member picks this):
//   bool                 true
//   int32_t              12              (whole numbers only)
//   float                0.5
//   std::string          "text"
//   Vector2 / Vector3    [1, 2] / [1, 2, 3]
//   Color                [r, g, b] or [r, g, b, a] (0..1), or "#RRGGBB" / "#RRGGBBAA"
//   enum (registered)    "Impulse"
//   std::vector<T>       [ ...values of T... ]
//   Ref<GameObject>      "Path/To/Object"  within the same file (null: none)
//   Ref<Transform>, Ref<T> for a component class: the path of its object; the first
//                        component of that object that is a T
//   TemplateRef          "Ball"            a template by asset name
//   std::shared_ptr<T>   "Click"           an asset of a kind registered with Assets
//   AnimationCurve       [[time, value, inTangent, outTangent], ...]  (tangents optional)
//   Gradient             {"colors": [[time, r, g, b], ...], "alphas": [[time, a], ...]}
//   EventList            [{"target": "Path", "op": "Name", "arg": 1}, ...]  ("component"
//                        optional: the type to call it on; "arg" a number, text, flag or
//                        {"object": "Path"})
// A module adds a field type of its own with a CodecFor<T> (see the Codec class below).
//
// Bindable operations are member functions taking nothing or one float, int, bool, text
// (std::string, const std::string&, std::string_view) or GameObject*; the return value is
// ignored, except that a returned Routine is started on the behaviour.
//
// Depends on core (component, gameobject, curve, routine), assets.h and the declarations
// of nlohmann JSON (the JSON itself stays in the registry's .cpp).
#pragma once

#include "platform/scene/registry_access.h"
#include "platform/core/component.h"
#include "platform/core/curve.h"
#include "platform/core/gameobject.h"
#include "platform/core/math.h"
#include "platform/core/routine.h"
#include "platform/scene/assets.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace tc {

template <class C>
class TypeBuilder;
struct OpInfo;

// ---- value types the registry defines ----------------------------------------------

// A template (a prefab file under assets/templates/) by asset name. Reads as the
// template's root object: Instantiate(*ballTemplate).
class TemplateRef {
public:
    TemplateRef() = default;
    explicit TemplateRef(std::string name, GameObject* loaded = nullptr) : name_(std::move(name)), object_(loaded) {}
    const std::string& name() const { return name_; }
    // The template root, read and built on first use (loading a scene that names it
    // only finds its file); nullptr when the name is empty or the template cannot be
    // loaded (the log says why).
    GameObject* get() const;
    GameObject* operator->() const { return get(); }
    GameObject& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const TemplateRef& o) const { return name_ == o.name_; }

private:
    std::string name_;
    mutable Ref<GameObject> object_;
};

// The one argument of a bound operation.
struct OpArg {
    enum class Kind : uint8_t { None, Number, Text, Flag, Object };
    Kind kind = Kind::None;
    float number = 0;
    std::string text;
    bool flag = false;
    Ref<GameObject> object;

    static OpArg Number(float v) { OpArg a; a.kind = Kind::Number; a.number = v; return a; }
    static OpArg Text(std::string v) { OpArg a; a.kind = Kind::Text; a.text = std::move(v); return a; }
    static OpArg Flag(bool v) { OpArg a; a.kind = Kind::Flag; a.flag = v; return a; }
    static OpArg Object(GameObject* v) { OpArg a; a.kind = Kind::Object; a.object = v; return a; }
};

// Designer-bound calls (a button's click, a toggle's change): each names a component of
// a target object, an operation and its argument. Listeners added from code run after
// the bound calls; they are not copied when the owner is cloned.
class EventList {
public:
    struct Call {
        Ref<Component> target;         // the component the operation runs on
        std::string op;
        OpArg arg;
        const OpInfo* info = nullptr;  // resolved when bound; looked up by name if null
    };

    EventList() = default;
    EventList(const EventList& o) : calls(o.calls) {}
    EventList& operator=(const EventList& o) {
        calls = o.calls;
        return *this;
    }
    EventList(EventList&&) noexcept = default;
    EventList& operator=(EventList&&) noexcept = default;

    // Runs the bound calls in order (a call whose target is gone is skipped), then the
    // listeners. Calls and listeners added while it runs wait for the next Invoke.
    void Invoke() const;
    void AddListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
    void RemoveAllListeners() { listeners_.clear(); }
    int listenerCount() const { return int(listeners_.size()); }

    std::vector<Call> calls;

private:
    std::vector<std::function<void()>> listeners_;
};

// ---- field codecs ------------------------------------------------------------------

// What a codec may ask of the loader while it reads a value.
class FieldReader {
public:
    // Records what is wrong with the value; the loader adds the file, object and field.
    // Returns false so codecs can `return r.Fail(...)`.
    virtual bool Fail(std::string message) = 0;
    // True while a file is only being checked: paths resolve against the plan and
    // references come back empty.
    virtual bool checking() const = 0;

    // What a reference needs its target to be.
    struct Target {
        enum class Kind : uint8_t { GameObject, Transform, Component } kind = Kind::GameObject;
        bool (*isA)(const Object*) = nullptr;  // for components: "is this a T"
        std::string (*typeName)() = nullptr;   // for messages
    };
    // The object at `path` within the file, or its transform, or its first component
    // that is the target's type. False (after Fail) when there is none.
    virtual bool Resolve(std::string_view path, const Target& target, Object*& out) = 0;

protected:
    ~FieldReader() = default;
};

// Reads, writes and remaps one C++ type. The registry's codecs live in registry.cpp; a
// module adds a type of its own with a CodecFor<T> of that type holding
// `static const Codec& get();` returning a Codec of its .cpp.
class Codec {
public:
    virtual ~Codec() = default;
    // What the data must be, for messages: "a number", "a list of 3 numbers", ...
    virtual std::string expected() const = 0;
    // Reads `in` into `*value` (a T). False after r.Fail when it does not fit. `value` is
    // null when the data is only checked; a refused read may leave `*value` changed.
    virtual bool read(const nlohmann::json& in, void* value, FieldReader& r) const = 0;
    virtual nlohmann::json write(const void* value) const = 0;
    // References inside a fresh clone that pointed into the original now point into it.
    virtual void remap(void* value, const CloneMap& map) const { (void)value, (void)map; }
    virtual bool holdsReferences() const { return false; }
    // The bound calls `*value` holds, for a codec of event lists (the data check reads
    // them); nullptr for every other type.
    virtual const EventList* calls(const void* value) const { (void)value; return nullptr; }
};

template <class T>
struct CodecFor;  // no codec for this field type: see the list at the top of this file

template <class T>
const Codec& CodecOf() { return CodecFor<T>::get(); }

#define TC_BASIC_CODEC(T) \
    template <>           \
    struct CodecFor<T> {  \
        static const Codec& get(); \
    }
TC_BASIC_CODEC(bool);
TC_BASIC_CODEC(int32_t);
TC_BASIC_CODEC(float);
TC_BASIC_CODEC(std::string);
TC_BASIC_CODEC(Vector2);
TC_BASIC_CODEC(Vector3);
TC_BASIC_CODEC(Color);
TC_BASIC_CODEC(AnimationCurve);
TC_BASIC_CODEC(Gradient);
TC_BASIC_CODEC(EventList);
TC_BASIC_CODEC(TemplateRef);
TC_BASIC_CODEC(std::vector<bool>);
#undef TC_BASIC_CODEC

// A 32-bit whole number from `lo` to `hi`; anything outside is refused with both bounds
// in the message. Use it through TypeBuilder::field(name, member, codec).
class IntRangeCodec final : public Codec {
public:
    IntRangeCodec(int32_t lo, int32_t hi) : lo_(lo), hi_(hi) {}
    std::string expected() const override;
    bool read(const nlohmann::json& in, void* value, FieldReader& r) const override;
    nlohmann::json write(const void* value) const override;

private:
    int32_t lo_, hi_;
};

class ListCodec : public Codec {
public:
    struct Ops {
        size_t (*size)(const void*);
        void (*resize)(void*, size_t);
        void* (*at)(void*, size_t);
    };
    ListCodec(const Codec& element, Ops ops) : element_(element), ops_(ops) {}
    std::string expected() const override;
    bool read(const nlohmann::json& in, void* value, FieldReader& r) const override;
    nlohmann::json write(const void* value) const override;
    void remap(void* value, const CloneMap& map) const override;
    bool holdsReferences() const override { return element_.holdsReferences(); }

private:
    const Codec& element_;
    Ops ops_;
};

template <class T>
struct CodecFor<std::vector<T>> {
    static const Codec& get() {
        using V = std::vector<T>;
        static const ListCodec codec(
            CodecOf<T>(),
            ListCodec::Ops{
                [](const void* v) { return static_cast<const V*>(v)->size(); },
                [](void* v, size_t n) { static_cast<V*>(v)->resize(n); },
                [](void* v, size_t i) -> void* { return &(*static_cast<V*>(v))[i]; },
            });
        return codec;
    }
};

// Names of an enumeration, in the order registered.
struct EnumTable {
    std::string typeName;
    std::vector<std::pair<std::string, int64_t>> names;
    const std::string* nameOf(int64_t value) const;
    const int64_t* valueOf(std::string_view name) const;
};
template <class E>
EnumTable& EnumTableOf() {
    static EnumTable table;
    return table;
}
template <class E>
bool RegisterEnum(std::string_view typeName, std::initializer_list<std::pair<const char*, E>> values) {
    EnumTable& t = EnumTableOf<E>();
    t.typeName = typeName;
    t.names.clear();
    for (auto& [name, value] : values) t.names.emplace_back(name, int64_t(value));
    return true;
}

class EnumCodec : public Codec {
public:
    EnumCodec(const EnumTable& table, int64_t (*get)(const void*), void (*set)(void*, int64_t))
        : table_(table), get_(get), set_(set) {}
    std::string expected() const override;
    bool read(const nlohmann::json& in, void* value, FieldReader& r) const override;
    nlohmann::json write(const void* value) const override;

private:
    const EnumTable& table_;
    int64_t (*get_)(const void*);
    void (*set_)(void*, int64_t);
};

template <class E>
    requires std::is_enum_v<E>
struct CodecFor<E> {
    static const Codec& get() {
        static const EnumCodec codec(
            EnumTableOf<E>(), [](const void* v) { return int64_t(*static_cast<const E*>(v)); },
            [](void* v, int64_t x) { *static_cast<E*>(v) = E(x); });
        return codec;
    }
};

class RefCodec : public Codec {
public:
    struct Ops {
        Object* (*get)(const void*);
        void (*set)(void*, Object*);
        void (*remap)(void*, const CloneMap&);
    };
    RefCodec(FieldReader::Target target, Ops ops) : target_(target), ops_(ops) {}
    std::string expected() const override;
    bool read(const nlohmann::json& in, void* value, FieldReader& r) const override;
    nlohmann::json write(const void* value) const override;
    void remap(void* value, const CloneMap& map) const override { ops_.remap(value, map); }
    bool holdsReferences() const override { return true; }
    // For the scene loader, which resolves paths itself: what the path must name, and
    // setting a found object (or null) into a reference of this type.
    const FieldReader::Target& target() const { return target_; }
    void set(void* value, Object* o) const { ops_.set(value, o); }

private:
    FieldReader::Target target_;
    Ops ops_;
};

template <class T>
struct CodecFor<Ref<T>> {
    static_assert(std::is_same_v<T, GameObject> || std::is_base_of_v<Component, T>,
                  "a reference field names a GameObject, a Transform or a component class");
    static const Codec& get() {
        using R = Ref<T>;
        FieldReader::Target target;
        if constexpr (std::is_same_v<T, GameObject>) {
            target.kind = FieldReader::Target::Kind::GameObject;
            target.typeName = [] { return std::string("GameObject"); };
        } else if constexpr (std::is_same_v<T, Transform>) {
            target.kind = FieldReader::Target::Kind::Transform;
            target.typeName = [] { return std::string("Transform"); };
        } else {
            target.kind = FieldReader::Target::Kind::Component;
            target.isA = [](const Object* o) { return dynamic_cast<const T*>(o) != nullptr; };
            target.typeName = [] { return TypeOf<T>().name; };
        }
        static const RefCodec codec(
            target, RefCodec::Ops{
                        [](const void* v) -> Object* { return static_cast<const R*>(v)->get(); },
                        [](void* v, Object* o) { static_cast<R*>(v)->reset(dynamic_cast<T*>(o)); },
                        [](void* v, const CloneMap& m) { m.remap(*static_cast<R*>(v)); },
                    });
        return codec;
    }
};

class AssetCodec : public Codec {
public:
    struct Ops {
        const void* (*get)(const void*);
        void (*set)(void*, std::shared_ptr<void>);
    };
    AssetCodec(std::type_index type, Ops ops) : type_(type), ops_(ops) {}
    std::string expected() const override;
    bool read(const nlohmann::json& in, void* value, FieldReader& r) const override;
    nlohmann::json write(const void* value) const override;

private:
    std::type_index type_;
    Ops ops_;
};

template <class T>
struct CodecFor<std::shared_ptr<T>> {
    static const Codec& get() {
        using P = std::shared_ptr<T>;
        static const AssetCodec codec(
            typeid(T), AssetCodec::Ops{
                           [](const void* v) -> const void* { return static_cast<const P*>(v)->get(); },
                           [](void* v, std::shared_ptr<void> a) { *static_cast<P*>(v) = std::static_pointer_cast<T>(a); },
                       });
        return codec;
    }
};

// ---- type records ------------------------------------------------------------------

struct FieldInfo {
    std::string name;
    const Codec* codec = nullptr;
    std::function<void*(Component&)> address;  // of the member in a component of the class
    bool required = false;  // the behaviour does not work while it is unset (the data check)
    bool sceneName = false; // holds the name of a scene the class loads (the data check)
};

struct OpInfo {
    std::string name;
    OpArg::Kind arg = OpArg::Kind::None;
    bool wholeNumber = false;  // an int parameter: the number must be whole
    bool loadsScene = false;   // loads the scene its text names (the data check)
    std::function<void(Component&, const OpArg&)> call;
};

// What a rule of the data check finds in one component.
struct DataFindings {
    std::vector<std::string> problems;  // one line each
    std::vector<std::string> scenes;    // scenes the component loads by a name its data gives
    // What this component's data makes it look up in its scene, as DataNeeds::objects and
    // ::tags (a lookup made only when a field is left unset, say).
    std::vector<std::string> objects;
    std::vector<std::string> tags;
};

// What the data check (app/check_data.h) asks of the data a class's components sit in.
struct DataNeeds {
    std::vector<std::string> objects;  // looked up in their scene by name or path (GameObject::Find)
    // Looked up in their scene by tag (GameObject::FindWithTag). The objects of templates
    // the scene's components hold count as the scene's: a loader creates them at run time.
    std::vector<std::string> tags;
    std::vector<std::string> scenes;   // loaded by name: the build list must hold them
    // Rules over a component read from the data.
    std::vector<std::function<void(const Component&, DataFindings&)>> rules;
};

struct TypeInfo {
    ComponentType* type = nullptr;
    const ComponentType* base = nullptr;  // whose fields and operations this class takes
    std::vector<FieldInfo> fields;        // this class's own, in registration order
    std::vector<OpInfo> ops;
    DataNeeds needs;                      // this class's own (a base's apply too)
    bool toy = false;                     // a toy a cube carries (the data check's toy listing)

    // By name, this class first, then its bases.
    const FieldInfo* field(std::string_view name) const;
    const OpInfo* op(std::string_view name) const;
    // Every field, the bases' first.
    void forEachField(const std::function<void(const FieldInfo&)>& f) const;
    const TypeInfo* baseInfo() const;
};

class Registry {
public:
    template <class C>
    static bool Add(std::string_view name, void (*fill)(TypeBuilder<C>&));

    // The class registered under `name`, or nullptr.
    static const ComponentType* Find(std::string_view name);
    // What the registry knows of a class (nullptr when it never registered).
    static const TypeInfo* Info(const ComponentType& type);
    // Every registered class, by name.
    static std::vector<const ComponentType*> Types();
    // Registration mistakes (a name taken twice, a reserved field name, ...), for the
    // data check and the log at engine start.
    static const std::vector<std::string>& problems();

    // ---- fields and operations by name (scenario queries, tests, the console) ---------
    // The field's value as scene data writes it. False with `error` when there is none.
    static bool GetField(const Component& c, std::string_view field, nlohmann::json& out, std::string& error);
    // Sets a field from scene-data JSON; paths resolve among the world's live objects.
    static bool SetField(Component& c, std::string_view field, const nlohmann::json& value, std::string& error);
    // The same for a component of class `type` that lives on no object (a settings asset).
    static bool SetField(Component& c, const ComponentType& type, std::string_view field, const nlohmann::json& value,
                         std::string& error);
    // Every registered field of the component: {"field": value, ...}.
    static nlohmann::json Fields(const Component& c);
    // Runs an operation; false with `error` when it does not exist or the argument
    // does not fit.
    static bool Invoke(Component& c, std::string_view op, const OpArg& arg, std::string& error);
    // The first component of `go` whose class has operation `op` (of class `type` when
    // given), or nullptr.
    static Component* FindOpTarget(const GameObject& go, std::string_view op, const ComponentType* type = nullptr);
    // The same among the components [first, last) (null entries are skipped); `info` is
    // set to the operation found.
    static Component* FindOpTarget(Component* const* first, Component* const* last, std::string_view op,
                                   const ComponentType* type, const OpInfo*& info);
    // What a reference to `go` with `target` points at: the object, its transform, or
    // the first of the components [first, last) (null entries skipped) that is the
    // target's type, or nullptr when none is.
    static Object* PickTarget(GameObject& go, const FieldReader::Target& target, Component* const* first,
                              Component* const* last);

    // ---- used by TypeBuilder ------------------------------------------------------------
    static TypeInfo& addType(ComponentType& type, std::string_view name);
    static void setBase(TypeInfo& info, ComponentType& base);
    static void addField(TypeInfo& info, std::string_view name, const Codec& codec,
                         std::function<void*(Component&)> address);
    static void addOp(TypeInfo& info, OpInfo op);
};

// ---- registration --------------------------------------------------------------------

namespace detail {
template <class A>
struct OpArgOf;
template <> struct OpArgOf<float> {
    static constexpr OpArg::Kind kind = OpArg::Kind::Number;
    static float get(const OpArg& a) { return a.number; }
};
template <> struct OpArgOf<int> {
    static constexpr OpArg::Kind kind = OpArg::Kind::Number;
    static int get(const OpArg& a) { return int(a.number); }
};
template <> struct OpArgOf<bool> {
    static constexpr OpArg::Kind kind = OpArg::Kind::Flag;
    static bool get(const OpArg& a) { return a.flag; }
};
template <> struct OpArgOf<std::string> {
    static constexpr OpArg::Kind kind = OpArg::Kind::Text;
    static const std::string& get(const OpArg& a) { return a.text; }
};
template <> struct OpArgOf<std::string_view> {
    static constexpr OpArg::Kind kind = OpArg::Kind::Text;
    static std::string_view get(const OpArg& a) { return a.text; }
};
template <> struct OpArgOf<GameObject*> {
    static constexpr OpArg::Kind kind = OpArg::Kind::Object;
    static GameObject* get(const OpArg& a) { return a.object.get(); }
};

template <class C, class R>
void runOp(C& self, R&& result) {
    if constexpr (std::is_same_v<std::decay_t<R>, Routine>) {
        static_assert(std::is_base_of_v<Behaviour, C>, "only a behaviour can run a routine");
        self.StartRoutine(std::move(result));
    }
}
}  // namespace detail

template <class C>
class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : info_(info) {}

    // Takes the fields and operations of registered base class B.
    template <class B>
    TypeBuilder& base() {
        static_assert(std::is_base_of_v<B, C> && !std::is_same_v<B, C>, "base<B>() needs a base class of this one");
        Registry::setBase(info_, TypeOf<B>());
        return *this;
    }

    template <class T, class M>
    TypeBuilder& field(std::string_view name, T M::*member) {
        static_assert(std::is_base_of_v<M, C>, "the field must be a member of this class or a base");
        Registry::addField(info_, name, CodecOf<std::remove_cv_t<T>>(),
                           [member](Component& c) -> void* { return &(static_cast<C&>(c).*member); });
        return *this;
    }

    // A field read and written by a codec of its own instead of its type's (a value with
    // rules, such as IntRangeCodec). The codec must live as long as the registry.
    template <class T, class M>
    TypeBuilder& field(std::string_view name, T M::*member, const Codec& codec) {
        static_assert(std::is_base_of_v<M, C>, "the field must be a member of this class or a base");
        Registry::addField(info_, name, codec,
                           [member](Component& c) -> void* { return &(static_cast<C&>(c).*member); });
        return *this;
    }

    // What the data check asks of the data (see DataNeeds): an object the class's
    // behaviours find in their scene by name or path and rely on, one they find by tag, a
    // scene its code loads by name, and a rule over a component of the class as the data
    // builds it (not woken: no Awake has run), called as rule(const C&, DataFindings&).
    // The field registered last must be set in the data (a reference, template or asset
    // the behaviour needs to work): t.field("buton", &Soundswitch::buton).required();
    TypeBuilder& required() {
        if (!info_.fields.empty()) info_.fields.back().required = true;
        return *this;
    }
    // The text field registered last names a scene the class loads (a shop's levelName),
    // and the operation registered last loads the scene its text argument names (a
    // button's changeScene): the build list must hold every such name the data gives.
    TypeBuilder& holdsSceneName() {
        if (!info_.fields.empty()) info_.fields.back().sceneName = true;
        return *this;
    }
    TypeBuilder& takesSceneName() {
        if (!info_.ops.empty()) info_.ops.back().loadsScene = true;
        return *this;
    }
    // The class is a toy placed on cubes: the data check lists the cubes it sits on.
    TypeBuilder& toy() {
        info_.toy = true;
        return *this;
    }
    TypeBuilder& finds(std::string_view nameOrPath) {
        info_.needs.objects.emplace_back(nameOrPath);
        return *this;
    }
    TypeBuilder& findsTag(std::string_view tag) {
        info_.needs.tags.emplace_back(tag);
        return *this;
    }
    TypeBuilder& loadsScene(std::string_view name) {
        info_.needs.scenes.emplace_back(name);
        return *this;
    }
    template <class F>
    TypeBuilder& check(F rule) {
        info_.needs.rules.push_back([rule](const Component& c, DataFindings& f) { rule(static_cast<const C&>(c), f); });
        return *this;
    }

    template <class R, class M>
    TypeBuilder& op(std::string_view name, R (M::*fn)()) {
        return op0(name, fn);
    }
    template <class R, class M>
    TypeBuilder& op(std::string_view name, R (M::*fn)() const) {
        return op0(name, fn);
    }
    template <class R, class M, class A>
    TypeBuilder& op(std::string_view name, R (M::*fn)(A)) {
        return op1<A>(name, fn);
    }
    template <class R, class M, class A>
    TypeBuilder& op(std::string_view name, R (M::*fn)(A) const) {
        return op1<A>(name, fn);
    }

private:
    template <class F>
    TypeBuilder& op0(std::string_view name, F fn) {
        OpInfo info;
        info.name = name;
        info.call = [fn](Component& c, const OpArg&) {
            C& self = static_cast<C&>(c);
            using R = decltype((self.*fn)());
            if constexpr (std::is_void_v<R>)
                (self.*fn)();
            else
                detail::runOp(self, (self.*fn)());
        };
        Registry::addOp(info_, std::move(info));
        return *this;
    }
    template <class A, class F>
    TypeBuilder& op1(std::string_view name, F fn) {
        using Arg = detail::OpArgOf<std::remove_cvref_t<A>>;
        OpInfo info;
        info.name = name;
        info.arg = Arg::kind;
        info.wholeNumber = std::is_same_v<std::remove_cvref_t<A>, int>;
        info.call = [fn](Component& c, const OpArg& a) {
            C& self = static_cast<C&>(c);
            using R = decltype((self.*fn)(Arg::get(a)));
            if constexpr (std::is_void_v<R>)
                (self.*fn)(Arg::get(a));
            else
                detail::runOp(self, (self.*fn)(Arg::get(a)));
        };
        Registry::addOp(info_, std::move(info));
        return *this;
    }

    TypeInfo& info_;
};

template <class C>
bool Registry::Add(std::string_view name, void (*fill)(TypeBuilder<C>&)) {
    static_assert(std::is_base_of_v<Component, C>, "only component classes register");
    static_assert(std::is_abstract_v<C> || std::is_default_constructible_v<C>,
                  "scenes make registered components: give the class a default constructor");
    static_assert(std::is_abstract_v<C> || std::is_copy_constructible_v<C>,
                  "templates are cloned by copy: give the class a copy constructor");
    TypeBuilder<C> builder(addType(TypeOf<C>(), name));
    fill(builder);
    return true;
}

#define TC_REGISTRY_CAT2(a, b) a##b
#define TC_REGISTRY_CAT(a, b) TC_REGISTRY_CAT2(a, b)

// Registers class `Class` under `Name`; the block that follows fills in `t`.
#define TC_REGISTER(Class, Name)                                                                    \
    void tcRegisterType(::tc::TypeBuilder<Class>& t);                                               \
    static const bool TC_REGISTRY_CAT(tcRegistered_, __LINE__) =                                    \
        ::tc::Registry::Add<Class>(Name, [](::tc::TypeBuilder<Class>& b) { tcRegisterType(b); }); \
    void tcRegisterType([[maybe_unused]] ::tc::TypeBuilder<Class>& t)


// Registers the names of an enumeration: TC_REGISTER_ENUM(E, {"A", E::A}, {"B", E::B});
#define TC_REGISTER_ENUM(E, ...) \
    static const bool TC_REGISTRY_CAT(tcEnum_, __LINE__) = ::tc::RegisterEnum<E>(#E, {__VA_ARGS__})

}  // namespace tc
