/*
 * Keeps a mesh's arrays consistent, builds the standard shapes and serves them by name. Positions
 * lead: SetVertices drops whatever no longer fits them, while the other setters refuse data that
 * does not fit, so positions have to be set first. Each shape fills a Builder, which orients the
 * triangles and hands its arrays to a new Mesh in that order. A lookup by name runs from Find
 * through the "mesh" asset kind to Builtin, which links coarser versions to some of the shapes.
 */
#include "platform/graphics/mesh.h"

#include "platform/core/log.h"
#include "platform/scene/assets.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tc {

// ---- Mesh ---------------------------------------------------------------------------

void Mesh::SetVertices(std::vector<Vector3> v) {
    vertices_ = std::move(v);
    // Arrays that no longer match the positions would be read past their end.
    if (normals_.size() != vertices_.size()) normals_.clear();
    // A new set of the same size keeps the old normals and texture coordinates; if the shape
    // changed, the normals have to be set or recalculated afterwards.
    if (uv_.size() != vertices_.size()) uv_.clear();
    // One index out of range empties the whole list, and the triangles then have to be set again.
    // RecalculateNormals reads positions by index without a check and relies on this.
    for (uint32_t i : triangles_)
        if (i >= vertices_.size()) {
            triangles_.clear();
            break;
        }
    RecalculateBounds();
    ++version_;
}

// An empty array is accepted and removes the normals. A refused one leaves the old normals and the
// version as they were.
bool Mesh::SetNormals(std::vector<Vector3> n) {
    if (!n.empty() && n.size() != vertices_.size()) {
        Log::Error("Mesh {}: {} normals for {} vertices", name, n.size(), vertices_.size());
        return false;
    }
    normals_ = std::move(n);
    ++version_;
    return true;
}

bool Mesh::SetUv(std::vector<Vector2> uv) {
    if (!uv.empty() && uv.size() != vertices_.size()) {
        Log::Error("Mesh {}: {} texture coordinates for {} vertices", name, uv.size(), vertices_.size());
        return false;
    }
    uv_ = std::move(uv);
    ++version_;
    return true;
}

// Checks everything before storing anything, so a refused list leaves the mesh unchanged. An empty
// list passes and leaves the mesh without triangles.
bool Mesh::SetTriangles(std::vector<uint32_t> indices) {
    if (indices.size() % 3 != 0) {
        Log::Error("Mesh {}: {} indices do not make whole triangles", name, indices.size());
        return false;
    }
    for (uint32_t i : indices)
        if (i >= vertices_.size()) {
            Log::Error("Mesh {}: index {} beyond {} vertices", name, i, vertices_.size());
            return false;
        }
    triangles_ = std::move(indices);
    ++version_;
    return true;
}

// Adds each triangle's cross product to its three corners, then normalises the sums. The product's
// length is twice the triangle's area, so large triangles weigh more. Shared vertices come out
// smooth; a hard edge needs separate vertices for each side.
void Mesh::RecalculateNormals() {
    std::vector<Vector3> n(vertices_.size(), Vector3(0));
    for (size_t t = 0; t + 2 < triangles_.size(); t += 3) {
        uint32_t a = triangles_[t], b = triangles_[t + 1], c = triangles_[t + 2];
        Vector3 f = glm::cross(vertices_[b] - vertices_[a], vertices_[c] - vertices_[a]);
        n[a] += f;
        n[b] += f;
        n[c] += f;
    }
    for (Vector3& v : n) {
        // A vertex that no triangle uses sums to zero; pointing it up avoids a division by zero.
        float l = glm::length(v);
        v = l > 1e-12f ? v / l : Vector3(0, 1, 0);
    }
    normals_ = std::move(n);
    ++version_;
}

void Mesh::RecalculateBounds() {
    if (vertices_.empty()) {
        bounds_ = Bounds();
        return;
    }
    // Starting from a vertex rather than from zero keeps the box of a mesh away from the origin
    // from stretching back to it.
    Vector3 lo = vertices_[0], hi = vertices_[0];
    for (const Vector3& v : vertices_) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    bounds_ = BoundsFromMinMax(lo, hi);
}

void Mesh::Clear() {
    vertices_.clear();
    normals_.clear();
    uv_.clear();
    triangles_.clear();
    bounds_ = Bounds();
    ++version_;
}

