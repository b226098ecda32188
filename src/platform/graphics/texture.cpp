/*
 * Holds pixel pictures in memory, tracks render targets, and produces the named textures, either
 * painted by formula or read from PNG files. Pixels are four bytes each, red first, with rows from
 * bottom to top; writes that change them raise the version. Find() goes through the asset library
 * to the loader registered here, which tries the built-in names before the disk. The painted
 * shapes go through Paint(), which calls a colour function per pixel and hands the finished array
 * to SetPixels(). Render targets register under an id on construction, and temporary ones are
 * recycled through a pool.
 */
#include "platform/graphics/texture.h"

#include "platform/core/log.h"
#include "platform/scene/assets.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace tc {

namespace {

uint8_t ToByte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Red sits in the lowest byte, so on a little-endian machine copying the value out gives r, g, b,
// a in memory. Opaque red packs to 0xFF0000FF.
uint32_t Pack(const Color& c) {
    return uint32_t(ToByte(c.r)) | uint32_t(ToByte(c.g)) << 8 | uint32_t(ToByte(c.b)) << 16 | uint32_t(ToByte(c.a)) << 24;
}

}  // namespace

// ---- Texture ------------------------------------------------------------------------

Texture::Texture(int width, int height, std::string name_)
    : name(std::move(name_)), width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(size_t(width_) * size_t(height_) * 4, 255) {}

uint32_t Texture::GetPixel32(int x, int y) const {
    // This has to come before the clamps, whose upper limit would be -1 without pixels. Reads
    // outside the picture return the nearest edge pixel.
    if (pixels_.empty()) return 0;
    x = std::clamp(x, 0, width_ - 1);
    y = std::clamp(y, 0, height_ - 1);
    uint32_t v;
    std::memcpy(&v, &pixels_[(size_t(y) * size_t(width_) + size_t(x)) * 4], 4);
    return v;
}

Color Texture::GetPixel(int x, int y) const {
    uint32_t v = GetPixel32(x, y);
    return {float(v & 255) / 255.0f, float(v >> 8 & 255) / 255.0f, float(v >> 16 & 255) / 255.0f, float(v >> 24) / 255.0f};
}

void Texture::SetPixel(int x, int y, const Color& c) {
    // Unlike reads, writes outside the picture are dropped rather than moved to the edge. Each
    // accepted write raises the version, so bulk changes are better made through SetPixels().
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || pixels_.empty()) return;
    uint32_t v = Pack(c);
    std::memcpy(&pixels_[(size_t(y) * size_t(width_) + size_t(x)) * 4], &v, 4);
    ++version_;
}

void Texture::SetPixels(std::vector<uint8_t> rgba, int width, int height) {
    // Negative sizes are ruled out before the conversion to size_t would turn them into huge
    // numbers. A 2 x 2 picture needs exactly 16 bytes; on a refusal the old pixels, size and
    // version stay.
    if (width < 0 || height < 0 || rgba.size() != size_t(width) * size_t(height) * 4) {
        Log::Error("Texture {}: {} bytes do not make {} x {} pixels", name, rgba.size(), width, height);
        return;
    }
    pixels_ = std::move(rgba);
    width_ = width;
    height_ = height;
    ++version_;
}

void Texture::Fill(const Color& c) {
    uint32_t v = Pack(c);
    for (size_t i = 0; i + 4 <= pixels_.size(); i += 4) std::memcpy(&pixels_[i], &v, 4);
    ++version_;
}

// ---- RenderTexture ------------------------------------------------------------------

namespace {
// Live render targets by id, for the renderer to find a camera's target.
std::unordered_map<uint32_t, RenderTexture*>& Targets() {
    static std::unordered_map<uint32_t, RenderTexture*> targets;
    return targets;
}
uint32_t g_nextTargetId = 1;
}  // namespace

