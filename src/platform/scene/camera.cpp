/*
 * Keeps the list of enabled cameras and does the view mathematics for them. World points go
 * through the object's rotation and position into camera space, then through halfView into
 * viewport fractions, and through pixelRect into target pixels; the reverse conversions undo these
 * steps in the opposite order. The matrices and the point conversions are computed separately from
 * the same fields, so a change to one projection must be made in both. The end of the file gives
 * scene data its form for the viewport rectangle and registers the camera's fields.
 */
#include "platform/scene/camera.h"

#include "platform/core/screen.h"
#include "platform/scene/registry.h"

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace tc {

namespace {
// Holds plain pointers and owns nothing: a camera must pass through OnDisable before it is
// destroyed. One that is disabled and enabled again goes to the back, which can change which
// camera main() finds.
std::vector<Camera*>& live() {
    static std::vector<Camera*> cameras;
    return cameras;
}
}  // namespace

void Camera::OnEnable() { live().push_back(this); }

void Camera::OnDisable() {
    auto& l = live();
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

Camera* Camera::main() {
    for (Camera* c : live())
        if (c->CompareTag("MainCamera")) return c;
    return nullptr;
}

const std::vector<Camera*>& Camera::allCameras() { return live(); }

// At least 1, so a texture target with no size set still gives the divisions by width and height
// something to work with.
int Camera::targetWidth() const { return targetTexture.texture ? std::max(targetTexture.width, 1) : Screen::width(); }
int Camera::targetHeight() const { return targetTexture.texture ? std::max(targetTexture.height, 1) : Screen::height(); }

ViewRect Camera::pixelRect() const {
    // Clamps the edges, not the size, so a rectangle hanging off the target loses only the part
    // outside. With x = -0.25 and width = 0.5 the edges become 0 and 0.25, which on an 800 pixel
    // target is 200 pixels from the left edge.
    float x0 = std::clamp(rect.x, 0.0f, 1.0f), x1 = std::clamp(rect.x + rect.width, 0.0f, 1.0f);
    float y0 = std::clamp(rect.y, 0.0f, 1.0f), y1 = std::clamp(rect.y + rect.height, 0.0f, 1.0f);
    float w = float(targetWidth()), h = float(targetHeight());
    return {x0 * w, y0 * h, (x1 - x0) * w, (y1 - y0) * h};
}

float Camera::aspect() const {
    ViewRect p = pixelRect();
    // A rectangle clipped to nothing has no ratio; 1 keeps the projection matrix finite.
    return p.height > 0 && p.width > 0 ? p.width / p.height : 1.0f;
}

Matrix4 Camera::cameraToWorldMatrix() const {
    // Only rotation and position go in, so a scaled object does not stretch the view.
    Matrix4 m = glm::mat4_cast(transform()->rotation());
    m[3] = Vector4(transform()->position(), 1);
    return m;
}

Matrix4 Camera::worldToCameraMatrix() const { return glm::inverse(cameraToWorldMatrix()); }

Matrix4 Camera::projectionMatrix() const {
    float a = aspect();
    if (orthographic)
        return glm::orthoLH_NO(-orthographicSize * a, orthographicSize * a, -orthographicSize, orthographicSize,
                               nearClipPlane, farClipPlane);
    return glm::perspectiveLH_NO(fieldOfView * kDeg2Rad, a, nearClipPlane, farClipPlane);
}

// Half the view's width and height at depth 1 (perspective) or in world units (orthographic).
static Vector2 halfView(const Camera& c) {
    // With a 60 degree field of view the half height is tan(30°), about 0.577; at an aspect of 2
    // the half width is about 1.155.
    float h = c.orthographic ? c.orthographicSize : std::tan(c.fieldOfView * 0.5f * kDeg2Rad);
    return {h * c.aspect(), h};
}

Vector3 Camera::WorldToViewportPoint(const Vector3& world) const {
    Vector3 p = glm::inverse(transform()->rotation()) * (world - transform()->position());
    Vector2 half = halfView(*this);
    // In perspective the view widens with depth, hence the division by p.z. With a 90 degree view
    // and aspect 1, camera-space (1, 0, 2) gives ndc.x = 1 / (1 * 2) = 0.5, so viewport x is 0.75.
    // Behind the camera p.z is negative and x and y come out mirrored, so callers must check that
    // the returned depth is positive before using them.
    Vector2 ndc = orthographic ? Vector2(p.x, p.y) / half : Vector2(p.x, p.y) / (half * p.z);
    return {(ndc.x + 1) * 0.5f, (ndc.y + 1) * 0.5f, p.z};
}

Vector3 Camera::ViewportToWorldPoint(const Vector3& v) const {
    Vector2 ndc(v.x * 2 - 1, v.y * 2 - 1);
    Vector2 half = halfView(*this);
    // Undoes the division in WorldToViewportPoint, so v.z must be the depth along the forward
    // axis, not the distance to the point. In perspective, depth 0 gives the camera's own position
    // for every x and y.
    Vector2 xy = orthographic ? ndc * half : ndc * half * v.z;
    return transform()->position() + transform()->rotation() * Vector3(xy, v.z);
}

Vector3 Camera::ScreenToViewportPoint(const Vector3& s) const {
    ViewRect p = pixelRect();
    // Points outside the rectangle are not clamped and fall below 0 or above 1. An empty rectangle
    // gives 0 instead of dividing by zero.
    return {p.width > 0 ? (s.x - p.x) / p.width : 0, p.height > 0 ? (s.y - p.y) / p.height : 0, s.z};
}

Vector3 Camera::ViewportToScreenPoint(const Vector3& v) const {
    ViewRect p = pixelRect();
    return {p.x + v.x * p.width, p.y + v.y * p.height, v.z};
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const { return ViewportToScreenPoint(WorldToViewportPoint(world)); }
Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const { return ViewportToWorldPoint(ScreenToViewportPoint(screen)); }

Ray Camera::ViewportPointToRay(const Vector3& v) const {
    // The z passed in is ignored; the near plane takes its place.
    Vector3 origin = ViewportToWorldPoint({v.x, v.y, nearClipPlane});
    if (orthographic) return Ray(origin, transform()->forward());
    Vector2 half = halfView(*this);
    // The point's offset from the camera at depth 1, before rotation. It lies on the same line as
    // the origin above, so the ray passes through whatever is seen at that viewport point.
    Vector3 dir(Vector2(v.x * 2 - 1, v.y * 2 - 1) * half, 1);
    return Ray(origin, transform()->rotation() * dir);
}

Ray Camera::ScreenPointToRay(const Vector3& screen) const { return ViewportPointToRay(ScreenToViewportPoint(screen)); }

}  // namespace tc

// ---- registration ------------------------------------------------------------------------------

namespace tc {

// The viewport rectangle in data: [x, y, width, height] in fractions of the target.
template <>
struct CodecFor<ViewRect> {
    // Declared before the registration below, because a specialisation must be declared ahead of
    // any use that would instantiate the general template.
    static const Codec& get();
};

namespace {
struct ViewRectCodec final : Codec {
    std::string expected() const override { return "[x, y, width, height]"; }
    bool read(const nlohmann::json& in, void* value, FieldReader& r) const override {
        float v[4];
        bool ok = in.is_array() && in.size() == 4;
        for (size_t i = 0; ok && i < 4; ++i) {
            ok = in[i].is_number() && std::isfinite(in[i].get<double>());
            if (ok) v[i] = in[i].get<float>();
        }
        if (!ok) return r.Fail(fmt::format("expected [x, y, width, height], found {}", in.dump()));
        // Written only after all four numbers have passed, so a refused value leaves the rectangle
        // as it was. A null value only checks the data.
        if (value) *static_cast<ViewRect*>(value) = {v[0], v[1], v[2], v[3]};
        return true;
    }
    nlohmann::json write(const void* value) const override {
        auto& v = *static_cast<const ViewRect*>(value);
        return {v.x, v.y, v.width, v.height};
    }
};
}  // namespace

const Codec& CodecFor<ViewRect>::get() {
    static const ViewRectCodec codec;
    return codec;
}

TC_REGISTER_ENUM(CameraClear, {"SolidColor", CameraClear::SolidColor}, {"Depth", CameraClear::Depth},
                 {"Nothing", CameraClear::Nothing});

// targetTexture is not among the fields: a render target exists only at run time, so code has to
// assign it.
TC_REGISTER(Camera, "Camera") {
    t.field("orthographic", &Camera::orthographic);
    t.field("fieldOfView", &Camera::fieldOfView);
    t.field("orthographicSize", &Camera::orthographicSize);
    t.field("nearClipPlane", &Camera::nearClipPlane);
    t.field("farClipPlane", &Camera::farClipPlane);
    t.field("rect", &Camera::rect);
    t.field("depth", &Camera::depth);
    t.field("clearFlags", &Camera::clearFlags);
    t.field("backgroundColor", &Camera::backgroundColor);
    t.field("cullingMask", &Camera::cullingMask);
}

}  // namespace tc
