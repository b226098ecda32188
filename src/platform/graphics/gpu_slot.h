// The renderer's handle on a mesh or a texture.
//
// Meshes and textures are plain data that every build has; the windowed renderer keeps
// their GPU copies. Each asset holds one GpuSlot: the renderer stores its own record
// there and a release function that frees it when the asset goes. A copy of an asset
// starts with an empty slot, so the copy gets a GPU copy of its own. The asset bumps
// `version` whenever its data changes, and the renderer uploads again when the version
// it holds is older. Depends on nothing.
#pragma once

#include <cstdint>

namespace tc {

struct GpuSlot {
    void* data = nullptr;
    void (*release)(void*) = nullptr;

    GpuSlot() = default;
    GpuSlot(const GpuSlot&) {}
    GpuSlot& operator=(const GpuSlot&) { return *this; }
    ~GpuSlot() { reset(); }
    void reset() {
        if (release && data) release(data);
        data = nullptr;
        release = nullptr;
    }
};

}  // namespace tc
