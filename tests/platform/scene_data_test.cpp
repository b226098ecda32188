// Scene data: files load into the objects code would build, every field type survives a
// write and a read, broken files are refused whole with a precise message, and no
// mutated file crashes, hangs or leaks the loader.
#include "platform/app/scenario.h"
#include "platform/core/routine.h"
#include "platform/app/check_data.h"
#include "platform/scene/scene_data.h"
#include "support/engine_fixture.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using namespace tc;
using json = nlohmann::json;
using tc::testing::EngineTest;
using tc::testing::Note;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace tc {

// ---- test classes ----------------------------------------------------------------------------

enum class TestMood { Calm, Busy };
// These names are what the data writes for the enum. A refusal lists them in this order: expected
// one of "Calm", "Busy".
TC_REGISTER_ENUM(TestMood, {"Calm", TestMood::Calm}, {"Busy", TestMood::Busy});

// A small asset kind with no file behind it, so clip fields can be tested without any asset on
// disk.
struct TestClip {
    std::string name;
};
// Registers the kind during static initialization, before a test loads a scene. The label "test
// clip" is also used in messages the asset code writes itself, such as the one on names over 255
// bytes.
static const bool kTestClips = Assets::RegisterKind<TestClip>(
    "test clip", [](const std::string& name, std::string& error) -> std::shared_ptr<TestClip> {
        if (name == "Click" || name == "Boom") return std::make_shared<TestClip>(TestClip{name});
        // The loader reports failure by returning null with the reason filled in. Scene loading
        // puts the file, object and field in front of it: "scenes/Test.json: A: TestFields.clip:
        // there is no test clip ...".
        error = "there is no test clip \"" + name + "\"";
        return nullptr;
    });

// Has fields of the types that scene data can hold, and operations with different argument types
// that record their calls. A new field type should be added here, in the registration and in
// kAllFields, so the round trip covers it.
class TestFields : public Behaviour {
public:
    bool flag = false;
    int32_t count = 0;
    float speed = 0;
    std::string label;
    Vector2 size{0, 0};
    Vector3 offset{0, 0, 0};
    Color tint;
    TestMood mood = TestMood::Calm;
    std::vector<int32_t> counts;
    std::vector<Vector3> points;
    std::vector<bool> flags;
    std::vector<TestMood> moods;
    // Data writes these references as object paths. For anchor and peer the path still names an
    // object, and the reference is to the component of the field's type on it, so a path to an
    // object without that component is refused.
    Ref<GameObject> target;
    Ref<Transform> anchor;
    Ref<TestFields> peer;
    std::vector<Ref<GameObject>> targets;
    // Written as a template name and resolved to the template object itself, which is then cloned
    // with Instantiate.
    TemplateRef spawn;
    std::shared_ptr<TestClip> clip;
    std::vector<std::shared_ptr<TestClip>> clips;
    AnimationCurve curve;
    Gradient gradient;
    EventList onPoke;

    // Calls received, in order. It is not registered, so it stays out of Registry::Fields and does
    // not disturb comparisons of written values.
    std::vector<std::string> heard;
    // The value of count that Awake saw. It starts at -1 so that a missing Awake differs from one
    // that ran before the fields were set, which would leave 0.
    int countAtAwake = -1;
    void Awake() override {
        countAtAwake = count;
        Note(gameObject()->name(), "Awake");
    }
    void Ping() { heard.push_back("Ping"); }
    void Add(int n) { heard.push_back("Add " + std::to_string(n)); }
    // std::to_string writes six decimals, so 0.5 is recorded as "Scale 0.500000".
    void Scale(float f) { heard.push_back("Scale " + std::to_string(f)); }
    void Say(const std::string& s) { heard.push_back("Say " + s); }
    void Switch(bool b) { heard.push_back(b ? "Switch on" : "Switch off"); }
    // The object argument may be null, so the name is read only after a check.
    void Point(GameObject* g) { heard.push_back("Point " + (g ? g->name() : std::string("none"))); }
    // An operation that is a routine: its first note is made inside the call that invokes it and
    // the second one a frame later.
    Routine Blink() {
        heard.push_back("Blink");
        co_await NextFrame();
        heard.push_back("Blinked");
    }

private:
    // A private member, registered to show that the access macro below lets the registration reach
    // it.
    int secret_ = 0;
    TC_REGISTRY_ACCESS(TestFields);
};

// The names given here are the keys the data uses, and a key that is not registered is refused.
// Renaming one breaks existing data files even if the C++ member keeps its name.
TC_REGISTER(TestFields, "TestFields") {
    t.field("flag", &TestFields::flag).field("count", &TestFields::count).field("speed", &TestFields::speed);
    t.field("label", &TestFields::label).field("size", &TestFields::size).field("offset", &TestFields::offset);
    t.field("tint", &TestFields::tint).field("mood", &TestFields::mood).field("counts", &TestFields::counts);
    t.field("points", &TestFields::points).field("flags", &TestFields::flags).field("moods", &TestFields::moods);
    t.field("target", &TestFields::target).field("anchor", &TestFields::anchor).field("peer", &TestFields::peer);
    t.field("targets", &TestFields::targets).field("spawn", &TestFields::spawn).field("clip", &TestFields::clip);
    t.field("clips", &TestFields::clips).field("curve", &TestFields::curve).field("gradient", &TestFields::gradient);
    t.field("onPoke", &TestFields::onPoke).field("secret", &TestFields::secret_);
    // The method's parameter type decides which argument the data may give. Add takes an int, so
    // both a text and 1.5 are refused, while a whole number is accepted.
    t.op("Ping", &TestFields::Ping).op("Add", &TestFields::Add).op("Scale", &TestFields::Scale);
    t.op("Say", &TestFields::Say).op("Switch", &TestFields::Switch).op("Point", &TestFields::Point);
    t.op("Blink", &TestFields::Blink);
}

// A class that extends a registered one takes its fields, operations and remapping.
class TestDerived : public TestFields {
public:
    float extra = 0;
};
TC_REGISTER(TestDerived, "TestDerived") {
    // Without this line a TestDerived would not answer "Scale" or "Say" in the event list test.
    // Messages name the derived class even for an inherited operation, as in "TestDerived.Add
    // takes a number".
    t.base<TestFields>();
    t.field("extra", &TestDerived::extra);
}

// A minimal component with a value and a link to another marker. The links show whether paths meet
// the right objects, and the Awake notes show which objects woke and in what order.
class TestMarker : public Behaviour {
public:
    int32_t value = 0;
    Ref<TestMarker> next;
    void Awake() override { Note(gameObject()->name(), "Awake"); }
};
TC_REGISTER(TestMarker, "TestMarker") { t.field("value", &TestMarker::value).field("next", &TestMarker::next); }

// A class that tells the data check what it needs: an object and a tag it finds in its
// scene, a scene it loads, and a rule on its value (which the data names a scene with);
// a field and an operation that name scenes it loads, and a template it may create.
class TestNeeds : public Behaviour {
public:
    // Both name a scene but reach the data check by different ways: next is declared as a scene
    // name at registration, while scene is an ordinary text handed over by the check function.
    std::string scene, next;
    EventList onDone;
    TemplateRef kit;
    // The note gives the data check test its proof: if the check woke a scene it had built, the
    // recording would not be empty.
    void Awake() override { Note(gameObject()->name(), "Awake"); }
    void Go(const std::string& name) { Note(gameObject()->name(), ("Go " + name).c_str()); }
};
TC_REGISTER(TestNeeds, "TestNeeds") {
    t.field("scene", &TestNeeds::scene);
    // Marks the text as a scene name, so the check compares it with the build list and reports the
    // field itself: "TestNeeds.next: loads the scene "Attic", which scenes/build.json lacks".
    t.field("next", &TestNeeds::next).holdsSceneName();
    t.field("onDone", &TestNeeds::onDone);
    t.field("kit", &TestNeeds::kit);
    // Does the same for the argument of a bound call. The report then gives the call's index in
    // its list, counted from 0.
    t.op("Go", &TestNeeds::Go).takesSceneName();
    // Requirements of the class, applied to a scene that holds it: an object at each path, an
    // object with the tag, and a build list with "Garden". A scene without the class is not asked
    // for them.
    t.finds("Lamp").finds("Room/Shelf").findsTag("Sun").loadsScene("Garden");
    t.check([](const TestNeeds& n, DataFindings& found) {
        // An empty name is a problem of this component, while a name that is set goes to the build
        // list check. That comparison ignores case, as "garden" passes against "Garden".
        if (n.scene.empty()) found.problems.push_back("scene is empty");
        else found.scenes.push_back(n.scene);
    });
}

}  // namespace tc

