// Timed routines: where in the frame each wait resumes, stopping, and dying with the object.
#include "support/engine_fixture.h"

using namespace tc;
using tc::testing::EngineTest;
using tc::testing::Note;
using ::testing::ElementsAre;

namespace {

// Both hooks note their name with the current frame number, so a routine's own notes land between
// them and show at which point of the frame it resumed.
struct Host : Behaviour {
    void Update() override { Note("frame" + std::to_string(Time::frameCount()), "Update"); }
    void LateUpdate() override { Note("frame" + std::to_string(Time::frameCount()), "LateUpdate"); }

    // Uses three kinds of wait in turn and notes a step after each one. The tag prefixes the
    // notes, so callers can pick them out of the recording.
    Routine Steps(std::string tag) {
        Note(tag, "step0");
        co_await NextFrame();
        Note(tag, "step1");
        co_await EndOfFrame();
        Note(tag, "step2");
        co_await WaitSeconds(0.125f);
        // Adding 0.5 before the cast rounds to the nearest millisecond, since the cast alone would
        // truncate 149.99 to 149.
        Note(tag, ("step3 t=" + std::to_string(int(Time::time() * 1000 + 0.5))).c_str());
    }
    // Counts before it waits, so starting it adds one at once and each later frame adds one more.
    // The counter belongs to the caller and must outlive the routine.
    Routine Forever(int* count) {
        for (;;) {
            ++*count;
            co_await NextFrame();
        }
    }
    Routine Inner(int* n) {
        co_await NextFrame();
        ++*n;
    }
    Routine Outer(int* n) {
        co_await Inner(n);
        co_await Inner(n);
        Note("outer", "done");
    }
    Routine Until(bool* flag) {
        // Captures the pointer, not the value, so a later change to the caller's flag is seen when
        // the condition is tested again.
        co_await WaitUntil([flag] { return *flag; });
        Note("until", "done");
    }
};

TEST_F(EngineTest, EachWaitResumesAtItsStepOfTheFrame) {
    GameObject* go = world().Create("H");
    auto* h = go->AddComponent<Host>();
    h->StartRoutine(h->Steps("r"));
    EXPECT_THAT(take(), ElementsAre("r:step0"));  // first step inside the starting call
    frame();
    // A next-frame wait resumes between Update and LateUpdate, and an end-of-frame wait after
    // LateUpdate, so both steps fit in one frame.
    EXPECT_THAT(take(), ElementsAre("frame1:Update", "r:step1", "frame1:LateUpdate", "r:step2"));
    // 0.125 s of scaled time from t = 1/60: resumes at the first frame with t >= 0.1417.
    frame(7);
    // Frame 8 is at 0.1333 s, still short of the target. Dropping its notes leaves frame 9 (0.15
    // s) alone for the check.
    take();
    frame();
    EXPECT_THAT(take(), ElementsAre("frame9:Update", "r:step3 t=150", "frame9:LateUpdate"));
}

TEST_F(EngineTest, SecondsAreScaledAndPausedByTimeScale) {
    auto* h = world().Create("H")->AddComponent<Host>();
    Time::setTimeScale(0);
    h->StartRoutine(h->Steps("r"));
    // Frame waits go on at time scale 0, so the routine reaches its timed wait while scaled time
    // stands at 0. Once time runs again, 7 frames give 0.1167 s, too little for 0.125, and the
    // eighth gives 0.1333.
    frame(30);
    take();
    Time::setTimeScale(1);
    EXPECT_EQ(h->runningRoutines(), 1);
    frame(7);
    // rfind with position 0 matches at the start of the text only, which makes it a prefix test
    // that ignores the time after "step3".
    for (auto& c : take()) EXPECT_NE(c.rfind("r:step3", 0), 0u) << "too early";
    frame();
    bool done = false;
    for (auto& c : take()) done |= c.rfind("r:step3", 0) == 0;
    EXPECT_TRUE(done);
}

TEST_F(EngineTest, StopByNameStopsEveryInstanceOfThatName) {
    auto* h = world().Create("H")->AddComponent<Host>();
    int a = 0, b = 0, c = 0;
    h->StartRoutine("spin", h->Forever(&a));
    h->StartRoutine("spin", h->Forever(&b));
    RoutineHandle other = h->StartRoutine("other", h->Forever(&c));
    frame(2);
    h->StopRoutine("spin");
    frame(2);
    // One count at the start and one for each of two frames make 3. The unstopped routine gets two
    // more frames and reaches 5.
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(c, 5);
    EXPECT_TRUE(other.running());
    h->StopRoutine(other);
    EXPECT_FALSE(other.running());
    frame();
    EXPECT_EQ(c, 5);
}

TEST_F(EngineTest, RoutinesDieWithDeactivationAndDestroy) {
    GameObject* go = world().Create("H");
    auto* h = go->AddComponent<Host>();
    int n = 0;
    RoutineHandle r = h->StartRoutine(h->Forever(&n));
    frame();
    h->setEnabled(false);  // disabling alone keeps routines running
    frame();
    EXPECT_EQ(n, 3);
    go->SetActive(false);
    EXPECT_FALSE(r.running());
    // Reactivating the object does not bring its routines back, so the count stays at 3.
    go->SetActive(true);
    frame();
    EXPECT_EQ(n, 3);

    // Starting on an inactive object is refused.
    go->SetActive(false);
    // The count also shows that calling Forever runs none of its body: the code up to the first
    // wait runs when the routine is started, and here the start is refused.
    EXPECT_FALSE(h->StartRoutine(h->Forever(&n)).running());
    EXPECT_EQ(n, 3);
    go->SetActive(true);

    r = h->StartRoutine(h->Forever(&n));
    Destroy(go);
    frame();
    EXPECT_FALSE(r.running());
    EXPECT_EQ(RoutineScheduler::Get().live(), 0u);
}

TEST_F(EngineTest, SubRoutinesAndConditions) {
    auto* h = world().Create("H")->AddComponent<Host>();
    int n = 0;
    bool flag = false;
    h->StartRoutine(h->Outer(&n));
    h->StartRoutine(h->Until(&flag));
    frame();
    // The first Inner ends in frame 1, and Outer enters the second one in that same frame. That is
    // why n reaches 2 in frame 2, with no frame lost between sub-routines.
    EXPECT_EQ(n, 1);
    frame();
    EXPECT_EQ(n, 2);
    frame(3);
    auto calls = take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "outer:done"), calls.end());
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "until:done"), calls.end());
    flag = true;
    frame();
    calls = take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "until:done"), calls.end());
    EXPECT_EQ(h->runningRoutines(), 0);
}

TEST_F(EngineTest, ARoutineCanDeactivateItsOwnObject) {
    struct SelfStop : Behaviour {
        int after = 0;
        Routine Run() {
            co_await NextFrame();
            // The routine is still executing when its object goes inactive. It runs on to its next
            // wait and must not be resumed from there.
            gameObject()->SetActive(false);
            co_await NextFrame();
            ++after;  // must never run
        }
    };
    GameObject* go = world().Create("S");
    auto* s = go->AddComponent<SelfStop>();
    s->StartRoutine(s->Run());
    frame(3);
    EXPECT_EQ(s->after, 0);
    // Checks that the scheduler has also let go of a routine that was stopped from inside its own
    // body.
    EXPECT_EQ(RoutineScheduler::Get().live(), 0u);
}

}  // namespace
