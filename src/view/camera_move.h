// The play-scene cameras: CameraMove, the orbit camera that circles the cube, and
// Camerasmooth, a follower that slides towards its target in the screen plane.
//
// CameraMove looks at its target from a point on a sphere: the horizontal angle x is
// free, the vertical angle y stays in [yMinLimit, yMaxLimit] and the distance in
// [minDistance, maxDistance]. The wheel zooms by a step proportional to the distance,
// one moving finger turns the view, two fingers pinch (zoom) and turn. The target is the
// object tagged "Player", taken 0.3 s after start, when the loader has built the cube.
// Until then, and whenever canDrag is off or the object has no camera, the camera stays
// where the scene put it. Turns are per frame and not scaled by the frame time; a mouse
// drag turns the view only as a touch (the windowed game makes touches from the mouse).
//
// The first view fits the cube (fitMargin above 0): at start, with the cube the loader
// built already there, the distance becomes the nearest at which every corner of the
// boxes of the cube's renderers lies inside the view, the margin's share of the half-view
// to spare on each side (a margin of 1.15 leaves about 13%), and fitInset of the height
// kept clear above and below for the bar over the view, whatever the window's shape; the camera moves there at once, on its orbit, so the first frame shows the
// whole cube. maxDistance grows to that distance when it is nearer, so the wheel does
// not pull the view back in. The fit is made once; zooming and turning stay the
// player's.
//
// While a console control holds a pointer, the fingers and the mouse turn and pinch
// nothing (the wheel still zooms).
//
// Depends on core (gameobject, routine, time), input, scene/camera.h, physics/rigidbody.h
// and the input-event layer's in-use flags.
#pragma once

#include "platform/core/gameobject.h"
#include "platform/core/ray.h"
#include "platform/core/routine.h"
#include "platform/input/input.h"

#include <cstdint>
#include <vector>

namespace tc::game {

class CameraMove final : public Behaviour {
public:
    Ref<Transform> target;
    float distance = 1.5f;
    // Follow factor, clamped to 0..1 as a whole number: 1 or more jumps onto the orbit
    // every frame, 0 or less never moves.
    int32_t cameraSpeed = 5;
    float xSpeed = 175;
    float ySpeed = 75;
    // Pinch zoom factor; its sign picks which way spreading the fingers zooms.
    float pinchSpeed = 0;
    int32_t yMinLimit = 10;
    int32_t yMaxLimit = 80;
    float minDistance = 0.5f;
    float maxDistance = 1.5f;
    bool canDrag = false;
    float fitMargin = 0;  // 0: keep the designer's distance
    // The share of the view's height kept clear at its top for the bar over the play
    // scene (and, the view being centred on the cube, at its bottom too) when fitting.
    float fitInset = 0;

    // The nearest distance from `centre` along the view's axis at which every corner of
    // `boxes` shows in a view of rotation `rotation`, `margin` (>= 1) to spare.
    static float FitDistance(const std::vector<Bounds>& boxes, const Vector3& centre, const Quaternion& rotation,
                             float tanHalfWidth, float tanHalfHeight, float margin);

    void Start() override;
    void Update() override;

    // Wraps an angle below -360 or above 360 by one turn, then clamps it to [min, max].
    static float ClampAngle(float angle, float min, float max);

private:
    Routine FindTarget();
    void fitCube(const Transform& cube);

    float lastDist = 0;  // finger distance at the last pinch frame; kept between pinches
    float curDist = 0;
    float x = 0;  // degrees about the vertical axis
    float y = 0;  // degrees about the horizontal axis
    Touch touch;  // the last single-finger moving touch
};

class Camerasmooth final : public Behaviour {
public:
    Ref<Transform> target;
    float trackSpeed = 10;  // units per second

    void SetTarget(Transform* t) { target = t; }
    // For interface bindings, which name objects.
    void SetTarget(GameObject* g) { target = g ? g->transform() : nullptr; }
    void LateUpdate() override;

    // Moves n towards goal by speed × frame time, landing on goal instead of passing it.
    static float StepTowards(float n, float goal, float speed);
};

}  // namespace tc::game
