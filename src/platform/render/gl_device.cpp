// The OpenGL ES 3 renderer. Sections:
//   1. frame buffers     the multisampled scene buffer and the resolved picture the
//                        interface is drawn over (or the window's own, when it can be)
//   2. gathering         every renderer that is on, once per frame: matrix, world box,
//                        material; steps of detail by size on screen
//   3. lights            the sun (first directional light), the point and spot lights
//                        (up to 8 reach each batch), ambient from the camera's background
//   4. shadows           the sun's depth map (two in turn; every other frame on the
//                        software renderer), fitted around the casters the main camera
//                        sees; batches of instances with one draw each
//   5. cameras           render targets first, then the screen, each in depth order;
//                        background, opaque meshes, lines, particles, transparent meshes;
//                        the lit shader in variants (litFor)
//   6. the device        Init, Render, Present, ReadPixels, Shutdown, the factory; the
//                        second frame warms the states later scenes first draw with
//   7. partial redraws   on the software renderer, only the parts of the picture that
//                        changed since the last frame are drawn again (planFrame)
// A steady frame allocates nothing: every list keeps its storage between frames.
//
// Partial redraws. Between two frames of a still play scene about one pixel in a hundred
// changes, and the software renderer spends most of a frame shading pixels. So, on it,
// the window keeps the last frame's picture and a frame draws again only the rectangles
// where something changed: in each (disjoint) rectangle it clears, draws the 3D
// scissored, then the interface scissored, exactly as a whole frame draws those pixels.
// planFrame is the one place that works out those rectangles. Each frame it keeps, for
// the one camera drawing to the screen:
//   - every mesh renderer drawn: a fingerprint of everything its pixels depend on
//     (matrix, mesh and its version, material contents and picture version, layer,
//     shadow flags) and its box on screen; one that changed, came or went damages its
//     old and its new place;
//   - every batch of the camera's passes: the lamps that reach it and its shader
//     variant (the sun's shadow reaches its box or not); a batch whose lamps or variant
//     changed, or that came or went, damages all of its instances' places;
//   - lines and particle systems: their old and new places, every frame;
//   - the sun's map the camera reads: when another map is read, with the same fit
//     (matrix, offsets, casters), every caster whose place differs between the two
//     damages where its shadow can fall: its box at either place swept along the light,
//     as far as the sweep meets surfaces that take shadows;
//   - the interface: what UiDraw::Changes hands back (elements or commands drawn
//     differently, or in another order).
// Rectangles a few pixels apart merge; at most 8 stay (each draws again the instances
// that reach it, and the software renderer's heap grows with the most draws a frame
// has made: 24 rectangles kept about 3 MB more resident than 8). It draws the whole
// frame instead whenever it cannot tell: the first frames, a resize, another scene, a
// change of the camera (its matrices, viewport, clear, background, culling) or of any
// light, another fit of the sun's map, other cameras on (drawing into textures or the
// screen), damage over half the picture, an interface it could not compare, or a window
// that does not keep its picture across a swap (checked once: the first frame with
// something on it is read back at its end and again at the start of the next).
// RenderStats stays a whole frame's figures (draw calls, triangles), with `redrawn`, the
// share of the picture drawn again. RenderDevice::redrawCheck (for tests) draws every
// partial frame again whole over it and compares the two pictures.
#include "platform/render/render_device.h"

#include "platform/core/log.h"
#include "platform/fx/light.h"
#include "platform/fx/particles.h"
#include "platform/graphics/background.h"
#include "platform/graphics/line_renderer.h"
#include "platform/graphics/mesh.h"
#include "platform/graphics/mesh_renderer.h"
#include "platform/render/gpu.h"
#include "platform/render/shaders.h"
#include "platform/render/ui_draw.h"
#include "platform/render/word_hash.h"
#include "platform/scene/camera.h"
#include "platform/scene/scene.h"

#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>  // GL_EXT_base_instance
#include <SDL.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tc {

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

Vector3 Linear(const Color& c) { return {c.r * c.r, c.g * c.g, c.b * c.b}; }

// What is drawn of one mesh renderer this frame.
struct Item {
    const MeshRenderer* renderer;
    const Mesh* source;        // the full-detail mesh; coarser steps hang off it
    const gpu::MeshGpu* mesh;  // what the current pass draws
    const Material* material;
    gpu::Instance instance;  // matrix and normal matrix, as the shaders take them
    Bounds box;
    int layer;
    bool mirrored;
    bool receives;  // takes the sun's shadows
    float sortKey;  // distance to the camera, for transparent surfaces
    PixelRect screen{};  // the pixels its box can cover (partial redraws)
};

// Instances drawn with one call: same mesh, material and winding.
struct Batch {
    const Material* material;
    const gpu::MeshGpu* mesh;
    bool mirrored;
    bool receives;
    uint32_t first, count;  // in the pass's instance list
    float nearest;          // distance of the nearest instance to the camera
    Bounds box;             // around every instance (which lamps reach the batch)
    PixelRect screen{};     // the pixels its instances can cover (partial redraws)
    uint32_t lights = 0;    // the lamps that reach it (bit per lamp)
    int variant = 0;        // of the lit shader
    const MeshRenderer* only = nullptr;  // the one instance of a transparent batch
};

// A rectangle everything reaches.
constexpr PixelRect kEverywhere{-(1 << 28), -(1 << 28), 1 << 28, 1 << 28};

// Six planes of a view-projection matrix (GL clip space), normals inward.
struct Frustum {
    Vector4 planes[6];
    explicit Frustum(const Matrix4& m) {
        Matrix4 t = glm::transpose(m);
        planes[0] = t[3] + t[0];
        planes[1] = t[3] - t[0];
        planes[2] = t[3] + t[1];
        planes[3] = t[3] - t[1];
        planes[4] = t[3] + t[2];
        planes[5] = t[3] - t[2];
    }
    bool Sees(const Bounds& b) const {
        for (const Vector4& p : planes) {
            Vector3 n(p);
            float r = glm::dot(glm::abs(n), b.extents);
            if (glm::dot(n, b.center) + p.w + r < 0) return false;
        }
        return true;
    }
};

// The lit shader in variants, so no pixel pays for a step it skips (the software
// renderer runs both sides of a branch): with or without a picture, with or without the
// sun's shadow, or unlit.
enum LitVariant : int { kTextured = 1, kShadowed = 2, kUnlit = 4, kLitVariants = 8 };

struct LitProgram {
    GLuint id = 0;
    bool failed = false;  // did not build: its draws are skipped (logged once)
    uint64_t pass = 0;    // the pass whose uniforms it holds
    uint32_t lightMask = ~0u;  // lamps in its uniforms now (bit per lamp), to skip re-uploads
    GLint viewProj, shadowMat, shadowNormalOffset, texST, tex, shadowMap, color, emission, surface,
        camPos, sky, ground, sunDir, sunColor, shadow, lightCount, lightPos, lightColor, lightDir, smoothness, diffuse, f0,
        emissionLin;
    void Find() {
        auto u = [&](const char* n) { return glGetUniformLocation(id, n); };
        viewProj = u("uViewProj"), shadowMat = u("uShadowMat");
        shadowNormalOffset = u("uShadowNormalOffset"), texST = u("uTexST"), tex = u("uTex"), shadowMap = u("uShadowMap");
        color = u("uColor"), emission = u("uEmission"), surface = u("uSurface"), camPos = u("uCamPos");
        sky = u("uSky"), ground = u("uGround"), sunDir = u("uSunDir"), sunColor = u("uSunColor"), shadow = u("uShadow");
        lightCount = u("uLightCount"), lightPos = u("uLightPos"), lightColor = u("uLightColor"), lightDir = u("uLightDir");
        smoothness = u("uSmoothness"), diffuse = u("uDiffuse"), f0 = u("uF0"), emissionLin = u("uEmissionLin");
    }
};

// The cameras' depth without multisampling, as the window's (see windowed.cpp): 16 bits
// are plenty for the toys on the cube at the cameras' distances, and half the memory.
constexpr GLenum kSceneDepth = GL_DEPTH_COMPONENT16;

GLuint BuildLit(int variant, std::string& error);
bool MakeShadowMap(int size, GLuint& fbo, GLuint& texture);
void MakeSpriteArrays(GLuint& vao, GLuint& vbo, GLuint& ibo);
GLuint MakeWhite();

uint8_t Byte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

class GlDevice final : public RenderDevice {
public:
    bool Init(SDL_Window* window, Antialias antialias, std::string& error) override;
    Antialias antialias() const override { return aa_; }
    bool software() const override { return software_; }
    void Render(int width, int height) override;
    void Present() override;
    void Finish() override {
        if (live_) glFinish();
    }
    bool ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) override;
    const RenderStats& stats() const override { return stats_; }
    void Shutdown() override;
    ~GlDevice() override { Shutdown(); }

