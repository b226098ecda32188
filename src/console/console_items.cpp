/*
 * Turns pointer holds on console items into button states, stick positions, throttle values and
 * angles. The interaction callbacks change the state, and Update or LateUpdate then places the
 * visible part from it, so an angle or throttle value set by other code shows as well. Joystick,
 * spinner and wheel start a routine on release that goes on moving the state until it settles or a
 * new holder appears; spinner and wheel share the coasting helpers.
 */
#include "console/console_items.h"

#include "platform/core/time.h"
#include "platform/scene/registry.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace tc::game {

// ---- push button -------------------------------------------------------------------------------

void ConsoleItemButton::Start() { startTime = buttonLerpTime; }

// True only for a press that began on the item; a pointer that slid on later has left the Start
// status, and its release changes nothing.
void ConsoleItemButton::OnInteractionStart(InputHandlerPointer* ih) { buttonPressOk = ih->status == EventStatus::Start; }

void ConsoleItemButton::OnInteractionEnd(InputHandlerPointer* ih) {
    // A disable can end a hold while the pointer is still down; its status is not End then, so the
    // button keeps its state.
    if (!buttonPressOk || ih->status != EventStatus::End) return;
    toggled = !toggled;
    ++count;
    startTime = Time::time();
    ConsoleItemChange();
}

void ConsoleItemButton::Update() {
    Transform* cap = button.get();
    Transform* rest = toggled ? positionPressed.get() : positionDepressed.get();
    if (!cap || !rest) return;
    targetPosition = rest->position();
    // No glide time: the cap is on its rest point at once (0/0 would give no position).
    float x = buttonLerpTime > 0 ? math::Clamp01((Time::time() - startTime) / buttonLerpTime) : 1.0f;
    // An S-shaped ease from 0 to 1, used as a share of the distance still left rather than of the
    // whole way: at x = 0.5, k is 0.5 and this frame covers half of what remains. At x = 1 the cap
    // lands on the rest point.
    float k = 3 * x * x - 2 * x * x * x;
    Vector3 at = cap->position();
    cap->setPosition(at + (targetPosition - at) * k);
}

// ---- heading display ---------------------------------------------------------------------------

void ConsoleItemDirection::Start() {
    MeshFilter* filter = meshFilter.get();
    m = filter ? filter->mesh() : nullptr;
    if (m) uv = m->uv();
    written_ = 0;
}

void ConsoleItemDirection::Update() {
    if (!m || !meshFilter) return;
    // One full turn is one unit of u: angle 90 with zero 0 shifts by 0.25. The shift is added to
    // the coordinates kept at Start, not to the last ones written, so errors do not add up.
    const float shift = (angle - zero) / 360.0f;
    if (shift == written_) return;  // the coordinates already show this heading
    scratch_ = m->uv();
    const size_t n = std::min(scratch_.size(), uv.size());
    for (size_t i = 0; i < n; ++i) scratch_[i].x = shift + uv[i].x;
    // Remembered only when the mesh took the coordinates; otherwise the next frame tries again.
    if (m->SetUv(scratch_)) written_ = shift;
}

// ---- effect switch -----------------------------------------------------------------------------

void ConsoleItemEffect::Update() {
    GameObject* fx = effect.get();
    if (fx && fx->activeSelf() != on) fx->SetActive(on);
}

// ---- screen ---------------------------------------------------------------------------------------

ConsoleItemScreen::~ConsoleItemScreen() {
    if (renderTexture) RenderTexture::ReleaseTemporary(renderTexture);
}

void ConsoleItemScreen::Start() { StartRoutine(CoCreateRenderTexture()); }

// Whole pixels, never below 1: 2.5 gives 2, 3.5 gives 4, and 0.3, a negative span or one that is
// not a number gives 1.
int ConsoleItemScreen::PictureSide(float span) {
    float r = std::nearbyint(span);  // the default rounding mode: halves to even
    return r >= 1 ? int(r) : 1;
}

void ConsoleItemScreen::CreateOrUpdateRenderTextureSize() {
    GameObject* surface = screenSurface.get();
    Camera* cam = ConsoleCamera();
    if (!surface || !cam) return;
    Renderer* r = surface->GetComponent<Renderer>();
    const Vector3 c = surface->transform()->position();
    const Vector3 e = r ? r->bounds().extents : Vector3(0, 0, 0);
    const Vector3 lo = cam->WorldToScreenPoint(c - e), hi = cam->WorldToScreenPoint(c + e);
    const int width = PictureSide(hi.x - lo.x), height = PictureSide(hi.y - lo.y);
    // A texture of the right size is kept, so calling this again costs no new one.
    if (renderTexture && renderTexture->width() == width && renderTexture->height() == height) return;
    if (renderTexture) RenderTexture::ReleaseTemporary(renderTexture);
    renderTexture = RenderTexture::GetTemporary(width, height, 32);
    if (MeshRenderer* mr = screenMeshRenderer.get()) mr->material()->mainTexture = renderTexture;
}

