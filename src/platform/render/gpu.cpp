/*
 * Turns meshes, textures and render targets into GL objects as they are needed. Upload and Target
 * go through Slot, which keeps one record per asset and replaces it when the context generation
 * has changed; they then create GL names if the record has none, and refill storage when the
 * stored version differs from the asset's. SetContextLive supplies the generation and the live
 * flag that Slot and the release functions compare against. The UploadCopy functions share the
 * same fill code but bypass the slots, and Program compiles and links shaders on its own.
 */
#include "platform/render/gpu.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tc::gpu {

namespace {
bool g_live = false;
uint32_t g_context = 0;  // generation of the live context

// Finds the slot's record for the current generation, or installs a fresh one whose GL names and
// version are all zero. Those zeros are what tell the callers to generate names and fill them. G
// must be the type that release casts to, since the slot only holds a void pointer.
template <class G>
G* Slot(GpuSlot& slot, void (*release)(void*)) {
    auto* g = static_cast<G*>(slot.data);
    if (g && g->context == g_context) return g;
    if (g) {
        // Names of a context that is gone: forget them without GL calls.
        delete g;
        slot.data = nullptr;
        slot.release = nullptr;
    }
    g = new G;
    g->context = g_context;
    slot.data = g;
    slot.release = release;
    return g;
}

// The generation is compared as well as the live flag, because a new context may have handed out
// the same numbers to other objects. The record itself is freed in either case.
void ReleaseMesh(void* p) {
    auto* m = static_cast<MeshGpu*>(p);
    if (g_live && m->context == g_context) {
        glDeleteVertexArrays(1, &m->vao);
        glDeleteBuffers(1, &m->vbo);
        glDeleteBuffers(1, &m->ibo);
    }
    delete m;
}

void ReleaseTexture(void* p) {
    auto* t = static_cast<TextureGpu*>(p);
    if (g_live && t->context == g_context) {
        // Only render targets have these two; for a plain texture both stay 0.
        if (t->framebuffer) glDeleteFramebuffers(1, &t->framebuffer);
        if (t->depth) glDeleteRenderbuffers(1, &t->depth);
        glDeleteTextures(1, &t->texture);
    }
    delete t;
}

// Staging for uploads, kept between frames.
std::vector<Vertex> g_vertices;

GLint WrapOf(TextureWrap w) { return w == TextureWrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE; }

// A picture's smaller steps, made here rather than with glGenerateMipmap: the software
// renderer builds a shader for its mipmap blit the first time one runs, about a hundred
// milliseconds inside whichever frame first shows a picture. Each step is the one above
// it at half the size (rounded down, at least 1), sampled as that blit samples it: at the
// centre of each new texel, filtered bilinearly between the four nearest, clamped at the
// edges (for even sizes, the mean of each 2 x 2 block).
void UploadSmallerSteps(int width, int height, const uint8_t* top) {
    std::vector<uint8_t> above, below;
    const uint8_t* src = top;
    // Maps new texel x to the two old texels around its centre and the weight t of the second.
    // From 4 to 2, x = 1 gives u = 1.5 * 2 - 0.5 = 2.5, so texels 2 and 3 at weight 0.5. From 5 to
    // 2 it gives 3.25, so texels 3 and 4 at weight 0.25.
    auto taps = [](int from, int to, int x, int& a, int& b, float& t) {
        const float u = std::max((float(x) + 0.5f) * float(from) / float(to) - 0.5f, 0.0f);
        a = std::min(int(u), from - 1);
        b = std::min(a + 1, from - 1);
        t = u - float(a);
    };
    // Runs until both sides are 1, since a mipmapping filter needs the whole chain for the texture
    // to be complete. A 5 x 3 picture gets 2 x 1 and then 1 x 1.
    for (int level = 1; width > 1 || height > 1; ++level) {
        const int w = std::max(width / 2, 1), h = std::max(height / 2, 1);
        below.resize(size_t(w) * size_t(h) * 4);
        for (int y = 0; y < h; ++y) {
            int y0, y1;
            float ty;
            taps(height, h, y, y0, y1, ty);
            for (int x = 0; x < w; ++x) {
                int x0, x1;
                float tx;
                taps(width, w, x, x0, x1, tx);
                const uint8_t* p00 = src + (size_t(y0) * size_t(width) + size_t(x0)) * 4;
                const uint8_t* p10 = src + (size_t(y0) * size_t(width) + size_t(x1)) * 4;
                const uint8_t* p01 = src + (size_t(y1) * size_t(width) + size_t(x0)) * 4;
                const uint8_t* p11 = src + (size_t(y1) * size_t(width) + size_t(x1)) * 4;
                uint8_t* out = &below[(size_t(y) * size_t(w) + size_t(x)) * 4];
                for (int c = 0; c < 4; ++c) {
                    const float row0 = float(p00[c]) + (float(p10[c]) - float(p00[c])) * tx;
                    const float row1 = float(p01[c]) + (float(p11[c]) - float(p01[c])) * tx;
                    // Rounds to nearest, as plain truncation would darken the picture a little
                    // more at each step. Even-sized blocks with values 10, 20 over 30, 41 give
                    // rows 15 and 35.5, then 25.25, stored as 25.
                    out[c] = uint8_t(std::lround(std::clamp(row0 + (row1 - row0) * ty, 0.0f, 255.0f)));
                }
            }
        }
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, below.data());
        // The step just written becomes the next source, and the older buffer is reused for
        // output, so source and destination never overlap. src must be taken again after the swap;
        // the first round reads the caller's pixels instead.
        above.swap(below);
        src = above.data();
        width = w;
        height = h;
    }
}

}  // namespace

