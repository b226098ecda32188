// Physics: exact ray casts, triggers confirmed by contact, bodies synced with their
// transforms, kinematic switching, materials, and the guard against non-finite values.
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/scene/camera.h"
#include "platform/scene/scene_data.h"
#include "support/engine_fixture.h"

#include <cmath>
#include <limits>
#include <random>

using namespace tc;
using tc::testing::EngineTest;

namespace {

// Compares each axis with an absolute tolerance and labels it. EXPECT rather than ASSERT lets one
// failure report all the axes that differ.
void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps) << "x";
    EXPECT_NEAR(a.y, b.y, eps) << "y";
    EXPECT_NEAR(a.z, b.z, eps) << "z";
}

class PhysicsTest : public EngineTest {
protected:
    // Places the object before adding the component, so the component starts life at its final
    // pose. Fields such as size or radius are set by the caller afterwards; a test that casts rays
    // without running a frame must then call Physics::SyncTransforms().
    template <class C>
    C* make(const char* name, const Vector3& at, const Vector3& euler = {0, 0, 0}) {
        GameObject* go = world().Create(name);
        go->transform()->setPosition(at);
        go->transform()->setEulerAngles(euler);
        return go->AddComponent<C>();
    }
    // A run of fixed steps: 3 frames of 1/50 s is 3 steps.
    void steps(int n) { engine().RunFrames(n, 0.02); }
};

