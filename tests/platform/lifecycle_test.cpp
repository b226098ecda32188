// Lifecycle order: creation, start, per-frame calls, enabling, activation, destroy.
#include "support/engine_fixture.h"

using namespace tc;
using tc::testing::EngineTest;
using tc::testing::Note;
using ::testing::ElementsAre;

namespace {

// Records every lifecycle call under the object's name.
struct Recorder : Behaviour {
    // Has to be asked for, because the constructor below would otherwise leave the class without a
    // default one, and most tests add a Recorder with no arguments.
    Recorder() = default;
    explicit Recorder(std::string l) : label(std::move(l)) {}
    // Read at the time of each call. The label tells two recorders on one object apart: object "A"
    // with label "1" is noted as "A1:Awake".
    std::string who() const { return gameObject()->name() + label; }
    std::string label;
    void Awake() override { Note(who(), "Awake"); }
    void OnEnable() override { Note(who(), "OnEnable"); }
    void OnDisable() override { Note(who(), "OnDisable"); }
    void Start() override { Note(who(), "Start"); }
    void Update() override { Note(who(), "Update"); }
    void LateUpdate() override { Note(who(), "LateUpdate"); }
    void OnDestroy() override { Note(who(), "OnDestroy"); }
};

// Overrides no per-frame call. FindersSeeActiveObjectsOnly also uses it as a type to look for.
struct OnlyAwake : Behaviour {
    void Awake() override {}
};
// Overrides nothing itself, so its mask is right only if overrides inherited from a base class are
// counted.
struct UpdateViaBase : Recorder {};

// Per-frame calls are visited only for classes that override them.
static_assert(CallMaskOf<OnlyAwake>() == 0);
// Start is in the mask along with the per-frame calls; Awake, OnEnable, OnDisable and OnDestroy
// are not.
static_assert(CallMaskOf<Recorder>() == (kCallUpdate | kCallLateUpdate | kCallStart));
static_assert(CallMaskOf<UpdateViaBase>() == CallMaskOf<Recorder>());

TEST_F(EngineTest, CreationCallsRunAtOnceAndStartWaitsForTheFrame) {
    GameObject* a = world().Create("A");
    a->AddComponent<Recorder>("1");
    a->AddComponent<Recorder>("2");
    // Each component gets its Awake and OnEnable inside its own AddComponent, so the first is
    // enabled before the second wakes.
    EXPECT_THAT(take(), ElementsAre("A1:Awake", "A1:OnEnable", "A2:Awake", "A2:OnEnable"));
    frame();
    // The frame goes phase by phase: all Starts, then all Updates, then all LateUpdates, each in
    // the order of creation.
    EXPECT_THAT(take(), ElementsAre("A1:Start", "A2:Start", "A1:Update", "A2:Update", "A1:LateUpdate", "A2:LateUpdate"));
    frame();
    EXPECT_THAT(take(), ElementsAre("A1:Update", "A2:Update", "A1:LateUpdate", "A2:LateUpdate"));
}

TEST_F(EngineTest, BatchGivesEveryObjectItsCreationCallsBeforeAnyStart) {
    world().BeginBatch();
    GameObject* parent = world().Create("P");
    parent->AddComponent<Recorder>();
    GameObject* child = world().Create("C", nullptr, parent->transform());
    child->AddComponent<Recorder>();
    // Inside the batch even Awake is held back; EndBatch() then makes the calls object by object,
    // in the order of creation.
    EXPECT_TRUE(take().empty());
    world().EndBatch();
    EXPECT_THAT(take(), ElementsAre("P:Awake", "P:OnEnable", "C:Awake", "C:OnEnable"));
    frame();
    EXPECT_THAT(take(), ElementsAre("P:Start", "C:Start", "P:Update", "C:Update", "P:LateUpdate", "C:LateUpdate"));
}

TEST_F(EngineTest, InactiveObjectsWaitForActivationAndDisableStopsCalls) {
    GameObject* a = world().Create("A");
    // Switched off before the component is added, so Awake itself has to wait and not just Start.
    a->SetActive(false);
    auto* r = a->AddComponent<Recorder>();
    frame();
    EXPECT_TRUE(take().empty());

    a->SetActive(true);
    EXPECT_THAT(take(), ElementsAre("A:Awake", "A:OnEnable"));
    frame();
    EXPECT_THAT(take(), ElementsAre("A:Start", "A:Update", "A:LateUpdate"));

    r->setEnabled(false);
    frame();
    EXPECT_THAT(take(), ElementsAre("A:OnDisable"));
    // Enabling on an active object calls OnEnable at once. Switching the object off and on then
    // adds OnDisable and OnEnable, so three calls come before the frame's Update.
    r->setEnabled(true);
    a->SetActive(false);
    a->SetActive(true);
    frame();
    // No second Awake or Start.
    EXPECT_THAT(take(), ElementsAre("A:OnEnable", "A:OnDisable", "A:OnEnable", "A:Update", "A:LateUpdate"));
}

TEST_F(EngineTest, DeactivatingAParentReachesActiveChildrenOnly) {
    GameObject* p = world().Create("P");
    GameObject* c1 = world().Create("C1", nullptr, p->transform());
    GameObject* c2 = world().Create("C2", nullptr, p->transform());
    c1->AddComponent<Recorder>();
    c2->AddComponent<Recorder>();
    c2->SetActive(false);
    // Throws away the calls noted so far, so that only those caused by the parent remain.
    take();
    p->SetActive(false);
    // The child's own switch stays on; only its state in the hierarchy follows the parent. That is
    // how it comes back with the parent while C2, switched off itself, does not.
    EXPECT_FALSE(c1->activeInHierarchy());
    EXPECT_TRUE(c1->activeSelf());
    p->SetActive(true);
    EXPECT_THAT(take(), ElementsAre("C1:OnDisable", "C1:OnEnable"));  // C2 was off already
    EXPECT_FALSE(c2->activeInHierarchy());
}

TEST_F(EngineTest, DestroyWaitsForTheEndOfTheFrameAndEmptiesHandles) {
    struct Killer : Behaviour {
        Ref<GameObject> target;
        bool sawAfterDestroy = false;
        void Update() override {
            // The handle empties once the target is gone, so later Updates do nothing.
            if (!target) return;
            Destroy(target.get());
            sawAfterDestroy = GameObject::Find("T") != nullptr;  // still there this frame
        }
    };
    GameObject* t = world().Create("T");
    t->AddComponent<Recorder>();
    GameObject* child = world().Create("TC", nullptr, t->transform());
    child->AddComponent<Recorder>();
    // Handles to the child and to its component, though only the parent is destroyed: both must
    // empty along with it.
    Ref<GameObject> childRef(child);
    Ref<Recorder> compRef(child->GetComponent<Recorder>());
    auto* k = world().Create("K")->AddComponent<Killer>();
    k->target = t;
    frame();
    EXPECT_TRUE(k->sawAfterDestroy);
    EXPECT_FALSE(k->target);
    EXPECT_FALSE(childRef);
    EXPECT_FALSE(compRef);
    EXPECT_EQ(GameObject::Find("TC"), nullptr);
    auto calls = take();
    // Awake, OnEnable and the frame's own calls come earlier in the record; only the last four
    // belong to the destruction. Both objects are disabled, parent first, before either gets
    // OnDestroy.
    std::vector<std::string> tail(calls.end() - 4, calls.end());
    EXPECT_THAT(tail, ElementsAre("T:OnDisable", "TC:OnDisable", "T:OnDestroy", "TC:OnDestroy"));
}

// Objects made and destroyed with no frame between: compacting the lists (as the end of a
// frame does) keeps the starts still waiting right for the objects that stay.
TEST_F(EngineTest, CompactingKeepsTheStartsStillWaiting) {
    GameObject* a = world().Create("A");
    GameObject* b = world().Create("B");
    GameObject* c = world().Create("C");
    for (GameObject* g : {a, b, c}) g->AddComponent<Recorder>();
    world().DestroyImmediate(a);
    // The waiting starts go from A, B, C to B, C. If B still held the second place, switching it
    // off would now drop C's start.
    world().Compact();
    b->SetActive(false);  // B gives up its own place among the waiting, not C's
    take();
    frame();
    EXPECT_THAT(take(), ElementsAre("C:Start", "C:Update", "C:LateUpdate"));
}

TEST_F(EngineTest, ObjectsMadeDuringUpdateStartBeforeTheirFirstPerFrameCall) {
    struct Spawner : Behaviour {
        bool done = false;
        void Update() override {
            if (done) return;
            done = true;
            world().Create("New")->AddComponent<Recorder>();
        }
        // A struct inside a test has no access to the fixture's world(), so it brings its own.
        World& world() { return World::Get(); }
    };
    world().Create("S")->AddComponent<Spawner>();
    frame();
    // Made during the Update phase, the object still gets Start and LateUpdate in this frame, but
    // its first Update comes in the next one.
    EXPECT_THAT(take(), ElementsAre("New:Awake", "New:OnEnable", "New:Start", "New:LateUpdate"));
    frame();
    EXPECT_THAT(take(), ElementsAre("New:Update", "New:LateUpdate"));
}

TEST_F(EngineTest, ChangesDuringAWalkAreSafe) {
    // Each updater disables the next one and makes a new updater: nothing disabled is
    // called, nothing new is called in the frame it was made, and the lists heal.
    struct Chain : Behaviour {
        Ref<Chain> next;
        int updates = 0;
        void Update() override {
            ++updates;
            if (next) next->setEnabled(false);
            // Adds an updater while the updaters are being walked. The new ones have no next, so
            // they disable nobody.
            World::Get().Create("extra")->AddComponent<Chain>();
        }
    };
    std::vector<Chain*> chain;
    for (int i = 0; i < 6; ++i) chain.push_back(world().Create("c")->AddComponent<Chain>());
    // Links each one to the one after it; the last has none.
    for (int i = 0; i + 1 < 6; ++i) chain[size_t(i)]->next = chain[size_t(i) + 1];
    // The first runs and disables the second, which is therefore skipped and never disables the
    // third. So the third runs and disables the fourth: 1, 0, 1, 0.
    frame();
    EXPECT_EQ(chain[0]->updates, 1);
    EXPECT_EQ(chain[1]->updates, 0);
    EXPECT_EQ(chain[2]->updates, 1);
    EXPECT_EQ(chain[3]->updates, 0);
    frame();
    EXPECT_EQ(chain[0]->updates, 2);
    EXPECT_EQ(chain[2]->updates, 2);
}

TEST_F(EngineTest, AFailingBehaviourIsLoggedAndTheOthersRunOn) {
    struct Thrower : Behaviour {
        void Update() override { throw std::runtime_error("boom"); }
    };
    // Created first, so its exception is thrown before Good's turn comes.
    world().Create("Bad")->AddComponent<Thrower>();
    world().Create("Good")->AddComponent<Recorder>();
    frame();
    auto calls = take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Good:Update"), calls.end());
    bool logged = false;
    // The exception's own text must be in an entry at error level.
    for (auto& l : Log::Captured()) logged |= l.level == LogLevel::Error && l.text.find("boom") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(EngineTest, FindersSeeActiveObjectsOnly) {
    GameObject* root = world().Create("Root");
    GameObject* a = world().Create("A", nullptr, root->transform());
    a->setTag("Player");
    a->AddComponent<OnlyAwake>();
    GameObject* b = world().Create("B");
    b->setTag("Player");
    EXPECT_EQ(GameObject::Find("A"), a);
    EXPECT_EQ(GameObject::Find("Root/A"), a);
    // A leading slash asks for an object without a parent, and A lies under Root.
    EXPECT_EQ(GameObject::Find("/A"), nullptr);
    EXPECT_EQ(GameObject::FindWithTag("Player"), a);
    EXPECT_EQ(world().FindObjectOfType<OnlyAwake>(), a->GetComponent<OnlyAwake>());
    // A's own switch stays on, but the finders go by the hierarchy, so the tag now leads to B.
    root->SetActive(false);
    EXPECT_EQ(GameObject::Find("A"), nullptr);
    EXPECT_EQ(GameObject::FindWithTag("Player"), b);
    EXPECT_EQ(world().FindObjectOfType<OnlyAwake>(), nullptr);
    // With true, inactive objects are searched as well.
    EXPECT_EQ(world().FindObjectOfType<OnlyAwake>(true), a->GetComponent<OnlyAwake>());
    EXPECT_EQ(root->GetComponentInChildren<OnlyAwake>(), nullptr);
    EXPECT_EQ(root->GetComponentInChildren<OnlyAwake>(true), a->GetComponent<OnlyAwake>());
}

TEST_F(EngineTest, CloneCopiesInListingOrderAndRemapsReferencesIntoTheCopy) {
    struct Linker : Recorder {
        Ref<GameObject> other;   // inside the template: points into the copy
        Ref<GameObject> outside; // outside: kept
        int value = 0;
    };
    // Remappers belong to the type and not to one object, and they outlast the test. The check for
    // empty keeps a repeated run in the same process from adding them twice.
    auto& type = TypeOf<Linker>();
    if (type.remappers.empty()) {
        type.remappers.push_back([](Component& c, const CloneMap& m) { m.remap(static_cast<Linker&>(c).other); });
        type.remappers.push_back([](Component& c, const CloneMap& m) { m.remap(static_cast<Linker&>(c).outside); });
    }
    GameObject* outside = world().Create("Outside");
    GameObject* tpl = world().CreateTemplate("Tpl");
    GameObject* tplChild = world().CreateTemplate("Kid", tpl->transform());
    auto* l1 = tpl->AddComponent<Linker>();
    l1->other = tplChild;
    l1->outside = outside;
    l1->value = 7;
    tplChild->AddComponent<Recorder>();
    EXPECT_TRUE(take().empty());  // templates never get lifecycle calls
    EXPECT_EQ(GameObject::Find("Tpl"), nullptr);

    GameObject* parent = world().Create("Parent");
    parent->transform()->setPosition({10, 0, 0});
    GameObject* c = world().Clone(*tpl, Vector3(1, 2, 3), math::Euler(0, 90, 0), parent->transform());
    // Only the top of the copy gets the suffix; the child is still called "Kid" in the calls
    // below.
    EXPECT_EQ(c->name(), "Tpl(Clone)");
    EXPECT_EQ(c->transform()->parent(), parent->transform());
    // The parent stands at x = 10. The copy is at x = 1 and not at 11, so the position given to
    // Clone() is a place in the world and not an offset from the parent.
    EXPECT_NEAR(glm::distance(c->transform()->position(), Vector3(1, 2, 3)), 0, 1e-5);
    EXPECT_THAT(take(), ElementsAre("Tpl(Clone):Awake", "Tpl(Clone):OnEnable", "Kid:Awake", "Kid:OnEnable"));
    auto* l2 = c->GetComponent<Linker>();
    ASSERT_NE(l2, l1);
    // A plain field is copied without a remapper; only references need one.
    EXPECT_EQ(l2->value, 7);
    EXPECT_EQ(l2->other.get(), c->transform()->GetChild(0)->gameObject());
    // This handle went through a remapper too, but its target is not part of the template, so it
    // is kept as it was.
    EXPECT_EQ(l2->outside.get(), outside);
}

}  // namespace