RenderTexture::RenderTexture(int width, int height, int depthBits) : depthBits_(depthBits), id_(g_nextTargetId++) {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    filter = TextureFilter::Bilinear;
    wrap = TextureWrap::Clamp;
    // The map holds a plain pointer and does not keep the target alive; the destructor removes the
    // entry, so FromId() gives nullptr for a target that is gone.
    Targets()[id_] = this;
}

RenderTexture::~RenderTexture() { Targets().erase(id_); }

RenderTexture* RenderTexture::FromId(uint32_t id) {
    auto it = Targets().find(id);
    return it == Targets().end() ? nullptr : it->second;
}

void RenderTexture::Resize(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    // An unchanged size leaves the version alone, so calling this repeatedly with the same size
    // has no effect.
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    ++version_;
}

namespace {
struct PoolEntry {
    std::shared_ptr<RenderTexture> rt;
    bool inUse = false;
};
std::vector<PoolEntry>& Pool() {
    static std::vector<PoolEntry> pool;
    return pool;
}
}  // namespace

std::shared_ptr<RenderTexture> RenderTexture::GetTemporary(int width, int height, int depthBits) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    // Only an exact match of size and depth is reused, and it comes back as its last user left it,
    // settings included. The pool keeps its own reference, so a buffer outlives the caller's
    // pointer until it is trimmed.
    for (PoolEntry& e : Pool())
        if (!e.inUse && e.rt->width() == width && e.rt->height() == height && e.rt->depthBits() == depthBits) {
            e.inUse = true;
            return e.rt;
        }
    auto rt = std::make_shared<RenderTexture>(width, height, depthBits);
    rt->name = "TempBuffer " + std::to_string(width) + "x" + std::to_string(height);
    Pool().push_back({rt, true});
    return rt;
}

void RenderTexture::ReleaseTemporary(const std::shared_ptr<RenderTexture>& rt) {
    for (PoolEntry& e : Pool())
        if (e.rt == rt) e.inUse = false;
}

void RenderTexture::TrimTemporaryPool() {
    // A count of 1 means that only the pool still holds the buffer. The inUse flag is not
    // consulted: a buffer dropped without ReleaseTemporary() goes too, while a released one that
    // somebody still points to stays.
    std::erase_if(Pool(), [](const PoolEntry& e) { return e.rt.use_count() == 1; });
}

// ---- the library ----------------------------------------------------------------------