// Every expected distance and normal below is worked out by hand from the shape's geometry, so the
// cases check the maths and not just that something was hit.
TEST_F(PhysicsTest, RaysHitEachShapeOnItsSurface) {
    // sqrt(0.5), about 0.707, serves twice: it is half the diagonal of a unit box, so the turned
    // box reaches from -s to s along x, and it is each component of a unit normal at 45 degrees.
    const float s = std::sqrt(0.5f);
    auto* box = make<BoxCollider>("Box", {0, 0, 0}, {0, 45, 0});  // a diamond seen from above
    auto* ball = make<SphereCollider>("Ball", {0, 0, 10});
    ball->radius = 2;
    auto* pill = make<CapsuleCollider>("Pill", {10, 0, 0}, {0, 0, 90});  // lying along x
    pill->radius = 0.5f;
    pill->height = 3;
    auto* offset = make<BoxCollider>("Offset", {0, 10, 0});
    offset->center = {1, 0, 0};
    // The scale applies to the centre as well as the size: 1 * 2 puts the centre at x = 2, and the
    // box spans x = 1 to 3. A ray from x = 5 towards -x therefore travels 2.
    offset->transform()->setLocalScale({2, 1, 1});  // centre at x = 2, 2 wide
    // Shapes were edited after their components were added and no frame runs in this test, so the
    // changes are brought into the physics world by hand.
    Physics::SyncTransforms();

    // Worked examples: the diamond's side satisfies |x| + |z| = s, so at z = 0.2 the ray enters at
    // x = 0.2 - s, which is 5.2 - s from x = -5. One unit off centre, the sphere of radius 2 is
    // met sqrt(4 - 1) before its centre. The pill's height of 3 includes its caps, so it spans x =
    // 8.5 to 11.5. A ray that starts inside the box passes out of it and hits the pill.
    struct Case {
        const char* what;
        Vector3 origin, direction;
        const Collider* collider;  // null: a miss
        float distance;
        Vector3 normal;
    } cases[] = {
        {"rotated box", {-5, 0, 0.2f}, {1, 0, 0}, box, 5.2f - s, {-s, 0, s}},
        {"rotated box, face on", {-5, 0, -5}, {1, 0, 1}, box, std::sqrt(50.0f) - 0.5f, {-s, 0, -s}},
        {"sphere", {0, 0, 0.5f}, {0, 0, 1}, ball, 7.5f, {0, 0, -1}},
        {"sphere, off centre", {0, 1, 0.5f}, {0, 0, 1}, ball, 9.5f - std::sqrt(3.0f), {0, 0.5f, -std::sqrt(0.75f)}},
        {"capsule end", {5, 0, 0}, {1, 0, 0}, pill, 3.5f, {-1, 0, 0}},
        {"capsule side", {10.5f, 5, 0}, {0, -1, 0}, pill, 4.5f, {0, 1, 0}},
        {"capsule, past its end", {12.1f, 5, 0}, {0, -1, 0}, nullptr, 0, {}},
        {"scaled box with a centre", {5, 10, 0}, {-1, 0, 0}, offset, 2, {1, 0, 0}},
        {"from inside the box", {0, 0, 0}, {1, 0, 0}, pill, 8.5f, {-1, 0, 0}},
        {"away from everything", {0, -5, 0}, {0, -1, 0}, nullptr, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh hit for each case, so the check that a miss leaves the collider empty can't be
        // met or spoiled by the previous case.
        RaycastHit hit;
        bool got = Physics::Raycast(c.origin, c.direction, hit);
        // Stops the whole test on a mismatch, because the checks that follow depend on which
        // branch is right.
        ASSERT_EQ(got, c.collider != nullptr);
        if (!got) {
            EXPECT_FALSE(hit.collider);
            continue;
        }
        EXPECT_EQ(hit.collider.get(), c.collider);
        EXPECT_NEAR(hit.distance, c.distance, 1e-4f);
        ExpectNear(hit.normal, c.normal);
        // The direction in a case need not be a unit vector: {1, 0, 1} still gives a distance in
        // world units, so it is normalized here before being scaled by that distance.
        ExpectNear(hit.point, c.origin + glm::normalize(c.direction) * c.distance);
    }
    RaycastHit hit;
    // The diamond's near corner is at x = -0.707, about 4.29 from the origin of the ray and so
    // past the limit of 4.
    EXPECT_FALSE(Physics::Raycast({-5, 0, 0}, {1, 0, 0}, hit, 4));  // too short
    EXPECT_FALSE(Physics::Raycast({-5, 0, 0}, {0, 0, 0}, hit));     // no direction
}

// Among many colliders the scene cast finds what testing every collider alone finds.
TEST_F(PhysicsTest, TheSceneCastAgreesWithEveryColliderTestedAlone) {
    // A fixed seed, so a failure on ray i can be reproduced by running the same build again.
    std::mt19937 rng(11);
    // Capsule radius and height are drawn separately, from 0.06 to 0.6 and from 0.4 to 4, so a
    // capsule may come out shorter than its own diameter.
    std::uniform_real_distribution<float> pos(-10, 10), size(0.2f, 2), angle(0, 360);
    std::vector<Collider*> all;
    for (int i = 0; i < 300; ++i) {
        Vector3 at(pos(rng), pos(rng), pos(rng)), euler(angle(rng), angle(rng), angle(rng));
        if (i % 3 == 0) {
            auto* b = make<BoxCollider>("B", at, euler);
            b->size = {size(rng), size(rng), size(rng)};
            all.push_back(b);
        } else if (i % 3 == 1) {
            auto* s = make<SphereCollider>("S", at, euler);
            s->radius = size(rng) * 0.5f;
            all.push_back(s);
        } else {
            auto* c = make<CapsuleCollider>("C", at, euler);
            c->radius = size(rng) * 0.3f;
            c->height = size(rng) * 2;
            // Here i is 2, 5, 8 and so on, so i / 3 is 0, 1, 2 and the remainder cycles through
            // the three capsule axes.
            c->direction = (i / 3) % 3;
            all.push_back(c);
        }
        // Puts every seventh collider on the layer that a cast with the default mask skips, so the
        // comparison covers filtering as well as geometry.
        if (i % 7 == 0) all.back()->gameObject()->setLayer(Physics::kIgnoreRaycastLayer);
    }
    Physics::SyncTransforms();
    int hits = 0;
    for (int i = 0; i < 300; ++i) {
        // Origins reach out to 20 on each axis while targets stay within the 10 where the
        // colliders are, so rays start both outside and among them and head into the crowd.
        Vector3 from(pos(rng) * 2, pos(rng) * 2, pos(rng) * 2), towards(pos(rng), pos(rng), pos(rng));
        Ray ray(from, towards - from);
        const Collider* want = nullptr;
        float best = 1e30f;
        for (Collider* c : all) {
            RaycastHit h;
            // The reference answer: the nearest hit over all colliders, one by one. The layer has
            // to be checked by hand, since the scene cast applies its default mask and this loop
            // must leave out the same colliders.
            if (c->gameObject()->layer() != Physics::kIgnoreRaycastLayer && c->Raycast(ray, h, 1e30f) && h.distance < best)
                best = h.distance, want = c;
        }
        RaycastHit hit;
        // Compares hit or miss first; for a miss there is no collider or distance left to compare.
        ASSERT_EQ(Physics::Raycast(ray, hit), want != nullptr) << i;
        if (!want) continue;
        ++hits;
        EXPECT_EQ(hit.collider.get(), want) << i;
        EXPECT_FLOAT_EQ(hit.distance, best) << i;
    }
    // Without this the test would also pass if both methods missed everything. More than half of
    // the 300 rays must hit.
    EXPECT_GT(hits, 150);  // the rays did meet the scene
}

// Three unit boxes stand in line along z, each hiding the next, so the name of the first hit shows
// which ones the mask and the trigger setting let the ray pass through.
TEST_F(PhysicsTest, LayerMasksAndTriggersDecideWhatARaySees) {
    auto* near = make<BoxCollider>("Near", {0, 0, 2});
    near->isTrigger = true;
    auto* mid = make<BoxCollider>("Mid", {0, 0, 4});
    mid->gameObject()->setLayer(5);
    auto* far = make<BoxCollider>("Far", {0, 0, 6});
    Physics::SyncTransforms();
    // Returns the name of the nearest collider seen, or an empty string for a miss.
    auto first = [](int mask, QueryTriggerInteraction q) -> std::string {
        RaycastHit hit;
        return Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit, Physics::kInfinity, mask, q) ? hit.collider->name() : "";
    };
    using Q = QueryTriggerInteraction;
    EXPECT_EQ(first(Physics::kAllLayers, Q::UseGlobal), "Near");
    EXPECT_EQ(first(Physics::kAllLayers, Q::Ignore), "Mid");
    // Clears bit 5 and leaves the other layers on, so Mid is skipped; Near is skipped for being a
    // trigger.
    EXPECT_EQ(first(~(1 << 5), Q::Ignore), "Far");
    // The global setting decides only for UseGlobal. An explicit Collide still finds Near while it
    // is off.
    Physics::setQueriesHitTriggers(false);
    EXPECT_EQ(first(Physics::kAllLayers, Q::UseGlobal), "Mid");
    EXPECT_EQ(first(Physics::kAllLayers, Q::Collide), "Near");
    far->gameObject()->setLayer(31);
    // Layer 31 is the sign bit of an int, so the mask is negative. The shift is done unsigned, and
    // the cast must keep that bit usable as a layer.
    EXPECT_EQ(first(int(1u << 31), Q::UseGlobal), "Far");
    // A collider alone, behind the others.
    RaycastHit hit;
    // Asks Far alone, so Near and Mid in front don't count. Its front face is at 6 - 0.5 = 5.5,
    // which is why a limit of 5 misses below.
    EXPECT_TRUE(far->Raycast(Ray({0, 0, 0}, {0, 0, 1}), hit, 100));
    EXPECT_FLOAT_EQ(hit.distance, 5.5f);
    EXPECT_FALSE(far->Raycast(Ray({0, 0, 0}, {0, 0, 1}), hit, 5));
    far->setEnabled(false);
    EXPECT_FALSE(far->Raycast(Ray({0, 0, 0}, {0, 0, 1}), hit, 100));
    // The same hit was filled by the first cast on Far; after a miss it must not go on naming a
    // collider.
    EXPECT_FALSE(hit.collider);
}

