// A small stage for the renderer's tests: a main camera looking down at a grey block on a
// floor, lit by one sun, so every frame draws the sun's shadow map.
#pragma once

#include "platform/core/world.h"
#include "platform/fx/light.h"
#include "platform/graphics/mesh_renderer.h"
#include "platform/scene/camera.h"
#include "platform/scene/scene.h"

namespace tc::testing {

inline void BuildSunStage(Scene&) {
    GameObject* cam = World::Get().Create("Main Camera");
    cam->setTag("MainCamera");
    cam->transform()->setPosition({0, 2.2f, -6});
    cam->transform()->LookAt(Vector3(0, 0.4f, 0));
    cam->AddComponent<Camera>()->fieldOfView = 45;
    GameObject* sun = World::Get().Create("Sun");
    sun->transform()->setEulerAngles({50, -30, 0});
    auto* l = sun->AddComponent<Light>();
    l->lightType = LightType::Directional;
    l->intensity = 1.0f;
    for (const char* name : {"Floor", "Block"}) {
        GameObject* go = World::Get().Create(name);
        go->AddComponent<MeshFilter>()->setSharedMesh(Meshes::Find(name[0] == 'F' ? "Plane" : "Cube"));
        go->AddComponent<MeshRenderer>()->setSharedMaterial(Materials::Make(name, {0.9f, 0.9f, 0.9f, 1}));
    }
    World::Get().Find("Floor")->transform()->setLocalScale({0.3f, 1, 0.3f});
    World::Get().Find("Block")->transform()->setPosition({0, 0.5f, 0});
}

}  // namespace tc::testing