private:
    void sizeBuffers(int width, int height);
    void gather();
    void gatherLights();
    void shadowPass();
    struct ShadowKeys {
        uint64_t key = 0;    // everything the map is drawn from
        uint64_t shape = 0;  // the same without the casters' places
    };
    ShadowKeys shadowKeys() const;
    void drawCamera(const Camera& cam, GLuint framebuffer, int targetW, int targetH);
    const BackgroundGradient* clear(const Camera& cam);
    void drawGradient(const BackgroundGradient& g);
    void prepareMeshes(const Camera& cam, const Matrix4& viewProj, const Vector3& camPos, bool transparent);
    void drawMeshes(const Camera& cam, const Matrix4& viewProj, const Vector3& camPos, bool transparent);
    void drawLines(const Camera& cam, const Matrix4& viewProj, const Vector3& camPos);
    void drawParticles(const Camera& cam, const Matrix4& viewProj);
    uint32_t lampsFor(const Bounds& box) const;
    void useLights(LitProgram& p, uint32_t mask);
    static float pixelsPerUnit(const Camera& cam);
    static const Mesh* detailFor(const Item& it, const Camera& cam, float perUnit);
    void makeBatches(bool transparent);
    void uploadInstances(const std::vector<gpu::Instance>& instances);
    void flushSprites(const Matrix4& viewProj, GLuint texture, const Color& tint, SurfaceType surface);
    void setBlend(SurfaceType surface);
    struct WarmNames;
    void warmStates();
    void makeStandIns(WarmNames& n);
    void warmDraws(WarmNames& n, bool common, bool rest);
    // One batch's draw: `count` instances from `first` on in the instance buffer.
    void drawBatch(const gpu::MeshGpu& mesh, uint32_t first, uint32_t count);
    PFNGLDRAWELEMENTSINSTANCEDBASEINSTANCEEXTPROC drawBaseInstance_ = nullptr;
    void drawScene(GLuint sceneFbo);
    void drawInterface(GLuint framebuffer);
    // 7. partial redraws
    void planFrame(uint64_t shape);
    PixelRect onScreen(const Vector3* points, int count) const;
    PixelRect onScreen(const Bounds& box) const;
    void addDamage(PixelRect r);
    template <class Draw>
    void inDamage(const PixelRect& reach, Draw&& draw);
    void readRow(std::vector<uint8_t>& row);
    void checkFrame();

    SDL_Window* window_ = nullptr;
    bool live_ = false;
    bool software_ = false;
    Antialias aa_ = Antialias::None;
    int samples_ = 0;
    int width_ = 0, height_ = 0;
    // 1. frame buffers
    GLuint msaaFbo_ = 0, msaaColor_ = 0, msaaDepth_ = 0;
    GLuint resolveFbo_ = 0, resolveColor_ = 0, resolveDepth_ = 0;
    bool windowDepth_ = false;  // the window's own framebuffer has a depth buffer
    bool direct_ = false;       // the frame is drawn into the window's framebuffer
    GLuint picture_ = 0;        // where the finished picture is: resolveFbo_, or 0 (the window)
    // programs and fixed resources
    LitProgram lit_[kLitVariants];
    uint64_t pass_ = 0;  // counts mesh passes, so each variant takes a pass's uniforms once
    LitProgram* litFor(int variant);
    std::string litError_;
    GLuint shadowProgram_ = 0;
    GLint shadowLightVP_ = -1;
    GLuint spriteProgram_ = 0;
    GLint spriteViewProj_ = -1, spriteTex_ = -1, spriteColor_ = -1;
    GLuint gradientProgram_ = 0;
    GLint gradientTop_ = -1, gradientBottom_ = -1;
    GLuint quadVao_ = 0, quadVbo_ = 0;
    GLuint spriteVao_ = 0, spriteVbo_ = 0;
    size_t spriteVboBytes_ = 0;
    GLuint white_ = 0;
    // 4. shadows
    static constexpr int kShadowSize = 1024;
    static constexpr float kShadowDistance = 12.0f;  // world units from the main camera
    // Two maps in turn: the cameras read the one drawn the frame before while the
    // software renderer's workers are still drawing this frame's, so nothing waits.
    // (Shadows trail their casters by one frame; on the first frame, and after a frame
    // without one, the map of this frame is read.)
    struct ShadowMap {
        GLuint fbo = 0, texture = 0;
        bool on = false;
        uint64_t frame = 0;     // the frame it was drawn in
        uint64_t key = 0;       // shadowKeys() of what it was drawn from
        uint64_t shape = 0;
        float texel = 0;        // world units a texel
        std::vector<Matrix4> places;  // every caster's matrix, in the order of items_
        Matrix4 mat{1.0f};      // world to map (x, y, depth in 0..1)
        float normalOffset = 0;
        // Where shadows can fall: the casters' box across the light (x, y) and from
        // their nearest point to the sun on (z), in the sun's space (turn).
        Matrix4 turn{1.0f};
        Vector3 castLo{0}, castHi{0};
        // Whether a box can be in the shadow of anything in the map.
        bool Reaches(const Bounds& b) const {
            Vector3 lo(1e30f), hi(-1e30f);
            for (int i = 0; i < 8; ++i) {
                Vector3 c = b.center + b.extents * Vector3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
                Vector3 l = Vector3(turn * Vector4(c, 1));
                lo = glm::min(lo, l);
                hi = glm::max(hi, l);
            }
            return lo.x <= castHi.x && hi.x >= castLo.x && lo.y <= castHi.y && hi.y >= castLo.y && hi.z >= castLo.z;
        }
    };
    ShadowMap shadows_[2];
    // How far any point of a caster has moved since the map was drawn (casters the same).
    float casterShift(const ShadowMap& drawn) const;
    int shadowWrite_ = 0;
    const ShadowMap* shadowRead_ = nullptr;
    uint64_t frame_ = 0;
    float shadowTexel_ = 0;
    // 3. lights
    Vector3 sunDir_{0, 1, 0};
    Vector3 sunColor_{0, 0, 0};
    // Every point and spot light that is on (at most kMaxLights per draw, the nearest
    // reaching it first); each draw gets the ones whose range reaches its box.
    struct Lamp {
        Vector4 pos, color, dir;  // as the shader takes them
        Vector3 at;
        float range;
    };
    std::vector<Lamp> lamps_;
    int lightCount_ = 0;
    Vector4 lightPos_[shaders::kMaxLights];
    Vector4 lightColor_[shaders::kMaxLights];
    Vector4 lightDir_[shaders::kMaxLights];
    // 2. gathering, reused every frame
    std::vector<Item> items_;
    std::vector<Item*> drawList_;
    std::vector<Batch> batches_;
    std::vector<gpu::Instance> instances_;
    std::vector<PixelRect> instanceScreens_;
    GLuint instanceVbo_ = 0;
    struct Ordered {
        const Camera* camera;
        int order;  // in Camera::allCameras()
    };
    std::vector<Ordered> cameras_;
    std::vector<const LineRenderer*> lines_;
    std::vector<const ParticleSystem*> systems_;
    std::vector<gpu::SpriteVertex> sprites_;
    std::vector<uint16_t> spriteIndices_;
    GLuint spriteIbo_ = 0;
    size_t spriteIboCount_ = 0;

    std::shared_ptr<Material> particleMaterial_;  // for systems without a material
    std::shared_ptr<Mesh> warmMesh_;              // drawn to nothing by warmStates
    UiDraw ui_;
    RenderStats stats_;

    // 7. partial redraws
    // The camera's two passes (opaque, transparent), made ready before the frame is
    // drawn when planFrame needs their batches.
    struct Pass {
        std::vector<Batch> batches;
        std::vector<gpu::Instance> instances;
        std::vector<PixelRect> screens;  // each instance's pixels
    };
    Pass passes_[2];
    const Camera* prepared_ = nullptr;  // the camera passes_ were made for this frame
    bool partial_ = false;              // this frame draws only inside damage_
    std::vector<PixelRect> damage_;     // disjoint, inside the picture
    std::vector<PixelRect> raw_;        // before merging
    PixelRect scissor_{};               // the camera's viewport (what the scissor returns to)
    PixelRect screenRect_{};
    Matrix4 viewProj_{1.0f};
    ViewRect viewRect_;
    float nearW_ = 0;
    // Whether the window's own picture is kept across a swap (read back once).
    enum class Kept { Unknown, Yes, No } kept_ = Kept::Unknown;
    std::vector<uint8_t> probe_, row_;
    uint64_t probeFrame_ = 0;
    // What was drawn, this frame and the last: fingerprints and places on screen.
    struct Drawn {
        const void* who;
        uint64_t key;
        PixelRect screen;
        bool operator<(const Drawn& o) const { return who < o.who || (who == o.who && key < o.key); }
    };
    std::vector<Drawn> drawn_, drawnWas_;      // mesh renderers
    std::vector<Drawn> batched_, batchedWas_;  // batches: who is their fingerprint, key the lamps and variant
    std::vector<PixelRect> spriteRects_, spritesWas_;  // lines and particle systems
    bool recorded_ = false;  // the last frame's records can be compared with
    uint64_t viewKey_ = 0, lightKey_ = 0;
    // The sun's map the camera read last frame.
    struct Read {
        const void* map = nullptr;
        uint64_t frame = 0;
        bool on = false;
        uint64_t shape = 0;
        Matrix4 mat{1.0f};
        float normalOffset = 0, texel = 0;
        std::vector<Matrix4> places;
    } readWas_;
    // The partial picture and the whole one drawn over it (RenderDevice::redrawCheck).
    std::vector<uint8_t> checkA_, checkB_;
};

// Runs `draw(rect)` once in each damaged rectangle it can reach, scissored to it within
// the camera's viewport; on a whole frame once, as it is (with kEverywhere).
template <class Draw>
void GlDevice::inDamage(const PixelRect& reach, Draw&& draw) {
    if (!partial_) {
        draw(kEverywhere);
        return;
    }
    for (const PixelRect& d : damage_) {
        const PixelRect r = d.Intersect(scissor_);
        if (r.empty() || !r.Overlaps(reach)) continue;
        glScissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        draw(r);
    }
    glScissor(scissor_.x0, scissor_.y0, scissor_.x1 - scissor_.x0, scissor_.y1 - scissor_.y0);
}

// ---- 1. frame buffers ------------------------------------------------------------------------

// Without multisampling, and when the window's drawable is the picture's size and has a
// depth buffer, the frame is drawn straight into the window: no copy of the whole picture
// at Present (on the software renderer that copy costs as much as a tenth of the frame).
void GlDevice::sizeBuffers(int width, int height) {
    int dw = 0, dh = 0;
    if (window_) SDL_GL_GetDrawableSize(window_, &dw, &dh);
    const bool direct = windowDepth_ && samples_ < 2 && dw == width && dh == height;
    if (width == width_ && height == height_ && direct == direct_ && (direct || resolveFbo_)) return;
    width_ = width;
    height_ = height;
    direct_ = direct;
    picture_ = direct ? 0 : resolveFbo_;
    if (direct) return;
    if (!resolveFbo_) {
        glGenFramebuffers(1, &resolveFbo_);
        glGenTextures(1, &resolveColor_);
        glGenRenderbuffers(1, &resolveDepth_);
        picture_ = resolveFbo_;
    }
    glBindTexture(GL_TEXTURE_2D, resolveColor_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolveColor_, 0);
    if (aa_ == Antialias::None) {
        // The scene is drawn straight into the picture: it needs a depth buffer.
        glBindRenderbuffer(GL_RENDERBUFFER, resolveDepth_);
        glRenderbufferStorage(GL_RENDERBUFFER, kSceneDepth, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, resolveDepth_);
    }
    if (samples_ > 1) {
        if (!msaaFbo_) {
            glGenFramebuffers(1, &msaaFbo_);
            glGenRenderbuffers(1, &msaaColor_);
            glGenRenderbuffers(1, &msaaDepth_);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, msaaColor_);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth_);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_DEPTH_COMPONENT24, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaaDepth_);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            Log::Warning("Multisampling unavailable; drawing without it");
            samples_ = 0;
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// ---- 2. gathering --------------------------------------------------------------------------------

void GlDevice::gather() {
    items_.clear();
    lines_.clear();
    systems_.clear();
    for (Renderer* r : Renderer::All()) {
        if (!r->gameObject() || !r->isActiveAndEnabled()) continue;
        if (r->kind == Renderer::Kind::Line) {
            lines_.push_back(static_cast<const LineRenderer*>(r));
            continue;
        }
        if (r->kind == Renderer::Kind::Particles) {
            auto* ps = static_cast<const ParticleSystem*>(r);
            if (ps->particleCount() > 0) systems_.push_back(ps);
            continue;
        }
        auto* mr = static_cast<const MeshRenderer*>(r);
        const Mesh* mesh = mr->mesh();
        if (!mesh) continue;
        if (mesh->triangles().empty()) continue;
        Item it;
        it.renderer = mr;
        it.source = mesh;
        it.mesh = nullptr;
        it.material = mr->drawnMaterial();
        Matrix4 model = mr->transform()->localToWorldMatrix();
        glm::mat3 m3(model);
        it.mirrored = glm::determinant(m3) < 0;
        glm::mat3 normal = glm::transpose(glm::inverse(m3));
        std::memcpy(it.instance.model, glm::value_ptr(model), sizeof it.instance.model);
        std::memcpy(it.instance.normal, glm::value_ptr(normal), sizeof it.instance.normal);
        it.box = TransformBounds(mesh->bounds(), model);
        it.layer = mr->gameObject()->layer();
        it.receives = mr->receiveShadows;
        it.sortKey = 0;
        items_.push_back(it);
    }
}

// ---- 3. lights -------------------------------------------------------------------------------------

void GlDevice::gatherLights() {
    bool sun = false;
    lamps_.clear();
    const auto& live = Light::Live();
    for (const Light* l : live) {
        Vector3 c = Linear(l->color) * l->intensity;
        Vector3 fwd = l->transform()->forward();
        if (l->lightType == LightType::Directional) {
            if (sun) continue;
            sun = true;
            sunDir_ = -glm::normalize(fwd);
            sunColor_ = c;
        } else if (lamps_.size() < 32) {
            float range = std::max(l->range, 0.01f);
            Vector3 at = l->transform()->position();
            float half = std::clamp(l->spotAngle, 1.0f, 179.0f) * 0.5f * kDeg2Rad;
            lamps_.push_back({Vector4(at, 1.0f / (range * range)), Vector4(c, l->lightType == LightType::Spot ? 2.0f : 1.0f),
                              Vector4(glm::normalize(fwd), std::cos(half)), at, range});
        }
    }
    if (live.empty()) {
        // A scene without lamps still reads well: a soft key light from above and behind
        // the viewer's left shoulder.
        sunDir_ = glm::normalize(Vector3(-0.45f, 0.8f, -0.4f));
        sunColor_ = Vector3(0.95f, 0.93f, 0.88f);
        sun = true;
    }
    if (!sun) sunColor_ = Vector3(0);
}

