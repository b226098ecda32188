// The two physical toys: the gear keychain and the Newton cradle.
//
// DragGearKeychain, on each gear (which also has a rigid body and a collider): pressed,
// the gear keeps its grab point and its depth in front of the camera; every drag frame
// makes its body non-kinematic and, unless locked, puts it under the pointer in the
// screen plane at that depth. When another collider enters its trigger, a slot marker
// named "Middle1".."Middle3", "G1".."G6" or "GR" snaps it to that slot's anchor (position
// only) and makes it kinematic; "WallBlock" makes it kinematic and locks it against the
// drag frames of this press (the release unlocks it). Names are compared exactly.
//
// GearSlot, on a slot marker: a gear released while it still overlaps the slot settles
// on the anchor, kinematic again. Without it, a gear dragged through a slot snaps there
// for one frame and follows the pointer on, and its trigger does not fire again while
// the two overlap, so a gear once taken out could never be put back.
//
// DragNewton, on the cradle's pull ball: between press and release the ball runs along
// the line y = 3x - 10 in the plane z = 0, x following the pointer; physics (joints,
// bounce) does the rest. The line lies in the space of the ball's parent (the world when
// it has none), and x is where the pointer's ray meets that plane: so the cradle works on
// a cube that turns, and under a perspective camera.
//
// Knock, on a body that should sound when it hits something: plays its audio source's
// clip once, louder for a harder hit. Depends on toys/toy.h, physics, audio and camera.
#pragma once

#include "platform/audio/audio_source.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "toys/toy.h"

namespace tc::game {

class DragGearKeychain final : public Behaviour {
public:
    Ref<GameObject> middle1, middle2, middle3;
    Ref<GameObject> g1, g2, g3, g4, g5, g6;
    Ref<GameObject> r;

    void OnMouseDown() override;
    void OnMouseDrag() override;
    void OnMouseUp() override;
    void OnTriggerEnter(Collider& other) override;

    bool isLocked() const { return locked; }

private:
    Vector3 GetMouseWorldPos() const;
    void SnapTo(const Ref<GameObject>& anchor);
    void SetKinematic(bool on);

    TC_REGISTRY_ACCESS(DragGearKeychain);
    Vector3 mOffset{0, 0, 0};
    float mZCoord = 0;
    float maxX = 0, minX = 0;
    bool locked = false;
};

class GearSlot final : public Behaviour {
public:
    Ref<Transform> anchor;  // where a gear settles; none: this object

    void OnTriggerEnter(Collider& other) override;
    void Update() override;

private:
    Ref<DragGearKeychain> gear_;  // the last gear that came in, until it settles or leaves
    Ref<Collider> gearCollider_;
};

class DragNewton final : public Behaviour {
public:
    void OnMouseDown() override { followingModeOn = true; }
    void OnMouseUp() override { followingModeOn = false; }
    void Update() override;

    // The pointer's x in the ball's plane (see above), and where the ball goes for it.
    float PointerX() const;
    static Vector3 OnLine(float x) { return {x, 3 * x - 10, 0}; }

private:
    TC_REGISTRY_ACCESS(DragNewton);
    bool followingModeOn = false;
};

class Knock final : public Behaviour {
public:
    float minImpulse = 0.02f;   // softer touches make no sound
    float fullImpulse = 1.0f;   // this hard a hit plays at full volume

    void OnCollisionEnter(const Collision& collision) override;
};

}  // namespace tc::game