// These boxes have no Rigidbody. Their moves reach scene casts through a frame or SyncTransforms,
// while a cast on the collider itself needs neither.
TEST_F(PhysicsTest, StaticCollidersFollowTheirTransforms) {
    auto* box = make<BoxCollider>("Box", {0, 0, 5});
    RaycastHit hit;
    Physics::SyncTransforms();
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
    box->transform()->setPosition({0, 0, 8});
    // Three units deep around z = 8 puts the front face at 8 - 1.5 = 6.5.
    box->transform()->setLocalScale({1, 1, 3});
    frame();  // the frame brings moved transforms in
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
    EXPECT_NEAR(hit.distance, 6.5f, 1e-5f);
    // Size 2 times the scale of 3 still in force makes the box 6 deep. At z = -8 its near face is
    // at -5, hence the distance of 5 below.
    box->size = {1, 1, 2};
    box->transform()->setPosition({0, 0, -8});
    EXPECT_FALSE(box->Raycast(Ray({0, 0, 0}, {0, 0, 1}), hit, 100));  // a lone collider reads its transform now
    Physics::SyncTransforms();
    EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, -1}, hit));
    EXPECT_NEAR(hit.distance, 5, 1e-5f);
    // Deactivating takes effect on the next cast, with no frame or sync between.
    box->gameObject()->SetActive(false);
    EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, -1}, hit));
}