// ---- steps of detail --------------------------------------------------------------------------

// Pixels per world unit at distance 1 (or per unit for an orthographic camera).
float GlDevice::pixelsPerUnit(const Camera& cam) {
    ViewRect px = cam.pixelRect();
    return cam.orthographic ? px.height * 0.5f / std::max(cam.orthographicSize, 1e-3f)
                            : px.height * 0.5f / std::tan(cam.fieldOfView * 0.5f * kDeg2Rad);
}

// Small on screen, a coarser step: about a pixel of error at the silhouette either way.
const Mesh* GlDevice::detailFor(const Item& it, const Camera& cam, float perUnit) {
    float dist = cam.orthographic ? 1.0f : std::max(glm::distance(it.box.center, cam.transform()->position()), 1e-3f);
    float radius = glm::length(it.box.extents) * perUnit / dist;
    const Mesh* m = it.source;
    if (radius < 64.0f && m->coarser()) m = m->coarser();
    if (radius < 24.0f && m->coarser()) m = m->coarser();
    return m;
}

// ---- 4. shadows ------------------------------------------------------------------------------------

// What the sun's map is drawn from: the sun's direction and colour, every caster's mesh,
// material and place, and the main camera (the map is fitted to what it sees); and the
// same without the casters' places. The map is drawn again only when these change; a
// still cube keeps the map it has. One walk over the casters, four bytes a step.
GlDevice::ShadowKeys GlDevice::shadowKeys() const {
    WordHash key, shape;
    auto both = [&](const void* data, size_t bytes) {
        key.Bytes(data, bytes);
        shape.Bytes(data, bytes);
    };
    both(&sunDir_, sizeof sunDir_);
    both(&sunColor_, sizeof sunColor_);
    for (const Item& it : items_) {
        if (!it.renderer->castShadows || !it.material || it.material->transparent()) continue;
        const void* who[3] = {it.renderer, it.source, it.material};
        both(who, sizeof who);
        key.Bytes(it.instance.model, sizeof it.instance.model);
    }
    if (const Camera* cam = Camera::main()) {
        const Matrix4 view = cam->worldToCameraMatrix(), proj = cam->projectionMatrix();
        both(glm::value_ptr(view), sizeof(float) * 16);
        both(glm::value_ptr(proj), sizeof(float) * 16);
    }
    return {key.h, shape.h};
}

float GlDevice::casterShift(const ShadowMap& drawn) const {
    float most = 0;
    size_t i = 0;
    for (const Item& it : items_) {
        if (!it.renderer->castShadows || !it.material || it.material->transparent()) continue;
        if (i == drawn.places.size()) return 1e30f;
        // A matrix moves a box's points by at most as much as it moves its corners.
        const Matrix4 d = glm::make_mat4(it.instance.model) - drawn.places[i++];
        const Bounds b = it.source->bounds();
        for (int c = 0; c < 8; ++c) {
            Vector3 p = b.center + b.extents * Vector3(c & 1 ? 1 : -1, c & 2 ? 1 : -1, c & 4 ? 1 : -1);
            most = std::max(most, glm::length(Vector3(d * Vector4(p, 1))));
        }
    }
    return i == drawn.places.size() ? most : 1e30f;
}

// The states the sun's map is drawn in, by shadowPass and by the warm-up alike, so the
// software renderer builds the pass's code once. The depth test as the cameras leave it;
// surfaces facing the sun cast, the others are dropped before they are set up.
void ShadowStates() {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 2.0f);
}

void GlDevice::shadowPass() {
    ShadowMap& map = shadows_[shadowWrite_];
    map.on = false;
    map.frame = frame_;
    map.places.clear();
    if (sunColor_ == Vector3(0)) return;
    // The sun's box: across the light, around the casters the main camera can see (up
    // to kShadowDistance), so a wide ground does not spread the map thin; along the
    // light, around every caster, so one out of view still shades what is in it.
    bool any = false;
    Bounds all;
    for (const Item& it : items_) {
        if (!it.renderer->castShadows || !it.material || it.material->transparent()) continue;
        if (!any) all = it.box, any = true;
        else all = BoundsFromMinMax(glm::min(all.min(), it.box.min()), glm::max(all.max(), it.box.max()));
    }
    if (!any) return;
    Bounds focus = all;
    if (const Camera* cam = Camera::main()) {
        float far = std::min(cam->farClipPlane, kShadowDistance);
        Vector3 lo(1e30f), hi(-1e30f);
        for (float z : {cam->nearClipPlane, far})
            for (float x : {0.0f, 1.0f})
                for (float y : {0.0f, 1.0f}) {
                    Vector3 p = cam->ViewportToWorldPoint(Vector3(x, y, z));
                    lo = glm::min(lo, p);
                    hi = glm::max(hi, p);
                }
        Vector3 a = glm::max(lo, all.min()), b = glm::min(hi, all.max());
        if (a.x < b.x && a.y < b.y && a.z < b.z) focus = BoundsFromMinMax(a, b);
    }
    Vector3 dir = -sunDir_;  // the way the light travels
    Vector3 up = std::abs(dir.y) > 0.95f ? Vector3(0, 0, 1) : Vector3(0, 1, 0);
    Matrix4 turn = glm::lookAtLH(Vector3(0), dir, up);  // world to light space, no offset
    auto span = [&](const Bounds& b, Vector3& lo, Vector3& hi) {
        lo = Vector3(1e30f), hi = Vector3(-1e30f);
        for (int i = 0; i < 8; ++i) {
            Vector3 c = b.center + b.extents * Vector3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
            Vector3 l = Vector3(turn * Vector4(c, 1));
            lo = glm::min(lo, l);
            hi = glm::max(hi, l);
        }
    };
    Vector3 flo, fhi, alo, ahi;
    span(focus, flo, fhi);
    span(all, alo, ahi);
    map.turn = turn;
    // Whole texels and sizes in steps of about 6%, so the map does not shimmer as the
    // camera and the toys move.
    float size = std::max(fhi.x - flo.x, fhi.y - flo.y) * 1.02f + 0.01f;
    size = std::exp2(std::ceil(std::log2(size) * 12.0f) / 12.0f);
    float texel = size / float(kShadowSize);
    const Vector3 margin(std::max(0.05f, texel * 4.0f));  // the soft edge and the offsets
    map.castLo = alo - margin;
    map.castHi = ahi + margin;
    Vector2 mid = (Vector2(flo) + Vector2(fhi)) * 0.5f;
    mid = glm::floor(mid / texel) * texel;
    // The depth range in whole half units, so a swaying caster keeps the map's matrix
    // (the camera then redraws only where its shadow moved).
    float zNear = std::floor(alo.z * 2.0f - 1.0f) * 0.5f, zFar = std::ceil(ahi.z * 2.0f + 1.0f) * 0.5f;
    Matrix4 proj = glm::orthoLH_NO(mid.x - size * 0.5f, mid.x + size * 0.5f, mid.y - size * 0.5f, mid.y + size * 0.5f, zNear, zFar);
    Matrix4 lightVP = proj * turn;
    // Clip space to texture space: x, y, depth from -1..1 to 0..1.
    Matrix4 bias = glm::translate(Matrix4(1.0f), Vector3(0.5f)) * glm::scale(Matrix4(1.0f), Vector3(0.5f));
    map.mat = bias * lightVP;
    map.normalOffset = texel * 1.5f;
    map.texel = texel;
    shadowTexel_ = 1.0f / float(kShadowSize);

    // Casters take a step coarser than the main camera sees them with: the soft edge
    // hides it.
    const Camera* eye = Camera::main();
    const float perUnit = eye ? pixelsPerUnit(*eye) : 0.0f;
    drawList_.clear();
    for (Item& it : items_) {
        if (!it.renderer->castShadows || !it.material || it.material->transparent()) continue;
        map.places.push_back(glm::make_mat4(it.instance.model));
        const Mesh* m = eye ? detailFor(it, *eye, perUnit) : it.source;
        if (m->coarser()) m = m->coarser();
        if (!(it.mesh = gpu::Upload(*m))) continue;
        it.sortKey = 0;
        drawList_.push_back(&it);
    }
    makeBatches(false);
    uploadInstances(instances_);

    glBindFramebuffer(GL_FRAMEBUFFER, map.fbo);
    glViewport(0, 0, kShadowSize, kShadowSize);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    ShadowStates();
    glUseProgram(shadowProgram_);
    glUniformMatrix4fv(shadowLightVP_, 1, GL_FALSE, glm::value_ptr(lightVP));
    for (const Batch& b : batches_) {
        if (b.material->doubleSided) glDisable(GL_CULL_FACE);
        glFrontFace(b.mirrored ? GL_CCW : GL_CW);
        glBindVertexArray(b.mesh->vao);
        drawBatch(*b.mesh, b.first, b.count);
        if (b.material->doubleSided) glEnable(GL_CULL_FACE);
        ++stats_.drawCalls;
    }
    glFrontFace(GL_CW);
    glDisable(GL_POLYGON_OFFSET_FILL);
    map.on = true;
}

// ---- batching -----------------------------------------------------------------------------------

// Groups drawList_ into batches_ and fills instances_ in batch order. Opaque surfaces
// group by material, mesh and winding, and batches go nearest first (hidden pixels then
// fail the depth test before any shading). Transparent ones stay one per batch, far
// to near, so each blends over what lies behind it. Ties go by renderer, so the order
// of two surfaces does not depend on what else came or went (partial redraws keep the
// pixels of both).
void GlDevice::makeBatches(bool transparent) {
    auto queue = [](const Item* i) { return i->material->renderQueue; };
    if (transparent)
        std::sort(drawList_.begin(), drawList_.end(), [&](const Item* a, const Item* b) {
            if (queue(a) != queue(b)) return queue(a) < queue(b);
            if (a->sortKey != b->sortKey) return a->sortKey > b->sortKey;
            return a->renderer < b->renderer;
        });
    else
        std::sort(drawList_.begin(), drawList_.end(), [&](const Item* a, const Item* b) {
            if (queue(a) != queue(b)) return queue(a) < queue(b);
            if (a->material != b->material) return a->material < b->material;
            if (a->mesh != b->mesh) return a->mesh < b->mesh;
            if (a->mirrored != b->mirrored) return a->mirrored < b->mirrored;
            if (a->receives != b->receives) return a->receives < b->receives;
            if (a->sortKey != b->sortKey) return a->sortKey < b->sortKey;
            return a->renderer < b->renderer;
        });
    batches_.clear();
    instances_.clear();
    instanceScreens_.clear();
    for (const Item* it : drawList_) {
        Batch* last = batches_.empty() ? nullptr : &batches_.back();
        if (!transparent && last && last->material == it->material && last->mesh == it->mesh && last->mirrored == it->mirrored &&
            last->receives == it->receives) {
            ++last->count;
            last->box = BoundsFromMinMax(glm::min(last->box.min(), it->box.min()), glm::max(last->box.max(), it->box.max()));
            last->screen = last->screen.Union(it->screen);
        } else {
            batches_.push_back(
                {it->material, it->mesh, it->mirrored, it->receives, uint32_t(instances_.size()), 1, it->sortKey, it->box});
            batches_.back().screen = it->screen;
            if (transparent) batches_.back().only = it->renderer;
        }
        instances_.push_back(it->instance);
        instanceScreens_.push_back(it->screen);
    }
    if (!transparent)
        std::sort(batches_.begin(), batches_.end(), [](const Batch& a, const Batch& b) {
            if (a.material->renderQueue != b.material->renderQueue) return a.material->renderQueue < b.material->renderQueue;
            if (a.nearest != b.nearest) return a.nearest < b.nearest;
            return a.first < b.first;
        });
}

