// Graphics data every build has: the procedural shapes (closed, wound outwards, the
// right size), mesh and material edits that stay where they belong, material files,
// picture files, render targets, lines, and the components read from scene data.
#include "platform/graphics/background.h"
#include "platform/graphics/line_renderer.h"
#include "platform/graphics/mesh_renderer.h"
#include "platform/scene/scene_data.h"
#include "support/engine_fixture.h"

#include <filesystem>

using namespace tc;
using tc::testing::EngineTest;

namespace {

using GraphicsTest = EngineTest;

// Volume enclosed by a triangle mesh, positive when every face is wound outwards.
double SignedVolume(const Mesh& m) {
    double v = 0;
    const auto& p = m.vertices();
    const auto& t = m.triangles();
    for (size_t i = 0; i + 2 < t.size(); i += 3)
        v += double(glm::dot(p[t[i]], glm::cross(p[t[i + 1]], p[t[i + 2]]))) / 6.0;
    return v;
}

TEST_F(GraphicsTest, ShapesAreClosedWoundOutwardsAndTheirSize) {
    const double pi = 3.14159265358979;
    struct Case {
        const char* name;
        Vector3 size;
        double volume;  // of the smooth shape; the tessellated one is a little less
    };
    const Case cases[] = {
        {"Cube", {1, 1, 1}, 1.0},
        {"RoundedCube", {1, 1, 1}, 1.0 - (8 - 4 * pi / 3) * 0.001 - 3 * (4 - pi) * 0.01 * 0.8},
        {"Sphere", {1, 1, 1}, pi / 6},
        {"Cylinder", {1, 1, 1}, pi / 4},
        {"Capsule", {1, 2, 1}, pi * 0.25 * 1.0 + pi / 6},
        {"Torus", {1.3f, 0.3f, 1.3f}, 2 * pi * pi * 0.5 * 0.15 * 0.15},
        {"Cone", {1, 1, 1}, pi / 12},
        {"Gear", {1, 0.2f, 1}, 0.0},  // checked below by its outline
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Mesh> m = Meshes::Find(c.name);
        ASSERT_TRUE(m);
        ASSERT_FALSE(m->triangles().empty());
        EXPECT_EQ(m->normals().size(), m->vertices().size());
        EXPECT_EQ(m->uv().size(), m->vertices().size());
        Vector3 size = m->bounds().size();
        EXPECT_NEAR(size.x, c.size.x, 5e-3);  // a gear's teeth stop just short of its outer circle
        EXPECT_NEAR(size.y, c.size.y, 5e-3);
        EXPECT_NEAR(size.z, c.size.z, 5e-3);
        // Every face turns the way its vertex normals point (front faces wind clockwise
        // seen from outside, so cross(b - a, c - a) points out).
        const auto& p = m->vertices();
        const auto& n = m->normals();
        const auto& t = m->triangles();
        int against = 0;
        for (size_t i = 0; i + 2 < t.size(); i += 3) {
            Vector3 f = glm::cross(p[t[i + 1]] - p[t[i]], p[t[i + 2]] - p[t[i]]);
            if (glm::length(f) > 1e-9f && glm::dot(f, n[t[i]] + n[t[i + 1]] + n[t[i + 2]]) <= 0) ++against;
        }
        EXPECT_EQ(against, 0);
        double v = SignedVolume(*m);
        if (c.volume > 0) {
            EXPECT_LT(v, c.volume * 1.001);
            EXPECT_GT(v, c.volume * 0.93);
        } else {
            EXPECT_GT(v, 0);
        }
        // Coarser steps are the same shape with fewer triangles.
        if (const Mesh* low = m->coarser()) {
            EXPECT_LT(low->triangles().size(), m->triangles().size());
            EXPECT_GT(SignedVolume(*low), v * 0.85);
        }
    }
    // Open shapes face where they say.
    EXPECT_EQ(Meshes::Find("Plane")->normals()[0], Vector3(0, 1, 0));
    EXPECT_EQ(Meshes::Find("Quad")->normals()[0], Vector3(0, 0, -1));
}

TEST_F(GraphicsTest, GearsHaveTheirTeeth) {
    for (int teeth : {6, 12, 24}) {
        std::shared_ptr<Mesh> g = Meshes::Find("Gear" + std::to_string(teeth));
        ASSERT_TRUE(g);
        // Tooth tips: two corners per tooth on the outer radius, on the top face.
        int tips = 0;
        for (size_t i = 0; i < g->vertices().size(); ++i) {
            Vector3 v = g->vertices()[i];
            if (g->normals()[i] == Vector3(0, 1, 0) && std::abs(std::hypot(v.x, v.z) - 0.5f) < 1e-4f) ++tips;
        }
        EXPECT_EQ(tips, 2 * teeth) << teeth;
    }
    Log::SetCapture(true);
    EXPECT_FALSE(Meshes::Find("Gear2"));
    EXPECT_FALSE(Meshes::Find("Gearbox"));
    EXPECT_FALSE(Meshes::Find("Teapot"));
}

TEST_F(GraphicsTest, MeshWritesAreCheckedAndOwnCopiesStayOnTheirObject) {
    Log::SetCapture(true);
    GameObject* a = world().Create("Dial");
    auto* filter = a->AddComponent<MeshFilter>();
    filter->setSharedMesh(Meshes::Find("Quad"));
    std::shared_ptr<Mesh> shared = filter->sharedMesh();
    const std::vector<Vector2> before = shared->uv();

    // Scroll the own copy's texture sideways, as a heading display does.
    Mesh* own = filter->mesh();
    ASSERT_NE(own, shared.get());
    uint32_t v0 = own->version();
    std::vector<Vector2> uv = own->uv();
    for (Vector2& t : uv) t.x += 0.25f;
    ASSERT_TRUE(own->SetUv(uv));
    EXPECT_GT(own->version(), v0);
    EXPECT_EQ(filter->drawnMesh(), own);
    EXPECT_EQ(shared->uv(), before);
    EXPECT_EQ(filter->mesh(), own);  // made once

    // A clone takes a copy of the edited mesh, not the object's own.
    GameObject* b = world().Clone(*a);
    auto* other = b->GetComponent<MeshFilter>();
    EXPECT_NE(other->drawnMesh(), own);
    EXPECT_EQ(other->drawnMesh()->uv(), uv);

    // Writes that do not fit the mesh are refused and change nothing.
    EXPECT_FALSE(own->SetUv(std::vector<Vector2>(3)));
    EXPECT_FALSE(own->SetNormals(std::vector<Vector3>(7)));
    EXPECT_FALSE(own->SetTriangles({0, 1, 9}));
    EXPECT_FALSE(own->SetTriangles({0, 1}));
    EXPECT_EQ(own->uv(), uv);
    EXPECT_EQ(own->triangles().size(), 6u);
    EXPECT_EQ(Log::Captured().size(), 4u);

    // New positions move the bounds; fewer positions drop the triangles that would
    // reach past them.
    own->SetVertices({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {2, 3, 1}});
    EXPECT_EQ(own->bounds().size(), Vector3(2, 3, 1));
    own->SetVertices({{0, 0, 0}, {1, 1, 1}});
    EXPECT_TRUE(own->triangles().empty());
    EXPECT_TRUE(own->uv().empty());
}

TEST_F(GraphicsTest, OwnMaterialsChangeOneRendererSharedOnesChangeAll) {
    auto red = Materials::Make("Red", {1, 0, 0, 1});
    GameObject* a = world().Create("A");
    GameObject* b = world().Create("B");
    auto* ra = a->AddComponent<MeshRenderer>();
    auto* rb = b->AddComponent<MeshRenderer>();
    ra->setSharedMaterial(red);
    rb->setSharedMaterial(red);

    ra->material()->color = {0, 1, 0, 1};  // this renderer only
    EXPECT_EQ(red->color, Color(1, 0, 0, 1));
    EXPECT_EQ(ra->drawnMaterial()->color, Color(0, 1, 0, 1));
    EXPECT_EQ(rb->drawnMaterial(), red.get());

    GameObject* c = world().Clone(*a);  // the copy has its own copy of the own material
    auto* rc = c->GetComponent<MeshRenderer>();
    rc->material()->color = {0, 0, 1, 1};
    EXPECT_EQ(ra->drawnMaterial()->color, Color(0, 1, 0, 1));

    red->color = {1, 1, 0, 1};  // the shared one reaches every renderer without its own
    EXPECT_EQ(rb->drawnMaterial()->color, Color(1, 1, 0, 1));
    ra->setSharedMaterial(red);  // swapping the shared material drops the own one
    EXPECT_FALSE(ra->hasOwnMaterial());
    EXPECT_EQ(ra->drawnMaterial(), red.get());
}

TEST_F(GraphicsTest, MaterialFilesAreReadOrRefusedWithTheReason) {
    std::string error;
    auto m = Materials::Parse("Shiny", R"({// a comment
        "color": "#FF8000", "emission": [0.1, 0.2, 0.3], "metallic": 1, "smoothness": 0.25,
        "surface": "Transparent", "texture": "dots", "textureScale": [2, 3], "doubleSided": true})",
                              &error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->color, Color(1, 128 / 255.0f, 0, 1));
    EXPECT_EQ(m->emission, Color(0.1f, 0.2f, 0.3f, 1));
    EXPECT_EQ(m->metallic, 1);
    EXPECT_EQ(m->surface, SurfaceType::Transparent);
    EXPECT_EQ(m->mainTexture, Textures::Find("dots"));
    EXPECT_EQ(m->mainTextureScale, Vector2(2, 3));
    EXPECT_TRUE(m->doubleSided);

    Log::SetCapture(true);
    const std::pair<const char*, const char*> bad[] = {
        {"{", "not valid JSON"},
        {"[1]", "a material is a JSON object"},
        {R"({"colour": [1, 1, 1]})", "unknown field \"colour\""},
        {R"({"color": [1, 1]})", "field \"color\" has a wrong value"},
        {R"({"color": "#12345"})", "field \"color\" has a wrong value"},
        {R"({"metallic": "high"})", "field \"metallic\" has a wrong value"},
        {R"({"surface": "Glass"})", "field \"surface\" has a wrong value"},
        {R"({"texture": "no-such-picture"})", "field \"texture\": no texture \"no-such-picture\""},
    };
    for (auto [text, why] : bad) {
        error.clear();
        EXPECT_FALSE(Materials::Parse("Bad", text, &error)) << text;
        EXPECT_EQ(error, why) << text;
    }
    EXPECT_FALSE(Materials::Find("No Such Material"));
    EXPECT_TRUE(Materials::Find("Particle")->transparent());
    // A new material made from a built-in look is a copy of it, not the shared one.
    auto line = Materials::Make("Particles/Alpha Blended", {1, 0, 0, 1});
    EXPECT_TRUE(line->transparent() && line->unlit && line->mainTexture);
    EXPECT_NE(line, Materials::Find("Particles/Alpha Blended"));
    EXPECT_EQ(Materials::Find("Particles/Alpha Blended")->color, Color(1, 1, 1, 1));
}

