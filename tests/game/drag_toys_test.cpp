// The drag toys pressed, dragged and released through the real pointer path: scripted
// pointer input, the ray from the main camera, then the toy's own calls, with physics
// and routines running in real frames.
#include "platform/core/events.h"
#include "platform/core/recorded_event.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/scene/camera.h"
#include "platform/input/pointer.h"
#include "support/alloc_counter.h"
#include "support/drag_cube.h"
#include "support/engine_fixture.h"
#include "toys/keychain_cradle.h"
#include "toys/sticks.h"
#include "toys/steel_balls.h"
#include "toys/wheels.h"

using namespace tc;
using namespace tc::game;
using tc::testing::EngineTest;
using ::testing::ElementsAre;

namespace {

// Shared stage for the drag toys: a camera at z = -10, the experience counter and the vibration
// object, named and tagged as the play scene has them. A test places a toy, turns its world
// position into a screen position with screenOf, then calls down, moveTo and up. Each of these
// runs one frame, so the toy meets press, drag and release in separate frames, and the results are
// read from transforms, the counter and the recorded events.
class DragToyTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        GameObject* cam = world().Create("Main Camera");
        cam->setTag("MainCamera");
        camera = cam->AddComponent<Camera>();
        cam->transform()->setPosition({0, 0, -10});
        GameObject* xp = world().Create("Coin XP");
        cd = xp->AddComponent<CoinDatas>();
        // 1000 is far above the handful of points these tests earn, so expValue can be compared
        // directly with the points expected.
        cd->expValueRequired = cd->currentexpValueRequired = 1000;
        cd->lvlValue = cd->currentLvlValue = 1;
        manager = world().Create("Vibration");
        manager->setTag("vibratemanager");
    }

    // The box collider is what the pointer's ray hits; without it a press would pass through the
    // toy. The behaviour under test is added by the caller.
    GameObject* toy(const char* name, Vector3 at, float size = 1) {
        GameObject* go = world().Create(name);
        go->transform()->setPosition(at);
        go->AddComponent<BoxCollider>()->size = {size, size, size};
        return go;
    }
    // Gives the pointer position that covers a world point. The depth is dropped, so all points on
    // one line of sight give the same result.
    Vector2 screenOf(Vector3 world) const {
        Vector3 p = camera->WorldToScreenPoint(world);
        return {p.x, p.y};
    }
    // The pointer is moved before the button goes down and both fall in the same frame, so the
    // press lands at the new place and not where the last gesture ended.
    void down(Vector2 at) {
        Input::Scripted().MoveMouse(at);
        Input::Scripted().MouseDown(0);
        frame();
    }
    // Leaves the button as it is: a drag step after down, plain hovering after up.
    void moveTo(Vector2 at) {
        Input::Scripted().MoveMouse(at);
        frame();
    }
    void up() {
        Input::Scripted().MouseUp(0);
        frame();
    }
    // Collects one number from each event of a kind, in the order recorded, so a test can check
    // values, count and order together. Events of that kind without the key are skipped.
    std::vector<int> ofKind(const char* kind, const char* key) const {
        std::vector<int> out;
        for (auto& e : Events::All())
            if (e.kind == kind && e.data.contains(key)) out.push_back(e.data[key].get<int>());
        return out;
    }

    Camera* camera = nullptr;
    CoinDatas* cd = nullptr;
    GameObject* manager = nullptr;
};

// ---- experience from dragging ------------------------------------------------------------------