// Records every trigger entry as "<object> hit <other collider's object>".
struct TriggerLog : Behaviour {
    // One list shared by all TriggerLog components. It outlives a test, so each use clears it
    // first.
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    // Written from the receiver's side: when both objects carry a TriggerLog, one overlap adds two
    // lines, one for each.
    void OnTriggerEnter(Collider& other) override { lines().push_back(gameObject()->name() + " hit " + other.name()); }
};

// The zone spans y = -0.5 to 0.5 and the ball has the default radius of 0.5. Both log, so each new
// overlap is worth two lines.
TEST_F(PhysicsTest, ATriggerEntersOncePerOverlapAndAgainAfterLeaving) {
    TriggerLog::lines().clear();
    auto* zone = make<BoxCollider>("Zone", {0, 0, 0});
    zone->isTrigger = true;
    zone->size = {4, 1, 4};
    zone->gameObject()->AddComponent<TriggerLog>();
    auto* ball = make<SphereCollider>("Ball", {0, 3, 0});
    ball->gameObject()->AddComponent<TriggerLog>();
    auto* body = ball->gameObject()->AddComponent<Rigidbody>();
    body->useGravity = false;

    // 50 steps of 0.02 s at -5 take the ball from y = 3 to about -2. It has left the zone once it
    // is below -1, so the check for less than -1.5 shows that the trigger did not hold it up.
    body->setVelocity({0, -5, 0});  // falls through the zone: no push, one entry
    steps(50);
    EXPECT_THAT(TriggerLog::lines(), ::testing::ElementsAre("Zone hit Ball", "Ball hit Zone"));
    EXPECT_LT(ball->transform()->position().y, -1.5f);

    TriggerLog::lines().clear();
    body->setVelocity({0, 0, 0});
    ball->transform()->setPosition({0, 0, 0});  // back inside: a new overlap
    steps(20);
    EXPECT_EQ(TriggerLog::lines().size(), 2u);

    // Boxes that overlap while the shapes do not touch: no entry.
    TriggerLog::lines().clear();
    // Two steps well away end the current overlap; otherwise the next placement could count as the
    // same one.
    ball->transform()->setPosition({10, 0, 0});
    steps(2);
    // The zone's corner is at (2, 0.5, 2), so the centre is 0.45 off on each axis: 0.45 * sqrt(3)
    // is about 0.78, more than the radius of 0.5. Yet the box around the ball starts at 1.95 in x
    // and z and at 0.45 in y, so the two bounding boxes do overlap.
    ball->transform()->setPosition({2.45f, 0.95f, 2.45f});  // beside the corner, inside the box around it
    steps(5);
    EXPECT_TRUE(TriggerLog::lines().empty());
    ball->transform()->setPosition({1.9f, 0.4f, 1.9f});
    steps(1);
    EXPECT_EQ(TriggerLog::lines().size(), 2u);

    // Disabled and enabled again while overlapping: a new entry.
    TriggerLog::lines().clear();
    // One step while disabled lets the physics world see the overlap end, so that enabling the
    // zone begins a new one.
    zone->setEnabled(false);
    steps(1);
    zone->setEnabled(true);
    steps(1);
    EXPECT_EQ(TriggerLog::lines().size(), 2u);
}

