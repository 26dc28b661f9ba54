#pragma once
// A world of known obstacles for the cameras' casts and sweeps, on the real
// physics library. The models are fixed in place; each test puts bodies on
// the ones it needs (place), each the one body of a unit spawned from Lua as
// the global of the model's name. Every body answers the "camera" ray type.
//   wall     (crate):  box x 100..120, y -200..200, z -200..200, fixed
//   crate    (tank):   box x 85..135 (50 thick), y -50..50, z -50..50, dynamic
//   sheet    (marker): box x 109.85..110.15 (0.3 thick), y, z -200..200, fixed
//   ground   (shell):  triangle mesh box x, y -1000..1000, z -110..-90, fixed
//   ceiling  (barrel): box x, y -1000..1000, z 190..210, fixed
//   post     (probe):  box x 290..310, y 90..110, z -200..200, fixed
//   block    (crate):  box x 40..60, y -30..30, z -30..30, fixed
// Units are named after their model.
#include "camera/camera_physics.h"
#include "camera/controllers/controller_kinds.h"
#include "cameras_text.h"

#include "../physics/body_models.h"
#include "../physics/physics_fixture.h"
#include "../world/world_fixture.h"

#include "physics/bodies/body.h"
#include "physics/bodies/body_builder.h"
#include "physics/shapes/collision_mesh_db.h"

#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/matrix4.h"

#include "pc_d3d9_device/device/d3d_render_device.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace camera_physics_test {

using ps3_name_collision::Body;

struct CameraPhysicsFirst {
    CameraPhysicsFirst() { stack.start(false); }
    physics_test::PhysicsStack stack;
};

struct Obstacle {
    const char* model;
    const char* unit_type;
    kvl::Vector3 lo;
    kvl::Vector3 hi;
    kvl::Vector3 at;
    ShapeType shape;
    int32_t motion_type;
};

inline const Obstacle OBSTACLES[] = {
    {"wall", "crate", {-10, -200, -200}, {10, 200, 200}, {110, 0, 0}, ShapeType::BOX, 0},
    {"crate", "tank", {-25, -50, -50}, {25, 50, 50}, {110, 0, 0}, ShapeType::BOX, 3},
    {"sheet", "marker", {-0.15f, -200, -200}, {0.15f, 200, 200}, {110, 0, 0}, ShapeType::BOX, 0},
    {"ground", "shell", {-1000, -1000, -10}, {1000, 1000, 10}, {0, 0, -100}, ShapeType::MESH, 0},
    {"ceiling", "barrel", {-1000, -1000, -10}, {1000, 1000, 10}, {0, 0, 200}, ShapeType::BOX, 0},
    {"post", "probe", {-10, -10, -200}, {10, 10, 200}, {300, 100, 0}, ShapeType::BOX, 0},
    {"block", "crate", {-10, -30, -30}, {10, 30, 30}, {50, 0, 0}, ShapeType::BOX, 0},
};

class CameraPhysicsTest : public CameraPhysicsFirst, public world_test::WorldFixture {
protected:
    CameraPhysicsTest() {
        std::vector<body_test::BodyMesh> meshes;
        for (const Obstacle& obstacle : OBSTACLES) {
            meshes.push_back(body_test::box_mesh(obstacle.model, obstacle.lo, obstacle.hi));
            meshes.back().position = obstacle.at;
        }
        models = std::make_unique<body_test::BodyModels>(meshes);
        for (const auto& mesh : meshes)
            models->model(mesh.name).update_world_transform();
        camera = target_camera::camera_ray_types();
    }
    ~CameraPhysicsTest() override {
        // Scripts may have deleted some already.
        for (const kvl::WeakPointer<Unit>& handle : placed)
            if (Unit* unit = handle.get())
                manager().delete_unit(unit);
        builders.clear();
        CollisionMeshDB::MeshGeometry::purge_owner(CollisionMeshDB::mesh_geometry_cache(), &models->database);
        kvl::release_all(kvl::deferred_release_list());
    }

    // The obstacle's body on a unit of its type, as the Lua global of its name.
    Body& place(const std::string& model_name, uint32_t flags = 0) {
        const Obstacle* obstacle = nullptr;
        for (const Obstacle& each : OBSTACLES)
            if (model_name == each.model)
                obstacle = &each;
        BodyTemplate t;
        t.name = kvl::idstring(model_name.c_str());
        t.motion_type = obstacle->motion_type;
        t.ray_types = 3u | camera;
        t.flags |= flags;
        const kvl::Vector3 at = obstacle->at;
        world_test::run(L, model_name + " = World:spawn_unit('" + obstacle->unit_type + "', Vector3(" +
                               std::to_string(at.x) + ", " + std::to_string(at.y) + ", " + std::to_string(at.z) +
                               "), Rotation())");
        lua_getglobal(L, model_name.c_str());
        Unit* unit = kvl::script::reference_cast<Unit>(L, -1);
        lua_pop(L, 1);
        unit->set_name(kvl::idstring(model_name.c_str()));
        placed.emplace_back(unit);
        auto made = std::make_unique<BodyBuilder>(&owner);
        made->set_owner_name(owner);
        ShapeTemplate shape;
        shape.type = obstacle->shape;
        shape.mass = 10.0f;
        shape.skin_width = 0.0f;
        made->set_frame(models->model(model_name).world_transform());
        made->add_shape(models->model(model_name), shape, no_cooked_file);
        builders.push_back(std::move(made));
        unit->add_body(std::make_unique<Body>(world->physics_scene(), builders.back().get(), t,
                                              &models->model(model_name), false));
        Body& body = *unit->object_at(unit->num_bodies() - 1);
        body.set_enabled_bits(Body::ENABLE_SCRIPT, true, true);
        return body;
    }

    const std::string owner = "units\\camera\\obstacles.korvel";
    kvl::RenderDeviceResourceInterface resources;
    kvl::wd3d::D3DRenderDevice device;
    kvl::LogCapture log;
    std::unique_ptr<body_test::BodyModels> models;
    kvl::Archive no_cooked_file;
    std::vector<std::unique_ptr<BodyBuilder>> builders;
    std::vector<kvl::WeakPointer<Unit>> placed;
    uint32_t camera = 0;
};

inline void expect_vector_near(const kvl::Vector3& actual, const kvl::Vector3& expected, const std::string& what,
                               float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// A controller of the element's "type", configured from the element; null
// for text that does not parse or an unknown type.
inline std::unique_ptr<target_camera::Controller> controller_from_xml(const std::string& element) {
    const auto document = kvl_test::xml_from_text(element);
    if (!document)
        return nullptr;
    std::unique_ptr<target_camera::Controller> made =
        target_camera::make_controller(document->parameter_id_or_default(kvl::idstring("type"), kvl::idstring()));
    if (made)
        made->configure(*document);
    return made;
}

inline kvl::Matrix4 frame_at(const kvl::Vector3& position) {
    kvl::Matrix4 m = kvl::Matrix4::identity();
    m.set_row(3, position);
    return m;
}

} // namespace camera_physics_test