// One upload per pass; a fresh buffer store each time, so draws still waiting for the
// software renderer keep theirs.
void GlDevice::uploadInstances(const std::vector<gpu::Instance>& instances) {
    if (instances.empty()) return;
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instances.size() * sizeof(gpu::Instance)), instances.data(), GL_STREAM_DRAW);
}

// With a base instance the instance attributes always start at the buffer's beginning.
// Pointed at each batch's own instances instead, the software renderer's vertex stage
// builds its code again for some of those offsets (a quarter of a second on a fresh
// machine, in the middle of a scene's first frames), and keeps each copy.
void GlDevice::drawBatch(const gpu::MeshGpu& mesh, uint32_t first, uint32_t count) {
    if (drawBaseInstance_) {
        gpu::BindInstances(instanceVbo_, 0);
        drawBaseInstance_(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr, GLsizei(count), first);
    } else {
        gpu::BindInstances(instanceVbo_, first);
        glDrawElementsInstanced(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr, GLsizei(count));
    }
}

// ---- 5. cameras -------------------------------------------------------------------------------------

void GlDevice::setBlend(SurfaceType surface) {
    switch (surface) {
        case SurfaceType::Opaque: glDisable(GL_BLEND); break;
        case SurfaceType::Transparent:
            glEnable(GL_BLEND);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            break;
        case SurfaceType::Additive:
            glEnable(GL_BLEND);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
            break;
    }
}

// Clears for the camera. A gradient background is drawn after the opaque surfaces, on
// the far plane, so only the pixels they left empty are shaded.
const BackgroundGradient* GlDevice::clear(const Camera& cam) {
    if (cam.clearFlags == CameraClear::Nothing) return nullptr;
    if (cam.clearFlags == CameraClear::Depth) {
        inDamage(kEverywhere, [](const PixelRect&) { glClear(GL_DEPTH_BUFFER_BIT); });
        return nullptr;
    }
    const auto* g = cam.GetComponent<BackgroundGradient>();
    if (g && !g->isActiveAndEnabled()) g = nullptr;
    const Color& c = cam.backgroundColor;
    if (g) inDamage(kEverywhere, [](const PixelRect&) { glClear(GL_DEPTH_BUFFER_BIT); });
    else {
        glClearColor(c.r, c.g, c.b, 1);
        inDamage(kEverywhere, [](const PixelRect&) { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); });
    }
    return g;
}

void GlDevice::drawGradient(const BackgroundGradient& g) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glUseProgram(gradientProgram_);
    glUniform4f(gradientTop_, g.topColor.r, g.topColor.g, g.topColor.b, 1);
    glUniform4f(gradientBottom_, g.bottomColor.r, g.bottomColor.g, g.bottomColor.b, 1);
    glBindVertexArray(quadVao_);
    inDamage(kEverywhere, [](const PixelRect&) { glDrawArrays(GL_TRIANGLE_STRIP, 0, (shaders::kGradientRows + 1) * 2); });
    glDepthMask(GL_TRUE);
    ++stats_.drawCalls;
}

// The camera's opaque or transparent pass: what it sees, in batches, each with its lamps
// and shader variant, into passes_.
void GlDevice::prepareMeshes(const Camera& cam, const Matrix4& viewProj, const Vector3& camPos, bool transparent) {
    Frustum frustum(viewProj);
    const float perUnit = pixelsPerUnit(cam);
    Pass& pass = passes_[transparent ? 1 : 0];
    pass.batches.clear();
    pass.instances.clear();
    pass.screens.clear();
    drawList_.clear();
    for (Item& it : items_) {
        if (!it.material || it.material->transparent() != transparent) continue;
        if (!((cam.cullingMask >> it.layer) & 1)) continue;
        if (!frustum.Sees(it.box)) continue;
        it.sortKey = glm::distance(it.box.center, camPos);
        it.mesh = gpu::Upload(*detailFor(it, cam, perUnit));
        if (!it.mesh) continue;
        drawList_.push_back(&it);
    }
    if (drawList_.empty()) return;
    makeBatches(transparent);
    const ShadowMap& shadow = *shadowRead_;
    for (Batch& b : batches_) {
        const Material* m = b.material;
        const GLuint tex = m->mainTexture ? gpu::Upload(*m->mainTexture) : 0;
        b.variant = m->unlit ? kUnlit | (tex ? kTextured : 0)
                             : (tex ? kTextured : 0) | (shadow.on && b.receives && shadow.Reaches(b.box) ? kShadowed : 0);
        b.lights = m->unlit ? 0 : lampsFor(b.box);
    }
    pass.batches.swap(batches_);
    pass.instances.swap(instances_);
    pass.screens.swap(instanceScreens_);
}

void GlDevice::drawMeshes(const Camera& cam, const Matrix4& viewProj, const Vector3& camPos, bool transparent) {
    if (prepared_ != &cam) prepareMeshes(cam, viewProj, camPos, transparent);
    const Pass& pass = passes_[transparent ? 1 : 0];
    if (pass.batches.empty()) return;
    uploadInstances(pass.instances);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(transparent ? GL_FALSE : GL_TRUE);
    const ShadowMap& shadow = *shadowRead_;
    // Ambient from the camera's background: the sky above, the ground below, lifted
    // towards white so the toys stay bright and clean.
    Color top = cam.backgroundColor, bottom = cam.backgroundColor;
    if (const auto* g = cam.GetComponent<BackgroundGradient>(); g && g->isActiveAndEnabled())
        top = g->topColor, bottom = g->bottomColor;
    const Vector3 sky = glm::mix(Vector3(1), Linear(top), 0.45f) * 0.56f;
    const Vector3 ground = glm::mix(Vector3(1), Linear(bottom), 0.45f) * 0.38f;
    ++pass_;
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, shadow.texture);
    glActiveTexture(GL_TEXTURE0);

    LitProgram* p = nullptr;
    const Material* bound = nullptr;
    bool cullOn = true, mirrored = false;
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    for (const Batch& b : pass.batches) {
        const Material* m = b.material;
        const GLuint tex = m->mainTexture ? gpu::Upload(*m->mainTexture) : 0;
        LitProgram* want = litFor(b.variant);
        if (!want) continue;
        if (want != p) {
            p = want;
            bound = nullptr;
            glUseProgram(p->id);
            if (p->pass != pass_) {
                p->pass = pass_;
                p->lightMask = ~0u;
                glUniformMatrix4fv(p->viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
                glUniformMatrix4fv(p->shadowMat, 1, GL_FALSE, glm::value_ptr(shadow.mat));
                glUniform1f(p->shadowNormalOffset, shadow.normalOffset);
                glUniform3fv(p->camPos, 1, glm::value_ptr(camPos));
                glUniform3fv(p->sky, 1, glm::value_ptr(sky));
                glUniform3fv(p->ground, 1, glm::value_ptr(ground));
                glUniform3fv(p->sunDir, 1, glm::value_ptr(sunDir_));
                glUniform3fv(p->sunColor, 1, glm::value_ptr(sunColor_));
                glUniform3f(p->shadow, 1.0f, shadowTexel_, 0.75f);
                glUniform1i(p->tex, 0);
                glUniform1i(p->shadowMap, 1);
            }
        }
        if (m != bound) {
            bound = m;
            setBlend(m->surface);
            glUniform4f(p->color, m->color.r, m->color.g, m->color.b, m->color.a);
            glUniform3f(p->emission, m->emission.r, m->emission.g, m->emission.b);
            const Vector3 emission = Linear(m->emission);
            glUniform3fv(p->emissionLin, 1, glm::value_ptr(emission));
            // Highlights tighten and brighten with smoothness (Blinn-Phong, normalised).
            float smooth = std::clamp(m->smoothness, 0.0f, 1.0f);
            float shininess = std::exp2(1.0f + 10.0f * smooth);
            const float metal = std::clamp(m->metallic, 0.0f, 1.0f);
            glUniform4f(p->surface, metal, shininess * 1.44269504f, (shininess + 8.0f) * 0.125f, 0.0f);
            // One colour all over (no picture): its light-space colours, as the shader
            // would work them out from uColor.
            const Vector3 base = Linear(m->color);
            const Vector3 diffuse = base * (1.0f - metal), f0 = glm::mix(Vector3(0.04f), base, metal);
            glUniform3fv(p->diffuse, 1, glm::value_ptr(diffuse));
            glUniform3fv(p->f0, 1, glm::value_ptr(f0));
            glUniform1f(p->smoothness, smooth);
            glUniform4f(p->texST, m->mainTextureScale.x, m->mainTextureScale.y, m->mainTextureOffset.x, m->mainTextureOffset.y);
            glBindTexture(GL_TEXTURE_2D, tex ? tex : white_);
            if (m->doubleSided == cullOn) {
                cullOn = !m->doubleSided;
                cullOn ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
            }
        }
        if (b.mirrored != mirrored) {
            mirrored = b.mirrored;
            glFrontFace(mirrored ? GL_CCW : GL_CW);
        }
        if (!m->unlit) useLights(*p, b.lights);
        glBindVertexArray(b.mesh->vao);
        if (!partial_) {
            drawBatch(*b.mesh, b.first, b.count);
        } else {
            // In each damaged rectangle, the runs of instances that reach it (in their
            // order, so every pixel there is drawn as the whole batch draws it).
            inDamage(b.screen, [&](const PixelRect& r) {
                for (uint32_t i = b.first, end = b.first + b.count; i < end;) {
                    if (!pass.screens[i].Overlaps(r)) {
                        ++i;
                        continue;
                    }
                    uint32_t j = i + 1;
                    while (j < end && pass.screens[j].Overlaps(r)) ++j;
                    drawBatch(*b.mesh, i, j - i);
                    i = j;
                }
            });
        }
        ++stats_.drawCalls;
        stats_.triangles += int(b.mesh->indexCount / 3 * GLsizei(b.count));
    }
    glFrontFace(GL_CW);
    glDepthMask(GL_TRUE);
}

// The lit shader's program for one variant; 0 with the log in `error`.
GLuint BuildLit(int variant, std::string& error) {
    std::string defines = "#version 300 es\n";
    defines += variant & kTextured ? "#define TEXTURED 1\n" : "#define TEXTURED 0\n";
    defines += variant & kShadowed ? "#define SHADOWED 1\n" : "#define SHADOWED 0\n";
    defines += variant & kUnlit ? "#define UNLIT 1\n" : "#define UNLIT 0\n";
    const std::string vertex = defines + shaders::kLitVertex, fragment = defines + shaders::kLitFragment;
    return gpu::Program(vertex.c_str(), fragment.c_str(), error);
}

LitProgram* GlDevice::litFor(int variant) {
    LitProgram& p = lit_[variant];
    if (p.id) return &p;
    if (p.failed) return nullptr;
    p.id = BuildLit(variant, litError_);
    if (!p.id) {
        p.failed = true;
        Log::Error("The lit shader (variant " + std::to_string(variant) + ") did not build: " + litError_);
        return nullptr;
    }
    p.Find();
    return &p;
}

// The lamps whose range reaches the box (a bit per lamp, the first kMaxLights of them).
uint32_t GlDevice::lampsFor(const Bounds& box) const {
    uint32_t mask = 0;
    int n = 0;
    for (size_t i = 0; i < lamps_.size() && n < shaders::kMaxLights; ++i) {
        const Lamp& l = lamps_[i];
        Vector3 d = glm::max(glm::abs(l.at - box.center) - box.extents, Vector3(0));
        if (glm::dot(d, d) >= l.range * l.range) continue;
        mask |= 1u << i;
        ++n;
    }
    return mask;
}

// Those lamps into the shader (only when the set changes).
void GlDevice::useLights(LitProgram& p, uint32_t mask) {
    if (mask == p.lightMask) return;
    int n = 0;
    for (size_t i = 0; i < lamps_.size(); ++i) {
        if (!((mask >> i) & 1)) continue;
        const Lamp& l = lamps_[i];
        lightPos_[n] = l.pos;
        lightColor_[n] = l.color;
        lightDir_[n] = l.dir;
        ++n;
    }
    p.lightMask = mask;
    lightCount_ = n;
    glUniform1i(p.lightCount, n);
    if (n) {
        glUniform4fv(p.lightPos, n, glm::value_ptr(lightPos_[0]));
        glUniform4fv(p.lightColor, n, glm::value_ptr(lightColor_[0]));
        glUniform4fv(p.lightDir, n, glm::value_ptr(lightDir_[0]));
    }
}