TEST_F(DragToyTest, DraggingEarnsAPointPerFullSecondForSticksAndBalls) {
    struct Case {
        float seconds;  // held after the press frame (0: released straight after it)
        float timeScale;
        int points;
    };
    // Points follow scaled time and only full seconds count: 2.5 s at normal speed gives 2, while
    // 2.5 s at half speed is 1.25 s of game time and gives 1.
    const Case cases[] = {{0, 1, 0}, {0.9f, 1, 0}, {2.5f, 1, 2}, {3.5f, 1, 3}, {2.5f, 0.5f, 1}};
    for (bool ball : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << (ball ? "ball " : "stick ") << c.seconds << " s at x" << c.timeScale);
            GameObject* go = toy("Toy", {0, 0, 0});
            go->AddComponent<AudioSource>()->setClip(AudioClip::Load("roll"));
            Behaviour* b = ball ? static_cast<Behaviour*>(go->AddComponent<SteelBallRotation>())
                                : static_cast<Behaviour*>(go->AddComponent<StickDrag>());
            frame();
            // The counter outlives the toy, so each case starts it from zero.
            cd->expValue = 0;
            Time::setTimeScale(c.timeScale);
            Vector2 at = screenOf({0, 0, 0});
            down(at);
            if (c.seconds > 0) engine().RunSeconds(c.seconds);
            up();
            EXPECT_EQ(cd->expValue, c.points);
            EXPECT_EQ(b->runningRoutines(), 0);  // the release cancelled the second in progress
            // The time scale is shared by the whole engine, so it goes back to 1 before the next
            // case. The frame after Destroy lets the old toy leave before the next one is put in
            // the same place, where both would lie under the pointer.
            Time::setTimeScale(1);
            Destroy(go);
            frame();
        }
    }
}

TEST_F(DragToyTest, ABallInASceneWithoutCoinXpTurnsAndSoundsAndEarnsNothing) {
    // The counter is removed before the ball is added, so there is none for the ball to find.
    Destroy(cd->gameObject());
    GameObject* go = toy("Ball", {0, 0, 0});
    auto* roll = go->AddComponent<AudioSource>();
    roll->setClip(AudioClip::Load("roll"));
    roll->setLoop(true);
    go->AddComponent<SteelBallRotation>();
    frame(2);
    Quaternion before = go->transform()->rotation();
    down(screenOf({0, 0, 0}));
    // One and a half seconds takes the drag past the first full second, the moment at which a
    // point would be added; a shorter hold would not reach that code.
    engine().RunSeconds(1.5);  // the routine finishes with no controller to add to
    up();
    EXPECT_NE(go->transform()->rotation(), before);  // the fixed spin of every drag frame
    // One start and one stop for the whole drag: the looping roll is not started again on each
    // frame.
    EXPECT_EQ(Events::Count("sound"), 1);
    EXPECT_EQ(Events::Count("sound_stop"), 1);
    for (auto& line : Log::Captured()) EXPECT_NE(line.level, LogLevel::Error) << line.text;
}

// Both balls are held for ten frames with the pointer at rest. The first kind turns by itself
// while held, the second does not. The vibration object is active here, so the empty list shows
// that neither ball asks for a buzz.
TEST_F(DragToyTest, AStillBallOfTheSecondKindStaysStillWhileTheFirstSpins) {
    GameObject* a = toy("A", {-2, 0, 0});
    a->AddComponent<SteelBallRotation>();
    GameObject* b = toy("B", {2, 0, 0});
    b->AddComponent<SteelBallRotation2>();
    frame();
    Quaternion ra = a->transform()->rotation(), rb = b->transform()->rotation();
    down(screenOf({-2, 0, 0}));
    frame(10);
    up();
    down(screenOf({2, 0, 0}));
    frame(10);
    up();
    EXPECT_NE(a->transform()->rotation(), ra);
    EXPECT_EQ(b->transform()->rotation(), rb);
    EXPECT_TRUE(ofKind("vibrate", "ms").empty());
}

// ---- sticks -------------------------------------------------------------------------------------

