// Renderers: the components that put meshes, lines and particles on screen.
//
//   MeshFilter    which mesh an object shows. `sharedMesh` is the library's mesh;
//                 mesh() gives this object its own copy on first use, so edits to it
//                 (scrolled texture coordinates) stay on this object.
//   MeshRenderer  draws its object's MeshFilter mesh with a material.
//   Renderer      the base: enabled, material, world bounds, shadow flags.
//
// sharedMaterial is the library's material, shared by every renderer that names it;
// setting it swaps what this renderer draws with. material() gives this renderer its
// own copy on first use (made from the shared one), so colour changes through it touch
// only this renderer; setMaterial() replaces that copy. The renderer draws the copy
// when there is one, else the shared material. Scene data sets "material" and "mesh"
// by asset name. Depends on the core, material.h, mesh.h and the type registry.
#pragma once

#include "platform/core/gameobject.h"
#include "platform/graphics/bounds.h"
#include "platform/graphics/material.h"
#include "platform/graphics/mesh.h"
#include "platform/scene/registry.h"

#include <memory>
#include <vector>

namespace tc {

class Renderer : public Component {
public:
    enum class Kind { Mesh, Line, Particles };
    const Kind kind;

    // The material drawn: this renderer's own copy when it has one, else the shared one.
    Material* drawnMaterial() const { return own_ ? own_.get() : shared_.get(); }

    const std::shared_ptr<Material>& sharedMaterial() const { return shared_; }
    void setSharedMaterial(std::shared_ptr<Material> m) {
        shared_ = std::move(m);
        own_.reset();
    }
    // This renderer's own material, copied from the shared one on first use (a default
    // white material when there is none).
    Material* material();
    void setMaterial(std::shared_ptr<Material> m) { own_ = std::move(m); }
    bool hasOwnMaterial() const { return own_ != nullptr; }

    bool castShadows = true;
    bool receiveShadows = true;

    // The box around what this renderer draws, in world space.
    virtual Bounds bounds() const = 0;

    // Every renderer that exists (templates and switched-off ones included: the
    // renderer draws those that are isActiveAndEnabled()). Kept by construction and
    // destruction, so classes that override the lifecycle calls need not call ours.
    // The order changes when one goes (the last takes its place).
    static const std::vector<Renderer*>& All();
    ~Renderer() override;

protected:
    explicit Renderer(Kind k) : kind(k) { join(); }
    // A cloned renderer shares the shared material and gets a copy of an own material.
    Renderer(const Renderer& o)
        : Component(o), kind(o.kind), castShadows(o.castShadows), receiveShadows(o.receiveShadows),
          shared_(o.shared_), own_(o.own_ ? std::make_shared<Material>(*o.own_) : nullptr) {
        join();
    }

private:
    TC_REGISTRY_ACCESS(Renderer);
    void join();
    std::shared_ptr<Material> shared_;
    std::shared_ptr<Material> own_;
    int32_t index_ = -1;  // place in All()
};

class MeshFilter final : public Component {
public:
    MeshFilter() = default;
    MeshFilter(const MeshFilter& o) : Component(o), sharedMesh_(o.sharedMesh_), own_(o.own_ ? std::make_shared<Mesh>(*o.own_) : nullptr) {}

    const std::shared_ptr<Mesh>& sharedMesh() const { return sharedMesh_; }
    void setSharedMesh(std::shared_ptr<Mesh> m) {
        sharedMesh_ = std::move(m);
        own_.reset();
    }
    // This object's own copy of the mesh, made on first use; nullptr without a mesh.
    Mesh* mesh();
    // What is drawn: the own copy when there is one, else the shared mesh.
    const Mesh* drawnMesh() const { return own_ ? own_.get() : sharedMesh_.get(); }

private:
    TC_REGISTRY_ACCESS(MeshFilter);
    std::shared_ptr<Mesh> sharedMesh_;
    std::shared_ptr<Mesh> own_;
};

class MeshRenderer final : public Renderer {
public:
    MeshRenderer() : Renderer(Kind::Mesh) {}
    MeshRenderer(const MeshRenderer&) = default;

    // The mesh bounds through the object's transform; an empty box at the object's
    // position without a mesh.
    Bounds bounds() const override;
    const Mesh* mesh() const;
};

}  // namespace tc
