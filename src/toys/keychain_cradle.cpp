/*
 * Lets the pointer drag gears and the cradle's ball, and sounds collisions. A gear's press records
 * the depth and offset that its drag frames use, and its trigger hits snap or lock it. GearSlot
 * remembers a gear that came in and settles it after the release, using the body's kinematic flag
 * to tell whether it has been placed already. DragNewton and Knock work apart from the gears: one
 * places its ball from the pointer's ray, the other turns an impulse into a volume.
 */
#include "toys/keychain_cradle.h"

#include "platform/input/input.h"
#include "platform/input/pointer.h"
#include "platform/scene/camera.h"
#include "platform/scene/registry.h"

#include <algorithm>

namespace tc::game {

// ---- the gear keychain ---------------------------------------------------------------------

Vector3 DragGearKeychain::GetMouseWorldPos() const {
    Camera* cam = Camera::main();
    // Adding mOffset to this gives the present position back, so without a main camera a dragged
    // gear stays where it is.
    if (!cam) return transform()->position() - mOffset;
    Vector3 p = Input::mousePosition();
    return cam->ScreenToWorldPoint({p.x, p.y, mZCoord});
}

void DragGearKeychain::SetKinematic(bool on) {
    if (Rigidbody* body = GetComponent<Rigidbody>()) body->isKinematic = on;
}

void DragGearKeychain::OnMouseDown() {
    // The depth has to be set before the offset, because GetMouseWorldPos reads mZCoord.
    if (Camera* cam = Camera::main()) mZCoord = cam->WorldToScreenPoint(transform()->position()).z;
    mOffset = transform()->position() - GetMouseWorldPos();
}

void DragGearKeychain::OnMouseDrag() {
    // This comes before the lock test, so a locked gear also gets a non-kinematic body; only its
    // position is left alone.
    SetKinematic(false);
    if (locked) return;
    transform()->setPosition(GetMouseWorldPos() + mOffset);
}

void DragGearKeychain::OnMouseUp() { locked = false; }

// A missing anchor leaves the gear in place but still makes its body kinematic.
void DragGearKeychain::SnapTo(const Ref<GameObject>& anchor) {
    if (GameObject* a = anchor.get()) transform()->setPosition(a->transform()->position());
    SetKinematic(true);
}

void DragGearKeychain::OnTriggerEnter(Collider& other) {
    const std::string& n = other.gameObject()->name();
    if (n == "Middle1") SnapTo(middle1);
    if (n == "Middle2") SnapTo(middle2);
    if (n == "Middle3") SnapTo(middle3);
    if (n == "G1") SnapTo(g1);
    if (n == "G2") SnapTo(g2);
    if (n == "G3") SnapTo(g3);
    if (n == "G4") SnapTo(g4);
    if (n == "G5") SnapTo(g5);
    if (n == "G6") SnapTo(g6);
    if (n == "GR") SnapTo(r);
    if (n == "WallBlock") {
        SetKinematic(true);
        locked = true;
    }
}

// ---- slots -----------------------------------------------------------------------------------

void GearSlot::OnTriggerEnter(Collider& other) {
    // A later gear replaces the remembered one, so a slot follows one gear at a time.
    if (auto* g = other.GetComponent<DragGearKeychain>()) {
        gear_ = g;
        gearCollider_ = &other;
    }
}

void GearSlot::Update() {
    DragGearKeychain* g = gear_.get();
    Collider* c = gearCollider_.get();
    if (!g || !c) return;
    // Still held: wait for the release. Gone elsewhere: forget it.
    if (Pointer::pressedObject() == g->gameObject()) return;
    Collider* mine = GetComponent<Collider>();
    // A marker without a collider counts as a single point at its own position.
    Bounds a = c->bounds(), b = mine ? mine->bounds() : Bounds{transform()->position(), {0, 0, 0}};
    // Distance of the centres less both half sizes, per axis: centres 3 apart with extents 1 and
    // 1.5 leave 0.5, a real gap. One positive axis is enough to keep the boxes apart; touching
    // boxes count as overlapping.
    Vector3 gap = glm::abs(a.center - b.center) - (a.extents + b.extents);
    // Cleared before the tests below, so a remembered gear is judged once, whether it settles or
    // not.
    gear_.reset();
    gearCollider_.reset();
    if (std::max({gap.x, gap.y, gap.z}) > 0) return;
    Rigidbody* body = g->GetComponent<Rigidbody>();
    if (body && body->isKinematic) return;  // snapped or locked already
    Transform* to = anchor ? anchor.get() : transform();
    g->transform()->setPosition(to->position());
    if (body) body->isKinematic = true;
}

// ---- the cradle -----------------------------------------------------------------------------

float DragNewton::PointerX() const {
    Camera* cam = Camera::main();
    Transform* space = transform()->parent();
    // With no camera the ball keeps its x, though OnLine still sets its y and z.
    if (!cam) return space ? transform()->localPosition().x : transform()->position().x;
    Ray ray = cam->ScreenPointToRay(Input::mousePosition());
    // The origin is converted as a point and the direction as a vector, since a direction must not
    // pick up the parent's position.
    Vector3 o = space ? space->InverseTransformPoint(ray.origin) : ray.origin;
    Vector3 d = space ? space->InverseTransformVector(ray.direction) : ray.direction;
    // Along the plane z = 0 the ray never meets it: the pointer's x at the camera's depth.
    if (std::abs(d.z) < 1e-6f) return o.x;
    // An origin of (1, 0, -10) and a direction of (0.2, 0, 1) meet the plane after 10 steps at x =
    // 3, for which OnLine gives (3, -1, 0).
    return o.x + d.x * (-o.z / d.z);
}

void DragNewton::Update() {
    if (!followingModeOn) return;
    Vector3 p = OnLine(PointerX());
    // Must choose the same space as PointerX, or x would be measured in one space and applied in
    // another.
    if (transform()->parent())
        transform()->setLocalPosition(p);
    else
        transform()->setPosition(p);
}

// ---- knocks -----------------------------------------------------------------------------------

void Knock::OnCollisionEnter(const Collision& collision) {
    if (collision.impulse < minImpulse) return;
    AudioSource* s = GetComponent<AudioSource>();
    if (!s) return;
    // With the default limits an impulse of 0.5 plays at 0.5, while 0.05 is raised to 0.15 so that
    // it can still be heard. A fullImpulse of 0 or less plays at full volume and avoids the
    // division.
    float loud = fullImpulse > 0 ? std::min(1.0f, collision.impulse / fullImpulse) : 1.0f;
    s->PlayOneShot(s->clip(), std::max(0.15f, loud));
}

// ---- registration ---------------------------------------------------------------------------

TC_REGISTER(DragGearKeychain, "DragGearKeychain") {
    t.toy().field("middle1", &DragGearKeychain::middle1);
    t.field("middle2", &DragGearKeychain::middle2);
    t.field("middle3", &DragGearKeychain::middle3);
    t.field("g1", &DragGearKeychain::g1);
    t.field("g2", &DragGearKeychain::g2);
    t.field("g3", &DragGearKeychain::g3);
    t.field("g4", &DragGearKeychain::g4);
    t.field("g5", &DragGearKeychain::g5);
    t.field("g6", &DragGearKeychain::g6);
    t.field("r", &DragGearKeychain::r);
    t.field("locked", &DragGearKeychain::locked);
}

TC_REGISTER(GearSlot, "GearSlot") { t.field("anchor", &GearSlot::anchor); }
TC_REGISTER(DragNewton, "DragNewton") { t.toy().field("followingModeOn", &DragNewton::followingModeOn); }
TC_REGISTER(Knock, "Knock") {
    t.field("minImpulse", &Knock::minImpulse);
    t.field("fullImpulse", &Knock::fullImpulse);
}

}  // namespace tc::game
