// The console items with little motion of their own, and those that move under the
// pointer.
//
//   ConsoleItemButton          a toggle push button: a press that began on it and is let go
//                              flips `toggled`, counts, and raises the change notification;
//                              the cap glides (smooth step over buttonLerpTime seconds) to
//                              the pressed or released rest point. A buttonLerpTime of 0 or
//                              less puts the cap on its rest point at once.
//   ConsoleItemDirection       a heading display: scrolls its mesh's texture one width per
//                              360 degrees of angle - zero.
//   ConsoleItemEffect          an effect switch: every claim flips `on`; the effect object
//                              is shown or hidden to match, every frame.
//   ConsoleItemScreen          a screen: at the end of its first frame it makes a render
//                              target with as many pixels as the surface covers on the
//                              display, lets its camera draw into it and shows it.
//   ConsoleItemJoystick        a stick that points at a target following the pointer on a
//                              plane, within `radius` of the neutral point; XY is its
//                              deflection in radius units. On release the target may glide
//                              back. A radius of 0 or less keeps the stick centred.
//   ConsoleItemThrottle        a lever sliding between two points; `value` is where the
//                              pointer's hit lies along them (0..1), drawn at the nearest
//                              notch when `sections` is 2 or more.
//   ConsoleItemThrottleRotate  the same value, shown by turning the lever between two sets
//                              of Euler angles.
//   ConsoleItemSpinner         a dial turned by dragging along its forward axis; coasts along
//                              lerpCurve after release and snaps to the nearest of `faces`.
//   ConsoleItemWheel           a wheel turned by circling the pointer around its centre on
//                              the screen; coasts along lerpCurve after release.
// The throttles, the spinner and the wheel draw their value after the frame's routines
// (where a claimed pointer moves it), so a drag shows in its own frame.
// Release routines (spinner, wheel, joystick) stop as soon as a pointer claims the item
// again. A release with no speed on a curve that is 0 where the speed is matched does not
// coast.
// Depends on console_item.h and the engine's graphics, time and camera.
#pragma once

#include "console/console_item.h"
#include "platform/graphics/mesh_renderer.h"
#include "platform/graphics/texture.h"

namespace tc::game {

class ConsoleItemButton final : public ConsoleItem {
public:
    Ref<Transform> button;
    Ref<Transform> positionPressed;
    Ref<Transform> positionDepressed;
    bool toggled = false;
    int32_t count = 0;
    float buttonLerpTime = 0.4f;

    void Start() override;
    void Update() override;

protected:
    void OnInteractionStart(InputHandlerPointer* ih) override;
    void OnInteractionUpdate(InputHandlerPointer*) override {}
    void OnInteractionEnd(InputHandlerPointer* ih) override;

private:
    TC_REGISTRY_ACCESS(ConsoleItemButton);
    bool buttonPressOk = true;
    Vector3 targetPosition{0, 0, 0};
    float startTime = 0;
};

class ConsoleItemDirection final : public ConsoleItem {
public:
    float angle = 0;
    float zero = 0;
    Ref<MeshFilter> meshFilter;

    ConsoleItemDirection() = default;
    ConsoleItemDirection(const ConsoleItemDirection& o) : ConsoleItem(o), angle(o.angle), zero(o.zero), meshFilter(o.meshFilter) {}
    void Start() override;
    void Update() override;

protected:
    void OnInteractionStart(InputHandlerPointer*) override {}
    void OnInteractionUpdate(InputHandlerPointer*) override {}

private:
    Mesh* m = nullptr;
    std::vector<Vector2> uv;
    std::vector<Vector2> scratch_;
    float written_ = 0;  // the shift last written
};

class ConsoleItemEffect final : public ConsoleItem {
public:
    bool on = false;
    Ref<GameObject> effect;
    void Update() override;

protected:
    void OnInteractionStart(InputHandlerPointer*) override { on = !on; }
    void OnInteractionUpdate(InputHandlerPointer*) override {}
};

class ConsoleItemScreen final : public ConsoleItem {
public:
    Ref<Camera> screenRenderer;
    Ref<GameObject> screenSurface;
    Ref<MeshRenderer> screenMeshRenderer;

