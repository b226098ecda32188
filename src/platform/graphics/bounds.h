// Box helpers for renderers and meshes.
//
// Bounds itself (centre and half-sizes, core/ray.h) is shared with cameras and
// colliders; these are the operations the graphics side needs on top: building a box
// from its corners, growing it, and carrying a local box into world space. Meshes keep
// their box in local space; renderers give theirs in world space. Depends on
// core/ray.h.
#pragma once

#include "platform/core/ray.h"

#include <cmath>

namespace tc {

inline Bounds BoundsFromMinMax(const Vector3& lo, const Vector3& hi) {
    Bounds b;
    b.center = (lo + hi) * 0.5f;
    b.extents = (hi - lo) * 0.5f;
    return b;
}

inline void Encapsulate(Bounds& b, const Vector3& p) { b = BoundsFromMinMax(glm::min(b.min(), p), glm::max(b.max(), p)); }

// The box around `b` carried through a matrix (the box of its eight corners).
inline Bounds TransformBounds(const Bounds& b, const Matrix4& m) {
    Bounds out;
    out.center = Vector3(m * Vector4(b.center, 1.0f));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.extents[i] += std::abs(m[j][i]) * b.extents[j];
    return out;
}

}  // namespace tc