Routine ConsoleItemScreen::CoCreateRenderTexture() {
    co_await EndOfFrame{};
    CreateOrUpdateRenderTextureSize();
    Camera* cam = screenRenderer.get();
    if (renderTexture && cam) cam->targetTexture = renderTexture->target();
    if (renderTexture)
        if (MeshRenderer* mr = screenMeshRenderer.get()) mr->material()->mainTexture = renderTexture;
    // Switched on last, so its first picture already goes into the texture when there is one.
    if (cam) cam->setEnabled(true);
}

// ---- joystick -------------------------------------------------------------------------------------

void ConsoleItemJoystick::OnInteractionUpdate(InputHandlerPointer* ih) {
    Camera* cam = ConsoleCamera();
    Transform* neutral = neutralPosition.get();
    Transform* target = lookAt.get();
    if (!cam || !neutral || !target) return;
    Ray ray = cam->ScreenPointToRay(ih->currentPosition());
    const Vector3 n = neutral->position();
    // The drag plane goes through the neutral point and faces along its forward axis; a ray that
    // misses it leaves the target where it was.
    Plane plane(neutral->forward(), n);
    float enter = 0;
    if (!plane.Raycast(ray, enter)) return;
    Vector3 p = ray.GetPoint(enter);
    // An offset beyond the circle is shortened with its direction kept: with radius 0.1, a pointer
    // 0.25 out puts the target 0.1 out.
    const Vector3 d = p - n;
    // No room to move: the stick stays centred (a radius of 0 or less is refused by the
    // data check; this keeps a bad value from giving positions that are not numbers).
    if (!(radius > 0)) p = n;
    else if (glm::length(d) > radius) p = n + glm::normalize(d) * radius;
    target->setPosition(p);
}

void ConsoleItemJoystick::Update() {
    Transform* stick = joystick.get();
    Transform* target = lookAt.get();
    Transform* neutral = neutralPosition.get();
    if (!target) return;
    if (stick) stick->LookAt(target->position(), Vector3(0, 1, 0));
    if (!neutral) return;
    // Taken in the neutral point's own axes and divided by the radius: with radius 0.1, a local
    // offset of (0.05, -0.1) gives (0.5, -1).
    const Vector3 l = neutral->InverseTransformPoint(target->position());
    XY = radius > 0 ? Vector2(l.x / radius, l.y / radius) : Vector2(0, 0);
}

void ConsoleItemJoystick::OnInteractionEnd(InputHandlerPointer*) {
    // A negative time leaves the stick where it was let go, and 0 brings it back in the routine's
    // first step.
    if (fadeToNeutralTime >= 0 && releaseRoutinesAllowed()) StartRoutine(LerpEnd());
}

Routine ConsoleItemJoystick::LerpEnd() {
    float t = 0;
    const Vector3 p0 = lookAt ? lookAt->position() : Vector3(0, 0, 0);
    for (;;) {
        Transform* target = lookAt.get();
        Transform* neutral = neutralPosition.get();
        if (!target || !neutral) co_return;
        if (t < fadeToNeutralTime) {
            if (currentHandler) co_return;
            // Measured from the release point each time, so the way back is even: with a time of
            // 0.5, t = 0.1 gives a fifth of it.
            target->setPosition(p0 + (neutral->position() - p0) * math::Clamp01(t / fadeToNeutralTime));
            t += Time::deltaTime();
            co_await NextFrame{};
        } else {
            if (!currentHandler) target->setPosition(neutral->position());
            co_return;
        }
    }
}

// ---- throttles --------------------------------------------------------------------------------------

void ConsoleItemThrottle::OnInteractionUpdate(InputHandlerPointer* ih) {
    Camera* cam = ConsoleCamera();
    Transform* lo = minPosition.get();
    Transform* hi = maxPosition.get();
    if (!cam || !lo || !hi) return;
    RaycastHit hit;
    if (ExtensionLibrary::Raycast(*cam, ih->currentPosition(), hit))
        value = Mather::NearestOnLine(lo->position(), hi->position(), hit.point, true);
}

