// Transforms: the Z, X, Y Euler order, hierarchy values and the move/turn helpers.
#include "support/engine_fixture.h"

using namespace tc;
using tc::testing::EngineTest;

namespace {

void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps) << "x";
    EXPECT_NEAR(a.y, b.y, eps) << "y";
    EXPECT_NEAR(a.z, b.z, eps) << "z";
}

TEST(Euler, AppliesZThenXThenY) {
    // Rotating +Z by (x=90): points down (-Y) in a left-handed frame; then y=90 turns
    // nothing further for a vertical vector; z applies first to +X.
    ExpectNear(math::Euler(90, 0, 0) * Vector3(0, 0, 1), {0, -1, 0});
    ExpectNear(math::Euler(0, 90, 0) * Vector3(0, 0, 1), {1, 0, 0});
    ExpectNear(math::Euler(0, 0, 90) * Vector3(1, 0, 0), {0, 1, 0});
    Quaternion q = math::Euler(30, 40, 50);
    Quaternion manual = math::AngleAxis(40, {0, 1, 0}) * math::AngleAxis(30, {1, 0, 0}) * math::AngleAxis(50, {0, 0, 1});
    ExpectNear(q * Vector3(0.3f, -0.5f, 0.8f), manual * Vector3(0.3f, -0.5f, 0.8f));
}

TEST(Euler, ReadsBackInZeroTo360) {
    struct Case {
        Vector3 in, out;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{10, 20, 30}, {10, 20, 30}},
        {{-10, -20, -30}, {350, 340, 330}},
        {{0, 370, 0}, {0, 10, 0}},
        {{80, 45, 0}, {80, 45, 0}},
        {{280, 100, 200}, {280, 100, 200}},
        {{100, 0, 0}, {80, 180, 180}},  // same rotation, x kept within +-90
    };
    for (auto& c : cases) {
        Vector3 e = math::ToEuler(math::Euler(c.in));
        ExpectNear(e, c.out, 2e-3f);
        // Whatever the angles, they describe the same rotation.
        EXPECT_LT(math::Angle(math::Euler(e), math::Euler(c.in)), 0.05f);
    }
    // Gimbal lock: x = 90 keeps the rotation exact.
    Quaternion g = math::Euler(90, 30, 40);
    EXPECT_LT(math::Angle(math::Euler(math::ToEuler(g)), g), 0.05f);
}

TEST_F(EngineTest, WorldValuesFollowTheParents) {
    Transform* p = world().Create("P")->transform();
    Transform* c = world().Create("C", nullptr, p)->transform();
    p->setPosition({1, 2, 3});
    p->setEulerAngles({0, 90, 0});
    p->setLocalScale({2, 2, 2});
    c->setLocalPosition({0, 0, 1});
    ExpectNear(c->position(), {3, 2, 3});
    ExpectNear(c->forward(), {1, 0, 0});
    ExpectNear(c->lossyScale(), {2, 2, 2});
    ExpectNear(c->eulerAngles(), {0, 90, 0});

    c->setPosition({0, 0, 0});
    ExpectNear(c->position(), {0, 0, 0});
    ExpectNear(p->InverseTransformPoint(p->TransformPoint({0.5f, -1, 4})), {0.5f, -1, 4});
    ExpectNear(p->TransformDirection({0, 0, 1}), {1, 0, 0});
    ExpectNear(p->TransformVector({0, 0, 1}), {2, 0, 0});

    // Re-parenting keeps world values by default, and local ones on request.
    Transform* q = world().Create("Q")->transform();
    q->setPosition({5, 5, 5});
    c->setPosition({1, 1, 1});
    c->SetParent(q);
    ExpectNear(c->position(), {1, 1, 1});
    ExpectNear(c->localPosition(), {-4, -4, -4});
    c->SetParent(p, false);
    ExpectNear(c->localPosition(), {-4, -4, -4});
    EXPECT_EQ(p->Find("C"), c);
    EXPECT_EQ(q->childCount(), 0);

    // A parent cannot become its own descendant.
    p->SetParent(c);
    EXPECT_EQ(p->parent(), nullptr);
    EXPECT_EQ(c->parent(), p);
}

TEST_F(EngineTest, RotateRotateAroundAndLookAt) {
    Transform* t = world().Create("T")->transform();
    t->Rotate({0, 90, 0});
    t->Rotate({90, 0, 0}, Space::Self);  // pitch about the turned x axis
    ExpectNear(t->forward(), {0, -1, 0});
    t->setRotation(Quaternion(1, 0, 0, 0));
    t->Rotate({90, 0, 0}, Space::Self);
    t->Rotate({0, 90, 0}, Space::World);
    ExpectNear(t->forward(), {0, -1, 0});
    ExpectNear(t->up(), {1, 0, 0});

    t->setRotation(Quaternion(1, 0, 0, 0));
    t->setPosition({1, 0, 0});
    t->RotateAround({0, 0, 0}, {0, 1, 0}, 90);
    ExpectNear(t->position(), {0, 0, -1});
    ExpectNear(t->right(), {0, 0, -1});

    t->setPosition({0, 0, 0});
    t->LookAt(Vector3(0, 5, 5));
    ExpectNear(t->forward(), glm::normalize(Vector3(0, 1, 1)));
    EXPECT_GT(t->up().y, 0);
}

}  // namespace
