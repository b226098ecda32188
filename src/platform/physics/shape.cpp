/*
 * Turns collider descriptions into placed geometry and answers exact ray and bounds queries on it.
 * MakeGeometry folds the scale into the sizes, and Compose then moves the result by a parent pose.
 * RayHit takes the ray into the shape's own frame, hands it to the test for that kind and turns
 * the normal back. A ray that starts inside a shape does not hit it.
 */
#include "platform/physics/shape.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tc::physics {

ShapeGeometry MakeGeometry(const ShapeDesc& d, const Vector3& position, const Quaternion& rotation,
                           const Vector3& scale) {
    Vector3 s = glm::abs(scale);
    ShapeGeometry g;
    g.kind = d.kind;
    g.rotation = rotation;
    // The centre uses the signed scale while sizes use its absolute value, so a mirrored object
    // moves its collider to the other side without negative sizes.
    g.position = position + rotation * (d.center * scale);
    switch (d.kind) {
        case ShapeKind::Box: g.halfExtents = glm::abs(d.size * s) * 0.5f; break;
        case ShapeKind::Sphere: g.radius = std::fabs(d.radius) * std::max({s.x, s.y, s.z}); break;
        case ShapeKind::Capsule: {
            int a = std::clamp(d.direction, 0, 2);
            float across = std::max(s[(a + 1) % 3], s[(a + 2) % 3]);
            g.axis = a;
            g.radius = std::fabs(d.radius) * across;
            // halfHeight is half the inner segment, without the round ends. With direction 1,
            // radius 0.5, height 2 and scale (1, 3, 2), the radius is 1 and halfHeight is 3 - 1 =
            // 2. A height below two radii clamps to 0, which leaves a sphere.
            g.halfHeight = std::max(std::fabs(d.height) * s[a] * 0.5f - g.radius, 0.0f);
            break;
        }
    }
    return g;
}

// Sizes carry over unchanged, so any scale must already be in local.
ShapeGeometry Compose(const ShapeGeometry& local, const Vector3& position, const Quaternion& rotation) {
    ShapeGeometry w = local;
    w.position = position + rotation * local.position;
    w.rotation = rotation * local.rotation;
    return w;
}

bool IsFinite(const ShapeGeometry& g) {
    auto f = [](float v) { return std::isfinite(v); };
    return math::IsFinite(g.position) && f(g.rotation.x) && f(g.rotation.y) && f(g.rotation.z) && f(g.rotation.w) &&
           math::IsFinite(g.halfExtents) && f(g.radius) && f(g.halfHeight);
}

namespace {

Vector3 axisVector(int a) {
    Vector3 v(0, 0, 0);
    v[a] = 1;
    return v;
}

// Ray (local, unit direction) into a box centred at the origin.
bool rayBox(const Vector3& o, const Vector3& d, const Vector3& h, float maxT, float& t, Vector3& n) {
    // Intersects the ray's intervals between the three pairs of faces: the latest entry and the
    // earliest exit bound the hit. From (-3, 0, 0) along +x into half extents of 1, x gives 2 to
    // 4, so t is 2 and the normal is (-1, 0, 0).
    float tEnter = -std::numeric_limits<float>::infinity(), tExit = std::numeric_limits<float>::infinity();
    int enterAxis = -1;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to these faces would divide by zero; it either misses outright or this
        // axis sets no limit.
        if (d[i] == 0) {
            if (o[i] < -h[i] || o[i] > h[i]) return false;
            continue;
        }
        float inv = 1.0f / d[i];
        float t0 = (-h[i] - o[i]) * inv, t1 = (h[i] - o[i]) * inv;
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > tEnter) tEnter = t0, enterAxis = i;
        tExit = std::min(tExit, t1);
        if (tEnter > tExit) return false;
    }
    if (enterAxis < 0 || tEnter < 0 || tEnter > maxT) return false;  // inside, behind or too far
    t = tEnter;
    n = Vector3(0, 0, 0);
    n[enterAxis] = d[enterAxis] > 0 ? -1.0f : 1.0f;
    return true;
}

// First entry into a sphere at c; false when the origin is inside it.
bool raySphere(const Vector3& o, const Vector3& d, const Vector3& c, float r, float maxT, float& t) {
    Vector3 oc = o - c;
    float cc = glm::dot(oc, oc) - r * r;
    if (cc < 0) return false;
    float b = glm::dot(oc, d);
    if (b > 0) return false;  // outside and moving away
    float disc = b * b - cc;
    if (disc < 0) return false;
    // The smaller root of the quadratic, which needs a unit direction. From 5 away, straight at a
    // radius of 1: cc = 24, b = -5, disc = 1, so the hit is at 4.
    float hit = -b - std::sqrt(disc);
    if (hit < 0 || hit > maxT) return false;
    t = hit;
    return true;
}

