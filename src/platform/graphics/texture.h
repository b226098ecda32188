// Textures: pictures for materials, made procedurally, read from image files, or drawn
// by a camera (render targets).
//
// Pixels are RGBA, 8 bits each, rows bottom to top (texture coordinate v = 0 is the
// first row), as the GPU takes them. Textures are shared assets (std::shared_ptr): a
// material holds the one it shows. Named textures come from the texture library:
// procedural ones by name ("white", "black", "checker", "noise", "stripes", "dots",
// "gradient", "ring", "particle", and the interface shapes "rounded", "pill",
// "circle") or image files under the assets folder ("textures/<name>.png").
// A render target has no pixels here: a camera draws into its GPU copy, and a material
// that shows it samples that; a camera names its target by id (CameraTarget, see
// RenderTexture::target()). Depends on gpu_slot.h, math.h and scene/assets.h.
#pragma once

#include "platform/core/math.h"
#include "platform/graphics/gpu_slot.h"
#include "platform/scene/camera.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

enum class TextureWrap { Repeat, Clamp };
enum class TextureFilter { Point, Bilinear, Trilinear };

class Texture {
public:
    Texture() = default;
    Texture(int width, int height, std::string name = {});
    virtual ~Texture() = default;

    std::string name;
    TextureWrap wrap = TextureWrap::Repeat;
    TextureFilter filter = TextureFilter::Trilinear;

    int width() const { return width_; }
    int height() const { return height_; }
    virtual bool isRenderTarget() const { return false; }

    // Pixel access; x, y clamped into the picture. Writes bump the version.
    uint32_t GetPixel32(int x, int y) const;  // 0xAABBGGRR (bytes R, G, B, A in memory)
    Color GetPixel(int x, int y) const;
    void SetPixel(int x, int y, const Color& c);
    // All pixels at once: width * height * 4 bytes.
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    void SetPixels(std::vector<uint8_t> rgba, int width, int height);
    void Fill(const Color& c);

    // Changes to the pixels or the size since the renderer last uploaded.
    uint32_t version() const { return version_; }
    void MarkChanged() { ++version_; }
    mutable GpuSlot gpu;

protected:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> pixels_;
    uint32_t version_ = 1;
};

// A picture drawn by a camera. Temporary ones come from a pool and go back to it.
class RenderTexture final : public Texture {
public:
    RenderTexture(int width, int height, int depthBits = 24);
    ~RenderTexture() override;
    bool isRenderTarget() const override { return true; }
    int depthBits() const { return depthBits_; }
    // Changes the size (the GPU copy is made again).
    void Resize(int width, int height);

    // What a camera stores to draw into this target: Camera::targetTexture = rt->target().
    CameraTarget target() const { return {id_, width_, height_}; }
    uint32_t id() const { return id_; }
    // The live render target of this id, or nullptr (the renderer's lookup).
    static RenderTexture* FromId(uint32_t id);

    // A free pooled target of this size and depth, or a new one. The pool keeps what it
    // handed out; ReleaseTemporary makes it free again.
    static std::shared_ptr<RenderTexture> GetTemporary(int width, int height, int depthBits = 24);
    static void ReleaseTemporary(const std::shared_ptr<RenderTexture>& rt);
    // Drops every pooled target no one else holds (scene loads call this).
    static void TrimTemporaryPool();

private:
    int depthBits_;
    uint32_t id_;
};

// Named textures (the "texture" asset kind, so scene data names them): procedural ones
// made on first use, image files read on first use.
namespace Textures {
// The texture of this name, or nullptr with an error in the log when there is none
// (an image that cannot be read names the file and the reason).
std::shared_ptr<Texture> Find(std::string_view name);
// Reads a PNG, JPEG or BMP file; nullptr with the reason in `error` when it cannot.
std::shared_ptr<Texture> Load(const std::string& path, std::string* error = nullptr);
// Writes RGBA pixels (rows bottom to top) as a PNG; false with the reason in `error`.
bool SavePng(const std::string& path, int width, int height, const uint8_t* rgba, std::string* error = nullptr);
// Procedural pictures. `size` is the width and height in pixels.
std::shared_ptr<Texture> Checker(int size, int cells, const Color& a, const Color& b);
std::shared_ptr<Texture> Noise(int size, uint32_t seed, float low = 0.85f, float high = 1.0f);
std::shared_ptr<Texture> Stripes(int size, int count, const Color& a, const Color& b);
std::shared_ptr<Texture> Dots(int size, int count, const Color& dot, const Color& ground);
std::shared_ptr<Texture> VerticalGradient(int size, const Color& bottom, const Color& top);
std::shared_ptr<Texture> Ring(int size, float inner, float outer);  // soft white ring on clear
}  // namespace Textures

}  // namespace tc