void SetContextLive(bool live) {
    g_live = live;
    // Counts up only on the way in, so every record made earlier mismatches from here on. While
    // the context is gone the number stays and g_live alone holds back the deletes.
    if (live) ++g_context;
}

namespace {

void MakeArrays(MeshGpu& g) {
    glGenVertexArrays(1, &g.vao);
    glGenBuffers(1, &g.vbo);
    glGenBuffers(1, &g.ibo);
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    // The vertex array remembers this binding, so drawing needs only the vao. The vertex buffer is
    // remembered through the attribute pointers below, which is why it has to be bound before
    // them.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(24));
    // The instance attributes advance once per instance rather than per vertex. Their pointers are
    // left unset here; BindInstances sets them before a draw.
    for (GLuint a = 3; a <= 9; ++a) {
        glEnableVertexAttribArray(a);
        glVertexAttribDivisor(a, 1);
    }
    glBindVertexArray(0);
}

// Interleaves the mesh into g_vertices and replaces both buffers whole. Vertices beyond the end of
// the normals get an upward normal, and those beyond the end of the texture coordinates get zero.
void Fill(MeshGpu& g, const Mesh& mesh) {
    const auto& p = mesh.vertices();
    const auto& n = mesh.normals();
    const auto& t = mesh.uv();
    g_vertices.resize(p.size());
    for (size_t i = 0; i < p.size(); ++i) {
        Vector3 nn = i < n.size() ? n[i] : Vector3(0, 1, 0);
        Vector2 uv = i < t.size() ? t[i] : Vector2(0);
        g_vertices[i] = {p[i].x, p[i].y, p[i].z, nn.x, nn.y, nn.z, uv.x, uv.y};
    }
    // The index buffer binding belongs to whichever vertex array is bound, so unbinding first
    // keeps the binds below from altering another mesh's array.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(g_vertices.size() * sizeof(Vertex)), g_vertices.data(),
                 g.version == 0 ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.triangles().size() * 4), mesh.triangles().data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    g.indexCount = GLsizei(mesh.triangles().size());
    g.version = mesh.version();
}

void Fill(GLuint texture, const Texture& tex) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tex.width(), tex.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, tex.pixels().data());
    bool mips = tex.filter == TextureFilter::Trilinear;
    if (mips) UploadSmallerSteps(tex.width(), tex.height(), tex.pixels().data());
    GLint minF = tex.filter == TextureFilter::Point ? GL_NEAREST : mips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minF);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, tex.filter == TextureFilter::Point ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, WrapOf(tex.wrap));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, WrapOf(tex.wrap));
}

}  // namespace

const MeshGpu* Upload(const Mesh& mesh) {
    // Returns before touching the slot, so a copy made while the mesh had triangles stays there.
    if (mesh.triangles().empty()) return nullptr;
    auto* g = Slot<MeshGpu>(mesh.gpu, ReleaseMesh);
    if (!g->vao) MakeArrays(*g);
    if (g->version != mesh.version()) Fill(*g, mesh);
    return g;
}