Vector3 closestOnSegment(const Vector3& p, float hh, int axis) {
    Vector3 q(0, 0, 0);
    q[axis] = std::clamp(p[axis], -hh, hh);
    return q;
}

bool rayCapsule(const Vector3& o, const Vector3& d, float r, float hh, int axis, float maxT, float& t, Vector3& n) {
    Vector3 inner = o - closestOnSegment(o, hh, axis);
    if (glm::dot(inner, inner) < r * r) return false;  // starts inside
    float best = std::numeric_limits<float>::infinity();
    // The side: an infinite cylinder about the axis, kept where the hit lies between the ends.
    int u = (axis + 1) % 3, v = (axis + 2) % 3;
    float a = d[u] * d[u] + d[v] * d[v];
    // A ray along the axis can't enter through the side, and dividing by a would blow up; only the
    // ends can be hit then.
    if (a > 1e-12f) {
        float b = o[u] * d[u] + o[v] * d[v];
        float c = o[u] * o[u] + o[v] * o[v] - r * r;
        float disc = b * b - a * c;
        if (disc >= 0) {
            float hit = (-b - std::sqrt(disc)) / a;
            float along = o[axis] + d[axis] * hit;
            if (hit >= 0 && along >= -hh && along <= hh) best = hit;
        }
    }
    // The ends: the first hit of the union is the nearest first hit of its parts.
    for (float end : {-hh, hh}) {
        float hit;
        if (raySphere(o, d, axisVector(axis) * end, r, maxT, hit)) best = std::min(best, hit);
    }
    if (!(best <= maxT)) return false;
    t = best;
    Vector3 p = o + d * t;
    // Measuring from the nearest point of the inner segment gives the right normal on both the
    // side and the round ends.
    Vector3 out = p - closestOnSegment(p, hh, axis);
    float len = glm::length(out);
    n = len > 0 ? out / len : -d;
    return true;
}

}  // namespace

bool RayHit(const ShapeGeometry& g, const Vector3& origin, const Vector3& direction, float maxDistance,
            float& distance, Vector3& normal) {
    // Rotation keeps lengths, so a distance found in the local frame holds in the world. The
    // direction must be of unit length, and the outputs are written only on a hit.
    Quaternion inv = glm::inverse(g.rotation);
    Vector3 o = inv * (origin - g.position), d = inv * direction;
    float t = 0;
    Vector3 n(0, 0, 0);
    bool hit = false;
    switch (g.kind) {
        case ShapeKind::Box: hit = rayBox(o, d, g.halfExtents, maxDistance, t, n); break;
        case ShapeKind::Sphere:
            hit = raySphere(o, d, Vector3(0, 0, 0), g.radius, maxDistance, t);
            // A sphere of zero radius has no outward direction, so the normal faces back along the
            // ray.
            if (hit) n = g.radius > 0 ? (o + d * t) / g.radius : -d;
            break;
        case ShapeKind::Capsule: hit = rayCapsule(o, d, g.radius, g.halfHeight, g.axis, maxDistance, t, n); break;
    }
    if (!hit) return false;
    distance = t;
    normal = g.rotation * n;
    return true;
}

Bounds BoundsOf(const ShapeGeometry& g) {
    glm::mat3 m = glm::mat3_cast(g.rotation);  // columns are the local axes in the world
    Bounds b;
    b.center = g.position;
    switch (g.kind) {
        case ShapeKind::Box:
            // Adds up how far each rotated half axis reaches along the world axes. A cube with
            // half extents of 1 turned 45 degrees about z gets about (1.41, 1.41, 1).
            b.extents = glm::abs(m[0]) * g.halfExtents.x + glm::abs(m[1]) * g.halfExtents.y + glm::abs(m[2]) * g.halfExtents.z;
            break;
        case ShapeKind::Sphere: b.extents = Vector3(g.radius); break;
        // Only the inner segment depends on rotation; the radius reaches equally far along each
        // world axis.
        case ShapeKind::Capsule: b.extents = glm::abs(m[g.axis]) * g.halfHeight + Vector3(g.radius); break;
    }
    return b;
}

}  // namespace tc::physics