float ConsoleItemThrottle::LeverPosition() const {
    if (sections < 2) return math::Clamp01(value);
    const float s = 1.0f / float(sections - 1);
    // Rounds to the nearest of the evenly spaced stops, halves upward. With 5 sections s is 0.25;
    // a value of 0.4 is 1.6 steps, so k = 1, f = 0.6 and the lever stands at 0.5. Only the lever
    // jumps: value keeps 0.4.
    const float k = std::floor(value / s);
    const float f = value / s - k;
    return math::Clamp01(f >= 0.5f ? s * (k + 1) : s * k);
}

void ConsoleItemThrottle::LateUpdate() {
    Transform* lever = throttle.get();
    Transform* lo = minPosition.get();
    Transform* hi = maxPosition.get();
    if (!lever || !lo || !hi) return;
    const Vector3 a = lo->position(), b = hi->position();
    lever->setPosition(a + (b - a) * LeverPosition());
}

// Turns the lever instead of moving it. The pointer is still read along the line from minPosition
// to maxPosition, so both are needed here too.
void ConsoleItemThrottleRotate::LateUpdate() {
    if (Transform* lever = throttle.get()) lever->setLocalEulerAngles(minEulerAngle + (maxEulerAngle - minEulerAngle) * LeverPosition());
}

// ---- coasting (spinner and wheel) ------------------------------------------------------------------

namespace {

// The curve time whose speed matches the release speed, and the scale that makes the
// coasting start at exactly that speed with its sign. No coasting (scale 0, time at the
// end) when the curve is 0 there: the release had no speed, and 0/0 would not be a number.
struct Coast {
    float t = 0, T = 0, scale = 0;
};

Coast MatchRelease(const AnimationCurve& curve, float speed) {
    Coast c;
    c.T = ExtensionLibrary::Duration(curve);
    const float dt = Time::deltaTime();
    while (curve.Evaluate(c.t) > std::fabs(speed) && c.t < c.T) c.t += dt;
    // The loop has gone along the curve, in frame-long steps, to the first point no faster than
    // the release or to the end.
    const float at = curve.Evaluate(c.t);
    if (at == 0) {
        c.t = c.T;
        return c;
    }
    // For a straight curve falling from 300 to 0 in 3 s, a release at -100 starts near t = 2 with
    // scale near -1 and coasts about 1 s; a release at 600 starts at t = 0 with scale 2.
    c.scale = speed / at;
    return c;
}

void Smooth(float& avg, float delta) { avg = (avg * 3 + delta / Time::deltaTime()) * 0.25f; }

}  // namespace

// ---- spinner -----------------------------------------------------------------------------------------

bool ConsoleItemSpinner::GetY(InputHandlerPointer* ih, float& out) const {
    out = 0;
    Camera* cam = ConsoleCamera();
    if (!cam) return false;
    Ray ray = cam->ScreenPointToRay(ih->currentPosition());
    const Transform* self = transform();
    Plane plane(self->up(), self->position());
    float enter = 0;
    if (!plane.Raycast(ray, enter)) return false;
    out = self->InverseTransformPoint(ray.GetPoint(enter)).z;
    return true;
}

void ConsoleItemSpinner::OnInteractionStart(InputHandlerPointer* ih) {
    // Otherwise the speed of the last spin would carry over into a short touch.
    avgAngularVelocity = 0;
    yIsOk = GetY(ih, y);
}

void ConsoleItemSpinner::OnInteractionUpdate(InputHandlerPointer* ih) {
    float delta = 0;
    if (yIsOk) {
        float next = 0;
        yIsOk = GetY(ih, next);
        if (yIsOk) {
            // The 57.29578 turns radians into degrees, so the local distance counts as an arc on a
            // circle of radius 1: 0.1 turns the dial by about 5.73 degrees at factor 1.
            delta = (next - y) * 57.29578f * scrollSpeedFactor;
            y = next;
        }
    } else {
        // Back on the plane after a miss: only a new reference is taken and delta stays 0, so the
        // dial does not jump.
        yIsOk = GetY(ih, y);
    }
    Smooth(avgAngularVelocity, delta);
    angle += delta;
    if (delta != 0) ConsoleItemChange();
}

void ConsoleItemSpinner::OnInteractionEnd(InputHandlerPointer*) {
    if (releaseRoutinesAllowed()) StartRoutine(LerpEnd());
}