TEST_F(DragToyTest, AStickFollowsThePointerAtDepthEightAndBuzzesAndSparks) {
    GameObject* go = toy("Stick", {0, 0, 0});
    go->AddComponent<AudioSource>();
    auto* stick = go->AddComponent<StickDrag1>();
    stick->pop1 = AudioClip::Load("pop");
    stick->pop3 = AudioClip::Load("pop");
    stick->stickparticle = world().Create("Trail")->AddComponent<ParticleSystem>();
    stick->stickparticle2 = world().Create("Bursts")->AddComponent<ParticleSystem>();
    frame();
    down(screenOf({0, 0, 0}));
    // The point lies 30 in front of the camera, but only its screen position reaches the stick,
    // which goes to depth 8 on that line of sight: z = -10 + 8 = -2.
    moveTo(screenOf({6, 3, 20}));  // far outside anything: no bound
    Vector3 p = go->transform()->position();
    Vector3 want = camera->ScreenToWorldPoint(Vector3(screenOf({6, 3, 20}), 8));
    EXPECT_NEAR(glm::length(p - want), 0, 1e-3f);
    EXPECT_NEAR(p.z, -2, 1e-3f);  // 8 in front of the camera at z = -10
    up();
    // The lists are exact and in order for this gesture of one press, one move and one release. A
    // second move could add events, so the expected values belong to this sequence.
    EXPECT_THAT(ofKind("vibrate", "ms"), ElementsAre(50, 180));
    EXPECT_THAT(ofKind("particles", "emit"), ElementsAre(30, 2, 90));
    EXPECT_EQ(Events::Count("sound"), 2);

    // Vibration off when it started: no request at all.
    Events::Clear();
    // The object is switched off before the new stick is made, since the stick goes by the state
    // it finds when it starts.
    manager->SetActive(false);
    GameObject* quiet = toy("Quiet", {3, 0, 0});
    quiet->AddComponent<StickDrag>();
    frame();
    down(screenOf({3, 0, 0}));
    up();
    EXPECT_TRUE(ofKind("vibrate", "ms").empty());
}

// ---- gear keychain -----------------------------------------------------------------------------

class GearTest : public DragToyTest {
protected:
    // A gear at the origin; a slot "G3" at x = 3 with its anchor a little above; a wall at
    // x = -3.
    void SetUp() override {
        // The base stage comes first because the drags need its camera.
        DragToyTest::SetUp();
        gear = world().Create("Gear");
        gear->AddComponent<SphereCollider>()->radius = 0.5f;
        body = gear->AddComponent<Rigidbody>();
        // Without gravity or turning, the gear rests where a drag leaves it, so changes in its
        // position and isKinematic can be put down to the keychain.
        body->useGravity = false;
        body->freezeRotation = true;
        keychain = gear->AddComponent<DragGearKeychain>();
        GameObject* slot = world().Create("G3");
        slot->transform()->setPosition({3, 0, 0});
        auto* trigger = slot->AddComponent<BoxCollider>();
        // A trigger reports the overlap without pushing the gear away, so the gear can move into
        // the slot.
        trigger->isTrigger = true;
        trigger->size = {0.4f, 0.4f, 0.4f};
        anchor = world().Create("Anchor 3");
        // The anchor is 0.25 above the slot's centre, so a gear that snapped can be told from one
        // merely left in the slot.
        anchor->transform()->setPosition({3, 0.25f, 0});
        keychain->g3 = anchor;
        slot->AddComponent<GearSlot>()->anchor = anchor->transform();
        GameObject* wall = world().Create("WallBlock");
        wall->transform()->setPosition({-3, 0, 0});
        auto* w = wall->AddComponent<BoxCollider>();
        w->isTrigger = true;
        // Tall and deep enough that a drag along x cannot pass around it. With a radius of 0.5 the
        // gear touches its near side, x = -2.8, when its centre is at about -2.3.
        w->size = {0.4f, 4, 4};
        frame();
    }
    // Drags from where the pointer is to `to` (world, in the plane z = 0) over `frames`.
    void dragTo(Vector3 to, int frames = 20) {
        // Needs a press first, and starts from wherever the pointer was left. The last step has
        // the factor 1 and lands exactly on the goal. The steps keep the gear from jumping a
        // trigger: 3 units in 20 frames is 0.15 a frame, less than the slot's width of 0.4.
        Vector2 from(Input::mousePosition());
        Vector2 goal = screenOf(to);
        for (int i = 1; i <= frames; ++i) moveTo(from + (goal - from) * (float(i) / float(frames)));
    }

