// Meshes: triangle lists with normals and texture coordinates, and the procedural
// shapes the toys are built from.
//
// A mesh is a shared asset (std::shared_ptr<Mesh>). Its arrays are read as copies and
// written back whole, as the game does when it scrolls a texture (read the texture
// coordinates, change them, write them back); every write bumps `version` so the
// renderer uploads again, and a write of positions recomputes the bounds. Shapes are
// centred on the origin and one unit across unless their parameters say otherwise;
// faces wind clockwise seen from outside (left-handed, +Z forward).
//
// Named meshes: "Cube", "RoundedCube", "Sphere", "Cylinder",
// "Capsule", "Torus", "Cone", "Plane", "Quad", and "Gear" / "Gear<N>" for a gear of N
// teeth (12 by default). Depends on bounds.h and gpu_slot.h.
#pragma once

#include "platform/core/math.h"
#include "platform/graphics/bounds.h"
#include "platform/graphics/gpu_slot.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

class Mesh {
public:
    Mesh() = default;
    explicit Mesh(std::string name_) : name(std::move(name_)) {}

    std::string name;

    const std::vector<Vector3>& vertices() const { return vertices_; }
    const std::vector<Vector3>& normals() const { return normals_; }
    const std::vector<Vector2>& uv() const { return uv_; }
    const std::vector<uint32_t>& triangles() const { return triangles_; }
    int vertexCount() const { return int(vertices_.size()); }

    // Whole-array writes. Positions recompute the bounds; normals and texture
    // coordinates must match the vertex count (a mismatched write is refused with an
    // error in the log); triangles must index existing vertices.
    void SetVertices(std::vector<Vector3> v);
    bool SetNormals(std::vector<Vector3> n);
    bool SetUv(std::vector<Vector2> uv);
    bool SetTriangles(std::vector<uint32_t> indices);
    // Smooth normals from the triangles (area-weighted).
    void RecalculateNormals();
    void RecalculateBounds();
    void Clear();

    const Bounds& bounds() const { return bounds_; }
    uint32_t version() const { return version_; }
    mutable GpuSlot gpu;

    // A coarser version of the same shape for when it is small on screen (the built-in
    // shapes have two steps down), or nullptr. A copy has none: edits to a copy must show.
    const Mesh* coarser() const { return coarser_.mesh.get(); }
    void setCoarser(std::shared_ptr<Mesh> m) { coarser_.mesh = std::move(m); }

private:
    std::vector<Vector3> vertices_;
    std::vector<Vector3> normals_;
    std::vector<Vector2> uv_;
    std::vector<uint32_t> triangles_;
    Bounds bounds_;
    uint32_t version_ = 1;
    struct Coarser {
        std::shared_ptr<Mesh> mesh;
        Coarser() = default;
        Coarser(const Coarser&) {}
        Coarser& operator=(const Coarser&) { return *this; }
    } coarser_;
};

// Procedural shapes. Sizes are full sizes (a unit cube spans -0.5..0.5). The default
// steps keep a toy smooth at phone sizes while a whole cube of toys stays within what
// a software renderer sets up in a frame.
namespace Shapes {
std::shared_ptr<Mesh> Cube(const Vector3& size = {1, 1, 1});
// A box with rounded edges and corners of `radius`, `segments` steps per quarter round.
std::shared_ptr<Mesh> RoundedCube(const Vector3& size = {1, 1, 1}, float radius = 0.1f, int segments = 3);
std::shared_ptr<Mesh> Sphere(float diameter = 1.0f, int slices = 24, int stacks = 14);
// Along Y, capped.
std::shared_ptr<Mesh> Cylinder(float diameter = 1.0f, float height = 1.0f, int slices = 28);
// Along Y: total height includes the two half spheres.
std::shared_ptr<Mesh> Capsule(float diameter = 1.0f, float height = 2.0f, int slices = 20, int stacks = 5);
// In the XZ plane around Y.
std::shared_ptr<Mesh> Torus(float radius = 0.5f, float tube = 0.15f, int rings = 28, int sides = 12);
// Along Y, base at -height/2, tip at +height/2.
std::shared_ptr<Mesh> Cone(float diameter = 1.0f, float height = 1.0f, int slices = 28);
// In the XZ plane facing +Y, `cells` quads per side.
std::shared_ptr<Mesh> Plane(const Vector2& size = {10, 10}, int cells = 10);
// In the XY plane facing -Z (towards a camera that looks along +Z).
std::shared_ptr<Mesh> Quad(const Vector2& size = {1, 1});
// A flat gear in the XZ plane around Y: `teeth` teeth, outer and root diameters,
// thickness along Y, and a hole when holeDiameter > 0.
std::shared_ptr<Mesh> Gear(int teeth = 12, float outerDiameter = 1.0f, float rootDiameter = 0.8f,
                           float thickness = 0.2f, float holeDiameter = 0.2f);
}  // namespace Shapes

// Named meshes are the "mesh" asset kind, so scene data names them.
namespace Meshes {
// The mesh of this name (see above); nullptr with an error naming it when unknown.
std::shared_ptr<Mesh> Find(std::string_view name);
}  // namespace Meshes

}  // namespace tc