void ConsoleItemSpinner::LateUpdate() {
    if (Transform* s = spinner.get()) s->setLocalEulerAngles(rotationZeroEuler + rotationAxis * angle);
}

// Coasts, brings the angle into 0..360, then snaps to the nearest face. A new holder breaks the
// coast and is seen again at the first check of the snap, which ends the routine.
Routine ConsoleItemSpinner::LerpEnd() {
    Coast c = MatchRelease(lerpCurve, avgAngularVelocity);
    for (;;) {
        if (c.t >= c.T || currentHandler) break;
        const float v = lerpCurve.Evaluate(c.t) * c.scale;
        angle += v * Time::deltaTime();
        c.t += Time::deltaTime();
        if (v != 0) ConsoleItemChange();
        co_await NextFrame{};
    }
    while (angle < 0) angle += 360;
    while (angle > 360) angle -= 360;
    // Faces outside 1..360 leave no usable spacing: the dial stays where it stopped.
    if (faces < 1 || faces > 360) co_return;
    const float start = angle;
    const float face = float(360 / faces);
    // With 8 faces a face is 45 degrees: at 100 the remainder is 10 and the target 90, at 120 it
    // is 30 and the target 135. The exact middle goes up.
    const float r = std::fmod(angle, face);
    const float target = r < face * 0.5f ? angle - r : angle + (face - r);
    float t = 0;
    const float T = ExtensionLibrary::Duration(snapCurve);
    for (;;) {
        if (currentHandler) co_return;
        if (t >= T) {
            angle = target;
            co_return;
        }
        const float p = snapCurve.Evaluate(t);
        t += Time::deltaTime();
        // Clamped, so a curve that swings past 0 or 1 cannot carry the dial beyond start or
        // target.
        angle = start + (target - start) * math::Clamp01(p);
        if (target - start != 0) ConsoleItemChange();
        co_await NextFrame{};
    }
}

// ---- wheel -------------------------------------------------------------------------------------------

void ConsoleItemWheel::OnInteractionStart(InputHandlerPointer* ih) { initialPosition = ih->currentPosition(); }

void ConsoleItemWheel::OnInteractionUpdate(InputHandlerPointer* ih) {
    Camera* cam = ConsoleCamera();
    Transform* centreOf = consoleTransform();
    if (!cam || !centreOf) return;
    const Vector3 centre = cam->WorldToScreenPoint(centreOf->position());
    const Vector3 now = ih->currentPosition();
    const float delta = Mather::ScreenAngle(initialPosition, centre, now);
    Smooth(avgAngularVelocity, delta);
    angle += delta;
    // The next frame measures from here, so each adds only its own part and turns add up past 360.
    initialPosition = now;
    if (delta != 0) ConsoleItemChange();
}

void ConsoleItemWheel::OnInteractionEnd(InputHandlerPointer*) {
    if (releaseRoutinesAllowed()) StartRoutine(LerpWheel());
}

void ConsoleItemWheel::LateUpdate() {
    if (Transform* w = wheel.get()) w->setLocalEulerAngles(angleScaler * angle + angleZero);
}

// The spinner's coast without the wrap and the snap: the wheel stops where its speed runs out, and
// two full turns stay 720.
Routine ConsoleItemWheel::LerpWheel() {
    Coast c = MatchRelease(lerpCurve, avgAngularVelocity);
    for (;;) {
        if (c.t >= c.T || currentHandler) co_return;
        const float v = lerpCurve.Evaluate(c.t) * c.scale;
        angle += v * Time::deltaTime();
        c.t += Time::deltaTime();
        if (v != 0) ConsoleItemChange();
        co_await NextFrame{};
    }
}

// ---- registration ---------------------------------------------------------------------------------------

namespace {

// A number above 0: the joystick's radius is the size of its circle and the unit of XY.
class PositiveFloatCodec final : public Codec {
public:
    std::string expected() const override { return "a number above 0"; }
    bool read(const nlohmann::json& in, void* value, FieldReader& r) const override {
        float v = 0;
        if (!CodecOf<float>().read(in, &v, r)) return false;
        // Written this way round so that a value that is not a number is refused too.
        if (!(v > 0)) return r.Fail(fmt::format("{} is not above 0", v));
        if (value) *static_cast<float*>(value) = v;
        return true;
    }
    nlohmann::json write(const void* value) const override { return CodecOf<float>().write(value); }
};
const PositiveFloatCodec kPositive;

}  // namespace