// ---- building shapes ---------------------------------------------------------------------

namespace {

constexpr float kPi = 3.14159265358979f;

// Collects vertices and triangles; every triangle is turned to face along its vertices'
// normals, so shapes are written without minding the winding. Front faces have
// cross(b - a, c - a) along the outward normal: clockwise seen from outside in our
// left-handed space.
struct Builder {
    std::vector<Vector3> p, n;
    std::vector<Vector2> uv;
    std::vector<uint32_t> tri;

    uint32_t vertex(const Vector3& pos, const Vector3& normal, const Vector2& t) {
        p.push_back(pos);
        n.push_back(glm::normalize(normal));
        uv.push_back(t);
        return uint32_t(p.size() - 1);
    }
    // A negative dot product means the face looks against its corners' summed normals, and
    // swapping two corners turns it round. A triangle without area gives 0 and is kept as it is.
    void triangle(uint32_t a, uint32_t b, uint32_t c) {
        Vector3 f = glm::cross(p[b] - p[a], p[c] - p[a]);
        if (glm::dot(f, n[a] + n[b] + n[c]) < 0) std::swap(b, c);
        tri.insert(tri.end(), {a, b, c});
    }
    void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {  // a b c d around the edge
        triangle(a, b, c);
        triangle(a, c, d);
    }
    // A (cols+1) x (rows+1) grid of vertices already added from `first`, row-major.
    void grid(uint32_t first, int cols, int rows) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                // Rows lie cols + 1 vertices apart. With first = 0 and cols = 2, the cell at r =
                // 1, c = 0 has a = 3 and the corners 3, 4, 7, 6.
                uint32_t a = first + uint32_t(r * (cols + 1) + c);
                quad(a, a + 1, a + 1 + uint32_t(cols + 1), a + uint32_t(cols + 1));
            }
    }
    // Moves the arrays out, so a Builder is good for one mesh. The positions go in first because
    // the other setters check sizes and indices against them.
    std::shared_ptr<Mesh> finish(std::string name) {
        auto m = std::make_shared<Mesh>(std::move(name));
        m->SetVertices(std::move(p));
        m->SetNormals(std::move(n));
        m->SetUv(std::move(uv));
        m->SetTriangles(std::move(tri));
        return m;
    }
};

// A surface of revolution around Y. The profile runs bottom to top as (radius, y) with
// the outward normal in the (radius, y) plane and the v texture coordinate.
struct ProfilePoint {
    float r, y, nr, ny, v;
};

// Each ring has slices + 1 vertices: the last lies on the first but carries u = 1 instead of 0, so
// the texture does not run backwards across the last slice. Each pair of neighbouring profile
// points makes one band of quads.
void Lathe(Builder& b, const std::vector<ProfilePoint>& profile, int slices) {
    uint32_t first = uint32_t(b.p.size());
    for (const ProfilePoint& q : profile)
        for (int i = 0; i <= slices; ++i) {
            float a = 2 * kPi * float(i) / float(slices);
            float c = std::cos(a), s = std::sin(a);
            b.vertex({q.r * c, q.y, q.r * s}, {q.nr * c, q.ny, q.nr * s}, {float(i) / float(slices), q.v});
        }
    b.grid(first, slices, int(profile.size()) - 1);
}

// A flat disc at height y facing up (+1) or down (-1).
void Disc(Builder& b, float radius, float y, float facing, int slices) {
    // A disc has vertices of its own even where it meets a wall: a shared vertex holds a single
    // normal, and the rim would be shaded as if it were round.
    uint32_t centre = b.vertex({0, y, 0}, {0, facing, 0}, {0.5f, 0.5f});
    uint32_t first = uint32_t(b.p.size());
    for (int i = 0; i <= slices; ++i) {
        float a = 2 * kPi * float(i) / float(slices);
        float c = std::cos(a), s = std::sin(a);
        b.vertex({radius * c, y, radius * s}, {0, facing, 0}, {0.5f + 0.5f * c, 0.5f + 0.5f * s});
    }
    for (int i = 0; i < slices; ++i) b.triangle(centre, first + uint32_t(i), first + uint32_t(i + 1));
}