namespace {

// A temporary assets folder for the duration of a test.
class AssetDir {
public:
    // The order matters: the folder must exist before files are written, and the old root must be
    // saved before it is replaced. Caches are cleared last so that nothing read under the previous
    // root answers for this one.
    AssetDir(std::initializer_list<std::pair<const std::string, std::string>> files) {
        root_ = tc::testing::MakeTempDir("toycube-assets");
        for (auto& [path, text] : files) write(path, text);
        old_ = Assets::Root();
        Assets::SetRoot(root_);
        scenedata::ClearCaches();
    }
    // Restores the previous root before deleting the folder, so assets no longer point at a
    // missing place. The error_code overload keeps a failed delete from throwing out of the
    // destructor.
    ~AssetDir() {
        Assets::SetRoot(old_);
        scenedata::ClearCaches();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // Also used by tests in the middle of a run. Clearing the caches makes the next load see the
    // new text, which a test of the caches themselves must avoid by writing the file directly.
    void write(const std::string& path, const std::string& text) {
        auto p = std::filesystem::path(root_) / path;
        std::filesystem::create_directories(p.parent_path());
        // Binary mode keeps the bytes as given, and the temporary stream closes the file before
        // the caches are cleared.
        std::ofstream(p, std::ios::binary) << text;
        scenedata::ClearCaches();
    }
    const std::string& root() const { return root_; }

private:
    std::string root_, old_;
};

// Adds two helpers to the engine fixture: one that loads scene text given in the test, and one
// that looks up a component by object path.
class SceneDataTest : public EngineTest {
protected:
    // Plans and builds a scene text into the active scene; returns the refusal, if any.
    std::string load(const std::string& text, std::vector<GameObject*>* roots = nullptr) {
        // Planning checks the whole text and creates nothing in the world, and building starts
        // only from a complete plan. An empty result means success.
        std::vector<std::string> errors;
        // The path is just the label that messages begin with. The text comes from the argument,
        // and no such file has to exist.
        auto plan = scenedata::PlanScene(text, "scenes/Test.json", errors);
        // A refusal that gave no message must not return an empty string, since callers would take
        // that for success.
        if (!plan) return errors.empty() ? "refused without a message" : errors.front();
        auto built = scenedata::BuildScene(*plan, nullptr);
        if (roots) *roots = built;
        return "";
    }
    template <class T>
    T* find(const std::string& path) {
        // Gives null both for a missing object and for an object without the component, so tests
        // that use the result assert on it first.
        GameObject* go = FindObjectByPath(path);
        return go ? go->GetComponent<T>() : nullptr;
    }
};

// Every field type, as the data writes it; the same values come back from the registry.
const json kAllFields = json::parse(R"({
    "flag": true, "count": -7, "speed": 2.5, "label": "hi", "size": [1, 2], "offset": [1, 2, 3],
    "tint": [1, 0, 0, 0.5], "mood": "Busy", "counts": [1, 2], "points": [[1, 2, 3], [4, 5, 6]],
    "flags": [true, false], "moods": ["Busy", "Calm"], "target": "Root/Child", "anchor": "Root/Child",
    "peer": "Root", "targets": ["Root", null, "Root/Child"], "spawn": "Crate", "clip": "Click",
    "clips": ["Click", "Boom"], "curve": [[0, 0, 0, 0], [1, 2, 0.5, 0.5]],
    "gradient": {"colors": [[0, 1, 0, 0], [1, 0, 0, 1]], "alphas": [[0, 1], [1, 0.5]]},
    "onPoke": [{"target": "Root/Child", "component": "TestFields", "op": "Add", "arg": 3},
               {"target": "Root", "component": "TestFields", "op": "Point", "arg": {"object": "Root/Child"}}],
    "secret": 4
})");

// The template that "spawn" names in kAllFields. A test that loads those fields must put it in its
// assets folder.
const char* kCrate = R"({"name": "Crate", "components": [{"TestMarker": {"value": 5}}]})";

// A scene with every field set on Root. Root/Child carries an empty TestFields, because the paths
// in kAllFields lead there and the first bound call needs a component with "Add" on it.
std::string allFieldsScene() {
    // In a json initializer a list of pairs that each begin with a string becomes an object, and
    // other lists become arrays. The extra brace levels are what makes "objects", "components" and
    // "children" arrays, so they cannot be trimmed.
    json scene = {{"objects",
                   {{{"name", "Root"},
                     {"components", {{{"TestFields", kAllFields}}}},
                     {"children", {{{"name", "Child"}, {"components", {{{"TestFields", json::object()}}}}}}}}}}};
    return scene.dump();
}

// ---- field types -----------------------------------------------------------------------------

TEST_F(SceneDataTest, EveryFieldTypeReadsAndWritesBack) {
    AssetDir assets({{"templates/Crate.json", kCrate}});
    ASSERT_EQ(load(allFieldsScene()), "");
    auto* root = find<TestFields>("Root");
    auto* child = find<TestFields>("Root/Child");
    ASSERT_TRUE(root && child);

    // The strict comparison means that fields come back in the same form as the data wrote them,
    // including references as paths and assets as names.
    EXPECT_EQ(Registry::Fields(*root), kAllFields);

    // The values themselves, where the written form could hide a fault.
    EXPECT_EQ(root->target.get(), child->gameObject());
    EXPECT_EQ(root->anchor.get(), child->transform());
    EXPECT_EQ(root->peer.get(), root);
    // A null inside a list keeps its place as an empty reference, so the items after it do not
    // move up.
    EXPECT_EQ(root->targets[1].get(), nullptr);
    ASSERT_TRUE(root->spawn);
    // The field holds the template itself, not an instance of it in the scene.
    EXPECT_TRUE(root->spawn->isTemplate());
    EXPECT_EQ(root->clip, Assets::Load<TestClip>("Click"));  // one shared asset per name
    EXPECT_FLOAT_EQ(root->curve.Evaluate(0.5f), 0.9375f);    // Hermite: 0.5 * 2 - 0.125 * 0.5
    // Halfway from red to blue the red part is 0.5. Alpha has keys of its own, 1 and 0.5, and
    // gives 0.75 at the same point.
    EXPECT_FLOAT_EQ(root->gradient.Evaluate(0.5f).r, 0.5f);
    EXPECT_FLOAT_EQ(root->gradient.Evaluate(0.5f).a, 0.75f);

    // Written values read back into another component give the same component.
    std::string error;
    // Goes through SetField, the way in for single values at run time, so paths are resolved
    // against the living scene and not against a file being planned.
    for (auto& [field, value] : kAllFields.items()) EXPECT_TRUE(Registry::SetField(*child, field, value, error)) << error;
    EXPECT_EQ(Registry::Fields(*child), kAllFields);
}

TEST_F(SceneDataTest, ShortFormsReadAsTheirLongForms) {
    // Each row holds a field, the short form given, and the long form expected back. In
    // "#FF000080" the last pair is alpha, 0x80 = 128, and 128 / 255 = 0.50196. Curve keys may come
    // unsorted and without tangents: they are sorted by time and the tangents become 0. A call
    // without "component" gets the one that has the operation.
    const json cases = json::parse(R"([
        ["tint", "#FF000080", [1, 0, 0, 0.5019607843137255]],
        ["tint", "#00ff00", [0, 1, 0, 1]],
        ["tint", [0.5, 0.5, 0.5], [0.5, 0.5, 0.5, 1]],
        ["count", 3.0, 3],
        ["curve", [[1, 2], [0, 1]], [[0, 1, 0, 0], [1, 2, 0, 0]]],
        ["spawn", "", null],
        ["clip", null, null],
        ["onPoke", [{"target": "Root", "op": "Ping"}], [{"target": "Root", "component": "TestFields", "op": "Ping"}]]
    ])");
    ASSERT_EQ(load(R"({"objects": [{"name": "Root", "components": [{"TestFields": {}}]}]})"), "");
    auto* c = find<TestFields>("Root");
    for (const json& row : cases) {
        std::string error;
        ASSERT_TRUE(Registry::SetField(*c, row[0].get<std::string>(), row[1], error)) << row.dump() << ": " << error;
        json have;
        ASSERT_TRUE(Registry::GetField(*c, row[0].get<std::string>(), have, error));
        // Colours are kept in single precision, so 128 / 255 does not come back as the same double
        // and needs a tolerance. The curve row begins with an array and not a number, so it goes
        // to the exact comparison.
        if (row[2].is_array() && row[2][0].is_number()) {
            for (size_t i = 0; i < row[2].size(); ++i) EXPECT_NEAR(have[i].get<double>(), row[2][i].get<double>(), 1e-6) << row.dump();
        } else {
            EXPECT_EQ(have, row[2]) << row.dump();
        }
    }
}