void GlDevice::flushSprites(const Matrix4& viewProj, GLuint texture, const Color& tint, SurfaceType surface) {
    if (sprites_.empty()) return;
    // Quads of four vertices share one index pattern; the index buffer grows once.
    size_t quads = sprites_.size() / 4;
    if (quads * 6 > spriteIboCount_) {
        spriteIndices_.clear();
        size_t want = std::max<size_t>(quads, 4096);
        want = std::min<size_t>(want, 65536 / 4);
        for (size_t q = 0; q < want; ++q) {
            auto b = uint16_t(q * 4);
            spriteIndices_.insert(spriteIndices_.end(), {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)});
        }
        glBindVertexArray(spriteVao_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, spriteIbo_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(spriteIndices_.size() * 2), spriteIndices_.data(), GL_STATIC_DRAW);
        spriteIboCount_ = spriteIndices_.size();
    }
    glUseProgram(spriteProgram_);
    glUniformMatrix4fv(spriteViewProj_, 1, GL_FALSE, glm::value_ptr(viewProj));
    glUniform4f(spriteColor_, tint.r, tint.g, tint.b, tint.a);
    glUniform1i(spriteTex_, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture ? texture : white_);
    setBlend(surface == SurfaceType::Opaque ? SurfaceType::Transparent : surface);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glBindVertexArray(spriteVao_);
    glBindBuffer(GL_ARRAY_BUFFER, spriteVbo_);
    size_t bytes = sprites_.size() * sizeof(gpu::SpriteVertex);
    if (bytes > spriteVboBytes_) {
        spriteVboBytes_ = std::max(bytes, spriteVboBytes_ * 2);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(spriteVboBytes_), nullptr, GL_STREAM_DRAW);
    }
    // Draw in batches the 16-bit indices can reach.
    const size_t maxQuads = spriteIboCount_ / 6;
    for (size_t first = 0; first < quads; first += maxQuads) {
        size_t n = std::min(maxQuads, quads - first);
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(n * 4 * sizeof(gpu::SpriteVertex)), sprites_.data() + first * 4);
        inDamage(kEverywhere, [n](const PixelRect&) { glDrawElements(GL_TRIANGLES, GLsizei(n * 6), GL_UNSIGNED_SHORT, nullptr); });
        ++stats_.drawCalls;
        stats_.triangles += int(n * 2);
    }
    glDepthMask(GL_TRUE);
    sprites_.clear();
}

void GlDevice::drawLines(const Camera& cam, const Matrix4& viewProj, const Vector3& camPos) {
    Frustum frustum(viewProj);
    for (const LineRenderer* line : lines_) {
        const auto& pts = line->positions();
        if (pts.size() < 2 || !((cam.cullingMask >> line->gameObject()->layer()) & 1)) continue;
        if (!frustum.Sees(line->bounds())) continue;
        Matrix4 m = line->useWorldSpace ? Matrix4(1.0f) : line->transform()->localToWorldMatrix();
        const size_t n = pts.size();
        // A ribbon facing the camera: each point spreads sideways across the line.
        for (size_t i = 0; i + 1 < n; ++i) {
            float t0 = float(i) / float(n - 1), t1 = float(i + 1) / float(n - 1);
            Vector3 a = Vector3(m * Vector4(pts[i], 1)), b = Vector3(m * Vector4(pts[i + 1], 1));
            Vector3 d = b - a;
            if (glm::dot(d, d) < 1e-12f) continue;
            Vector3 side = glm::cross(d, camPos - (a + b) * 0.5f);
            float sl = glm::length(side);
            if (sl < 1e-9f) continue;
            side /= sl;
            float w0 = glm::mix(line->startWidth, line->endWidth, t0) * 0.5f;
            float w1 = glm::mix(line->startWidth, line->endWidth, t1) * 0.5f;
            auto col = [&](float t) {
                Color c{glm::mix(line->startColor.r, line->endColor.r, t), glm::mix(line->startColor.g, line->endColor.g, t),
                        glm::mix(line->startColor.b, line->endColor.b, t), glm::mix(line->startColor.a, line->endColor.a, t)};
                return c;
            };
            Color c0 = col(t0), c1 = col(t1);
            auto v = [&](Vector3 p, float u, float vv, const Color& c) {
                sprites_.push_back({p.x, p.y, p.z, u, vv, Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)});
            };
            v(a - side * w0, t0, 0, c0);
            v(a + side * w0, t0, 1, c0);
            v(b + side * w1, t1, 1, c1);
            v(b - side * w1, t1, 0, c1);
        }
        const Material* mat = line->drawnMaterial();
        GLuint tex = mat && mat->mainTexture ? gpu::Upload(*mat->mainTexture) : 0;
        flushSprites(viewProj, tex, mat ? mat->color : Color{1, 1, 1, 1}, mat ? mat->surface : SurfaceType::Transparent);
    }
}

void GlDevice::drawParticles(const Camera& cam, const Matrix4& viewProj) {
    if (systems_.empty()) return;
    Frustum frustum(viewProj);
    const Vector3 right = cam.transform()->right(), up = cam.transform()->up();
    for (const ParticleSystem* ps : systems_) {
        if (!((cam.cullingMask >> ps->gameObject()->layer()) & 1) || !frustum.Sees(ps->bounds())) continue;
        const bool local = ps->simulationSpace == ParticleSpace::Local;
        const Matrix4 m = local ? ps->transform()->localToWorldMatrix() : Matrix4(1.0f);
        const Particle* p = ps->particles();
        const int n = ps->particleCount();
        // Billboards facing the camera, square in screen space.
        for (int i = 0; i < n; ++i) {
            Vector3 c = local ? Vector3(m * Vector4(p[i].position, 1)) : p[i].position;
            float h = p[i].size * 0.5f;
            Vector3 r = right * h, u = up * h;
            const Color& k = p[i].color;
            uint8_t cr = Byte(k.r), cg = Byte(k.g), cb = Byte(k.b), ca = Byte(k.a);
            Vector3 q0 = c - r - u, q1 = c + r - u, q2 = c + r + u, q3 = c - r + u;
            sprites_.push_back({q0.x, q0.y, q0.z, 0, 0, cr, cg, cb, ca});
            sprites_.push_back({q1.x, q1.y, q1.z, 1, 0, cr, cg, cb, ca});
            sprites_.push_back({q2.x, q2.y, q2.z, 1, 1, cr, cg, cb, ca});
            sprites_.push_back({q3.x, q3.y, q3.z, 0, 1, cr, cg, cb, ca});
        }
        stats_.particles += n;
        const Material* mat = ps->drawnMaterial();
        if (!mat) mat = particleMaterial_.get();
        GLuint tex = mat && mat->mainTexture ? gpu::Upload(*mat->mainTexture) : 0;
        flushSprites(viewProj, tex, mat ? mat->color : Color{1, 1, 1, 1}, mat ? mat->surface : SurfaceType::Transparent);
    }
}

void GlDevice::drawCamera(const Camera& cam, GLuint framebuffer, int targetW, int targetH) {
    ViewRect px = cam.pixelRect();
    int x = int(std::lround(px.x)), y = int(std::lround(px.y));
    int w = int(std::lround(px.width)), h = int(std::lround(px.height));
    w = std::min(w, targetW - x);
    h = std::min(h, targetH - y);
    if (w <= 0 || h <= 0) return;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(x, y, w, h);
    glScissor(x, y, w, h);
    scissor_ = {x, y, x + w, y + h};
    glEnable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    const BackgroundGradient* gradient = clear(cam);
    Matrix4 viewProj = cam.projectionMatrix() * cam.worldToCameraMatrix();
    Vector3 camPos = cam.transform()->position();
    drawMeshes(cam, viewProj, camPos, false);
    // The software renderer's workers start on the opaque surfaces while this thread
    // lays out the rest of the frame.
    if (software_) glFlush();
    if (gradient) drawGradient(*gradient);
    drawLines(cam, viewProj, camPos);
    drawParticles(cam, viewProj);
    drawMeshes(cam, viewProj, camPos, true);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    ++stats_.cameras;
}

// ---- 6. the device -------------------------------------------------------------------------------------

// The sun's depth map, compared in the shader with hardware filtering. Its box is fitted
// around the casters, so 16 bits of depth are plenty.
bool MakeShadowMap(int size, GLuint& fbo, GLuint& texture) {
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture, 0);
    GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete;
}

// Streamed sprites (lines and particles): position, texture coordinate, colour.
void MakeSpriteArrays(GLuint& vao, GLuint& vbo, GLuint& ibo) {
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ibo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(gpu::SpriteVertex), reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(gpu::SpriteVertex), reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(gpu::SpriteVertex), reinterpret_cast<void*>(20));
    glBindVertexArray(0);
}

// A white picture, for surfaces without one.
GLuint MakeWhite() {
    const uint8_t white[4] = {255, 255, 255, 255};
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return id;
}

// The software renderer builds machine code for each combination of shader and state the
// first time a draw uses it: a hundred milliseconds or more each, on a fresh machine. The
// start scene draws few of them, and the play scene's particles would freeze its first
// frames that long. So the second frame (the first is on screen by then) draws every
// combination the cameras draw with once, on triangles of no area: nothing changes on
// screen, and the splash, which shows nothing that moves, takes the time.
// Mesa keeps that code on disk, and a later first use loads it (10-25 ms for a lit
// program, within a frame's budget only where little else happens). So the combinations
// the scenes' first frames draw (lit surfaces without a picture, opaque; lines and
// particles) are warmed here, on the device's own programs, and the rest in a GL context
// of its own, with copies of the programs (the same sources make the same code) and
// stand-ins for the targets and pictures (the same formats, filters and layouts), deleted
// with that context: the code and the compiler's state for combinations this run may never
// use do not stay in memory, some 3 MB. Where Mesa keeps nothing on disk, or no second
// context can be made, everything is warmed here.
struct GlDevice::WarmNames {
    static constexpr int kSize = 16;  // of the stand-in targets (the code does not depend on it)
    GLuint scene = 0, sceneColor = 0, sceneColorMs = 0, sceneDepth = 0;
    GLuint shadowFbo[2] = {}, shadowMap[2] = {};
    GLuint white = 0, picture = 0, instances = 0;
    GLuint spriteVao = 0, spriteVbo = 0, spriteIbo = 0;
    gpu::MeshGpu mesh;
    bool copies = false;  // draws with copies of the programs, or with the device's own
};

void GlDevice::warmStates() {
    const RenderStats kept = stats_;
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v && std::strcmp(v, "0") != 0 && std::strcmp(v, "false") != 0;
    };
    const bool onDisk = !set("MESA_SHADER_CACHE_DISABLE") && !set("MESA_GLSL_CACHE_DISABLE");
    SDL_GLContext own = SDL_GL_GetCurrentContext();
    SDL_GLContext scratch = nullptr;
    if (window_ && own && onDisk) {
#ifdef __GLIBC__
        // All but the smallest of its allocations in pages of their own, given back as
        // they are freed: the compiler's many megabytes would otherwise leave the heap
        // larger, and holed, under what the game keeps.
        mallopt(M_MMAP_THRESHOLD, 1024);
#endif
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        scratch = SDL_GL_CreateContext(window_);
        if (scratch && SDL_GL_MakeCurrent(window_, scratch) != 0) {
            SDL_GL_DeleteContext(scratch);
            scratch = nullptr;
        }
        if (scratch) {
            WarmNames n;
            n.copies = true;
            makeStandIns(n);
            warmDraws(n, false, true);
            glFinish();
        }
        SDL_GL_MakeCurrent(window_, own);
        if (scratch) SDL_GL_DeleteContext(scratch);  // and everything made in it
#ifdef __GLIBC__
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);  // as the windowed driver sets it
        malloc_trim(0);