// Half-sphere profile points from the equator (t = 0) to the pole (t = 1), up or down.
void Cap(std::vector<ProfilePoint>& out, float radius, float y0, int stacks, bool up, float v0, float v1, bool skipFirst) {
    for (int j = skipFirst ? 1 : 0; j <= stacks; ++j) {
        float t = float(j) / float(stacks);
        float a = t * kPi / 2;
        float s = up ? 1.0f : -1.0f;
        out.push_back({radius * std::cos(a), y0 + s * radius * std::sin(a), std::cos(a), s * std::sin(a), v0 + (v1 - v0) * t});
    }
}

}  // namespace

namespace Shapes {

// Every face gets four vertices of its own, 24 in all, so the edges stay sharp. u and v are the
// two axes after the face's own, wrapping round: for axis 2 they are 0 and 1.
std::shared_ptr<Mesh> Cube(const Vector3& size) {
    Builder b;
    Vector3 h = size * 0.5f;
    for (int axis = 0; axis < 3; ++axis)
        for (float s : {1.0f, -1.0f}) {
            Vector3 n(0);
            n[axis] = s;
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            uint32_t first = uint32_t(b.p.size());
            for (int j = 0; j <= 1; ++j)
                for (int i = 0; i <= 1; ++i) {
                    Vector3 p(0);
                    p[axis] = s * h[axis];
                    p[u] = (float(i) * 2 - 1) * h[u];
                    p[v] = (float(j) * 2 - 1) * h[v];
                    b.vertex(p, n, {float(i), float(j)});
                }
            b.grid(first, 1, 1);
        }
    return b.finish("Cube");
}

// Lays a grid over each face of the full box and moves its points onto the rounded surface. The
// radius is held to the smallest half-size, past which the inner box would turn inside out; at
// that limit a box with equal sides becomes a sphere.
std::shared_ptr<Mesh> RoundedCube(const Vector3& size, float radius, int segments) {
    Vector3 h = size * 0.5f;
    radius = std::clamp(radius, 0.0f, std::min({h.x, h.y, h.z}));
    segments = std::max(segments, 1);
    // Grid coordinates along one axis: the round zones at both ends get `segments`
    // steps of equal angle (coordinate = inner edge + r tan(angle)), the flat middle one.
    auto coords = [&](float half) {
        std::vector<float> c;
        float inner = half - radius;
        // With half = 0.5, radius = 0.1 and segments = 3 this gives -0.5, -0.458, -0.427 and -0.4,
        // and the next loop their mirror images: eight values, seven cells, the flat one in the
        // middle. The tangent of 45 degrees is 1, so the outermost values land on the box's edge,
        // where the next face takes over.
        for (int k = segments; k >= 0; --k) c.push_back(-inner - radius * std::tan(kPi / 4 * float(k) / float(segments)));
        for (int k = 0; k <= segments; ++k) c.push_back(inner + radius * std::tan(kPi / 4 * float(k) / float(segments)));
        return c;
    };
    Builder b;
    Vector3 inner = h - Vector3(radius);
    for (int axis = 0; axis < 3; ++axis)
        for (float s : {1.0f, -1.0f}) {
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            std::vector<float> cu = coords(h[u]), cv = coords(h[v]);
            uint32_t first = uint32_t(b.p.size());
            for (float y : cv)
                for (float x : cu) {
                    Vector3 q(0);
                    q[axis] = s * h[axis];
                    q[u] = x;
                    q[v] = y;
                    // Push the point of the box's face out from the inner box by the radius.
                    Vector3 core = glm::clamp(q, -inner, inner);
                    Vector3 d = q - core;
                    float len = glm::length(d);
                    // The point lies on the box's face, so d is at least `radius` long. Only with
                    // radius 0 is the point its own core, and then the face's direction serves as
                    // the normal.
                    Vector3 n = len > 1e-7f ? d / len : Vector3(0);
                    if (len <= 1e-7f) n[axis] = s;
                    Vector3 pos = radius > 0 ? core + n * radius : q;
                    if (radius <= 0) {
                        n = Vector3(0);
                        n[axis] = s;
                    }
                    b.vertex(pos, n, {(x + h[u]) / (2 * h[u]), (y + h[v]) / (2 * h[v])});
                }
            b.grid(first, int(cu.size()) - 1, int(cv.size()) - 1);
        }
    return b.finish("RoundedCube");
}

// Two stacks are the least that put a ring between the poles. The first and last rings shrink to a
// point, so one half of each quad there has next to no area.
std::shared_ptr<Mesh> Sphere(float diameter, int slices, int stacks) {
    slices = std::max(slices, 3);
    stacks = std::max(stacks, 2);
    float r = diameter * 0.5f;
    std::vector<ProfilePoint> prof;
    for (int j = 0; j <= stacks; ++j) {
        float a = -kPi / 2 + kPi * float(j) / float(stacks);
        prof.push_back({r * std::cos(a), r * std::sin(a), std::cos(a), std::sin(a), float(j) / float(stacks)});
    }
    Builder b;
    Lathe(b, prof, slices);
    return b.finish("Sphere");
}

std::shared_ptr<Mesh> Cylinder(float diameter, float height, int slices) {
    slices = std::max(slices, 3);
    float r = diameter * 0.5f, h = height * 0.5f;
    Builder b;
    Lathe(b, {{r, -h, 1, 0, 0}, {r, h, 1, 0, 1}}, slices);
    Disc(b, r, h, 1, slices);
    Disc(b, r, -h, -1, slices);
    return b.finish("Cylinder");
}

// `height` includes the caps. Diameter 1 and height 2 give r = 0.5 and body = 0.5: equators at y =
// -0.5 and 0.5, poles at -1 and 1. A height below the diameter gives body = 0, a sphere of that
// diameter.
std::shared_ptr<Mesh> Capsule(float diameter, float height, int slices, int stacks) {
    slices = std::max(slices, 3);
    stacks = std::max(stacks, 2);
    float r = diameter * 0.5f;
    float body = std::max(height * 0.5f - r, 0.0f);  // half the straight part
    std::vector<ProfilePoint> prof;
    std::vector<ProfilePoint> low;
    Cap(low, r, -body, stacks, false, 0.25f, 0.0f, false);
    prof.assign(low.rbegin(), low.rend());  // pole to equator
    // The straight part needs no points of its own: it is the band between the two equators,
    // covering v from 0.25 to 0.75.
    Cap(prof, r, body, stacks, true, 0.75f, 1.0f, false);
    Builder b;
    Lathe(b, prof, slices);
    return b.finish("Capsule");
}

// `radius` reaches to the middle of the tube, so the outer edge lies at radius + tube: 0.65 for
// 0.5 and 0.15.
std::shared_ptr<Mesh> Torus(float radius, float tube, int rings, int sides) {
    rings = std::max(rings, 3);
    sides = std::max(sides, 3);
    Builder b;
    for (int i = 0; i <= rings; ++i) {
        float a = 2 * kPi * float(i) / float(rings);
        Vector3 dir(std::cos(a), 0, std::sin(a));
        for (int j = 0; j <= sides; ++j) {
            float t = 2 * kPi * float(j) / float(sides);
            Vector3 n = dir * std::cos(t) + Vector3(0, std::sin(t), 0);
            b.vertex(dir * radius + n * tube, n, {float(i) / float(rings), float(j) / float(sides)});
        }
    }
    b.grid(0, sides, rings);
    return b.finish("Torus");
}

std::shared_ptr<Mesh> Cone(float diameter, float height, int slices) {
    slices = std::max(slices, 3);
    float r = diameter * 0.5f, h = height * 0.5f;
    // Side normals lean up by the slope; the tip is a ring of zero radius so each slice
    // keeps its own normal.
    float l = std::hypot(r, height);
    // For diameter 1 and height 1, r is 0.5 and l about 1.118, so the normal is (0.894, 0.447), at
    // right angles to a side that runs 0.5 inwards for 1 upwards.
    float nr = height / l, ny = r / l;
    Builder b;
    Lathe(b, {{r, -h, nr, ny, 0}, {0, h, nr, ny, 1}}, slices);
    Disc(b, r, -h, -1, slices);
    return b.finish("Cone");
}

std::shared_ptr<Mesh> Plane(const Vector2& size, int cells) {
    cells = std::max(cells, 1);
    Builder b;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i) {
            float u = float(i) / float(cells), v = float(j) / float(cells);
            b.vertex({(u - 0.5f) * size.x, 0, (v - 0.5f) * size.y}, {0, 1, 0}, {u, v});
        }
    b.grid(0, cells, cells);
    return b.finish("Plane");
}