// A trigger handler that makes the gear kinematic and snaps it, as the gear toy does.
struct Snap : Behaviour {
    Vector3 anchor{0, 0, 0};
    int entries = 0;
    // Runs from inside the physics step, so it covers moving a body and switching it to kinematic
    // during a callback. It needs a Rigidbody on the same object.
    void OnTriggerEnter(Collider&) override {
        ++entries;
        transform()->setPosition(anchor);
        GetComponent<Rigidbody>()->isKinematic = true;
    }
};

TEST_F(PhysicsTest, KinematicBodiesHoldStillUntilMadeDynamicAgain) {
    auto* slot = make<BoxCollider>("Slot", {0, 0, 0});
    slot->isTrigger = true;
    auto* gear = make<SphereCollider>("Gear", {0, 3, 0});
    gear->radius = 0.25f;
    auto* body = gear->gameObject()->AddComponent<Rigidbody>();
    auto* snap = gear->gameObject()->AddComponent<Snap>();
    snap->anchor = {0, 0.1f, 0};

    // Contact comes when the gear's centre is at 0.5 + 0.25 = 0.75. That fall of 2.25 takes about
    // 0.68 s, or 34 steps, and the rest show that it stays put.
    steps(100);  // falls into the slot and is snapped there
    // The anchor at y = 0.1 is still inside the slot, so the overlap goes on after the snap and
    // must not be reported again.
    EXPECT_EQ(snap->entries, 1);
    ExpectNear(gear->transform()->position(), {0, 0.1f, 0});
    EXPECT_EQ(body->velocity(), Vector3(0));
    body->AddForce({0, 100, 0}, ForceMode::VelocityChange);  // no effect on a kinematic body
    steps(10);
    ExpectNear(gear->transform()->position(), {0, 0.1f, 0});

    gear->transform()->setPosition({5, 0, 0});  // moved by code
    steps(10);
    ExpectNear(gear->transform()->position(), {5, 0, 0});

    // The refused push of 100 must not have been stored up: after one step the speed is gravity's
    // alone, 9.81 * 0.02, about 0.196.
    body->isKinematic = false;  // falls from rest
    steps(1);
    EXPECT_LT(gear->transform()->position().y, 0);
    EXPECT_NEAR(body->velocity().y, -9.81f * 0.02f, 1e-3f);
}