#endif
    }
    // Here, what the scenes' first frames draw (and, without the scratch context,
    // everything else too).
    WarmNames n;
    makeStandIns(n);
    warmDraws(n, true, !scratch);
    GLuint fbos[] = {n.scene, n.shadowFbo[0], n.shadowFbo[1]};
    glDeleteFramebuffers(3, fbos);
    GLuint texs[] = {n.sceneColor, n.shadowMap[0], n.shadowMap[1], n.white, n.picture};
    glDeleteTextures(5, texs);
    GLuint rbs[] = {n.sceneColorMs, n.sceneDepth};
    glDeleteRenderbuffers(2, rbs);
    GLuint bufs[] = {n.instances, n.spriteVbo, n.spriteIbo, n.mesh.vbo, n.mesh.ibo};
    glDeleteBuffers(5, bufs);
    GLuint vaos[] = {n.spriteVao, n.mesh.vao};
    glDeleteVertexArrays(2, vaos);
    glUseProgram(0);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glEnable(GL_CULL_FACE);
    stats_ = kept;
}

// Targets and pictures in the formats the cameras draw with, in the current context.
void GlDevice::makeStandIns(WarmNames& n) {
    const int size = WarmNames::kSize;
    if (!direct_) {
        // The cameras' own framebuffer, as sizeBuffers makes it.
        glGenFramebuffers(1, &n.scene);
        glGenRenderbuffers(1, &n.sceneDepth);
        glBindFramebuffer(GL_FRAMEBUFFER, n.scene);
        glBindRenderbuffer(GL_RENDERBUFFER, n.sceneDepth);
        if (samples_ > 1) {
            glGenRenderbuffers(1, &n.sceneColorMs);
            glBindRenderbuffer(GL_RENDERBUFFER, n.sceneColorMs);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_RGBA8, size, size);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, n.sceneColorMs);
            glBindRenderbuffer(GL_RENDERBUFFER, n.sceneDepth);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_DEPTH_COMPONENT24, size, size);
        } else {
            glGenTextures(1, &n.sceneColor);
            glBindTexture(GL_TEXTURE_2D, n.sceneColor);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, n.sceneColor, 0);
            glRenderbufferStorage(GL_RENDERBUFFER, kSceneDepth, size, size);
        }
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, n.sceneDepth);
    }
    for (int i = 0; i < 2; ++i) MakeShadowMap(size, n.shadowFbo[i], n.shadowMap[i]);
    n.white = MakeWhite();
    const Texture* picture = particleMaterial_ ? particleMaterial_->mainTexture.get() : nullptr;
    n.picture = picture ? gpu::UploadCopy(*picture) : 0;
    if (!warmMesh_) warmMesh_ = Meshes::Find("Cube");
    if (warmMesh_) n.mesh = gpu::UploadCopy(*warmMesh_);
    // One instance, all zeros: every vertex lands on one point, and nothing is drawn.
    const gpu::Instance zero{};
    glGenBuffers(1, &n.instances);
    glBindBuffer(GL_ARRAY_BUFFER, n.instances);
    glBufferData(GL_ARRAY_BUFFER, sizeof zero, &zero, GL_STREAM_DRAW);
    MakeSpriteArrays(n.spriteVao, n.spriteVbo, n.spriteIbo);
    const gpu::SpriteVertex corners[4] = {};
    const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    glBindVertexArray(n.spriteVao);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GlDevice::warmDraws(WarmNames& n, bool common, bool rest) {
    std::string error;
    auto copy = [&](GLuint id) {
        if (!id) Log::Warning("Warming the shaders: " + error);
        return id;
    };
    const int size = WarmNames::kSize;
    // The shadow map, as shadowPass draws it (each scene's first map makes it too).
    if (n.mesh.vao && rest) {
        glBindFramebuffer(GL_FRAMEBUFFER, n.shadowFbo[0]);
        glViewport(0, 0, size, size);
        glDepthMask(GL_TRUE);
        ShadowStates();
        if (const GLuint shadow = n.copies ? copy(gpu::Program(shaders::kShadowVertex, shaders::kShadowFragment, error))
                                           : shadowProgram_) {
            glUseProgram(shadow);
            glBindVertexArray(n.mesh.vao);
            gpu::BindInstances(n.instances, 0);
            glDrawElementsInstanced(GL_TRIANGLES, n.mesh.indexCount, GL_UNSIGNED_INT, nullptr, 1);
        }
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    // The cameras' states: each draws inside its scissor (which the software renderer's
    // code is built for too).
    glBindFramebuffer(GL_FRAMEBUFFER, n.scene);
    glViewport(0, 0, size, size);
    glEnable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    if (common) {
        // Clears of part of the picture (a redraw of the rectangles that changed): the
        // driver draws them as a quad with a shader of its own. An empty rectangle
        // clears nothing.
        glScissor(0, 0, 0, 0);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glClear(GL_DEPTH_BUFFER_BIT);
    }
    glScissor(0, 0, size, size);
    // Meshes: every variant of the lit shader, opaque as drawMeshes draws them (a scene's
    // first frame, before its sun's map is in, takes the ones without the shadow), and
    // the lit ones also see-through; a mipmapped picture stands in for the textured ones.
    if (n.mesh.vao) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, n.shadowMap[1]);
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(n.mesh.vao);
        gpu::BindInstances(n.instances, 0);
        for (int variant = 0; variant < kLitVariants; ++variant) {
            if ((variant & kUnlit) && (variant & kShadowed)) continue;  // never drawn
            if (lit_[variant].failed) continue;
            const bool plain = !(variant & (kTextured | kUnlit));  // opaque ones: common
            if (!(plain ? common || rest : rest)) continue;
            LitProgram* own = n.copies ? nullptr : litFor(variant);
            const GLuint id = n.copies ? copy(BuildLit(variant, error)) : own ? own->id : 0;
            if (!id) continue;
            if (own) own->pass = 0;  // its uniforms are set again by the next pass
            glUseProgram(id);
            glUniform1i(glGetUniformLocation(id, "uTex"), 0);
            glUniform1i(glGetUniformLocation(id, "uShadowMap"), 1);
            glBindTexture(GL_TEXTURE_2D, (variant & kTextured) && n.picture ? n.picture : n.white);
            for (SurfaceType surface : {SurfaceType::Opaque, SurfaceType::Transparent}) {
                if (surface != SurfaceType::Opaque && (variant & kUnlit)) continue;
                if (!(plain && surface == SurfaceType::Opaque ? common : rest)) continue;
                setBlend(surface);
                glDepthMask(surface == SurfaceType::Opaque ? GL_TRUE : GL_FALSE);
                glDrawElementsInstanced(GL_TRIANGLES, n.mesh.indexCount, GL_UNSIGNED_INT, nullptr, 1);
            }
        }
    }
    // Lines and particles: the sprite shader with a mipmapped picture and with none, in
    // both blends, as flushSprites draws them.
    const GLuint sprite =
        !common ? 0 : n.copies ? copy(gpu::Program(shaders::kSpriteVertex, shaders::kSpriteFragment, error)) : spriteProgram_;
    if (sprite) {
        glUseProgram(sprite);
        glUniform1i(glGetUniformLocation(sprite, "uTex"), 0);
        glDisable(GL_CULL_FACE);
        glDepthMask(GL_FALSE);
        glBindVertexArray(n.spriteVao);
        for (GLuint texture : {n.picture, n.white})
            for (SurfaceType surface : {SurfaceType::Transparent, SurfaceType::Additive}) {
                glBindTexture(GL_TEXTURE_2D, texture ? texture : n.white);
                setBlend(surface);
                glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
            }
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
}

bool GlDevice::Init(SDL_Window* window, Antialias antialias, std::string& error) {
    window_ = window;
    gpu::SetContextLive(true);
    live_ = true;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::string name = renderer ? renderer : "";
    software_ = name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos;
    aa_ = antialias == Antialias::Auto ? (software_ ? Antialias::None : Antialias::Msaa4) : antialias;
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    samples_ = aa_ == Antialias::Msaa4 ? std::min(4, int(maxSamples)) : 0;
    if (samples_ < 2) samples_ = 0;
    if (!samples_) aa_ = Antialias::None;
    GLint depthBits = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depthBits);
    windowDepth_ = depthBits >= 16 && glGetError() == GL_NO_ERROR;

    // The variant most surfaces take, built now so a broken shader shows at once; the
    // others on first use.
    if (!litFor(kShadowed)) {
        error = litError_;
        return false;
    }
    shadowProgram_ = gpu::Program(shaders::kShadowVertex, shaders::kShadowFragment, error);
    spriteProgram_ = gpu::Program(shaders::kSpriteVertex, shaders::kSpriteFragment, error);
    gradientProgram_ = gpu::Program(shaders::kGradientVertex, shaders::kGradientFragment, error);
    if (!shadowProgram_ || !spriteProgram_ || !gradientProgram_) return false;
    shadowLightVP_ = glGetUniformLocation(shadowProgram_, "uLightViewProj");
    glGenBuffers(1, &instanceVbo_);
    if (SDL_GL_ExtensionSupported("GL_EXT_base_instance"))
        drawBaseInstance_ = reinterpret_cast<PFNGLDRAWELEMENTSINSTANCEDBASEINSTANCEEXTPROC>(
            SDL_GL_GetProcAddress("glDrawElementsInstancedBaseInstanceEXT"));
    spriteViewProj_ = glGetUniformLocation(spriteProgram_, "uViewProj");
    spriteTex_ = glGetUniformLocation(spriteProgram_, "uTex");
    spriteColor_ = glGetUniformLocation(spriteProgram_, "uColor");
    gradientTop_ = glGetUniformLocation(gradientProgram_, "uTop");
    gradientBottom_ = glGetUniformLocation(gradientProgram_, "uBottom");

    // A full-screen strip for backgrounds, in rows.
    float quad[(shaders::kGradientRows + 1) * 4];
    for (int r = 0; r <= shaders::kGradientRows; ++r) {
        const float y = -1.0f + 2.0f * float(r) / float(shaders::kGradientRows);
        const float row[4] = {-1, y, 1, y};
        std::memcpy(quad + r * 4, row, sizeof row);
    }
    glGenVertexArrays(1, &quadVao_);
    glGenBuffers(1, &quadVbo_);
    glBindVertexArray(quadVao_);
    glBindBuffer(GL_ARRAY_BUFFER, quadVbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);

    // Streamed sprites: lines and particles.
    MakeSpriteArrays(spriteVao_, spriteVbo_, spriteIbo_);

    white_ = MakeWhite();

    // The sun's depth map, compared in the shader with hardware filtering. Its box is
    // fitted around the casters, so 16 bits of depth are plenty.
    for (ShadowMap& m : shadows_)
        if (!MakeShadowMap(kShadowSize, m.fbo, m.texture)) {
            error = "the shadow map framebuffer is incomplete";
            return false;
        }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    particleMaterial_ = Materials::Find("Particle");
    if (!ui_.Init(window, error)) return false;
    items_.reserve(256);
    drawList_.reserve(256);
    sprites_.reserve(4096);
    return true;
}