    ConsoleItemScreen() = default;
    ConsoleItemScreen(const ConsoleItemScreen& o)
        : ConsoleItem(o), screenRenderer(o.screenRenderer), screenSurface(o.screenSurface), screenMeshRenderer(o.screenMeshRenderer) {}
    ~ConsoleItemScreen() override;
    void Start() override;
    const std::shared_ptr<RenderTexture>& picture() const { return renderTexture; }
    // Pixels a surface spanning `width` by `height` on the display gets: halves round to
    // the even number; a span of 0 or less (a surface seen edge-on or from behind) still
    // gets one pixel, so the target is always valid.
    static int PictureSide(float span);

protected:
    void OnInteractionStart(InputHandlerPointer*) override {}
    void OnInteractionUpdate(InputHandlerPointer*) override {}

private:
    Routine CoCreateRenderTexture();
    void CreateOrUpdateRenderTextureSize();
    std::shared_ptr<RenderTexture> renderTexture;
};

class ConsoleItemJoystick final : public ConsoleItem {
public:
    Ref<Transform> joystick;
    Ref<Transform> lookAt;
    Ref<Transform> neutralPosition;
    float radius = 0;
    float fadeToNeutralTime = -1;
    Vector2 XY{0, 0};
    void Update() override;

protected:
    void OnInteractionStart(InputHandlerPointer*) override {}
    void OnInteractionUpdate(InputHandlerPointer* ih) override;
    void OnInteractionEnd(InputHandlerPointer* ih) override;

private:
    Routine LerpEnd();
};

class ConsoleItemThrottle : public ConsoleItem {
public:
    Ref<Transform> throttle;
    Ref<Transform> minPosition;
    Ref<Transform> maxPosition;
    float value = 0;
    int32_t sections = 0;

    void LateUpdate() override;
    // Where the lever is drawn for `value` (0..1): the nearest notch with notches.
    float LeverPosition() const;

protected:
    void OnInteractionStart(InputHandlerPointer*) override {}
    void OnInteractionUpdate(InputHandlerPointer* ih) override;
};

class ConsoleItemThrottleRotate final : public ConsoleItemThrottle {
public:
    Vector3 minEulerAngle{0, 0, 0};
    Vector3 maxEulerAngle{0, 0, 0};
    void LateUpdate() override;
};

class ConsoleItemSpinner final : public ConsoleItem {
public:
    float angle = 0;
    float scrollSpeedFactor = 1.5f;
    AnimationCurve lerpCurve;
    AnimationCurve snapCurve;
    Ref<Transform> spinner;
    int32_t faces = 10;
    Vector3 rotationZeroEuler{0, 0, 1};
    Vector3 rotationAxis{0, 1, 0};
    void LateUpdate() override;
    float speed() const { return avgAngularVelocity; }

protected:
    void OnInteractionStart(InputHandlerPointer* ih) override;
    void OnInteractionUpdate(InputHandlerPointer* ih) override;
    void OnInteractionEnd(InputHandlerPointer* ih) override;

private:
    TC_REGISTRY_ACCESS(ConsoleItemSpinner);
    bool GetY(InputHandlerPointer* ih, float& out) const;
    Routine LerpEnd();
    bool yIsOk = false;
    float y = 0;
    float avgAngularVelocity = 0;
};

class ConsoleItemWheel final : public ConsoleItem {
public:
    Ref<Transform> wheel;
    float angle = 0;
    AnimationCurve lerpCurve;
    Vector3 angleScaler{0, 1, 0};
    Vector3 angleZero{270, 0, 0};
    void LateUpdate() override;
    float speed() const { return avgAngularVelocity; }

protected:
    void OnInteractionStart(InputHandlerPointer* ih) override;
    void OnInteractionUpdate(InputHandlerPointer* ih) override;
    void OnInteractionEnd(InputHandlerPointer* ih) override;

private:
    Routine LerpWheel();
    Vector3 initialPosition{0, 0, 0};
    float avgAngularVelocity = 0;
};

}  // namespace tc::game
