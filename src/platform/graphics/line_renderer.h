// LineRenderer: a strip of points drawn as a flat ribbon that faces the camera.
//
// Points are in world space (or the object's local space when useWorldSpace is off).
// The width runs from startWidth at the first point to endWidth at the last, and the
// colour from startColor to endColor; both multiply the material's colour. Behaviours
// set the count and the points every frame (a pointer's path), so the point list keeps
// its storage when the count goes down. Depends on mesh_renderer.h.
#pragma once

#include "platform/graphics/mesh_renderer.h"
#include "platform/scene/registry.h"

#include <vector>

namespace tc {

class LineRenderer final : public Renderer {
public:
    LineRenderer() : Renderer(Kind::Line) { castShadows = false; }
    LineRenderer(const LineRenderer&) = default;

    int positionCount() const { return int(points_.size()); }
    // New points (when the count grows) start at the last point, or the origin.
    void setPositionCount(int n);
    // Out-of-range indices are ignored (reads give the origin).
    void SetPosition(int index, const Vector3& p);
    Vector3 GetPosition(int index) const;
    void SetPositions(const std::vector<Vector3>& points);
    const std::vector<Vector3>& positions() const { return points_; }

    bool useWorldSpace = true;
    float startWidth = 0.1f;
    float endWidth = 0.1f;
    Color startColor{1, 1, 1, 1};
    Color endColor{1, 1, 1, 1};
    // Sets both widths / both colours.
    void setWidth(float w) { startWidth = endWidth = w; }
    void setColor(const Color& c) { startColor = endColor = c; }

    Bounds bounds() const override;

private:
    TC_REGISTRY_ACCESS(LineRenderer);
    std::vector<Vector3> points_;  // shrinking keeps the storage
};

}  // namespace tc