// Stands upright in x and y and faces -Z, so a viewer looking along +Z sees its front.
std::shared_ptr<Mesh> Quad(const Vector2& size) {
    Builder b;
    for (int j = 0; j <= 1; ++j)
        for (int i = 0; i <= 1; ++i)
            b.vertex({(float(i) - 0.5f) * size.x, (float(j) - 0.5f) * size.y, 0}, {0, 0, -1}, {float(i), float(j)});
    b.grid(0, 1, 1);
    return b.finish("Quad");
}

std::shared_ptr<Mesh> Gear(int teeth, float outerDiameter, float rootDiameter, float thickness, float holeDiameter) {
    teeth = std::clamp(teeth, 3, 256);
    // The radii are made to nest: the root does not exceed the outer radius, and the hole stops at
    // 95 percent of the root, which leaves a rim.
    float ro = outerDiameter * 0.5f, rr = std::min(rootDiameter * 0.5f, ro), rh = std::clamp(holeDiameter * 0.5f, 0.0f, rr * 0.95f);
    float h = thickness * 0.5f;
    // The outline: per tooth a flank up, a flat top, a flank down and a flat root.
    std::vector<Vector2> outline;  // (angle, radius)
    const float step = 2 * kPi / float(teeth);
    // With 8 teeth a step is 45 degrees, and the first tooth has its points at 0, 6.75, 20.25 and
    // 27 degrees; the root then runs straight to 45, where the next tooth begins.
    for (int i = 0; i < teeth; ++i) {
        float a = step * float(i);
        outline.push_back({a, rr});
        outline.push_back({a + step * 0.15f, ro});
        outline.push_back({a + step * 0.45f, ro});
        outline.push_back({a + step * 0.6f, rr});
    }
    const int n = int(outline.size());
    auto at = [](Vector2 q, float y) { return Vector3(q.y * std::cos(q.x), y, q.y * std::sin(q.x)); };
    auto uvOf = [&](Vector3 p) { return Vector2(0.5f + p.x / (2 * ro), 0.5f + p.z / (2 * ro)); };
    Builder b;
    // Top and bottom faces: the outline joined to the hole (or the centre).
    for (float s : {1.0f, -1.0f}) {
        Vector3 up(0, s, 0);
        uint32_t first = uint32_t(b.p.size());
        for (int i = 0; i < n; ++i) {
            Vector3 o = at(outline[size_t(i)], s * h);
            b.vertex(o, up, uvOf(o));
            // Without a hole every inner vertex sits at the centre, which keeps the numbering the
            // same in both cases.
            Vector3 in = rh > 0 ? at({outline[size_t(i)].x, rh}, s * h) : Vector3(0, s * h, 0);
            b.vertex(in, up, uvOf(in));
        }
        for (int i = 0; i < n; ++i) {
            // Outline vertices have even offsets, inner ones odd. The modulo joins the last point
            // to the first; no doubled seam is needed because the texture coordinates come from
            // the position.
            uint32_t a = first + uint32_t(2 * i), c = first + uint32_t(2 * ((i + 1) % n));
            if (rh > 0) b.quad(a, c, c + 1, a + 1);
            else b.triangle(a, c, a + 1);
        }
    }
    // Outer wall: flat faces, one quad per outline edge.
    for (int i = 0; i < n; ++i) {
        Vector3 p0 = at(outline[size_t(i)], 0), p1 = at(outline[size_t((i + 1) % n)], 0);
        Vector3 e = p1 - p0;
        // This perpendicular of the edge may point in or out. p0 + p1 points from the axis towards
        // the edge's middle, so the test below turns the normal outwards.
        Vector3 nrm = glm::normalize(Vector3(e.z, 0, -e.x));
        if (glm::dot(nrm, p0 + p1) < 0) nrm = -nrm;
        float u0 = float(i) / float(n), u1 = float(i + 1) / float(n);
        uint32_t a = b.vertex(p0 + Vector3(0, -h, 0), nrm, {u0, 0});
        uint32_t c = b.vertex(p1 + Vector3(0, -h, 0), nrm, {u1, 0});
        uint32_t d = b.vertex(p1 + Vector3(0, h, 0), nrm, {u1, 1});
        uint32_t e2 = b.vertex(p0 + Vector3(0, h, 0), nrm, {u0, 1});
        b.quad(a, c, d, e2);
    }
    // The hole's wall faces the axis.
    if (rh > 0) {
        // The radial normal of -1 makes the Builder turn these triangles inwards, so it does not
        // matter that this profile runs from top to bottom.
        std::vector<ProfilePoint> prof{{rh, h, -1, 0, 1}, {rh, -h, -1, 0, 0}};
        Lathe(b, prof, std::max(16, teeth * 2));
    }
    return b.finish("Gear" + std::to_string(teeth));
}

}  // namespace Shapes