// The record's context stays 0 and no slot knows of it, so the caller has to keep the returned
// names in order to delete them.
MeshGpu UploadCopy(const Mesh& mesh) {
    MeshGpu g;
    if (mesh.triangles().empty()) return g;
    MakeArrays(g);
    Fill(g, mesh);
    return g;
}

// The mesh's vertex array must be bound, as the pointers are stored in it. GLES 3.0 draws have no
// base instance, so the starting instance is built into the offsets. An Instance is 100 bytes:
// with first = 2 the matrix columns start at 200, 216, 232 and 248, and the normal matrix columns
// at 264, 276 and 288.
void BindInstances(GLuint buffer, size_t first) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const size_t base = first * sizeof(Instance);
    for (GLuint c = 0; c < 4; ++c)
        glVertexAttribPointer(3 + c, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), reinterpret_cast<void*>(base + c * 16));
    for (GLuint c = 0; c < 3; ++c)
        glVertexAttribPointer(7 + c, 3, GL_FLOAT, GL_FALSE, sizeof(Instance), reinterpret_cast<void*>(base + 64 + c * 12));
}

GLuint Upload(const Texture& tex) {
    // A render target has no pixels to upload; its colour texture is drawn into, so Target makes
    // or resizes it and the same name is sampled.
    if (tex.isRenderTarget()) return Target(const_cast<RenderTexture&>(static_cast<const RenderTexture&>(tex))).texture;
    if (tex.pixels().empty()) return 0;
    auto* g = Slot<TextureGpu>(tex.gpu, ReleaseTexture);
    if (!g->texture) glGenTextures(1, &g->texture);
    if (g->version != tex.version()) {
        Fill(g->texture, tex);
        g->width = tex.width();
        g->height = tex.height();
        g->version = tex.version();
    }
    return g->texture;
}

GLuint UploadCopy(const Texture& tex) {
    if (tex.isRenderTarget() || tex.pixels().empty()) return 0;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    Fill(texture, tex);
    return texture;
}

const TextureGpu& Target(RenderTexture& rt) {
    auto* g = Slot<TextureGpu>(rt.gpu, ReleaseTexture);
    if (!g->texture) {
        glGenTextures(1, &g->texture);
        glGenFramebuffers(1, &g->framebuffer);
        glGenRenderbuffers(1, &g->depth);
    }
    if (g->version != rt.version()) {
        glBindTexture(GL_TEXTURE_2D, g->texture);
        // Respecifies storage under the same name, so the framebuffer and earlier users of the
        // name stay valid across a resize. The contents are undefined until something is drawn.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rt.width(), rt.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // Trilinear falls back to linear, because a target gets no smaller steps and would be
        // incomplete with a mipmapping filter.
        GLint f = rt.filter == TextureFilter::Point ? GL_NEAREST : GL_LINEAR;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, WrapOf(rt.wrap));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, WrapOf(rt.wrap));
        GLint bound = 0;  // made in the middle of a camera's drawing: keep its framebuffer
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        glBindRenderbuffer(GL_RENDERBUFFER, g->depth);
        // A request of 32 bits gets the float format; 24 or fewer all get 24 bits.
        glRenderbufferStorage(GL_RENDERBUFFER, rt.depthBits() > 24 ? GL_DEPTH_COMPONENT32F : GL_DEPTH_COMPONENT24,
                              rt.width(), rt.height());
        glBindFramebuffer(GL_FRAMEBUFFER, g->framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g->texture, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, g->depth);
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(bound));
        g->width = rt.width();
        g->height = rt.height();
        g->version = rt.version();
    }
    return *g;
}

GLuint Program(const char* vertex, const char* fragment, std::string& error) {
    // Returns 0 on failure after deleting the shader and writing the log to error, prefixed with
    // the stage. On success error is left as it was, so callers should test the returned name.
    auto compile = [&](GLenum kind, const char* src) -> GLuint {
        GLuint s = glCreateShader(kind);
        glShaderSource(s, 1, &src, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048];
            glGetShaderInfoLog(s, sizeof log, nullptr, log);
            error = std::string(kind == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ") + log;
            glDeleteShader(s);
            return 0;
        }
        return s;
    };
    GLuint vs = compile(GL_VERTEX_SHADER, vertex);
    if (!vs) return 0;
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    // Attached shaders are only marked for deletion here and go when the program does, so both the
    // success and the failure path are covered.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        error = std::string("link: ") + log;
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

}  // namespace tc::gpu