// The ground's top is at y = 0 and each ball drops 2 units. A bounce keeps about the square of the
// combined bounciness: 0.25 gives 0.0625 * 2 = 0.125, well inside the range of 0.05 to 0.4.
TEST_F(PhysicsTest, BodiesFallBounceAndSleep) {
    auto* ground = make<BoxCollider>("Ground", {0, -0.5f, 0});
    ground->size = {20, 1, 20};
    struct Case {
        float bounciness;
        PhysicsCombine mode;
        float lowest, highest;  // the top of the first bounce
    } cases[] = {
        {0, PhysicsCombine::Average, -0.05f, 0.05f},
        {0.5f, PhysicsCombine::Average, 0.05f, 0.4f},  // (0.5 + 0) / 2 = 0.25: about 0.25^2 of the drop
        {1, PhysicsCombine::Maximum, 1.6f, 2.1f},      // keeps nearly all of it
    };
    float x = -6;
    for (const Case& c : cases) {
        // Moves x on before use, so the balls land at -2, 2 and 6.
        auto* ball = make<SphereCollider>("Ball", {x += 4, 2.5f, 0});
        ball->material.bounciness = c.bounciness;
        ball->material.bounceCombine = c.mode;
        ball->gameObject()->AddComponent<Rigidbody>();
        float top = -1;
        bool falling = true;
        for (int i = 0; i < 150; ++i) {
            steps(1);
            // The height of the ball's lowest point above the ground, given its radius of 0.5.
            float y = ball->transform()->position().y - 0.5f;
            // Heights count from the first landing on; otherwise the starting height of 2 would be
            // taken for the top of the bounce. If the ball never lands, top stays at -1 and fails
            // the lower limit.
            if (falling && y < 0.05f) falling = false;
            if (!falling) top = std::max(top, y);
        }
        EXPECT_GE(top, c.lowest) << c.bounciness;
        EXPECT_LE(top, c.highest) << c.bounciness;
        ball->gameObject()->SetActive(false);
    }

    // Frozen rotation: a box landing on its edge stays turned as it was.
    auto* tilted = make<BoxCollider>("Tilted", {0, 2, 0}, {0, 0, 30});
    auto* tb = tilted->gameObject()->AddComponent<Rigidbody>();
    tb->freezeRotation = true;
    steps(100);
    EXPECT_LT(math::Angle(tilted->transform()->rotation(), math::Euler(0, 0, 30)), 0.01f);

    // Sleep: stays up until a velocity change wakes it.
    auto* sleeper = make<SphereCollider>("Sleeper", {5, 3, 5});
    auto* sb = sleeper->gameObject()->AddComponent<Rigidbody>();
    sb->Sleep();
    steps(20);
    EXPECT_TRUE(sb->IsSleeping());
    EXPECT_FLOAT_EQ(sleeper->transform()->position().y, 3);
    sb->AddForce({2, 0, 0}, ForceMode::VelocityChange);
    EXPECT_FALSE(sb->IsSleeping());
    steps(10);
    // 10 steps are 0.2 s, so a speed of 2 moves it 0.4. VelocityChange sets the speed without
    // regard to mass, and the drop in y shows that gravity acts again too.
    EXPECT_NEAR(sleeper->transform()->position().x, 5 + 2 * 0.2f, 1e-3f);
    EXPECT_LT(sleeper->transform()->position().y, 3);
}

// The collider sits on a child with no body of its own. It belongs to the body on its parent,
// whether that body was added before or after the collider, and is released when the body is
// disabled.
TEST_F(PhysicsTest, ABodyCarriesTheCollidersBelowIt) {
    GameObject* root = world().Create("Root");
    root->transform()->setPosition({0, 5, 0});
    GameObject* arm = world().Create("Arm", nullptr, root->transform());
    arm->transform()->setLocalPosition({2, 0, 0});
    auto* hand = arm->AddComponent<SphereCollider>();
    hand->radius = 0.5f;
    EXPECT_EQ(hand->attachedRigidbody(), nullptr);
    auto* body = root->AddComponent<Rigidbody>();
    EXPECT_EQ(hand->attachedRigidbody(), body);
    body->useGravity = false;
    body->setVelocity({0, 0, 1});
    steps(50);  // one second
    ExpectNear(arm->transform()->position(), {2, 5, 1}, 1e-3f);
    RaycastHit hit;
    // The hand has moved to (2, 5, 1) and has a radius of 0.5, so a ray going up from y = 0 meets
    // it at 4.5.
    ASSERT_TRUE(Physics::Raycast({2, 0, 1}, {0, 1, 0}, hit));
    EXPECT_EQ(hit.collider.get(), hand);
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
    body->setEnabled(false);  // the collider stays where it was, now static
    EXPECT_EQ(hand->attachedRigidbody(), nullptr);
    steps(5);
    ExpectNear(arm->transform()->position(), {2, 5, 1}, 1e-3f);
    ASSERT_TRUE(Physics::Raycast({2, 0, 1}, {0, 1, 0}, hit));
    EXPECT_EQ(hit.collider.get(), hand);
}