namespace Textures {

namespace {

// Cheap integer hash for repeatable noise.
uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

template <class F>
std::shared_ptr<Texture> Paint(std::string name, int size, F&& colorAt) {
    size = std::max(size, 1);
    auto t = std::make_shared<Texture>(size, size, std::move(name));
    std::vector<uint8_t> px(size_t(size) * size_t(size) * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Colours are sampled at pixel centres: with size 4, x = 0 gives u = 0.125 and x = 3
            // gives 0.875. Row 0 is the bottom, so v grows upwards.
            Color c = colorAt((float(x) + 0.5f) / float(size), (float(y) + 0.5f) / float(size), x, y);
            uint32_t v = Pack(c);
            std::memcpy(&px[(size_t(y) * size_t(size) + size_t(x)) * 4], &v, 4);
        }
    t->SetPixels(std::move(px), size, size);
    return t;
}

Color Mix(const Color& a, const Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Smooth edge of width `w` around 0 (for anti-aliased procedural shapes).
float Edge(float d, float w) { return std::clamp(0.5f - d / w, 0.0f, 1.0f); }

// Returns nullptr for a name it does not know, which tells the loader to look for a file.
std::shared_ptr<Texture> Builtin(std::string_view name) {
    const Color white{1, 1, 1, 1};
    if (name == "white") return Paint("white", 4, [&](float, float, int, int) { return white; });
    if (name == "black") return Paint("black", 4, [](float, float, int, int) { return Color{0, 0, 0, 1}; });
    if (name == "checker") return Checker(256, 8, white, Color{0.8f, 0.8f, 0.82f, 1});
    if (name == "noise") return Noise(256, 7);
    if (name == "stripes") return Stripes(256, 8, white, Color{0.85f, 0.85f, 0.88f, 1});
    if (name == "dots") return Dots(256, 8, Color{0.85f, 0.85f, 0.88f, 1}, white);
    if (name == "gradient") return VerticalGradient(256, Color{0.75f, 0.75f, 0.78f, 1}, white);
    if (name == "ring") return Ring(128, 0.6f, 0.95f);
    // Interface pictures: the interface draws these names as crisp shapes at any size;
    // the pixels serve a material that shows them on a surface.
    if (name == "rounded" || name == "pill" || name == "circle") {
        // At 0.5 the rounding uses up the whole box and leaves a circle, so "pill" and "circle"
        // have the same pixels.
        const float radius = name == "rounded" ? 0.22f : 0.5f;
        const float px = 1.0f / 128.0f;
        auto t = Paint(std::string(name), 128, [&](float u, float v, int, int) {
            // Distance outside a rounded box of half-size 0.5 (negative inside).
            float qx = std::abs(u - 0.5f) - (0.5f - radius), qy = std::abs(v - 0.5f) - (0.5f - radius);
            // The first term measures outside the inner box, the second inside it. For a circle
            // the centre gives 0 + 0 - 0.5 = -0.5, fully opaque, and the corner gives about 0.707
            // - 0.5 = 0.207, fully clear.
            float d = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
            return Color{1, 1, 1, Edge(d, px * 1.5f)};
        });
        t->wrap = TextureWrap::Clamp;
        return t;
    }
    if (name == "particle") {
        // Soft round spot: bright centre, smooth falloff to clear.
        return Paint("particle", 64, [](float u, float v, int, int) {
            // The limit of 1 keeps the corners clear: there the distance reaches about 1.41, and
            // the squared falloff below would climb back to 1. Halfway out, d = 0.5 gives an alpha
            // of 0.5625.
            float d = std::min(1.0f, 2.0f * std::hypot(u - 0.5f, v - 0.5f));
            float a = (1.0f - d * d) * (1.0f - d * d);
            return Color{1, 1, 1, a};
        });
    }
    return nullptr;
}

}  // namespace

// Registration happens as this constant is initialised. A built-in name wins over a PNG of the
// same name, and the asset name replaces the path that Load() puts in the texture.
const bool kTextureKind = Assets::RegisterKind<Texture>(
    "texture", [](const std::string& name, std::string& error) -> std::shared_ptr<Texture> {
        std::shared_ptr<Texture> t = Builtin(name);
        if (!t) t = Load(Assets::Path("textures/" + name + ".png"), &error);
        if (t) t->name = name;
        return t;
    });

std::shared_ptr<Texture> Find(std::string_view name) {
    std::string error;
    std::shared_ptr<Texture> t = Assets::Load<Texture>(name, &error);
    if (!t) Log::Error("Texture \"{}\": {}", name, error);
    return t;
}

std::shared_ptr<Texture> Load(const std::string& path, std::string* error) {
    int w = 0, h = 0, n = 0;
    stbi_set_flip_vertically_on_load_thread(1);  // rows bottom to top, as textures keep them
    // The final 4 asks for RGBA whatever the file holds; n receives the file's own channel count
    // and is not used.
    stbi_uc* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!data) {
        if (error) *error = path + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "cannot read");
        return nullptr;
    }
    auto t = std::make_shared<Texture>();
    t->name = path;
    // The pixels are copied into the vector, so the decoder's buffer can be freed right after.
    t->SetPixels(std::vector<uint8_t>(data, data + size_t(w) * size_t(h) * 4), w, h);
    stbi_image_free(data);
    return t;
}