TEST_F(SceneDataTest, ARefusedSetChangesNothing) {
    ASSERT_EQ(load(R"({"objects": [{"name": "Root", "components": [{"TestFields": {"counts": [4, 5]}}]}]})"), "");
    auto* c = find<TestFields>("Root");
    std::string error;
    // The third item is wrong after two good ones. The list must be read completely before it
    // replaces the old one, or the field would be left as 1, 2.
    EXPECT_FALSE(Registry::SetField(*c, "counts", json::parse(R"([1, 2, "three"])"), error));
    // Items are counted from 0, so "item 2" is the third.
    EXPECT_EQ(error, "TestFields.counts: item 2: expected a whole number, found \"three\"");
    EXPECT_THAT(c->counts, ElementsAre(4, 5));
    EXPECT_FALSE(Registry::SetField(*c, "nope", 1, error));
    EXPECT_EQ(error, "TestFields has no field \"nope\"");
}

TEST(CurveTest, HermiteBetweenKeysClampedOutsideStepsOnInfiniteTangents) {
    // Keys are time, value and two tangents. At 0.25 flat tangents give 3 × 0.0625 - 2 × 0.015625
    // = 0.15625.
    AnimationCurve c({{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 3, 2, 2}});
    EXPECT_FLOAT_EQ(c.Evaluate(-5), 0);
    EXPECT_FLOAT_EQ(c.Evaluate(0.5f), 0.5f);  // flat tangents: smooth step
    EXPECT_FLOAT_EQ(c.Evaluate(0.25f), 0.15625f);
    // Written as Hermite weights at the midpoint: 0.5 for each value, 0.125 for the tangent on the
    // left and -0.125 for the one on the right. Here that is 0.5 + 1.5 + 0 - 0.25 = 1.75.
    EXPECT_FLOAT_EQ(c.Evaluate(1.5f), 0.5f * 1 + 0.5f * 3 + 0.125f * 0 - 0.125f * 2);
    EXPECT_FLOAT_EQ(c.Evaluate(9), 3);
    // A curve without keys is 0 everywhere, while a gradient without keys, further down, is opaque
    // white.
    EXPECT_FLOAT_EQ(AnimationCurve().Evaluate(1), 0);
    // The line from (0, 2) to (4, 10) has slope 2, so at 1 it gives 2 + 2 = 4.
    EXPECT_FLOAT_EQ(AnimationCurve::Linear(0, 2, 4, 10).Evaluate(1), 4);
    // An infinite tangent holds the left value until the next key, so 0.99 still gives 1 and
    // nothing is blended.
    AnimationCurve step({{0, 1, 0, INFINITY}, {1, 5, 0, 0}});
    EXPECT_FLOAT_EQ(step.Evaluate(0.99f), 1);

    Gradient g;
    // The keys are given last to first. With no alpha keys alpha stays 1, and a quarter of the way
    // from red to blue gives (0.75, 0, 0.25).
    g.SetKeys({{Color(0, 0, 1), 1}, {Color(1, 0, 0), 0}}, {});  // sorted on the way in
    EXPECT_EQ(g.Evaluate(-1), Color(1, 0, 0, 1));
    EXPECT_EQ(g.Evaluate(0.25f), Color(0.75f, 0, 0.25f, 1));
    EXPECT_EQ(g.Evaluate(2), Color(0, 0, 1, 1));
    EXPECT_EQ(Gradient().Evaluate(0.5f), Color(1, 1, 1, 1));
}

// ---- objects ------------------------------------------------------------------------------------

// A structural picture of a tree: everything a scene file can set.
json picture(const GameObject& go) {
    const Transform* t = go.transform();
    // Rounds to four decimals, so tiny float differences between the two ways of building do not
    // count as a difference.
    auto v = [](const Vector3& x) { return json{std::round(x.x * 1e4) / 1e4, std::round(x.y * 1e4) / 1e4, std::round(x.z * 1e4) / 1e4}; };
    json comps = json::array();
    // Starts at 1 because component 0 is the transform, whose values are written separately below.
    for (size_t i = 1; i < go.components().size(); ++i) {
        const Component* c = go.components()[i];
        // References are written as paths, so two pictures match only if the objects have the same
        // names at the time they are taken.
        comps.push_back({{"type", c->type().name}, {"enabled", c->enabled()}, {"fields", Registry::Fields(*c)}});
    }
    json children = json::array();
    for (const Transform* ch : t->children()) children.push_back(picture(*ch->gameObject()));
    return {{"name", go.name()}, {"tag", go.tag()}, {"layer", go.layer()}, {"active", go.activeSelf()},
            {"position", v(t->localPosition())}, {"euler", v(t->localEulerAngles())}, {"scale", v(t->localScale())},
            {"components", comps}, {"children", children}};
}

