// Materials: how a surface looks.
//
// A material is a shared asset (std::shared_ptr<Material>): every renderer that names
// it draws with it, so changing a shared material changes all of them. A renderer's
// own copy (Renderer::material(), mesh_renderer.h) is made on first use and changes
// only that renderer. The fields are plain: animations and behaviours write them, the
// renderer reads them every frame.
//
//   color        base colour (linear 0..1), multiplied with the main texture; alpha is
//                the opacity when the surface is transparent
//   mainTexture  picture on the surface (nullptr: none), placed by offset and scale
//   metallic     0 plastic .. 1 metal (tints the highlight, darkens the diffuse)
//   smoothness   0 rough (broad, dim highlight) .. 1 polished (small, bright highlight)
//   emission     light the surface gives off itself, added after lighting
//   surface      Opaque; Transparent (alpha-blended, drawn after opaque, back to front);
//                Additive (glows, particles)
//   unlit        colour and texture only, no lighting (screens, sky, particles)
//
// Named materials: built-in ones made on first use and files "materials/<name>.json"
// under the assets folder, e.g.
//   {"color": "#FF8A3D", "smoothness": 0.8, "texture": "dots", "textureScale": [2, 2]}
// Depends on texture.h and scene/assets.h.
#pragma once

#include "platform/core/math.h"
#include "platform/graphics/texture.h"

#include <memory>
#include <string>
#include <string_view>

namespace tc {

enum class SurfaceType { Opaque, Transparent, Additive };

class Material {
public:
    Material() = default;
    explicit Material(std::string name_) : name(std::move(name_)) {}
    Material(std::string name_, const Color& c) : name(std::move(name_)), color(c) {}

    std::string name;
    Color color{1, 1, 1, 1};
    std::shared_ptr<Texture> mainTexture;
    Vector2 mainTextureOffset{0, 0};
    Vector2 mainTextureScale{1, 1};
    float metallic = 0.0f;
    float smoothness = 0.5f;
    Color emission{0, 0, 0, 1};
    SurfaceType surface = SurfaceType::Opaque;
    bool unlit = false;
    bool doubleSided = false;
    // Drawn later among surfaces of the same kind (a small order within a pass).
    int renderQueue = 0;

    bool transparent() const { return surface != SurfaceType::Opaque; }
};

// Named materials are the "material" asset kind, so scene data names them.
namespace Materials {
// The material of this name; nullptr with an error naming it when there is none or when
// its file is broken. Built-ins: "Default", "Unlit", "Screen" (unlit), "Particle" and
// "Particles/Alpha Blended" (unlit, blended, a soft round spot), "Line" (unlit, blended).
std::shared_ptr<Material> Find(std::string_view name);
// A new material of this name and colour, not kept in the library; a built-in name
// starts it with that look ("a new material made from the particle look").
std::shared_ptr<Material> Make(std::string_view name, const Color& color = {1, 1, 1, 1});
// Parses a material file's text; nullptr with the reason in `error` on a broken one.
std::shared_ptr<Material> Parse(std::string_view name, std::string_view jsonText, std::string* error);
}  // namespace Materials

}  // namespace tc