void GlDevice::Render(int width, int height) {
    if (!live_) return;
    auto t0 = Clock::now();
    stats_ = RenderStats{};
    sizeBuffers(std::max(width, 1), std::max(height, 1));
    ++frame_;
    gather();
    gatherLights();
    // The software renderer draws the sun's map every other frame and reads the last
    // one in between (its matrix goes with it, so only moving casters trail, by up to
    // two frames). Casters that only sway a little, as the character does standing,
    // keep the map until some point of them has moved a texel (about a pixel on screen,
    // well inside the shadows' soft edge of four), and the new one is read from the next
    // frame on while the old one is that close.
    const ShadowMap& last = shadows_[1 - shadowWrite_];
    const auto [key, shape] = shadowKeys();
    screenRect_ = {0, 0, width_, height_};
    const float shift = software_ && last.on && last.shape == shape ? casterShift(last) : 1e30f;
    if (last.on && last.key == key) {
        // Nothing that casts, lights or frames the map has changed since it was drawn.
        shadowRead_ = &last;
    } else if (shift <= last.texel) {
        shadowRead_ = &last;
    } else if (software_ && frame_ % 2 == 0 && last.on && last.frame + 1 == frame_) {
        shadowRead_ = &last;
    } else {
        shadowPass();
        shadows_[shadowWrite_].key = key;
        shadows_[shadowWrite_].shape = shape;
        const ShadowMap& now = shadows_[shadowWrite_];
        const bool recent = last.frame + 2 >= frame_ || shift <= last.texel * 1.5f;
        shadowRead_ = recent && last.on && now.on ? &last : &now;
        shadowWrite_ = 1 - shadowWrite_;
    }

    // Cameras drawing into textures go first, so the screen shows this frame's pictures.
    // (Sorted in place without a scratch buffer: ties keep the order cameras came on.)
    const auto& all = Camera::allCameras();
    cameras_.clear();
    for (size_t i = 0; i < all.size(); ++i) cameras_.push_back({all[i], int(i)});
    std::sort(cameras_.begin(), cameras_.end(), [](const Ordered& a, const Ordered& b) {
        bool ta = a.camera->targetTexture.texture != 0, tb = b.camera->targetTexture.texture != 0;
        if (ta != tb) return ta;
        if (a.camera->depth != b.camera->depth) return a.camera->depth < b.camera->depth;
        return a.order < b.order;
    });
    const GLuint sceneFbo = samples_ > 1 ? msaaFbo_ : picture_;
    auto t1 = Clock::now();
    ui_.Build(width_, height_);
    const double uiBuildMs = MsSince(t1);
    planFrame(shape);
    drawScene(sceneFbo);
    stats_.sceneMs = MsSince(t0) - uiBuildMs;

    auto t2 = Clock::now();
    drawInterface(picture_);
    stats_.uiMs = MsSince(t2) + uiBuildMs;
    if (partial_) {
        long long area = 0;
        for (const PixelRect& r : damage_) area += r.area();
        stats_.redrawn = float(double(area) / double(std::max(screenRect_.area(), 1LL)));
    }
    if (redrawCheck.on) checkFrame();
    // The first picture with something on it, read back before the swap: the next frame
    // reads it again and so learns whether the window keeps its picture.
    if (kept_ == Kept::Unknown && software_ && direct_ && !partial_) {
        readRow(row_);
        const bool blank = std::all_of(row_.begin(), row_.end(), [](uint8_t b) { return b == 0; });
        if (!blank || frame_ > 600) {
            probe_.swap(row_);
            probeFrame_ = frame_;
        }
    }
    prepared_ = nullptr;
}

// The cameras in order into sceneFbo (all of it, or the damaged rectangles).
void GlDevice::drawScene(GLuint sceneFbo) {
    glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
    glViewport(0, 0, width_, height_);
    glClearColor(0, 0, 0, 1);
    scissor_ = screenRect_;
    if (partial_) {
        glEnable(GL_SCISSOR_TEST);
        inDamage(kEverywhere, [](const PixelRect&) { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); });
        glDisable(GL_SCISSOR_TEST);
    } else {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    for (const Ordered& o : cameras_) {
        const Camera* cam = o.camera;
        if (!cam->isActiveAndEnabled()) continue;
        if (cam->targetTexture.texture) {
            RenderTexture* rt = RenderTexture::FromId(cam->targetTexture.texture);
            if (!rt) continue;
            const gpu::TextureGpu& g = gpu::Target(*rt);
            drawCamera(*cam, g.framebuffer, g.width, g.height);
        } else {
            drawCamera(*cam, sceneFbo, width_, height_);
        }
    }
    if (frame_ == 2) warmStates();
    if (samples_ > 1) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, picture_);
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
}

void GlDevice::drawInterface(GLuint framebuffer) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width_, height_);
    glDisable(GL_DEPTH_TEST);
    if (partial_) ui_.Draw(damage_);
    else ui_.Draw();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GlDevice::Present() {
    if (!live_ || direct_ || !resolveFbo_) return;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool GlDevice::ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) {
    if (!live_ || (!direct_ && !resolveFbo_)) return false;
    width = width_;
    height = height_;
    rgba.resize(size_t(width) * size_t(height) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, picture_);
    if (direct_) glReadBuffer(GL_BACK);  // the frame not yet shown
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return glGetError() == GL_NO_ERROR;
}

void GlDevice::Shutdown() {
    if (!live_) return;
    ui_.Shutdown();
    GLuint fbos[] = {msaaFbo_, resolveFbo_, shadows_[0].fbo, shadows_[1].fbo};
    glDeleteFramebuffers(4, fbos);
    GLuint rbs[] = {msaaColor_, msaaDepth_, resolveDepth_};
    glDeleteRenderbuffers(3, rbs);
    recorded_ = false;
    kept_ = Kept::Unknown;
    probeFrame_ = 0;
    readWas_ = Read{};
    GLuint texs[] = {resolveColor_, shadows_[0].texture, shadows_[1].texture, white_};
    glDeleteTextures(4, texs);
    GLuint bufs[] = {quadVbo_, spriteVbo_, spriteIbo_, instanceVbo_};
    glDeleteBuffers(4, bufs);
    GLuint vaos[] = {quadVao_, spriteVao_};
    glDeleteVertexArrays(2, vaos);
    for (LitProgram& l : lit_) {
        if (l.id) glDeleteProgram(l.id);
        l = LitProgram{};
    }
    glDeleteProgram(shadowProgram_);
    glDeleteProgram(spriteProgram_);
    glDeleteProgram(gradientProgram_);
    msaaFbo_ = resolveFbo_ = picture_ = 0;
    direct_ = false;
    shadows_[0] = shadows_[1] = ShadowMap{};
    width_ = height_ = 0;
    gpu::SetContextLive(false);
    live_ = false;
}

// ---- 7. partial redraws ---------------------------------------------------------------------------

namespace {

uint64_t MaterialKey(const Material* m) {
    if (!m) return 0;
    WordHash h;
    h.Ptr(m);
    h.Bytes(&m->color, sizeof m->color);
    h.Bytes(&m->emission, sizeof m->emission);
    h.Ptr(m->mainTexture.get());
    h.Word(m->mainTexture ? m->mainTexture->version() : 0);
    h.Bytes(&m->mainTextureOffset, sizeof m->mainTextureOffset);
    h.Bytes(&m->mainTextureScale, sizeof m->mainTextureScale);
    h.Bytes(&m->metallic, sizeof m->metallic);
    h.Bytes(&m->smoothness, sizeof m->smoothness);
    h.Word(uint32_t(m->surface));
    h.Word(uint32_t(m->unlit) | uint32_t(m->doubleSided) << 1);
    h.Word(uint32_t(m->renderQueue));
    return h.h;
}

Vector3 Corner(const Bounds& b, int i) {
    return b.center + b.extents * Vector3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
}

}  // namespace

// The pixels the convex hull of these world points can cover through the screen camera,
// two pixels of margin around it. The hull is cut at the near plane first (nothing
// nearer is drawn): what lies behind the eye takes no pixels.
PixelRect GlDevice::onScreen(const Vector3* points, int count) const {
    constexpr int kMost = 16;
    Vector4 c[kMost];
    count = std::min(count, kMost);
    bool cut = false;
    for (int i = 0; i < count; ++i) {
        c[i] = viewProj_ * Vector4(points[i], 1);
        cut |= !(c[i].w >= nearW_);
    }
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    auto take = [&](const Vector4& p) {
        const float x = viewRect_.x + (p.x / p.w * 0.5f + 0.5f) * viewRect_.width;
        const float y = viewRect_.y + (p.y / p.w * 0.5f + 0.5f) * viewRect_.height;
        lo[0] = std::min(lo[0], x), lo[1] = std::min(lo[1], y);
        hi[0] = std::max(hi[0], x), hi[1] = std::max(hi[1], y);
    };
    for (int i = 0; i < count; ++i) {
        if (!(c[i].w >= nearW_)) continue;
        take(c[i]);
        // Where the hull crosses the near plane: on the segments from this point to
        // those beyond it (every pair, a little more than the hull's own edges).
        if (cut)
            for (int j = 0; j < count; ++j)
                if (!(c[j].w >= nearW_)) take(glm::mix(c[i], c[j], (c[i].w - nearW_) / (c[i].w - c[j].w)));
    }
    if (lo[0] > hi[0]) return {};
    if (!std::isfinite(lo[0]) || !std::isfinite(lo[1]) || !std::isfinite(hi[0]) || !std::isfinite(hi[1])) return screenRect_;
    const float big = 1e6f;
    PixelRect r{int(std::floor(std::max(lo[0], -big))) - 2, int(std::floor(std::max(lo[1], -big))) - 2,
                int(std::ceil(std::min(hi[0], big))) + 2, int(std::ceil(std::min(hi[1], big))) + 2};
    return r.Intersect(screenRect_);
}

PixelRect GlDevice::onScreen(const Bounds& box) const {
    Vector3 c[8];
    for (int i = 0; i < 8; ++i) c[i] = Corner(box, i);
    return onScreen(c, 8);
}

// Into damage_, which stays a few disjoint rectangles: one near another (a few pixels
// apart) takes it in, and again, until it meets none; past kMostRects (each one draws
// the instances that reach it again) the two that grow least together become one. An
// idle play scene then draws about 16% of its picture a frame instead of 11% with 24
// rectangles, as fast within the run-to-run swing, and keeps about 3 MB less resident.
void GlDevice::addDamage(PixelRect r) {
    constexpr int kNear = 8;
    constexpr size_t kMostRects = 8;
    auto place = [&](PixelRect n) {
        for (size_t i = 0; i < damage_.size();) {
            const PixelRect& d = damage_[i];
            if (PixelRect{d.x0 - kNear, d.y0 - kNear, d.x1 + kNear, d.y1 + kNear}.Overlaps(n)) {
                n = n.Union(d);
                damage_[i] = damage_.back();
                damage_.pop_back();
                i = 0;
            } else {
                ++i;
            }
        }
        damage_.push_back(n);
    };
    r = r.Intersect(screenRect_);
    if (r.empty()) return;
    place(r);
    while (damage_.size() > kMostRects) {
        size_t bi = 0, bj = 1;
        long long best = -1;
        for (size_t i = 0; i < damage_.size(); ++i)
            for (size_t j = i + 1; j < damage_.size(); ++j) {
                const long long grow = damage_[i].Union(damage_[j]).area() - damage_[i].area() - damage_[j].area();
                if (best < 0 || grow < best) best = grow, bi = i, bj = j;
            }
        const PixelRect merged = damage_[bi].Union(damage_[bj]);
        damage_.erase(damage_.begin() + long(bj));
        damage_.erase(damage_.begin() + long(bi));
        place(merged);
    }
}