    GameObject* gear = nullptr;
    GameObject* anchor = nullptr;
    Rigidbody* body = nullptr;
    DragGearKeychain* keychain = nullptr;
};

TEST_F(GearTest, AGearSnapsToItsSlotCanBeTakenOutAndPutBack) {
    // The pointer stays at height 0.2 all the way, so ending at the anchor's 0.25 can only come
    // from the snap.
    down(screenOf({0, 0.2f, 0}));  // grabbed 0.2 above its centre
    dragTo({3, 0.2f, 0});
    up();
    frame(2);
    EXPECT_TRUE(body->isKinematic);
    EXPECT_NEAR(glm::length(gear->transform()->position() - Vector3(3, 0.25f, 0)), 0, 1e-3f);

    // Out again: the first drag frame frees it and it follows the pointer.
    down(screenOf({3, 0.25f, 0}));
    dragTo({1, 0.25f, 0});
    // Checked while the button is still held: the drag itself frees the gear, not the release. The
    // check after the release then shows that it stays free away from the slot.
    EXPECT_FALSE(body->isKinematic);
    EXPECT_NEAR(gear->transform()->position().x, 1, 1e-2f);
    up();
    frame(2);
    EXPECT_FALSE(body->isKinematic);

    // And back in, released while still over the slot: it settles on the anchor.
    down(screenOf({1, 0.25f, 0}));
    // Let go 0.1 to the side of the anchor, so reaching it again takes a snap and not just a
    // well-aimed pointer.
    dragTo({3.1f, 0.25f, 0});
    up();
    frame(2);
    EXPECT_TRUE(body->isKinematic);
    EXPECT_NEAR(glm::length(gear->transform()->position() - Vector3(3, 0.25f, 0)), 0, 1e-3f);
}

TEST_F(GearTest, AWallLocksTheGearUntilTheNextPress) {
    down(screenOf({0, 0, 0}));
    dragTo({-4, 0, 0}, 30);
    EXPECT_TRUE(keychain->isLocked());
    // The place is noted while the button is still down; the next move, away from the wall, must
    // leave the gear exactly there.
    float stopped = gear->transform()->position().x;
    EXPECT_GT(stopped, -3.5f);  // stopped at the wall, not under the pointer
    moveTo(screenOf({-1, 1, 0}));
    EXPECT_EQ(gear->transform()->position().x, stopped);
    EXPECT_FALSE(body->isKinematic);  // every drag frame still frees it
    up();
    // The release already clears the lock. The new press has to aim at where the gear stopped,
    // since the ray must hit its collider.
    EXPECT_FALSE(keychain->isLocked());
    down(screenOf({stopped, 0, 0}));
    dragTo({0, 1, 0});
    EXPECT_NEAR(gear->transform()->position().x, 0, 1e-2f);
    up();
}

// The trigger call is made directly and no frame runs, so physics plays no part. The names differ
// from "G3" and "WallBlock" only in case, a missing digit or a trailing space, and none may snap
// or lock the gear.
TEST_F(GearTest, OnlyExactNamesSnap) {
    for (const char* name : {"g3", "G", "G3 ", "Wallblock"}) {
        GameObject* other = world().Create(name);
        auto* c = other->AddComponent<BoxCollider>();
        keychain->OnTriggerEnter(*c);
        EXPECT_FALSE(body->isKinematic) << name;
        EXPECT_FALSE(keychain->isLocked()) << name;
    }
}

// ---- cradle ---------------------------------------------------------------------------------------