TEST_F(SceneDataTest, AFileBuildsWhatCodeWouldBuild) {
    std::vector<GameObject*> roots;
    ASSERT_EQ(load(R"({"objects": [
        // comments are allowed
        {"name": "Board", "tag": "Player", "layer": 5, "transform": {"position": [1, 2, 3], "euler": [0, 90, 0], "scale": [2, 2, 2]},
         "components": [{"TestMarker": {"value": 1, "next": "Board/Peg"}}],
         "children": [
            {"name": "Peg", "active": false, "components": [{"TestMarker": {"enabled": false, "value": 2}}]},
            {"name": "Lid", "components": [{"TestMarker": {"value": 3, "next": "Board"}}]}
         ]},
        {"name": "Lamp"}
    ]})", &roots), "");
    ASSERT_EQ(roots.size(), 2u);
    // Taken before the second tree is built, while "Board" names one object in the world.
    json fromFile = {picture(*roots[0]), picture(*roots[1])};
    // Peg is inactive and so gets no Awake, although its marker exists and already holds its
    // values.
    EXPECT_THAT(take(), ElementsAre("Board:Awake", "Lid:Awake"));  // listing order; inactive Peg waits

    // Builds the same tree by hand, setting each property the file sets. The parent must come
    // before its children, since they take its transform.
    GameObject* board = world().Create("Board2");
    board->setTag("Player");
    board->setLayer(5);
    board->transform()->setLocalPosition({1, 2, 3});
    board->transform()->setLocalEulerAngles({0, 90, 0});
    board->transform()->setLocalScale({2, 2, 2});
    GameObject* peg = world().Create("Peg", nullptr, board->transform());
    GameObject* lid = world().Create("Lid", nullptr, board->transform());
    GameObject* lamp = world().Create("Lamp");
    peg->SetActive(false);
    auto* m0 = board->AddComponent<TestMarker>();
    auto* m1 = peg->AddComponent<TestMarker>();
    auto* m2 = lid->AddComponent<TestMarker>();
    // Peg is inactive as an object and its marker is also disabled. The two states are separate
    // and appear separately in the picture.
    m1->setEnabled(false);
    m0->value = 1, m1->value = 2, m2->value = 3;
    // Links are set once all the markers exist. In the file such an order is not needed: Board
    // names Peg before Peg is listed.
    m0->next = m1;
    m2->next = m0;
    board->setName("Board");  // the same paths as the file's
    json fromCode = {picture(*board), picture(*lamp)};
    EXPECT_EQ(fromFile, fromCode);
}

TEST_F(SceneDataTest, FieldsAreSetBeforeTheCreationCalls) {
    ASSERT_EQ(load(R"({"objects": [{"name": "A", "components": [{"TestFields": {"count": 9}}]}]})"), "");
    // The 9 shows that the value was in place when Awake ran. The initial 0 would mean the fields
    // were filled in afterwards.
    EXPECT_EQ(find<TestFields>("A")->countAtAwake, 9);
}

// ---- refusals -----------------------------------------------------------------------------------

TEST_F(SceneDataTest, ABrokenFileIsRefusedWholeWithOneMessage) {
    // Crate serves the override cases, and Loop has itself as a child to test the cycle check.
    AssetDir assets({{"templates/Crate.json", kCrate},
                     {"templates/Loop.json", R"({"name": "Loop", "children": [{"template": "Loop"}]})"}});
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {R"({"objects": [{"name": "A",)" "\n" R"(  "tag": }]})",
         "scenes/Test.json: line 2, column 10: broken JSON: syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal"},
        {R"({"objects": [{"name": "A", "components": [{"Nope": {}}]}]})",
         "scenes/Test.json: A: there is no component type \"Nope\""},
        {R"({"objects": [{"name": "A", "components": [{"TestFields": {"sped": 1}}]}]})",
         "scenes/Test.json: A: TestFields has no field \"sped\""},
        {R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"TestFields": {"speed": "fast"}}]}]}]})",
         "scenes/Test.json: A/B: TestFields.speed: expected a number, found \"fast\""},
        {R"({"objects": [{"name": "A", "components": [{"TestFields": {"mood": "Angry"}}]}]})",
         "scenes/Test.json: A: TestFields.mood: TestMood has no value \"Angry\": expected one of \"Calm\", \"Busy\""},
        {R"({"objects": [{"name": "A", "components": [{"TestFields": {"targets": ["A", "A/Gone"]}}]}]})",
         "scenes/Test.json: A: TestFields.targets: item 1: there is no object \"A/Gone\" in this file"},
        {R"({"objects": [{"name": "A", "components": [{"TestFields": {"peer": "B"}}]}, {"name": "B"}]})",
         "scenes/Test.json: A: TestFields.peer: \"B\" has no TestFields"},
        {R"({"objects": [{"name": "A", "components": [{"TestFields": {"clip": "Missing"}}]}]})",
         "scenes/Test.json: A: TestFields.clip: there is no test clip \"Missing\""},
        {R"({"objects": [{"name": "A", "components": [{"TestFields": {"spawn": "Barrel"}}]}]})",
         "scenes/Test.json: A: TestFields.spawn: there is no template \"Barrel\""},
        {R"({"objects": [{"template": "Loop"}]})",
         "scenes/Test.json: (object 0): template \"Loop\": templates/Loop.json: Loop/(child 0): template \"Loop\": the template contains itself: Loop -> Loop"},
        // Broken JSON is the one message, whatever the objects before the break hold.
        {R"({"objects": [{"name": "A", "components": [{"Nope": {}}]}, {"name": ]})",
         "scenes/Test.json: line 1, column 68: broken JSON: syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal"},
        {R"({"objects": [{"name": "A", "name": "B"}]})",
         "scenes/Test.json: line 1, column 28: the key \"name\" appears twice in one object"},
        {R"({"objects": [{"name": "A", "layer": 32}]})",
         "scenes/Test.json: A: \"layer\" must be a whole number from 0 to 31"},
        {R"({"objects": [{"name": "A", "colour": 1}]})",
         "scenes/Test.json: A: an object has no \"colour\" (name, tag, layer, active, transform, components, children, template)"},
        {R"({"objects": [{"name": "A", "components": [{"TestFields": {"onPoke": [{"target": "A", "op": "Fly"}]}}]}]})",
         "scenes/Test.json: A: TestFields.onPoke: call 0: \"A\" has no component with operation \"Fly\""},
        {R"({"objects": [{"name": "A", "components": [{"TestFields": {"onPoke": [{"target": "A", "op": "Add", "arg": "x"}]}}]}]})",
         "scenes/Test.json: A: TestFields.onPoke: call 0: Add takes a number, given a text"},
        {R"({"objects": [{"name": "A", "components": [{"TestFields": {"onPoke": [{"target": "A", "op": "Add", "arg": 1.5}]}}]}]})",
         "scenes/Test.json: A: TestFields.onPoke: call 0: Add takes a whole number, given 1.5"},
        {R"({"objects": [{"template": "Crate", "overrides": {"Lid": {"active": false}}}]})",
         "scenes/Test.json: Crate: overrides: the template has no object \"Lid\""},
        {R"({"objects": [{"template": "Crate", "overrides": {"": {"TestMarker": {"valu": 1}}}}]})",
         "scenes/Test.json: Crate: TestMarker has no field \"valu\""},
        {R"({"objects": [{"name": "A", "components": [{"TestFields": {"count": 3000000000}}]}]})",
         "scenes/Test.json: A: TestFields.count: 3000000000 is out of range for a 32-bit whole number"},
        // Places and sizes beyond the world's bounds.
        {R"({"objects": [{"name": "A", "children": [{"name": "Far", "transform": {"position": [0, 0, 1e24]}}]}]})",
         "scenes/Test.json: A/Far: transform.position: 1e+24 is out of bounds (at most 1000000 either way)"},
        {R"({"objects": [{"name": "A", "transform": {"scale": [1, -2e4, 1]}}]})",
         "scenes/Test.json: A: transform.scale: -20000 is out of bounds (at most 10000 either way)"},
        {R"({"objects": [{"name": "A", "transform": {"euler": [0, 1e39, 0]}}]})",
         "scenes/Test.json: A: transform.euler: expected a list of 3 numbers"},
        // A reference's path, checked against the file's objects.
        {R"({"objects": [{"name": "A", "components": [{"TestMarker": {"next": "A/Gone"}}]}]})",
         "scenes/Test.json: A: TestMarker.next: there is no object \"A/Gone\" in this file"},
        {R"({"objects": [{"name": "A", "components": [{"TestMarker": {"next": "B"}}]}, {"name": "B"}]})",
         "scenes/Test.json: A: TestMarker.next: \"B\" has no TestMarker"},
        {R"({"objects": [{"name": "A", "components": [{"TestMarker": {"next": ""}}]}]})",
         "scenes/Test.json: A: TestMarker.next: an empty path names no object"},
        {R"({"objects": [{"name": "A", "components": [{"TestMarker": {"next": "A"}}],
                         "children": [{"name": "B", "components": [{"TestMarker": {"next": "A"}}, {"TestMarker": {"next": "A/C"}}]}]}]})",
         "scenes/Test.json: A/B: TestMarker.next: there is no object \"A/C\" in this file"},
    };
    for (const Case& c : cases) {
        // Comparing the object count before and after shows that a refused file leaves nothing
        // behind, not even the good objects listed ahead of the broken one.
        size_t before = world().objectCount();
        EXPECT_EQ(load(c.text), c.message) << c.text;
        EXPECT_EQ(world().objectCount(), before) << c.text;
    }
}