TEST_F(GraphicsTest, PicturesSurviveAFileRoundTripRightWayUp) {
    std::string path = folder_ + "/picture.png";
    // Rows bottom to top: a red bottom row under a blue top row.
    std::vector<uint8_t> px = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 128, 0, 0, 255, 128};
    std::string error;
    ASSERT_TRUE(Textures::SavePng(path, 2, 2, px.data(), &error)) << error;
    std::shared_ptr<Texture> t = Textures::Load(path, &error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(t->pixels(), px);
    EXPECT_EQ(t->GetPixel(0, 0), Color(1, 0, 0, 1));
    EXPECT_EQ(t->GetPixel(5, 5).b, 1.0f);  // clamped into the picture

    EXPECT_FALSE(Textures::Load(folder_ + "/missing.png", &error));
    EXPECT_NE(error.find("missing.png"), std::string::npos);
    std::filesystem::create_directories(folder_ + "/x");
    EXPECT_FALSE(Textures::SavePng(folder_ + "/x", 2, 2, px.data(), &error));
}

TEST_F(GraphicsTest, RenderTargetsArePooledAndFoundByTheirId) {
    auto a = RenderTexture::GetTemporary(64, 32);
    auto b = RenderTexture::GetTemporary(64, 32);
    EXPECT_NE(a, b);  // both in use
    CameraTarget t = a->target();
    EXPECT_EQ(t.width, 64);
    EXPECT_EQ(t.height, 32);
    EXPECT_EQ(RenderTexture::FromId(t.texture), a.get());
    RenderTexture::ReleaseTemporary(a);
    EXPECT_EQ(RenderTexture::GetTemporary(64, 32), a);  // a free one of that size again
    EXPECT_NE(RenderTexture::GetTemporary(64, 16), a);

    uint32_t id = 0;
    {
        RenderTexture own(8, 8);
        id = own.id();
        uint32_t v = own.version();
        own.Resize(16, 8);
        EXPECT_GT(own.version(), v);
        EXPECT_EQ(RenderTexture::FromId(id), &own);
    }
    EXPECT_EQ(RenderTexture::FromId(id), nullptr);
}