TEST_F(DragToyTest, TheCradleBallRunsOnItsLineUnderThePointer) {
    GameObject* ball = world().Create("Pull ball");
    ball->transform()->setPosition({3.5f, 0.5f, 0});
    ball->AddComponent<SphereCollider>()->radius = 0.3f;
    ball->AddComponent<DragNewton>();
    frame();
    down(screenOf({3.5f, 0.5f, 0}));
    // The line is y = 3x - 10, which the starting point (3.5, 0.5) also lies on. A pointer at x =
    // 4 gives y = 2 and one at x = 0 gives y = -10, whatever the pointer's own height.
    moveTo(screenOf({4, 7, 0}));  // only the pointer's x counts
    EXPECT_NEAR(glm::length(ball->transform()->position() - Vector3(4, 2, 0)), 0, 1e-3f);
    moveTo(screenOf({0, -3, 0}));
    EXPECT_NEAR(glm::length(ball->transform()->position() - Vector3(0, -10, 0)), 0, 1e-3f);
    up();
    // After the release the ball no longer follows the pointer.
    moveTo(screenOf({2, 0, 0}));
    EXPECT_NEAR(glm::length(ball->transform()->position() - Vector3(0, -10, 0)), 0, 1e-3f);

    // Under a parent (a cradle on a turned cube) the line lies in the parent's space.
    GameObject* space = world().Create("Cradle");
    space->transform()->setPosition({1, 1, 1});
    space->transform()->setEulerAngles({0, 0, 30});
    GameObject* held = world().Create("Held", nullptr, space->transform());
    held->transform()->setLocalPosition({3.5f, 0.5f, 0});
    held->AddComponent<SphereCollider>()->radius = 0.3f;
    held->AddComponent<DragNewton>();
    frame();
    down(screenOf(held->transform()->position()));
    // The pointer is aimed at local x = 4 through the moved and turned parent, and the ball must
    // be at (4, 2) in that same space. A line worked out in world space would miss it.
    moveTo(screenOf(space->transform()->TransformPoint({4, 0, 0})));
    EXPECT_NEAR(glm::length(held->transform()->localPosition() - Vector3(4, 2, 0)), 0, 1e-3f);
    up();
}

// ---- wheels, knob, disk, whelo -------------------------------------------------------------------

TEST_F(DragToyTest, AWheelTurnsByMinusTheSumOfThePointerMotion) {
    struct Case {
        Vector2 move;
        float degrees;
    };
    // The turn is -(x + y) in degrees for a move in pixels: (10, 10) gives -20, (-3, 0) gives 3,
    // and in (10, -10) the two parts cancel.
    const Case cases[] = {{{10, -10}, 0}, {{10, 10}, -20}, {{0, 0}, 0}, {{-3, 0}, 3}};
    GameObject* go = toy("Wheel", {0, 0, 0});
    auto* wheel = go->AddComponent<RotateController>();
    frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.move.x << ", " << c.move.y);
        go->transform()->setRotation(Quaternion(1, 0, 0, 0));
        cd->expValue = 0;
        Vector2 at = screenOf({0, 0, 0});
        down(at);
        moveTo(at + c.move);
        Vector3 e = go->transform()->eulerAngles();
        // Euler angles are read as 0 to 360, so a turn of -20 comes back as 340 and is brought
        // below zero before comparing.
        float z = e.z > 180 ? e.z - 360 : e.z;
        EXPECT_NEAR(z, c.degrees, 1e-3f);
        EXPECT_NEAR(e.x, 0, 1e-3f);
        EXPECT_NEAR(e.y, 0, 1e-3f);
        up();
        EXPECT_FALSE(wheel->isRotating());
        // The point does not depend on the turning: the case without any movement earns it too.
        EXPECT_EQ(cd->expValue, 1);
    }
}

TEST_F(DragToyTest, AKnobTurnsADegreePerDragFrameAndADiskWithTheDrag) {
    GameObject* k = toy("Knob", {-2, 0, 0});
    k->AddComponent<Knob>();
    GameObject* d = toy("Disk", {2, 0, 0});
    d->AddComponent<DiskController>();
    frame();
    down(screenOf({-2, 0, 0}));
    // Of the 92 frames from press to release, exactly 90 turn the knob by a degree; the press and
    // release frames add nothing.
    frame(90);
    up();
    Vector3 e = k->transform()->eulerAngles();
    EXPECT_NEAR(e.y, 90, 1e-2f);

    // The disk: still while the pointer is, and turning about its forward axis with it.
    Vector2 at = screenOf({2, 0, 0});
    down(at);
    frame(5);
    // Compared exactly: holding the disk without moving the pointer must not turn it at all.
    EXPECT_EQ(d->transform()->rotation(), Quaternion(1, 0, 0, 0));
    for (int i = 1; i <= 10; ++i) moveTo(at + Vector2(4.0f * float(i), 0));
    up();
    Vector3 de = d->transform()->eulerAngles();
    float z = de.z > 180 ? de.z - 360 : de.z;
    EXPECT_LT(z, -0.5f);  // moved right: turned the way the wheels turn
    EXPECT_NEAR(de.x, 0, 1e-3f);
    EXPECT_NEAR(de.y, 0, 1e-3f);
}

