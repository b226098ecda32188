/*
 * Keeps the list of live renderers, makes per-object copies of shared materials and meshes on
 * demand, and works out world-space boxes. Construction enters a renderer in the list through
 * join() and destruction takes it out, with each one remembering its slot so that removal needs no
 * search. A mesh renderer holds no geometry and asks the MeshFilter on its object at every call,
 * while a line keeps its own points. The registrations tie fields to the names used in scene data.
 */
#include "platform/graphics/mesh_renderer.h"

#include "platform/graphics/background.h"
#include "platform/graphics/line_renderer.h"

#include <algorithm>

namespace tc {

namespace {
std::vector<Renderer*>& AllRenderers() {
    static std::vector<Renderer*> list;
    return list;
}
}  // namespace

const std::vector<Renderer*>& Renderer::All() { return AllRenderers(); }

void Renderer::join() {
    index_ = int32_t(AllRenderers().size());
    AllRenderers().push_back(this);
}

Renderer::~Renderer() {
    auto& list = AllRenderers();
    // The last entry moves into the freed slot and learns its new index: removing A from [A, B, C]
    // leaves [C, B] with C at 0. When this renderer is itself the last, it overwrites itself and
    // the pop removes it.
    Renderer* last = list.back();
    list[size_t(index_)] = last;
    last->index_ = index_;
    list.pop_back();
}

Material* Renderer::material() {
    if (!own_) {
        own_ = shared_ ? std::make_shared<Material>(*shared_) : std::make_shared<Material>("Default");
        own_->name += " (Instance)";
    }
    return own_.get();
}

Mesh* MeshFilter::mesh() {
    if (!own_ && sharedMesh_) own_ = std::make_shared<Mesh>(*sharedMesh_);
    return own_.get();
}

const Mesh* MeshRenderer::mesh() const {
    const MeshFilter* f = gameObject() ? gameObject()->GetComponent<MeshFilter>() : nullptr;
    return f ? f->drawnMesh() : nullptr;
}

Bounds MeshRenderer::bounds() const {
    const Mesh* m = mesh();
    if (!m) return Bounds{transform()->position(), Vector3(0)};
    return TransformBounds(m->bounds(), transform()->localToWorldMatrix());
}

// ---- LineRenderer ---------------------------------------------------------------------

void LineRenderer::setPositionCount(int n) {
    // New points repeat the last one, so growing a line adds no segment back to the origin. A
    // negative count empties it.
    points_.resize(size_t(std::max(n, 0)), points_.empty() ? Vector3(0) : points_.back());
}

void LineRenderer::SetPosition(int index, const Vector3& p) {
    if (index >= 0 && size_t(index) < points_.size()) points_[size_t(index)] = p;
}

Vector3 LineRenderer::GetPosition(int index) const {
    return index >= 0 && size_t(index) < points_.size() ? points_[size_t(index)] : Vector3(0);
}

void LineRenderer::SetPositions(const std::vector<Vector3>& points) { points_.assign(points.begin(), points.end()); }

Bounds LineRenderer::bounds() const {
    Matrix4 m = useWorldSpace ? Matrix4(1.0f) : transform()->localToWorldMatrix();
    if (points_.empty()) return Bounds{transform()->position(), Vector3(0)};
    Bounds b{Vector3(m * Vector4(points_[0], 1)), Vector3(0)};
    for (size_t i = 1; i < points_.size(); ++i) Encapsulate(b, Vector3(m * Vector4(points_[i], 1)));
    // Half of the wider end, added on all three axes whichever way the line runs: widths 0.2 and
    // 0.4 add 0.2 to each extent.
    float w = std::max(startWidth, endWidth) * 0.5f;
    b.extents += Vector3(w);
    return b;
}

// ---- registrations -------------------------------------------------------------------------


TC_REGISTER(Renderer, "Renderer") {
    t.field("material", &Renderer::shared_);
    t.field("castShadows", &Renderer::castShadows);
    t.field("receiveShadows", &Renderer::receiveShadows);
}

TC_REGISTER(MeshFilter, "MeshFilter") { t.field("mesh", &MeshFilter::sharedMesh_); }

TC_REGISTER(MeshRenderer, "MeshRenderer") { t.base<Renderer>(); }

TC_REGISTER(BackgroundGradient, "BackgroundGradient") {
    t.field("topColor", &BackgroundGradient::topColor);
    t.field("bottomColor", &BackgroundGradient::bottomColor);
}

TC_REGISTER(LineRenderer, "LineRenderer") {
    t.base<Renderer>();
    t.field("positions", &LineRenderer::points_);
    t.field("useWorldSpace", &LineRenderer::useWorldSpace);
    t.field("startWidth", &LineRenderer::startWidth);
    t.field("endWidth", &LineRenderer::endWidth);
    t.field("startColor", &LineRenderer::startColor);
    t.field("endColor", &LineRenderer::endColor);
}

}  // namespace tc