TEST_F(GraphicsTest, LinesKeepTheirPointsAndBoundsHoldTheirWidth) {
    GameObject* go = world().Create("Trail");
    go->transform()->setPosition({10, 0, 0});
    auto* line = go->AddComponent<LineRenderer>();
    line->setWidth(0.5f);
    line->setPositionCount(2);
    line->SetPosition(0, {0, 0, 0});
    line->SetPosition(1, {2, 0, 0});
    line->SetPosition(5, {9, 9, 9});  // ignored
    line->setPositionCount(3);        // the new point starts at the last one
    EXPECT_EQ(line->GetPosition(2), Vector3(2, 0, 0));
    Bounds b = line->bounds();
    EXPECT_EQ(b.min(), Vector3(-0.25f, -0.25f, -0.25f));
    EXPECT_EQ(b.max(), Vector3(2.25f, 0.25f, 0.25f));
    line->useWorldSpace = false;  // now the points move with the object
    EXPECT_EQ(line->bounds().center, Vector3(11, 0, 0));
    line->setPositionCount(0);
    EXPECT_EQ(line->GetPosition(0), Vector3(0));
}

TEST_F(GraphicsTest, SceneDataSetsRenderersByAssetName) {
    Log::SetCapture(true);
    std::vector<std::string> errors;
    auto plan = scenedata::PlanScene(R"({"objects": [
        {"name": "Camera", "components": [{"BackgroundGradient": {"topColor": "#FFFFFF"}}]},
        {"name": "Ball", "transform": {"position": [1, 2, 3], "scale": [2, 2, 2]}, "components": [
            {"MeshFilter": {"mesh": "Sphere"}},
            {"MeshRenderer": {"material": "Unlit", "castShadows": false}}]},
        {"name": "Path", "components": [{"LineRenderer": {"positions": [[0, 0, 0], [1, 1, 0]], "startWidth": 0.2}}]}
    ]})",
                                     "scenes/T.json", errors);
    ASSERT_TRUE(plan) << (errors.empty() ? "" : errors[0]);
    scenedata::BuildScene(*plan, nullptr);
    auto* r = world().Find("Ball")->GetComponent<MeshRenderer>();
    EXPECT_EQ(r->sharedMaterial(), Materials::Find("Unlit"));
    EXPECT_FALSE(r->castShadows);
    EXPECT_EQ(r->mesh(), Meshes::Find("Sphere").get());
    EXPECT_EQ(r->bounds().center, Vector3(1, 2, 3));
    EXPECT_EQ(r->bounds().size(), Vector3(2, 2, 2));
    EXPECT_EQ(world().Find("Path")->GetComponent<LineRenderer>()->positionCount(), 2);
    EXPECT_EQ(world().Find("Camera")->GetComponent<BackgroundGradient>()->topColor, Color(1, 1, 1, 1));

    errors.clear();
    EXPECT_FALSE(scenedata::PlanScene(R"({"objects": [{"name": "X", "components": [{"MeshFilter": {"mesh": "Teapot"}}]}]})",
                                      "scenes/T.json", errors));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("MeshFilter.mesh"), std::string::npos) << errors[0];
}

}  // namespace