// The turning object has no collider and is not pressed itself; it reacts to what lies under the
// pointer. The three places are an object tagged "rot", one without the tag, and empty space.
TEST_F(DragToyTest, WheloTurnsOnlyWithTheButtonHeldOverARotObject) {
    GameObject* spinner = world().Create("Spinner");
    auto* w = spinner->AddComponent<whelo>();
    w->speed = 50;
    GameObject* rot = toy("Rot", {-2, 0, 0});
    rot->setTag("rot");
    toy("Plain", {2, 0, 0});
    frame();
    struct Case {
        Vector3 over;
        bool turns;
    };
    const Case cases[] = {{{-2, 0, 0}, true}, {{2, 0, 0}, false}, {{0, 3, 0}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.over.x << ", " << c.over.y);
        spinner->transform()->setRotation(Quaternion(1, 0, 0, 0));
        Vector2 at = screenOf(c.over);
        down(at);
        // Five pixels of movement with the button held, since the turn needs motion. The steps are
        // small so that the pointer stays over the same object.
        for (int i = 1; i <= 5; ++i) moveTo(at + Vector2(0, float(i)));
        up();
        EXPECT_EQ(spinner->transform()->rotation() != Quaternion(1, 0, 0, 0), c.turns);
        if (c.turns) {
            Vector3 e = spinner->transform()->eulerAngles();
            EXPECT_NEAR(e.x, 0, 1e-3f);
            EXPECT_NEAR(e.z, 0, 1e-3f);
        }
    }
    // Moving over the rot object without the button turns nothing.
    spinner->transform()->setRotation(Quaternion(1, 0, 0, 0));
    // The same movement as in the first case with the button up, so only the missing press can
    // explain the different result.
    for (int i = 1; i <= 5; ++i) moveTo(screenOf({-2, 0, 0}) + Vector2(0, float(i)));
    EXPECT_EQ(spinner->transform()->rotation(), Quaternion(1, 0, 0, 0));
}

}  // namespace

// ---- the twelve-toy face -----------------------------------------------------------------------

namespace {

TEST_F(EngineTest, ATwelveToyFaceWithAStickDraggedEarnsAndAllocatesNothingInASteadyFrame) {
    tc::testing::DragCube cube;
    cube.Build(world());
    frame(3);
    cube.Press();
    frame();  // the press, where the handle is
    // These 240 frames of dragging come before the count, so memory taken once while the drag gets
    // going is not charged to the steady frames.
    int n = 0;
    for (; n < 240; ++n) {
        cube.Move(n);
        frame();
    }
    // Makes sure the stick is still held. If the press had missed or been lost, the count below
    // would measure a cube at rest.
    EXPECT_EQ(Pointer::pressedObject(), cube.dragged);
    tc::testing::StartCountingAllocations();
    for (int i = 0; i < 120; ++i) {
        cube.Move(++n);
        frame();
    }
    // Counting stops before any comparison of results, so it covers only the 120 moves and their
    // frames.
    EXPECT_EQ(tc::testing::StopCountingAllocations(), 0u);
    // 240 + 120 = 360 frames divided by 61 is 5.9, so five points are complete; a sixth would need
    // 366.
    EXPECT_EQ(cube.xp->expValue, 5);  // 360 drag frames: a point every 61
}

}  // namespace
