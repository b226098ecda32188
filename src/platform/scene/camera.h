// Camera: how the scene is looked at, and the conversions between screen, viewport and
// world that input, pointer events and behaviours rely on.
//
// A camera looks along its object's +Z with +Y up (left-handed world). Its data is public
// and plain so the renderer draws straight from it: projection (perspective with a
// vertical field of view, or orthographic with a half height), clip planes, the viewport
// rectangle as fractions of the target, the background colour, the draw order, and the
// render target (the screen, or a texture the renderer made). The main camera is the
// first live camera tagged "MainCamera", in the order cameras were enabled.
//
// Conversions. Screen points are pixels of the camera's target (origin bottom left, y
// up); viewport points run 0 to 1 across the camera's rectangle. A third component is the
// depth: the distance in front of the camera along its forward axis, in world units.
//   WorldToScreenPoint / WorldToViewportPoint give (x, y, depth);
//   ScreenToWorldPoint / ViewportToWorldPoint take (x, y, depth);
//   ScreenPointToRay starts on the near plane and runs away from the camera.
// Matrices: worldToCameraMatrix maps the world into camera space (+Z forward, the
// object's scale ignored); projectionMatrix maps camera space to GL clip space (depth
// −1 at the near plane, +1 at the far plane). Depends on core (ray.h among it).
#pragma once

#include "platform/core/gameobject.h"
#include "platform/core/ray.h"

#include <cstdint>
#include <vector>

namespace tc {

// A rectangle in viewport fractions (x, y from the bottom left) or in pixels.
struct ViewRect {
    float x = 0, y = 0, width = 1, height = 1;
    bool operator==(const ViewRect&) const = default;
};

enum class CameraClear { SolidColor, Depth, Nothing };

// Where a camera draws: texture 0 is the screen; otherwise a render target that the
// renderer made, with its size in pixels.
struct CameraTarget {
    uint32_t texture = 0;
    int width = 0, height = 0;
};

class Camera final : public Component {
public:
    bool orthographic = false;
    float fieldOfView = 60;       // vertical, degrees
    float orthographicSize = 5;   // half of the view's height in world units
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    ViewRect rect;                 // part of the target drawn, in fractions
    float depth = 0;               // cameras draw in increasing depth
    CameraClear clearFlags = CameraClear::SolidColor;
    Color backgroundColor{0.19f, 0.30f, 0.47f, 1};
    int cullingMask = -1;          // layers drawn
    CameraTarget targetTexture;

    // The first live camera tagged "MainCamera", or null.
    static Camera* main();
    // Every live camera, in the order they were enabled.
    static const std::vector<Camera*>& allCameras();

    // Size of the target in pixels (the screen, or the target texture).
    int targetWidth() const;
    int targetHeight() const;
    // The viewport rectangle in pixels of the target, clipped to it.
    ViewRect pixelRect() const;
    int pixelWidth() const { return int(pixelRect().width); }
    int pixelHeight() const { return int(pixelRect().height); }
    float aspect() const;

    Matrix4 worldToCameraMatrix() const;
    Matrix4 cameraToWorldMatrix() const;
    Matrix4 projectionMatrix() const;

    Vector3 WorldToViewportPoint(const Vector3& world) const;
    Vector3 ViewportToWorldPoint(const Vector3& viewport) const;
    Vector3 WorldToScreenPoint(const Vector3& world) const;
    Vector3 ScreenToWorldPoint(const Vector3& screen) const;
    Vector3 ScreenToViewportPoint(const Vector3& screen) const;
    Vector3 ViewportToScreenPoint(const Vector3& viewport) const;
    Ray ViewportPointToRay(const Vector3& viewport) const;
    Ray ScreenPointToRay(const Vector3& screen) const;

    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace tc