bool SavePng(const std::string& path, int width, int height, const uint8_t* rgba, std::string* error) {
    if (width <= 0 || height <= 0 || !rgba) {
        if (error) *error = "empty picture";
        return false;
    }
    // PNG rows run top to bottom: write from the last row up.
    const int stride = width * 4;
    // With the negative stride the writer steps backwards through memory. A 2 x 3 picture has a
    // stride of 8, so its rows are read at offsets 16, 8 and 0.
    const uint8_t* lastRow = rgba + size_t(height - 1) * size_t(stride);
    if (!stbi_write_png(path.c_str(), width, height, 4, lastRow, -stride)) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

std::shared_ptr<Texture> Checker(int size, int cells, const Color& a, const Color& b) {
    cells = std::max(cells, 1);
    return Paint("checker", size, [&](float u, float v, int, int) {
        // With 256 pixels and 8 cells a square is 32 pixels wide. Pixel (40, 0) falls in cell (1,
        // 0), whose odd sum picks b; the bottom left square is a.
        int cx = int(u * float(cells)), cy = int(v * float(cells));
        return ((cx + cy) & 1) ? b : a;
    });
}

std::shared_ptr<Texture> Noise(int size, uint32_t seed, float low, float high) {
    return Paint("noise", size, [&](float, float, int x, int y) {
        // The position and seed alone decide the value, so the same arguments paint the same
        // picture. The low 16 bits divided by 65535 cover 0 to 1 with both ends included.
        float n = float(Hash(uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ seed) & 0xffff) / 65535.0f;
        float g = low + (high - low) * n;
        return Color{g, g, g, 1};
    });
}

std::shared_ptr<Texture> Stripes(int size, int count, const Color& a, const Color& b) {
    count = std::max(count, 1);
    const float px = 1.0f / float(std::max(size, 1));
    return Paint("stripes", size, [&](float u, float, int, int) {
        float f = u * float(count);
        float d = (std::abs(f - std::floor(f) - 0.5f) - 0.25f) / float(count);  // <0 inside stripe
        // Edge() is 1 where d is negative, so b fills the middle half of each period and a the
        // rest. Dividing d by count turned it back into texture units, which keeps the soft edge
        // one pixel wide at any count.
        return Mix(a, b, Edge(d, px));
    });
}

std::shared_ptr<Texture> Dots(int size, int count, const Color& dot, const Color& ground) {
    count = std::max(count, 1);
    const float px = 1.0f / float(std::max(size, 1));
    return Paint("dots", size, [&](float u, float v, int, int) {
        float fu = u * float(count), fv = v * float(count);
        // The radius is 0.3 of a cell: 256 pixels with 8 dots a side give cells of 32 pixels and
        // dots of radius 9.6. No dot reaches its cell border, so the picture tiles without a seam.
        float d = (std::hypot(fu - std::floor(fu) - 0.5f, fv - std::floor(fv) - 0.5f) - 0.3f) / float(count);
        return Mix(ground, dot, Edge(d, px));
    });
}

std::shared_ptr<Texture> VerticalGradient(int size, const Color& bottom, const Color& top) {
    auto t = Paint("gradient", size, [&](float, float v, int, int) { return Mix(bottom, top, v); });
    // Repeating would let filtering blend the top colour into the bottom row at the border.
    t->wrap = TextureWrap::Clamp;
    return t;
}

std::shared_ptr<Texture> Ring(int size, float inner, float outer) {
    // The radius below runs from 0 at the centre to 1 at the middle of a side, so one pixel
    // measures 2 / size.
    const float px = 2.0f / float(std::max(size, 1));
    auto t = Paint("ring", size, [&](float u, float v, int, int) {
        float r = 2.0f * std::hypot(u - 0.5f, v - 0.5f);
        // The product leaves only what lies both outside inner and inside outer. With 0.6 and
        // 0.95, r = 0.8 gives 1 * 1, while r = 0.3 fails the first factor and gives 0.
        float a = Edge(inner - r, px * 2) * Edge(r - outer, px * 2);
        return Color{1, 1, 1, a};
    });
    t->wrap = TextureWrap::Clamp;
    return t;
}

}  // namespace Textures
}  // namespace tc