// ---- the library ----------------------------------------------------------------------

namespace Meshes {

namespace {
// The shape with its two coarser steps, for when it is small on screen.
template <class F>
std::shared_ptr<Mesh> WithSteps(F&& make) {
    std::shared_ptr<Mesh> fine = make(1.0f), mid = make(0.55f), low = make(0.3f);
    mid->setCoarser(low);
    fine->setCoarser(mid);
    return fine;
}

// The floor keeps coarse versions recognisable as round: Steps(24, 0.3, 8) rounds 7.2 to 7 and
// returns 8, while a factor of 0.55 gives 13.
int Steps(int fine, float k, int least) { return std::max(least, int(std::lround(float(fine) * k))); }

std::shared_ptr<Mesh> Builtin(std::string_view name) {
    if (name == "Cube") return Shapes::Cube();
    if (name == "RoundedCube")
        return WithSteps([](float k) { return Shapes::RoundedCube({1, 1, 1}, 0.1f, Steps(3, k, 1)); });
    if (name == "Sphere") return WithSteps([](float k) { return Shapes::Sphere(1, Steps(24, k, 8), Steps(14, k, 5)); });
    if (name == "Cylinder") return WithSteps([](float k) { return Shapes::Cylinder(1, 1, Steps(28, k, 8)); });
    if (name == "Capsule") return WithSteps([](float k) { return Shapes::Capsule(1, 2, Steps(20, k, 8), Steps(5, k, 2)); });
    if (name == "Torus") return WithSteps([](float k) { return Shapes::Torus(0.5f, 0.15f, Steps(28, k, 10), Steps(12, k, 5)); });
    if (name == "Cone") return WithSteps([](float k) { return Shapes::Cone(1, 1, Steps(28, k, 8)); });
    if (name == "Plane") return Shapes::Plane();
    if (name == "Quad") return Shapes::Quad();
    if (name == "Gear") return Shapes::Gear();
    // The whole rest of the name has to be a number from 3 to 256, the range Shapes::Gear clamps
    // to. "Gear12" passes; "Gear12x", "Gear2" and "Gear300" fall through to nullptr.
    if (name.starts_with("Gear")) {
        std::string_view digits = name.substr(4);
        int teeth = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), teeth);
        if (ec == std::errc() && end == digits.data() + digits.size() && teeth >= 3 && teeth <= 256)
            return Shapes::Gear(teeth);
    }
    return nullptr;
}

const bool kMeshKind = Assets::RegisterKind<Mesh>(
    "mesh", [](const std::string& name, std::string& error) -> std::shared_ptr<Mesh> {
        std::shared_ptr<Mesh> m = Builtin(name);
        // The mesh takes the name it was asked for, which can differ from the shape's own:
        // "Gear08" builds a mesh that calls itself "Gear8". Linked coarser meshes keep the name
        // their shape gave them.
        if (!m) error = "no mesh \"" + name + "\"";
        else m->name = name;
        return m;
    });
}  // namespace

// A failed lookup is logged here with its reason, so a caller has to handle nullptr but need not
// report it.
std::shared_ptr<Mesh> Find(std::string_view name) {
    std::string error;
    std::shared_ptr<Mesh> m = Assets::Load<Mesh>(name, &error);
    if (!m) Log::Error("Mesh \"{}\": {}", name, error);
    return m;
}

}  // namespace Meshes
}  // namespace tc