TEST_F(SceneDataTest, ARefusedSceneLoadKeepsTheCurrentScene) {
    // In Bad.json the first object is valid and the second is not, so a loader that built as it
    // read would leave "Half" in the world.
    AssetDir assets({{"scenes/Good.json", R"({"objects": [{"name": "Here", "components": [{"TestMarker": {}}]}]})"},
                     {"scenes/Bad.json", R"({"objects": [{"name": "Half", "components": [{"TestMarker": {}}]},
                                                         {"name": "Broken", "components": [{"TestMarker": {"value": "x"}}]}]})"}});
    SceneManager::SetBuildList({"Good", "Bad"});
    ASSERT_TRUE(SceneManager::LoadNow("good"));  // file names match in any case, as the build list does
    SceneManager::LoadScene("Bad");
    // The requested load is carried out during the frame, so the outcome can be checked only after
    // it.
    frame();
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "Good");
    EXPECT_NE(GameObject::Find("Here"), nullptr);
    EXPECT_EQ(FindObjectByPath("Half"), nullptr);
    EXPECT_TRUE(Log::Contains(
        "Scene \"Bad\" was not loaded: scenes/Bad.json: Broken: TestMarker.value: expected a whole number, found \"x\""));
}

// A scene's checked plan is kept between loads only while its file stays as it was.
TEST_F(SceneDataTest, AKeptScenePlanGoesOnceItsFileChangesOrGoes) {
    AssetDir assets({{"scenes/Room.json", R"({"objects": [{"name": "Chair"}]})"}});
    const auto file = std::filesystem::path(assets.root()) / "scenes/Room.json";
    // LoadScene returns a builder, or an empty one with the reason in error. Running the builder
    // adds to the active scene and removes nothing, so objects of earlier loads stay, and each
    // step must look for a name that is new.
    auto loadRoom = [&](std::string& error) {
        SceneManager::Builder build = scenedata::LoadScene("Room", error);
        if (build) build(SceneManager::GetActiveScene());
        return bool(build);
    };
    std::string error;
    ASSERT_TRUE(loadRoom(error)) << error;
    ASSERT_TRUE(loadRoom(error)) << error;  // the second time from the kept plan
    EXPECT_NE(FindObjectByPath("Chair"), nullptr);

    // Written directly and not through AssetDir::write, which would clear the caches. The loader
    // has to notice the changed file by itself.
    std::ofstream(file, std::ios::binary) << R"({"objects": [{"name": "Table"}, {"name": "Lamp"}]})";
    ASSERT_TRUE(loadRoom(error)) << error;
    EXPECT_NE(FindObjectByPath("Table"), nullptr);

    std::filesystem::remove(file);
    EXPECT_FALSE(loadRoom(error));
    EXPECT_EQ(error, "there is no scene file scenes/Room.json");
    // A folder now stands at the scene's path. Something exists there, but it must be refused with
    // the same message as a missing file.
    std::filesystem::create_directory(file);  // not a file: no scene, and no kept plan either
    EXPECT_FALSE(loadRoom(error));
    EXPECT_EQ(error, "there is no scene file scenes/Room.json");
}
// ---- templates ----------------------------------------------------------------------------------

TEST_F(SceneDataTest, TemplateInstancesTakeOverridesAndCloneWithTheirReferences) {
    AssetDir assets({
        {"templates/Toys/Box.json", R"({"name": "Box", "components": [{"TestMarker": {"value": 1, "next": "Lid"}}],
                                        "children": [{"name": "Lid", "components": [{"TestMarker": {"value": 2}}]}]})"},
        // A variant: a template that is an instance of another.
        {"templates/Toys/BigBox.json", R"({"template": "Box", "name": "BigBox", "transform": {"scale": [3, 3, 3]},
                                           "overrides": {"Lid": {"TestMarker": {"value": 20}}}})"},
    });
    // Two kinds of path meet here. "Lid" inside Box.json is relative to the template's root, while
    // the paths in this scene, those in the overrides included, start from the scene's roots. An
    // override is keyed by the object's path below the instance, and can set the object's own
    // properties as well as component fields.
    ASSERT_EQ(load(R"({"objects": [
        {"name": "Shelf", "components": [{"TestFields": {"target": "Shelf/Mine/Lid", "spawn": "BigBox"}}],
         "children": [{"template": "Toys/Box", "name": "Mine", "transform": {"position": [0, 1, 0]},
                       "overrides": {"Lid": {"active": false, "TestMarker": {"value": 7, "next": "Shelf/Mine"}}},
                       "children": [{"name": "Sticker"}]}]}
    ]})"), "");
    auto* box = find<TestMarker>("Shelf/Mine");
    auto* lid = find<TestMarker>("Shelf/Mine/Lid");
    ASSERT_TRUE(box && lid);
    EXPECT_EQ(box->next.get(), lid);   // the template's own path, below the instance
    EXPECT_EQ(lid->value, 7);
    EXPECT_EQ(lid->next.get(), box);   // an override's path, in the scene
    EXPECT_FALSE(lid->gameObject()->activeSelf());
    // Children listed with an instance are added to the ones from the template and do not replace
    // them.
    EXPECT_NE(FindObjectByPath("Shelf/Mine/Sticker"), nullptr);
    EXPECT_EQ(box->transform()->localPosition(), Vector3(0, 1, 0));
    EXPECT_EQ(find<TestFields>("Shelf")->target.get(), lid->gameObject());

    // The variant, cloned: references inside point into the copy, not the template.
    GameObject* big = find<TestFields>("Shelf")->spawn.get();
    // This is the template object, so the changes made by the variant can be checked before
    // anything is cloned.
    ASSERT_TRUE(big);
    EXPECT_EQ(big->transform()->localScale(), Vector3(3, 3, 3));
    GameObject* copy = Instantiate(*big);
    auto* copyLid = copy->transform()->Find("Lid")->gameObject()->GetComponent<TestMarker>();
    // Box gives the lid 2 and BigBox overrides it with 20, so the clone must have the variant's
    // value.
    EXPECT_EQ(copyLid->value, 20);
    // BigBox says nothing about this link. It comes from Box as "Lid", was resolved inside BigBox,
    // and is moved to the copy's lid on cloning.
    EXPECT_EQ(copy->GetComponent<TestMarker>()->next.get(), copyLid);
    EXPECT_EQ(copy->name(), "BigBox(Clone)");

    // An instance inside a template: both files' paths still meet the right objects.
    assets.write("templates/Rack.json", R"({"name": "Rack", "children": [
        {"name": "Rail", "components": [{"TestMarker": {}}]},
        {"template": "Box", "name": "Slot", "overrides": {"Lid": {"TestMarker": {"next": "Rail"}}}}]})");
    // The instance renames the template's root to "Rack 1", yet "Rail" still resolves, because
    // paths in Rack.json are relative to that root whatever its name. "Lid" from Box.json is
    // resolved one level further in, below Slot.
    ASSERT_EQ(load(R"({"objects": [{"template": "Rack", "name": "Rack 1"}]})"), "");
    auto* slot = find<TestMarker>("Rack 1/Slot");
    auto* slotLid = find<TestMarker>("Rack 1/Slot/Lid");
    ASSERT_TRUE(slot && slotLid);
    EXPECT_EQ(slot->next.get(), slotLid);
    EXPECT_EQ(slotLid->next.get(), find<TestMarker>("Rack 1/Rail"));
    // The same file named by path or by file name is one template.
    EXPECT_EQ(Resources::LoadTemplate("Box"), Resources::LoadTemplate("Toys/Box"));
}