TC_REGISTER(ConsoleItemButton, "ConsoleItemButton") {
    t.toy().base<ConsoleItem>();
    // Required, unlike the rest points, without which Update leaves the cap alone.
    t.field("button", &ConsoleItemButton::button).required();
    t.field("positionPressed", &ConsoleItemButton::positionPressed);
    t.field("positionDepressed", &ConsoleItemButton::positionDepressed);
    t.field("toggled", &ConsoleItemButton::toggled);
    t.field("count", &ConsoleItemButton::count);
    t.field("buttonLerpTime", &ConsoleItemButton::buttonLerpTime);
}

TC_REGISTER(ConsoleItemDirection, "ConsoleItemDirection") {
    t.toy().base<ConsoleItem>();
    t.field("angle", &ConsoleItemDirection::angle);
    t.field("zero", &ConsoleItemDirection::zero);
    t.field("meshFilter", &ConsoleItemDirection::meshFilter);
}

TC_REGISTER(ConsoleItemEffect, "ConsoleItemEffect") {
    t.toy().base<ConsoleItem>();
    t.field("on", &ConsoleItemEffect::on);
    t.field("effect", &ConsoleItemEffect::effect);
}

TC_REGISTER(ConsoleItemScreen, "ConsoleItemScreen") {
    t.toy().base<ConsoleItem>();
    t.field("screenRenderer", &ConsoleItemScreen::screenRenderer);
    t.field("screenSurface", &ConsoleItemScreen::screenSurface);
    t.field("screenMeshRenderer", &ConsoleItemScreen::screenMeshRenderer);
}

TC_REGISTER(ConsoleItemJoystick, "ConsoleItemJoystick") {
    t.toy().base<ConsoleItem>();
    t.field("joystick", &ConsoleItemJoystick::joystick).required();
    t.field("lookAt", &ConsoleItemJoystick::lookAt);
    t.field("neutralPosition", &ConsoleItemJoystick::neutralPosition);
    // The stricter codec turns away 0 and below when data is read; the checks in the joystick's
    // code cover values set in other ways.
    t.field("radius", &ConsoleItemJoystick::radius, kPositive);
    t.field("fadeToNeutralTime", &ConsoleItemJoystick::fadeToNeutralTime);
    t.field("XY", &ConsoleItemJoystick::XY);
}

TC_REGISTER(ConsoleItemThrottle, "ConsoleItemThrottle") {
    t.toy().base<ConsoleItem>();
    t.field("throttle", &ConsoleItemThrottle::throttle).required();
    t.field("minPosition", &ConsoleItemThrottle::minPosition);
    t.field("maxPosition", &ConsoleItemThrottle::maxPosition);
    t.field("value", &ConsoleItemThrottle::value);
    t.field("sections", &ConsoleItemThrottle::sections);
}

TC_REGISTER(ConsoleItemThrottleRotate, "ConsoleItemThrottleRotate") {
    t.toy().base<ConsoleItemThrottle>();
    t.field("minEulerAngle", &ConsoleItemThrottleRotate::minEulerAngle);
    t.field("maxEulerAngle", &ConsoleItemThrottleRotate::maxEulerAngle);
}

TC_REGISTER(ConsoleItemSpinner, "ConsoleItemSpinner") {
    t.toy().base<ConsoleItem>();
    t.field("angle", &ConsoleItemSpinner::angle);
    t.field("scrollSpeedFactor", &ConsoleItemSpinner::scrollSpeedFactor);
    t.field("lerpCurve", &ConsoleItemSpinner::lerpCurve);
    t.field("snapCurve", &ConsoleItemSpinner::snapCurve);
    t.field("spinner", &ConsoleItemSpinner::spinner).required();
    // LerpEnd deals with counts outside 1..360 by leaving out the snap.
    t.field("faces", &ConsoleItemSpinner::faces);
    t.field("rotationZeroEuler", &ConsoleItemSpinner::rotationZeroEuler);
    t.field("rotationAxis", &ConsoleItemSpinner::rotationAxis);
}

TC_REGISTER(ConsoleItemWheel, "ConsoleItemWheel") {
    t.toy().base<ConsoleItem>();
    t.field("wheel", &ConsoleItemWheel::wheel).required();
    t.field("angle", &ConsoleItemWheel::angle);
    t.field("lerpCurve", &ConsoleItemWheel::lerpCurve);
    t.field("angleScaler", &ConsoleItemWheel::angleScaler);
    t.field("angleZero", &ConsoleItemWheel::angleZero);
}

}  // namespace tc::game