// Bullet is never handed a place or size that is not a number or lies beyond the world's
// bounds: such a body or collider is left out of the world, with one warning, and comes
// back when it is placed within them again.
TEST_F(PhysicsTest, PlacesThatAreNotNumbersOrBeyondTheBoundsNeverReachThePhysicsWorld) {
    const float nan = std::nanf("");
    // Counts the captured lines that match the whole warning, so a warning repeated on each step
    // would show up as more than one.
    auto leftOut = [](const std::string& what) {
        return std::count_if(Log::Captured().begin(), Log::Captured().end(), [&](const LogLine& l) {
            return l.text == what + " is beyond the world's bounds or not a number; it is left out of physics until it is back.";
        });
    };
    auto* ball = make<SphereCollider>("Ball", {0, 0, 0});
    auto* body = ball->gameObject()->AddComponent<Rigidbody>();
    body->useGravity = false;
    body->setVelocity({1, 0, 0});
    // A refused value leaves the old one in place, so the velocity is still (1, 0, 0) after both
    // this call and the infinite impulse.
    body->setVelocity({nan, 0, 0});
    body->AddForce({0, std::numeric_limits<float>::infinity(), 0}, ForceMode::Impulse);
    EXPECT_EQ(body->velocity(), Vector3(1, 0, 0));
    EXPECT_TRUE(Log::Contains("Rigidbody on \"Ball\": a velocity that is not a number was refused."));
    steps(5);
    RaycastHit hit;
    // Not a number, far outside, and just past the bounds. The ball isn't brought back between
    // them, so all three together make one warning.
    for (Vector3 bad : {Vector3(nan, 0, 0), Vector3(0, 0, 1e24f), Vector3(-2e6f, 0, 0)}) {
        ball->transform()->setPosition(bad);
        steps(2);
        EXPECT_FALSE(Physics::Raycast({-5, 0, 0}, {1, 0, 0}, hit)) << bad.x << " " << bad.z;
    }
    EXPECT_EQ(leftOut("Rigidbody on \"Ball\""), 1);
    ball->transform()->setPosition({3, 0, 0});
    steps(1);  // back, with the velocity it had
    // One step at the kept speed of 1 adds 0.02 to x = 3.
    EXPECT_NEAR(ball->transform()->position().x, 3.02f, 1e-4f);
    ASSERT_TRUE(Physics::Raycast({-5, 0, 0}, {1, 0, 0}, hit));
    EXPECT_EQ(hit.collider.get(), ball);

    auto* box = make<BoxCollider>("Box", {0, 0, 5});
    steps(1);
    box->size = {nan, 1, 1};
    steps(1);
    EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
    // The size is valid again, but the scale goes out of bounds before a step runs. The box never
    // comes back in between, hence a single warning for both faults.
    box->size = {1, 1, 1};
    box->transform()->setLocalScale({1e7f, 1, 1});  // half a size of 5e6
    steps(1);
    EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
    EXPECT_EQ(leftOut("Collider on \"Box\""), 1);
    box->transform()->setLocalScale({1, 1, 1});
    steps(1);
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
    EXPECT_FLOAT_EQ(hit.distance, 4.5f);

    EXPECT_FALSE(Physics::Raycast({nan, 0, 0}, {0, 0, 1}, hit));
    EXPECT_TRUE(Log::Contains("Physics.Raycast: the ray or its distance is not a number."));
    Physics::setGravity({0, nan, 0});
    // Gravity holding a value that is not a number is refused as a whole, and the default stays.
    EXPECT_EQ(Physics::gravity(), Vector3(0, -9.81f, 0));
}

