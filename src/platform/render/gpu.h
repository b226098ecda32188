// GPU copies of meshes and textures, and shader programs.
//
// A mesh or texture gets its GPU copy on first draw; the copy is kept in the asset's
// GpuSlot and uploaded again when the asset's version moves on. When an asset goes,
// its slot frees the GPU objects (while a context is live; after Shutdown the context
// took them with it). Render targets get a framebuffer with a colour texture and a
// depth buffer. Frame thread only. Depends on GLES 3 and graphics/.
#pragma once

#include "platform/graphics/mesh.h"
#include "platform/graphics/texture.h"

#include <GLES3/gl3.h>

#include <string>

namespace tc::gpu {

struct MeshGpu {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei indexCount = 0;
    uint32_t version = 0;
    uint32_t context = 0;  // the context generation these names belong to
};

struct TextureGpu {
    GLuint texture = 0;
    GLuint framebuffer = 0;  // render targets
    GLuint depth = 0;
    int width = 0, height = 0;
    uint32_t version = 0;
    uint32_t context = 0;
};

// Marks the context live (Init) or gone (Shutdown): slots freed after Shutdown make no
// GL calls, and copies made for an earlier context are made again in the next one.
void SetContextLive(bool live);

// Uploads when needed; nullptr for a mesh without triangles.
const MeshGpu* Upload(const Mesh& mesh);
// The texture to sample (uploads when needed); 0 when it has no pixels.
GLuint Upload(const Texture& texture);
// Copies of their own, not kept in the asset's slot, for the current context (which frees
// them when it goes, or the caller does).
MeshGpu UploadCopy(const Mesh& mesh);
GLuint UploadCopy(const Texture& texture);
// The render target's framebuffer, made or resized when needed.
const TextureGpu& Target(RenderTexture& target);

// A linked program from vertex and fragment source; 0 with the log in `error`.
GLuint Program(const char* vertex, const char* fragment, std::string& error);

// Interleaved mesh vertex: position, normal, texture coordinate.
struct Vertex {
    float px, py, pz, nx, ny, nz, u, v;
};

// Per-instance data of a mesh draw: the object's matrix and its normal matrix, as
// vertex attributes 3 to 9 (see BindInstances).
struct Instance {
    float model[16];
    float normal[9];
};
// Points the bound mesh's instance attributes at `buffer`, from instance `first` on.
void BindInstances(GLuint buffer, size_t first);

// A vertex of a line ribbon or a particle billboard: position, texture coordinate,
// colour. Four make a quad.
struct SpriteVertex {
    float x, y, z, u, v;
    uint8_t r, g, b, a;
};

}  // namespace tc::gpu
