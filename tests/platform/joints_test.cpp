// Joints and contacts in real physics steps: hinges that swing and stop at their
// limits, point joints that spring back, joints that go with their bodies, and the
// collision events that tell both objects once per meeting.
#include "platform/physics/collider.h"
#include "platform/physics/joint.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "support/alloc_counter.h"
#include "support/engine_fixture.h"

#include <cmath>

using namespace tc;
using tc::testing::EngineTest;

namespace {

// Puts small physics scenes into a running engine world, steps them frame by frame and checks
// where the bodies end up and which calls arrive. The two helpers make the two ends of a joint: a
// kinematic body to hang from, and a sphere with a Rigidbody whose joint names the first as its
// connectedBody. The tests fill in a joint's fields right after adding it and let two or three
// frames pass before they ask joined(), since joints are made and dropped during frames. The last
// test has no physics in it: it counts the allocations made while coroutines start.
class JointTest : public EngineTest {
protected:
    Rigidbody* mount(Vector3 at) {
        GameObject* m = world().Create("Mount");
        m->transform()->setPosition(at);
        auto* r = m->AddComponent<Rigidbody>();
        r->isKinematic = true;
        return r;
    }
    GameObject* ball(const char* name, Vector3 at, float radius = 0.25f) {
        GameObject* b = world().Create(name);
        b->transform()->setPosition(at);
        b->AddComponent<SphereCollider>()->radius = radius;
        b->AddComponent<Rigidbody>();
        return b;
    }
};

TEST_F(JointTest, AHingeSwingsInItsPlaneAtItsLengthAndStopsAtItsLimits) {
    for (bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "limited" : "free");
        Rigidbody* top = mount({0, 2, 0});
        GameObject* b = ball("Bob", {0, 1, 0});
        auto* hinge = b->AddComponent<HingeJoint>();
        hinge->connectedBody = top;
        // Given from the bob's own position: 1 + 1 = 2 puts the pivot on the mount, so lengths and
        // angles below are measured from (0, 2, 0).
        hinge->anchor = {0, 1, 0};  // the pivot, one above the bob
        hinge->axis = {0, 0, 1};
        hinge->useLimits = limited;
        hinge->minAngle = -20;
        hinge->maxAngle = 20;
        frame(2);
        EXPECT_TRUE(hinge->joined());
        // The 4 along x drives the swing; the 1 along z points along the hinge axis, so the joint
        // has to take it away for p.z to stay near 0.
        b->GetComponent<Rigidbody>()->setVelocity({4, 0, 1});
        float widest = 0;
        for (int i = 0; i < 120; ++i) {
            frame();
            Vector3 p = b->transform()->position();
            EXPECT_NEAR(glm::length(p - Vector3(0, 2, 0)), 1, 0.03f);
            EXPECT_NEAR(p.z, 0, 0.05f);
            // The angle at the pivot away from straight down, in degrees. At x = 0.5, y = 1.134 it
            // is atan2(0.5, 0.866), about 30. The absolute value folds both sides together, so one
            // number tests both limits.
            widest = std::max(widest, std::atan2(std::abs(p.x), 2 - p.y) * 57.29578f);
        }
        if (limited) {
            EXPECT_LT(widest, 23);
        } else {
            // The same push carries a free bob past twice the limit, which shows that in the other
            // pass it was the limit that stopped it.
            EXPECT_GT(widest, 40);
        }
        // Destroying waits for the end of a frame, so one more frame clears this pair away before
        // the next pass builds its own in the same place.
        Destroy(b);
        Destroy(top->gameObject());
        frame();
    }
}

TEST_F(JointTest, APointJointWithASpringPullsItsBodyBackToRest) {
    Rigidbody* top = mount({0, 0, 0});
    GameObject* b = ball("Handle", {0, 0.5f, 0});
    // With gravity on, the spring would settle a little below its rest point and the checks
    // against (0, 0.5, 0) would be off.
    b->GetComponent<Rigidbody>()->useGravity = false;
    auto* spring = b->AddComponent<PointJoint>();
    spring->connectedBody = top;
    spring->useSpring = true;
    spring->spring = 80;
    spring->damper = 8;
    frame(2);
    b->transform()->setPosition({1.5f, 2, -1});  // dragged away by code
    frame(2);
    // The drag left the ball about 2.35 from rest. Still being over 1 away two frames later shows
    // that the spring pulls and does not snap.
    EXPECT_GT(glm::length(b->transform()->position() - Vector3(0, 0.5f, 0)), 1);
    frame(120);
    EXPECT_NEAR(glm::length(b->transform()->position() - Vector3(0, 0.5f, 0)), 0, 0.05f);

    // The mount turning (a cube turned by the player) takes the rest along.
    top->transform()->setEulerAngles({0, 0, 90});
    frame(120);
    // A quarter turn about z takes (0, 0.5, 0) to (-0.5, 0, 0).
    EXPECT_NEAR(glm::length(b->transform()->position() - Vector3(-0.5f, 0, 0)), 0, 0.05f);
}

