// Scene loads: when they happen, what survives, and the order of the new scene's calls.
#include "platform/prefs/player_prefs.h"
#include "platform/prefs/prefs.h"
#include "support/engine_fixture.h"

using namespace tc;
using tc::testing::EngineTest;
using tc::testing::Note;
using ::testing::ElementsAre;

namespace {

// Writes each lifecycle call down as "name:call", for example "Home1:Awake", so that a test can
// compare the order of calls across several objects.
struct Marker : Behaviour {
    void Awake() override { Note(gameObject()->name(), "Awake"); }
    void Start() override { Note(gameObject()->name(), "Start"); }
    void OnDestroy() override { Note(gameObject()->name(), "OnDestroy"); }
};

class SceneTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The position in this list is the build index: FirstScene is 0 and HomeScene is 1. The
        // tests that load by number rely on this order.
        SceneManager::SetBuildList({"FirstScene", "HomeScene"});
        SceneManager::RegisterBuilder("FirstScene", [](Scene&) {
            World::Get().Create("First1")->AddComponent<Marker>();
            World::Get().Create("First2")->AddComponent<Marker>();
        });
        SceneManager::RegisterBuilder("HomeScene", [](Scene&) {
            World::Get().Create("Home1")->AddComponent<Marker>();
            World::Get().Create("Home2")->AddComponent<Marker>();
        });
        ASSERT_TRUE(SceneManager::LoadNow("FirstScene"));
        frame();
        // Drops the notes of FirstScene's own creation and start, so that each test sees only the
        // calls it causes.
        take();
    }
};

TEST_F(SceneTest, SynchronousLoadReplacesTheSceneAtTheEndOfTheFrame) {
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "FirstScene");
    EXPECT_EQ(SceneManager::GetActiveScene().buildIndex(), 0);
    GameObject* keep = world().Create("Keeper");
    keep->AddComponent<Marker>();
    SceneManager::DontDestroyOnLoad(keep);
    // Watches whether the object is still alive after the load, which a raw pointer could not
    // tell.
    Ref<GameObject> keepRef(keep);
    // Discards the Awake note of Keeper; its Start is still due and opens the list checked after
    // the next frame.
    take();

    SceneManager::LoadScene("homescene");  // names match in any case
    // The call above only asks for the load, so the old objects can still be found until the frame
    // has run.
    EXPECT_NE(GameObject::Find("First1"), nullptr);
    frame();
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "HomeScene");
    EXPECT_EQ(SceneManager::GetActiveScene().buildIndex(), 1);
    EXPECT_EQ(GameObject::Find("First1"), nullptr);
    EXPECT_TRUE(keepRef);
    // Old scene goes, then every new object gets its creation calls before any start.
    EXPECT_THAT(take(), ElementsAre("Keeper:Start", "First1:OnDestroy", "First2:OnDestroy", "Home1:Awake", "Home2:Awake"));
    frame();
    EXPECT_THAT(take(), ElementsAre("Home1:Start", "Home2:Start"));
    // Only one frame of 1/60 second has run since the new scene came in at the end of the frame
    // before.
    EXPECT_NEAR(Time::timeSinceLevelLoad(), 1.0 / 60, 1e-6);
}

TEST_F(SceneTest, AsynchronousLoadKeepsTheOldSceneRunningUntilReady) {
    auto op = SceneManager::LoadSceneAsync("HomeScene");
    ASSERT_TRUE(op);
    op->allowSceneActivation = false;
    frame(3);
    EXPECT_FALSE(op->isDone);
    // With activation held back, progress stops at 0.9 however many frames pass; the last step is
    // the activation itself.
    EXPECT_FLOAT_EQ(op->progress, 0.9f);
    EXPECT_NE(GameObject::Find("First1"), nullptr);
    op->allowSceneActivation = true;
    frame();
    EXPECT_TRUE(op->isDone);
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "HomeScene");

    // Requested during an update: the old scene runs one more whole frame.
    struct Requester : Behaviour {
        std::shared_ptr<AsyncOperation> op;
        void Update() override {
            // Asks once only. The handle is kept as a member, and the object survives the load, so
            // without the test every later update would start another load.
            if (!op) op = SceneManager::LoadSceneAsync(0);
        }
    };
    auto* req = world().Create("Req")->AddComponent<Requester>();
    SceneManager::DontDestroyOnLoad(req->gameObject());
    frame();
    auto op2 = req->op;
    ASSERT_TRUE(op2);
    EXPECT_FALSE(op2->isDone);
    EXPECT_NE(GameObject::Find("Home1"), nullptr);
    frame();
    EXPECT_TRUE(op2->isDone);
    EXPECT_NE(GameObject::Find("First1"), nullptr);
}

TEST_F(SceneTest, UnknownScenesAreRefusedAndTheSceneStays) {
    SceneManager::LoadScene("Nowhere");
    EXPECT_EQ(SceneManager::LoadSceneAsync("Nowhere"), nullptr);
    // The build list has two entries, so 7 is out of range; like an unknown name, it must leave
    // the scene alone.
    SceneManager::LoadScene(7);
    frame();
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "FirstScene");
    EXPECT_TRUE(Log::Contains("Scene \"Nowhere\" cannot be loaded: it is not in the build list."));
}

TEST_F(SceneTest, ALoadCommitsThePreferencesFirst) {
    PlayerPrefs::SetInt("Coin", 42);
    SceneManager::LoadScene("HomeScene");
    frame();
    // Opened while the engine still runs, so the value can only be there if the load wrote it out.
    Prefs reopened(folder_);  // a second reader of the same store sees the value on disk
    EXPECT_EQ(reopened.GetInt("Coin"), 42);
}

}  // namespace