// What changed since the last frame, as rectangles of the picture (see the header): sets
// partial_ and damage_, and keeps this frame's records for the next one.
void GlDevice::planFrame(uint64_t shape) {
    partial_ = false;
    damage_.clear();
    prepared_ = nullptr;
    if (direct_ && kept_ == Kept::Unknown && software_ && probeFrame_ && probeFrame_ + 1 == frame_ &&
        probe_.size() == size_t(width_) * 4) {
        readRow(row_);
        kept_ = row_ == probe_ ? Kept::Yes : Kept::No;
        Log::Info(kept_ == Kept::Yes ? "The window keeps its picture between frames: only what changes is drawn again"
                                     : "The window does not keep its picture between frames: every frame is drawn whole");
    }
    // The one camera drawing, into the screen.
    const Camera* screen = nullptr;
    int drawing = 0;
    for (const Ordered& o : cameras_) {
        if (!o.camera->isActiveAndEnabled()) continue;
        ++drawing;
        if (!o.camera->targetTexture.texture) screen = o.camera;
    }
    const bool wasRecorded = recorded_;
    recorded_ = false;
    drawn_.swap(drawnWas_);
    batched_.swap(batchedWas_);
    spriteRects_.swap(spritesWas_);
    drawn_.clear();
    batched_.clear();
    spriteRects_.clear();
    if (!software_ || samples_ > 1 || drawing != 1 || !screen) {
        readWas_.map = nullptr;
        return;
    }
    const Camera& cam = *screen;
    const Matrix4 view = cam.worldToCameraMatrix(), proj = cam.projectionMatrix();
    viewProj_ = proj * view;
    viewRect_ = cam.pixelRect();
    // Clip space w is the distance in front of the eye (1 everywhere for an
    // orthographic camera): what is drawn lies at the near plane or beyond.
    nearW_ = cam.orthographic ? -1e30f : cam.nearClipPlane * 0.99f;
    const Vector3 camPos = cam.transform()->position();

    // The camera and the lights: any change draws the whole frame.
    WordHash hv;
    const Scene& scene = SceneManager::GetActiveScene();
    hv.Ptr(&scene);
    hv.Bytes(scene.name().data(), scene.name().size());  // (whole words of it, and its length)
    hv.Word(uint32_t(scene.name().size()));
    hv.Ptr(&cam);
    hv.Bytes(glm::value_ptr(view), sizeof(float) * 16);
    hv.Bytes(glm::value_ptr(proj), sizeof(float) * 16);
    hv.Bytes(&viewRect_, sizeof viewRect_);
    hv.Word(uint32_t(cam.clearFlags));
    hv.Bytes(&cam.backgroundColor, sizeof cam.backgroundColor);
    hv.Word(uint32_t(cam.cullingMask));
    const auto* gradient = cam.GetComponent<BackgroundGradient>();
    hv.Ptr(gradient);
    if (gradient) {
        hv.Word(gradient->isActiveAndEnabled());
        hv.Bytes(&gradient->topColor, sizeof gradient->topColor);
        hv.Bytes(&gradient->bottomColor, sizeof gradient->bottomColor);
    }
    hv.Word(uint32_t(width_));
    hv.Word(uint32_t(height_));
    hv.Word(direct_);
    WordHash hl;
    hl.Bytes(&sunDir_, sizeof sunDir_);
    hl.Bytes(&sunColor_, sizeof sunColor_);
    for (const Lamp& l : lamps_) {
        hl.Bytes(&l, sizeof(Vector4) * 3);
        hl.Bytes(&l.range, sizeof l.range);
    }
    const bool sameView = hv.h == viewKey_ && hl.h == lightKey_;
    viewKey_ = hv.h;
    lightKey_ = hl.h;

    // The sun's map the camera reads: the same fit as last frame's, and which casters
    // stand elsewhere in it.
    const ShadowMap& read = *shadowRead_;
    const bool sameFit = readWas_.map && read.on == readWas_.on &&
                         (!read.on || (read.shape == readWas_.shape && read.mat == readWas_.mat &&
                                       read.normalOffset == readWas_.normalOffset && read.texel == readWas_.texel));
    const bool otherMap = &read != readWas_.map || read.frame != readWas_.frame;

    // Every mesh renderer: fingerprint and place.
    for (Item& it : items_) {
        it.screen = onScreen(it.box);
        WordHash h;
        h.Ptr(it.renderer);
        h.Ptr(it.source);
        h.Word(it.source->version());
        h.Bytes(it.instance.model, sizeof it.instance.model);
        h.Word(uint32_t(it.layer));
        h.Word(uint32_t(it.receives) | uint32_t(it.renderer->castShadows) << 1);
        h.Value(MaterialKey(it.material));
        drawn_.push_back({it.renderer, h.h, it.screen});
    }
    std::sort(drawn_.begin(), drawn_.end());
    // The passes, made ready now: each batch's lamps and variant.
    prepareMeshes(cam, viewProj_, camPos, false);
    prepareMeshes(cam, viewProj_, camPos, true);
    prepared_ = &cam;
    for (int t = 0; t < 2; ++t)
        for (const Batch& b : passes_[t].batches) {
            WordHash who;
            who.Word(uint32_t(t));
            who.Ptr(b.material);
            who.Ptr(b.mesh);
            who.Word(uint32_t(b.mirrored) | uint32_t(b.receives) << 1);
            who.Ptr(b.only);
            batched_.push_back({reinterpret_cast<const void*>(uintptr_t(who.h)), uint64_t(b.lights) << 8 | uint64_t(b.variant),
                                b.screen});
        }
    std::sort(batched_.begin(), batched_.end());
    // Lines and particles move or fade every frame they are drawn.
    for (const LineRenderer* line : lines_) spriteRects_.push_back(onScreen(line->bounds()));
    // Each particle on its own (a few specks far apart), or the system's box when many.
    constexpr int kEachParticle = 256;
    for (const ParticleSystem* ps : systems_) {
        const bool local = ps->simulationSpace == ParticleSpace::Local;
        const Matrix4 m = local ? ps->transform()->localToWorldMatrix() : Matrix4(1.0f);
        const Particle* p = ps->particles();
        const int n = ps->particleCount();
        Vector3 lo(1e30f), hi(-1e30f);
        for (int i = 0; i < n; ++i) {
            const Vector3 c = local ? Vector3(m * Vector4(p[i].position, 1)) : p[i].position;
            const Vector3 h(p[i].size * 0.75f);  // a billboard's corner, however it faces
            if (n <= kEachParticle) spriteRects_.push_back(onScreen(BoundsFromMinMax(c - h, c + h)));
            lo = glm::min(lo, c - h);
            hi = glm::max(hi, c + h);
        }
        if (n > kEachParticle) spriteRects_.push_back(onScreen(BoundsFromMinMax(lo, hi)));
    }
    recorded_ = true;

    // (A picture of our own keeps what it has; the window's is read back once.)
    bool can = (!direct_ || kept_ == Kept::Yes) && wasRecorded && frame_ > 2 && sameView && sameFit;
    raw_.clear();
    // Where casters that stand elsewhere in this map than in the last one can shade.
    if (can && read.on && otherMap) {
        size_t casters = 0;
        for (const Item& it : items_)
            if (it.renderer->castShadows && it.material && !it.material->transparent()) ++casters;
        if (shape != read.shape || casters != read.places.size() || readWas_.places.size() != read.places.size()) {
            can = false;
        } else {
            const Vector3 dir = -sunDir_;  // the way the light travels
            const float margin = read.texel * 6.0f + 0.05f;  // the soft edge and the offsets
            size_t i = 0;
            for (const Item& it : items_) {
                if (!it.renderer->castShadows || !it.material || it.material->transparent()) continue;
                const Matrix4& before = readWas_.places[i];
                const Matrix4& now = read.places[i++];
                if (before == now) continue;
                for (const Matrix4* place : {&before, &now}) {
                    Bounds b = TransformBounds(it.source->bounds(), *place);
                    b.extents += Vector3(margin);
                    // The stretch of the box's sweep along the light that meets surfaces
                    // taking shadows (a moved receiver is damaged at both its places).
                    float from = 1e30f, to = -1e30f;
                    for (const Item& r : items_) {
                        if (!r.receives) continue;
                        float t0 = 0, t1 = 1e30f;
                        for (int k = 0; k < 3 && t0 <= t1; ++k) {
                            const float blo = b.center[k] - b.extents[k], bhi = b.center[k] + b.extents[k];
                            const float rlo = r.box.center[k] - r.box.extents[k], rhi = r.box.center[k] + r.box.extents[k];
                            if (std::abs(dir[k]) < 1e-6f) {
                                if (blo > rhi || bhi < rlo) t1 = -1;
                                continue;
                            }
                            float a = (rlo - bhi) / dir[k], c = (rhi - blo) / dir[k];
                            if (a > c) std::swap(a, c);
                            t0 = std::max(t0, a);
                            t1 = std::min(t1, c);
                        }
                        if (t0 <= t1) from = std::min(from, t0), to = std::max(to, t1);
                    }
                    if (from > to) continue;  // its shadow falls on nothing
                    Vector3 c[16];
                    for (int k = 0; k < 8; ++k) {
                        c[k] = Corner(b, k) + dir * from;
                        c[k + 8] = Corner(b, k) + dir * to;
                    }
                    raw_.push_back(onScreen(c, 16));
                }
            }
        }
    }
    // Remember the map read this frame.
    if (otherMap || !readWas_.map) {
        readWas_.map = &read;
        readWas_.frame = read.frame;
        readWas_.on = read.on;
        readWas_.shape = read.shape;
        readWas_.mat = read.mat;
        readWas_.normalOffset = read.normalOffset;
        readWas_.texel = read.texel;
        readWas_.places.assign(read.places.begin(), read.places.end());
    }
    if (!can) return;

    // Mesh renderers and batches that changed, came or went: both places.
    auto compare = [&](const std::vector<Drawn>& was, const std::vector<Drawn>& now) {
        size_t a = 0, b = 0;
        while (a < was.size() || b < now.size()) {
            if (b == now.size() || (a < was.size() && was[a].who < now[b].who)) {
                raw_.push_back(was[a++].screen);
            } else if (a == was.size() || now[b].who < was[a].who) {
                raw_.push_back(now[b++].screen);
            } else {
                if (was[a].key != now[b].key) {
                    raw_.push_back(was[a].screen);
                    raw_.push_back(now[b].screen);
                }
                ++a, ++b;
            }
        }
    };
    compare(drawnWas_, drawn_);
    compare(batchedWas_, batched_);
    raw_.insert(raw_.end(), spritesWas_.begin(), spritesWas_.end());
    raw_.insert(raw_.end(), spriteRects_.begin(), spriteRects_.end());
    if (!ui_.Changes(raw_)) return;

    for (const PixelRect& r : raw_) addDamage(r);
    long long area = 0;
    for (const PixelRect& r : damage_) area += r.area();
    if (area * 2 > screenRect_.area()) {
        damage_.clear();
        return;
    }
    partial_ = true;
}

// A row across the middle of the picture as it stands (the window's back buffer).
void GlDevice::readRow(std::vector<uint8_t>& row) {
    row.resize(size_t(width_) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, picture_);
    if (direct_) glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, height_ / 2, width_, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Reads the picture the partial frame left, draws the frame again, whole, over it and
// compares the two (RenderDevice::redrawCheck). The same target both times: the software
// renderer's rounding of a colour can differ by a step between buffer formats.
void GlDevice::checkFrame() {
    RedrawCheck& c = redrawCheck;
    ++c.frames;
    if (!partial_) return;
    ++c.partial;
    auto read = [&](std::vector<uint8_t>& px) {
        px.resize(size_t(width_) * size_t(height_) * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, picture_);
        if (direct_) glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    };
    read(checkA_);
    const RenderStats kept = stats_;
    partial_ = false;
    drawScene(samples_ > 1 ? msaaFbo_ : picture_);
    drawInterface(picture_);
    partial_ = true;
    stats_ = kept;
    read(checkB_);
    long long differ = 0;
    for (size_t i = 0; i < checkA_.size(); i += 4) differ += std::memcmp(&checkA_[i], &checkB_[i], 3) != 0;
    if (differ) {
        if (c.mismatched++ == 0) c.firstMismatch = c.frames;
        c.pixels += differ;
    }
}

const bool kFactory = [] {
    RenderDevice::factory = []() -> std::unique_ptr<RenderDevice> { return std::make_unique<GlDevice>(); };
    return true;
}();

}  // namespace
}  // namespace tc