TEST_F(PhysicsTest, CollidersBodiesAndCamerasLoadFromSceneData) {
    std::vector<std::string> errors;
    auto plan = scenedata::PlanScene(R"({"objects": [
        {"name": "Camera", "tag": "MainCamera",
         "components": [{"Camera": {"fieldOfView": 40, "rect": [0, 0.5, 1, 0.5], "clearFlags": "Depth"}}]},
        {"name": "Ground", "components": [{"BoxCollider": {"size": [10, 1, 10], "center": [0, -0.5, 0]}}]},
        {"name": "Ball", "transform": {"position": [0, 2, 0]},
         "components": [{"SphereCollider": {"radius": 0.25,
                                             "material": {"name": "Bouncy", "bounciness": 0.8, "bounceCombine": "Maximum"}}},
                        {"Rigidbody": {"mass": 2, "freezeRotation": true}}]},
        {"name": "Post", "components": [{"CapsuleCollider": {"height": 3, "direction": 2, "isTrigger": true}}]}]})",
                                     "scenes/Physics.json", errors);
    ASSERT_TRUE(plan) << ::testing::PrintToString(errors);
    auto roots = scenedata::BuildScene(*plan, nullptr);
    // Roots come back in the order of the JSON list, which the indexes below rely on: 2 is the
    // ball and 3 is the post.
    ASSERT_EQ(roots.size(), 4u);
    Camera* cam = Camera::main();
    ASSERT_TRUE(cam);
    EXPECT_EQ(cam->rect, (ViewRect{0, 0.5f, 1, 0.5f}));
    EXPECT_EQ(cam->clearFlags, CameraClear::Depth);
    auto* ball = roots[2]->GetComponent<SphereCollider>();
    EXPECT_EQ(ball->material.name, "Bouncy");
    EXPECT_EQ(ball->material.bounceCombine, PhysicsCombine::Maximum);
    EXPECT_EQ(ball->attachedRigidbody(), roots[2]->GetComponent<Rigidbody>());
    EXPECT_EQ(roots[3]->GetComponent<CapsuleCollider>()->direction, 2);
    // The ball drops 1.75 in about 0.6 s, or 30 steps, and has ten left to rise. Lying still, its
    // centre would be at its radius of 0.25, so a height above 0.3 shows that the loaded
    // bounciness is at work.
    steps(40);  // it has landed and bounced
    EXPECT_GT(ball->transform()->position().y, 0.3f);

    // Each fragment is put into an otherwise valid scene, so the single error must come from that
    // fragment.
    struct Bad {
        const char* component;
        const char* reason;
    } bad[] = {
        {R"({"SphereCollider": {"material": {"bounceCombine": "Most"}}})",
         "\"bounceCombine\" is \"Average\", \"Minimum\", \"Multiply\" or \"Maximum\", found \"Most\""},
        {R"({"BoxCollider": {"material": {"bounce": 1}}})", "a physics material has no \"bounce\""},
        {R"({"Camera": {"rect": [0, 0, 1]}})", "expected [x, y, width, height], found [0,0,1]"},
    };
    for (const Bad& b : bad) {
        // Emptied so that the count of one below covers this fragment alone.
        errors.clear();
        std::string text = std::string(R"({"objects": [{"name": "X", "components": [)") + b.component + "]}]}";
        EXPECT_FALSE(scenedata::PlanScene(text, "scenes/Bad.json", errors));
        ASSERT_EQ(errors.size(), 1u);
        // Looks for the reason within the message, leaving the rest of its wording open.
        EXPECT_NE(errors[0].find(b.reason), std::string::npos) << errors[0];
    }
}

}  // namespace