// An instance adds components and fields to objects whose own come from the template: each
// object keeps all of its own, in order, and none of another's.
TEST_F(SceneDataTest, AnInstanceAddsToTheTemplatesObjectsWithoutMixingThem) {
    AssetDir assets({{"templates/Box.json", R"({"name": "Box", "components": [{"TestMarker": {"value": 1}}],
        "children": [{"name": "Lid", "components": [{"TestMarker": {"value": 2}}, {"TestFields": {"target": ""}}]}]})"}});
    // A adds a component, overrides fields on both template objects and adds a child, while B is a
    // plain instance of the same template. The override key "" means the root of the instance.
    ASSERT_EQ(load(R"({"objects": [
        {"template": "Box", "name": "A", "components": [{"TestFields": {"target": "A/Lid"}}],
         "overrides": {"": {"TestMarker": {"next": "A/Lid"}}, "Lid": {"TestMarker": {"next": "A"}, "TestFields": {"target": "A"}}},
         "children": [{"name": "Tag", "components": [{"TestMarker": {"value": 3, "next": "A"}}]}]},
        {"template": "Box", "name": "B"}
    ]})"), "");
    GameObject* a = FindObjectByPath("A");
    ASSERT_TRUE(a);
    ASSERT_EQ(a->components().size(), 3u);  // the transform, the template's marker, then the instance's fields
    auto* marker = dynamic_cast<TestMarker*>(a->components()[1]);
    auto* fields = dynamic_cast<TestFields*>(a->components()[2]);
    auto* lid = find<TestMarker>("A/Lid");
    ASSERT_TRUE(marker && fields && lid);
    // The override of this marker sets next only, so value must still be the template's 1.
    EXPECT_EQ(marker->value, 1);
    EXPECT_EQ(marker->next.get(), lid);
    EXPECT_EQ(fields->target.get(), lid->gameObject());
    EXPECT_EQ(lid->value, 2);
    EXPECT_EQ(lid->next.get(), marker);
    // The template points this field at its own root with an empty path. The override replaces it
    // with "A", which in this instance is the same object.
    EXPECT_EQ(find<TestFields>("A/Lid")->target.get(), a);
    EXPECT_EQ(find<TestMarker>("A/Tag")->value, 3);
    EXPECT_EQ(find<TestMarker>("A/Tag")->next.get(), marker);
    // The second copy has only what the template gives, its paths meeting its own objects.
    EXPECT_EQ(FindObjectByPath("B")->components().size(), 2u);
    // B comes after A in the file, so anything of A's overrides that leaked into the shared
    // template data would show up here.
    EXPECT_EQ(find<TestMarker>("B")->next.get(), nullptr);
    EXPECT_EQ(find<TestMarker>("B/Lid")->next.get(), nullptr);
    EXPECT_EQ(find<TestFields>("B/Lid")->target.get(), FindObjectByPath("B"));  // "": the template's root
}

TEST_F(SceneDataTest, FolderTemplatesComeInPathOrderAndNamesMustBeUnique) {
    AssetDir assets({{"templates/Prefab/Cube 10.json", R"({"name": "Ten"})"},
                     {"templates/Prefab/Cube 02.json", R"({"name": "Two"})"},
                     {"templates/Prefab/Extra/Cube 01.json", R"({"name": "Deep"})"},
                     {"templates/Prefab/cube 03.json", R"({"name": "Lower"})"},
                     {"templates/Prefab/Broken.json", R"({"name": )"},
                     {"templates/Other/Cube 02.json", R"({"name": "Elsewhere"})"}});
    std::vector<std::string> names;
    // Order is by path, with capitals before small letters: "Cube 02", "Cube 10", "Extra/Cube 01",
    // then "cube 03". The names inside the files play no part. The broken file is logged and left
    // out, and the others still load.
    for (GameObject* go : Resources::LoadAllTemplates("Prefab")) names.push_back(go->name());
    EXPECT_THAT(names, ElementsAre("Two", "Ten", "Deep", "Lower"));
    EXPECT_TRUE(Log::Contains("Template \"Prefab/Broken\" was not loaded: templates/Prefab/Broken.json: "
                              "line 1, column 10: broken JSON: syntax error while parsing value - unexpected end of input; "
                              "expected '[', '{', or a literal"));
    std::string error;
    // Two folders hold a "Cube 02", so the bare file name does not decide between them. The result
    // is null with both full paths listed, not the first match.
    EXPECT_EQ(Resources::LoadTemplate("Cube 02", error), nullptr);
    EXPECT_EQ(error, "the template name \"Cube 02\" is ambiguous: name it by path (Other/Cube 02, Prefab/Cube 02)");
}

// ---- bound operations ---------------------------------------------------------------------------