TEST_F(JointTest, AJointGoesWithEitherBodyAndComesBackWithIt) {
    Rigidbody* top = mount({0, 2, 0});
    GameObject* b = ball("Bob", {0, 1, 0});
    auto* hinge = b->AddComponent<HingeJoint>();
    hinge->connectedBody = top;
    hinge->anchor = {0, 1, 0};
    hinge->axis = {0, 0, 1};
    frame(2);
    ASSERT_TRUE(hinge->joined());
    // Nothing is called on the hinge itself: it has to notice by itself that its connected body
    // went off, and later that it came back.
    top->setEnabled(false);
    frame(2);
    EXPECT_FALSE(hinge->joined());
    top->setEnabled(true);
    frame(2);
    EXPECT_TRUE(hinge->joined());
    Destroy(top->gameObject());
    frame(30);  // the bob falls free
    EXPECT_FALSE(hinge->joined());
    EXPECT_LT(b->transform()->position().y, 0.9f);

    // Without a body of its own a joint says so once and joins nothing.
    Log::SetCapture(true);
    GameObject* lone = world().Create("Lone");
    auto* j = lone->AddComponent<PointJoint>();
    frame(3);
    EXPECT_FALSE(j->joined());
    EXPECT_TRUE(Log::Contains("PointJoint on \"Lone\" needs a Rigidbody on its object."));
}

// Keeps one name for each OnCollisionEnter, so an event sent twice shows up as a second entry. The
// impulse is overwritten and belongs to the latest meeting.
struct Hits : Behaviour {
    std::vector<std::string> others;
    float impulse = 0;
    void OnCollisionEnter(const Collision& c) override {
        others.push_back(c.collider->gameObject()->name());
        impulse = c.impulse;
    }
};

TEST_F(JointTest, TwoBodiesThatMeetHearItOnceEach) {
    Physics::setGravity({0, 0, 0});
    GameObject* a = ball("A", {-1, 0, 0});
    GameObject* b = ball("B", {1, 0, 0});
    for (GameObject* g : {a, b}) g->GetComponent<SphereCollider>()->material.bounciness = 1;
    auto* ha = a->AddComponent<Hits>();
    auto* hb = b->AddComponent<Hits>();
    // The centres are 2 apart and the radii take 0.25 each, so a gap of 1.5 closes in half a
    // second, well before the check.
    a->GetComponent<Rigidbody>()->setVelocity({3, 0, 0});
    frame(60);
    EXPECT_EQ(ha->others, std::vector<std::string>{"B"});
    EXPECT_EQ(hb->others, std::vector<std::string>{"A"});
    EXPECT_GT(ha->impulse, 1);
    EXPECT_GT(b->GetComponent<Rigidbody>()->velocity().x, 1);  // the knock went across
}

struct Starter : Behaviour {
    int done = 0;
    Routine Once() {
        co_await WaitSeconds(0.05f);
        ++done;
    }
    // A new routine starts each frame while those of earlier frames may still be in their wait.
    void Update() override { StartRoutine("once", Once()); }
};

TEST_F(EngineTest, StartingARoutineEveryFrameAllocatesNothingOnceWarm) {
    auto* s = world().Create("S")->AddComponent<Starter>();
    // These frames let the storage the routines use grow to its lasting size before counting
    // starts.
    frame(30);
    tc::testing::StartCountingAllocations();
    frame(120);
    EXPECT_EQ(tc::testing::StopCountingAllocations(), 0u);
    // Of about 150 routines started more than 100 must finish, so the zero above does not come
    // from routines that never ran.
    EXPECT_GT(s->done, 100);
}

}  // namespace