TEST_F(SceneDataTest, EventListsCallBoundOperationsAndFollowClones) {
    AssetDir assets({{"templates/Panel.json", R"({"name": "Panel",
        "components": [{"TestFields": {"onPoke": [
            {"target": "", "op": "Ping"}, {"target": "Knob", "op": "Scale", "arg": 0.5},
            {"target": "Knob", "op": "Say", "arg": "hi"}, {"target": "Knob", "op": "Switch", "arg": true},
            {"target": "", "op": "Point", "arg": {"object": "Knob"}}, {"target": "", "op": "Blink"}]}}],
        "children": [{"name": "Knob", "components": [{"TestDerived": {}}]}]})"}});
    // The template's calls name "Knob" and "" relative to its root. After cloning they must reach
    // the copy's own objects, which is why the records are read from the copy.
    GameObject* copy = Instantiate(*Resources::LoadTemplate("Panel"));
    auto* panel = copy->GetComponent<TestFields>();
    auto* knob = copy->transform()->Find("Knob")->gameObject()->GetComponent<TestDerived>();
    int listened = 0;
    // The listener refers to a local counter, so it must not be invoked after this test body ends.
    panel->onPoke.AddListener([&] { ++listened; });
    panel->onPoke.Invoke();
    // Bound calls run in the order listed. Each component keeps its own record, so the calls made
    // to Knob are missing here and appear in the next check. Blink has run only up to its wait.
    EXPECT_THAT(panel->heard, ElementsAre("Ping", "Point Knob", "Blink"));
    EXPECT_THAT(knob->heard, ElementsAre("Scale 0.500000", "Say hi", "Switch on"));
    EXPECT_EQ(listened, 1);
    frame();
    EXPECT_THAT(panel->heard, ElementsAre("Ping", "Point Knob", "Blink", "Blinked"));

    // Listeners added by code stay with their list; a copy of the object has only the bound calls.
    auto* again = Instantiate(*copy)->GetComponent<TestFields>();
    EXPECT_EQ(again->onPoke.listenerCount(), 0);
    // calls[1] is the Scale call on "Knob". In the second copy it has to point at that copy's
    // knob, not at the one it was cloned from.
    EXPECT_NE(again->onPoke.calls[1].target.get(), knob);
    again->onPoke.Invoke();
    // Invoking the copy's list leaves the count at 1, which shows that the listener was not
    // carried over.
    EXPECT_EQ(listened, 1);

    std::string error;
    EXPECT_TRUE(Registry::Invoke(*knob, "Add", OpArg::Number(4), error));
    // A text is not converted to a number, even if it reads as one. The last record below is still
    // "Add 4", so the refused call never reached the method.
    EXPECT_FALSE(Registry::Invoke(*knob, "Add", OpArg::Text("4"), error));
    EXPECT_EQ(error, "TestDerived.Add takes a number, given a text");
    EXPECT_EQ(knob->heard.back(), "Add 4");
}

// ---- scenarios ----------------------------------------------------------------------------------

TEST(SceneDataScenarioTest, QueriesSetsInvokesAndExpectations) {
    AssetDir assets({{"scenes/Room.json", R"({"objects": [{"name": "Room", "children": [
        {"name": "Lamp", "active": false, "transform": {"position": [1, 2, 3]}},
        {"name": "Dial", "components": [{"TestFields": {"count": 2, "target": "Room/Lamp"}}]}]}]})"}});
    Log::SetStderr(false);
    // Step 5 fails on purpose: count was loaded as 2, and the Add operation only records its call.
    // The position differs by 0.00001 and still passes, so positions are compared with a
    // tolerance. The query in the last step still runs after the failure and sees the speed set in
    // step 2.
    json scenario = json::parse(R"({"start_scene": "Room", "steps": [
        {"query": ["Room/Lamp", "Room/Nowhere"]},
        {"set": {"object": "Room/Dial", "component": "TestFields", "field": "speed", "value": 0.25}},
        {"invoke": {"object": "Room/Dial", "op": "Add", "arg": 5}},
        {"expect": {"object": "Room/Dial", "component": "TestFields", "field": "speed", "equals": 0.25}},
        {"expect": {"object": "Room/Dial", "component": "TestFields", "field": "count", "equals": 3}},
        {"expect": {"object": "Room/Lamp", "active": false}},
        {"expect": {"object": "Room/Lamp", "position": [1, 2, 3.00001]}},
        {"expect": {"object": "Room/Gone", "exists": false}},
        {"query": "Room/Dial"}
    ]})");
    json report;
    int code = Scenario::Run(scenario, report, {}, [](Engine&) { SceneManager::SetBuildList({"Room"}); });
    Log::SetStderr(true);
    EXPECT_EQ(code, 1) << report.dump(2);
    EXPECT_EQ(report["failed"], json::array({"step 5: TestFields.count of \"Room/Dial\" is 2, expected 3"}));
    // Results are keyed by object path. A path that leads nowhere is no failure in a query and is
    // reported as {"exists": false}.
    const json& q = report["queries"];
    EXPECT_EQ(q["Room/Lamp"]["active"], false);
    EXPECT_EQ(q["Room/Lamp"]["transform"]["position"], json({1, 2, 3}));
    EXPECT_EQ(q["Room/Nowhere"], json({{"exists", false}}));
    EXPECT_EQ(q["Room/Dial"]["components"]["TestFields"]["speed"], 0.25);
    // As in Registry::Fields, a reference is reported by the path of the object it points to.
    EXPECT_EQ(q["Room/Dial"]["components"]["TestFields"]["target"], "Room/Lamp");
    EXPECT_EQ(q["Room/Dial"]["components"]["TestFields"]["enabled"], true);
}

// ---- the data check -----------------------------------------------------------------------------

TEST(CheckDataTest, PassesOnTheGameDataAndListsEveryProblemOfABrokenCopy) {
    Log::SetStderr(false);
    std::ostringstream good;
    // Runs the check on the assets of the source tree, so a broken data file there fails this test
    // and prints the report.
    EXPECT_EQ(CheckData(good, TOYCUBE_SOURCE_DIR "/assets"), 0) << good.str();

    AssetDir broken({{"scenes/build.json", R"({"scenes": ["One", "Two"]})"},
                     {"scenes/One.json", R"({"objects": [{"name": "A", "components": [{"Nope": {}}]},
                                                          {"name": "B", "components": [{"TestMarker": {"value": true}}]}],
                                             "lights": []})"},
                     {"templates/Bad.json", R"({"name": "Bad", "tag": 3})"},
                     {"templates/Good.json", R"({"name": "Good"})"}});
    std::ostringstream out;
    // Unlike a scene load, which is refused with its first message, the check goes on and collects
    // problems from all the files.
    EXPECT_EQ(CheckData(out, broken.root()), 1);
    Log::SetStderr(true);
    // The build list comes first, then the scenes, then the templates. "Two" is listed but has no
    // file, so it is reported as a problem and not counted among the checked scenes.
    EXPECT_EQ(out.str(),
              "scenes/build.json: there is no scene file scenes/Two.json\n"
              "scenes/One.json: a scene has no \"lights\" (objects)\n"
              "scenes/One.json: A: there is no component type \"Nope\"\n"
              "scenes/One.json: B: TestMarker.value: expected a whole number, found true\n"
              "templates/Bad.json: Bad: \"tag\" must be a text\n"
              "checked 1 scenes and 2 templates: 5 problems\n");
}

// What the game needs of its data, beyond files that read: a build list that is not empty
// and holds every scene the data's classes load, the objects and tags behaviours find in
// their scene, their classes' rules, and no {} in place of a scene or a template. The
// scenes are built for the check without waking anything.
TEST(CheckDataTest, RefusesDataThatReadsButLacksWhatTheGameNeeds) {
    Log::SetStderr(false);
    // Files to write and the exact report expected, order of lines included.
    struct Case {
        std::vector<std::pair<const std::string, std::string>> files;
        std::string report;
    };
    // Names a scene that is missing from the build list of the case that uses it, which reaches
    // the check through the class's own rule.
    const std::string needs = R"({"TestNeeds": {"scene": "Cellar"}})";
    // In the second case Garden has all the objects and the tag that TestNeeds looks for, but its
    // component names no scene. One names a scene and lacks the objects. Problems found inside the
    // scene files come before the one about the build list, because the scenes a class loads are
    // known only after its data is read.
    const Case cases[] = {
        {{{"scenes/build.json", R"({"scenes": []})"}, {"scenes/One.json", R"({"objects": []})"}},
         "scenes/build.json: the build list is empty: the game starts with its first scene\n"
         "checked 1 scenes and 0 templates: 1 problems\n"},
        {{{"scenes/build.json", R"({"scenes": ["One", "Garden"]})"},
          {"scenes/One.json", R"({"objects": [{"name": "Room", "components": [)" + needs + R"(]}]})"},
          {"scenes/Garden.json", R"({"objects": [{"name": "Lamp", "tag": "Sun"}, {"name": "Room", "children": [{"name": "Shelf",
                                                  "components": [{"TestNeeds": {}}]}]}]})"},
          {"templates/Empty.json", "{}"},
          {"scenes/Blank.json", "// nothing\n{}"}},
         "scenes/Blank.json: a scene is an object {\"objects\": [...]}\n"
         "scenes/Garden.json: Room/Shelf: TestNeeds: scene is empty\n"
         "scenes/One.json: Room: TestNeeds: finds the object \"Lamp\", which the scene lacks\n"
         "scenes/One.json: Room: TestNeeds: finds the object \"Room/Shelf\", which the scene lacks\n"
         "scenes/One.json: Room: TestNeeds: finds an object tagged \"Sun\", which the scene lacks\n"
         "templates/Empty.json: a template is one object {\"name\": ..., ...}; {} holds nothing\n"
         "scenes/build.json: the game loads scene \"Cellar\" (TestNeeds of scenes/One.json), which the list lacks\n"
         "checked 3 scenes and 1 templates: 7 problems\n"},
        // Scene names in a field and in a call, each reported where it stands; the tag of a
        // template the scene holds counts as the scene's.
        {{{"scenes/build.json", R"({"scenes": ["One", "Garden"]})"},
          {"scenes/Garden.json", R"({"objects": []})"},
          {"templates/Kit.json", R"({"name": "Kit", "tag": "Sun"})"},
          {"scenes/One.json", R"({"objects": [{"name": "Lamp"}, {"name": "Room", "children": [{"name": "Shelf"}], "components": [
              {"TestNeeds": {"scene": "garden", "next": "Attic", "kit": "Kit",
                             "onDone": [{"target": "Room", "op": "Go", "arg": "One"}, {"target": "Room", "op": "Go", "arg": "Cellar"}]}}]}]})"}},
         "scenes/One.json: Room: TestNeeds.next: loads the scene \"Attic\", which scenes/build.json lacks\n"
         "scenes/One.json: Room: TestNeeds.onDone: call 1: Go loads the scene \"Cellar\", which scenes/build.json lacks\n"
         "checked 2 scenes and 1 templates: 2 problems\n"},
    };
    // Other tests may have left notes in the shared recording, and the check after the loop needs
    // it to start empty.
    tc::testing::Calls().clear();
    for (const Case& c : cases) {
        AssetDir dir({});
        // The files are written one by one because the AssetDir constructor takes an initializer
        // list, which cannot be made from a vector.
        for (const auto& [path, text] : c.files) dir.write(path, text);
        std::ostringstream out;
        EXPECT_EQ(CheckData(out, dir.root()), 1);
        EXPECT_EQ(out.str(), c.report);
    }
    EXPECT_TRUE(tc::testing::Calls().empty());  // nothing woke
    Log::SetStderr(true);
}

// ---- mutated files ------------------------------------------------------------------------------

// Every mutation is either refused with a message or loads; none crashes, hangs or leaks
// (the sanitizer build runs this too).
TEST_F(SceneDataTest, MutatedFilesAreRefusedOrLoadNeverCrash) {
    AssetDir assets({{"templates/Crate.json", kCrate}});
    const std::string base = allFieldsScene();
    // Accepts either outcome but checks that it is consistent: a plan comes without errors, and a
    // refusal comes with a message that names the file. Scenes that load are destroyed at once, so
    // hundreds of them do not pile up in the world.
    auto survive = [&](const std::string& text) {
        std::vector<std::string> errors;
        auto plan = scenedata::PlanScene(text, "scenes/Test.json", errors);
        if (plan) {
            EXPECT_TRUE(errors.empty());
            for (GameObject* root : scenedata::BuildScene(*plan, nullptr)) world().DestroyImmediate(root);
        } else {
            // An ASSERT in a lambda returns from the lambda only, so a failure here ends this one
            // input and the loops go on.
            ASSERT_FALSE(errors.empty());
            EXPECT_THAT(errors.front(), HasSubstr("scenes/Test.json: "));
        }
    };
    // Cuts the text at every seventh byte, beginning with the empty text.
    for (size_t cut = 0; cut < base.size(); cut += 7) survive(base.substr(0, cut));
    // The fixed seed gives the same mutations on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 400; ++i) {
        std::string t = base;
        // Flips one to three single bits, which can break the syntax, change a name or a number,
        // or yield bytes that are not valid text.
        for (int flips = 1 + int(rng() % 3); flips > 0; --flips) t[rng() % t.size()] ^= char(1u << (rng() % 8));
        survive(t);
    }
    // Wrong types everywhere: each field given every other field's value.
    for (auto& [field, _] : kAllFields.items())
        for (auto& [other, value] : kAllFields.items()) {
            // Starts from the unchanged scene each time, so one field at a time holds a value
            // meant for another.
            json scene = json::parse(base);
            scene["objects"][0]["components"][0]["TestFields"][field] = value;
            survive(scene.dump());
        }

    const int deep = 10'000;
    survive(std::string(deep, '[') + std::string(deep, ']'));
    std::string nest = R"({"objects": [)";
    for (int i = 0; i < deep; ++i) nest += R"({"name": "n", "children": [)";
    survive(nest);  // truncated as well as deep
    for (int i = 0; i < deep; ++i) nest += "]}";
    nest += "]}";
    std::vector<std::string> errors;
    EXPECT_FALSE(scenedata::PlanScene(nest, "scenes/Test.json", errors));
    // The opening {"objects": [ takes 13 characters and 2 levels, and each nested object adds 27
    // characters and 2 levels. After 63 of them the depth is 128 at column 13 + 63 × 27 = 1714, so
    // the next brace, at column 1715, is one level too many.
    EXPECT_EQ(errors.at(0), "scenes/Test.json: line 1, column 1715: containers nest deeper than 128 levels");

    std::string wide = R"({"objects": [)";
    for (int i = 0; i < 200'000; ++i) wide += i ? ",{}" : "{}";
    wide += "]}";
    errors.clear();
    EXPECT_FALSE(scenedata::PlanScene(wide, "scenes/Test.json", errors));
    // Objects are counted from 0, so object 100000 is the first one over the limit. The other
    // 99,999 bring no messages of their own before this one.
    EXPECT_EQ(errors.at(0), "scenes/Test.json: (object 100000): the file holds more than 100000 objects");
    std::string many = R"({"objects": [{"name": "Crowded", "components": [)";
    // The loop runs up to and including the limit, which makes exactly one component too many:
    // 1001 against 1000.
    for (size_t i = 0; i <= scenedata::kMaxComponents; ++i) many += i ? R"(,{"TestMarker": {}})" : R"({"TestMarker": {}})";
    errors.clear();
    EXPECT_FALSE(scenedata::PlanScene(many + "]}]}", "scenes/Test.json", errors));
    EXPECT_EQ(errors.at(0), "scenes/Test.json: Crowded: an object holds at most 1000 components, this one 1001");
    // A value, a name or a key quoted in a message is cut to its first 80 bytes.
    const std::string huge(100'000, 'x'), cut = std::string(80, 'x') + "...";
    // Covers an object name, a component type, a reference path and an asset name. The asset name
    // is refused for its length before the clip loader can say that it does not exist, and that
    // message quotes just 40 characters.
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {R"({"objects": [{"name": ")" + huge + R"(", "components": [{"Nope": {}}]}]})",
              "scenes/Test.json: " + cut + ": there is no component type \"Nope\""},
             {R"({"objects": [{"name": "A", "components": [{")" + huge + R"(": {}}]}]})",
              "scenes/Test.json: A: there is no component type \"" + cut + "\""},
             {R"({"objects": [{"name": "A", "components": [{"TestMarker": {"next": ")" + huge + R"("}}]}]})",
              "scenes/Test.json: A: TestMarker.next: there is no object \"" + cut + "\" in this file"},
             {R"({"objects": [{"name": "A", "components": [{"TestFields": {"clip": ")" + huge + R"("}}]}]})",
              "scenes/Test.json: A: TestFields.clip: a test clip name is at most 255 bytes (\"" + std::string(40, 'x') + "...\")"},
         }) {
        errors.clear();
        EXPECT_FALSE(scenedata::PlanScene(text, "scenes/Test.json", errors));
        EXPECT_EQ(errors.at(0), message);
    }
    // The values are valid and there are 300,000 of them in a single field, so this tests sheer
    // size. The object also has no name.
    std::string longList = R"({"objects": [{"components": [{"TestFields": {"points": [)";
    for (int i = 0; i < 300'000; ++i) longList += i ? ",[1,2,3]" : "[1,2,3]";
    survive(longList + "]}}]}]}");
    // Repeats a key among a component's fields, where the refusal cases above repeat one directly
    // on an object.
    survive(R"({"objects": [{"name": "A", "components": [{"TestFields": {"count": 1, "count": 2}}]}]})");
}

}  // namespace
