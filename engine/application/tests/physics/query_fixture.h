#pragma once
// A world of known shapes for ray casts and body searches, each the one
// fixed body of a unit spawned from Lua (globals of the unit's name):
//   wall   (crate, slot 3):   box x 490..510, y -100..100, z -100..100
//   glass  (marker, slot 7):  box x 290..310, same y and z, rays pass it
//   ball   (tank, slot 12):   sphere of radius 50 at (0, 500, 0)
//   rod    (barrel, slot 40): capsule radius 10 from (0, -500, -50) to (0, -500, 50)
//   floor  (shell, slot 20):  box x -1000..1000, y -1000..1000, z -210..-190, ray type "ground"
// No skin: the shapes are the geometry above.
#include "body_models.h"
#include "physics_fixture.h"

#include "../world/world_fixture.h"

#include "physics/bodies/body.h"
#include "physics/bodies/body_builder.h"
#include "physics/shapes/collision_mesh_db.h"

#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/log.h"

#include "pc_d3d9_device/device/d3d_render_device.h"

#include <memory>
#include <string>
#include <vector>

namespace query_test {

using ps3_name_collision::Body;

// Six corners on the axes: a sphere shape of exactly that radius.
inline body_test::BodyMesh ball_mesh(const std::string& name, float r) {
    body_test::BodyMesh mesh;
    mesh.name = name;
    mesh.positions = {{r, 0, 0}, {-r, 0, 0}, {0, r, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}};
    mesh.indices = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    return mesh;
}

struct QueryPhysicsFirst {
    QueryPhysicsFirst() { stack.start(false); }
    physics_test::PhysicsStack stack;
};

class QueryWorldTest : public QueryPhysicsFirst, public world_test::WorldFixture {
protected:
    QueryWorldTest() {
        using body_test::box_mesh;
        std::vector<body_test::BodyMesh> meshes;
        meshes.push_back(box_mesh("wall", {-10, -100, -100}, {10, 100, 100}));
        meshes.back().position = {500, 0, 0};
        meshes.push_back(box_mesh("glass", {-10, -100, -100}, {10, 100, 100}));
        meshes.back().position = {300, 0, 0};
        meshes.push_back(ball_mesh("ball", 50));
        meshes.back().position = {0, 500, 0};
        meshes.push_back(box_mesh("rod", {-10, -10, -60}, {10, 10, 60}));
        meshes.back().position = {0, -500, 0};
        meshes.push_back(box_mesh("floor", {-1000, -1000, -10}, {1000, 1000, 10}));
        meshes.back().position = {0, 0, -200};
        models = std::make_unique<body_test::BodyModels>(meshes);
        for (const auto& mesh : meshes)
            models->model(mesh.name).update_world_transform();
        ground = 1u << stack.settings->ray_type_index(kvl::idstring("ground"));

        wall = &place("crate", "wall", {500, 0, 0}, ShapeType::BOX, template_of("wall"));
        BodyTemplate pass = template_of("glass");
        pass.ray = RayResponse::PASS;
        glass = &place("marker", "glass", {300, 0, 0}, ShapeType::BOX, pass);
        ball = &place("tank", "ball", {0, 500, 0}, ShapeType::SPHERE, template_of("ball"));
        rod = &place("barrel", "rod", {0, -500, 0}, ShapeType::CAPSULE, template_of("rod"));
        BodyTemplate floor_template = template_of("floor");
        floor_template.ray_types = 1u | ground;
        floor = &place("shell", "floor", {0, 0, -200}, ShapeType::BOX, floor_template);
    }
    ~QueryWorldTest() override {
        for (Unit* unit : placed)
            if (unit)
                manager().delete_unit(unit);
        builders.clear();
        CollisionMeshDB::MeshGeometry::purge_owner(CollisionMeshDB::mesh_geometry_cache(), &models->database);
        kvl::release_all(kvl::deferred_release_list());
    }

    static BodyTemplate template_of(const char* name) {
        BodyTemplate t;
        t.name = kvl::idstring(name);
        t.motion_type = 0;
        return t;
    }
    BodyBuilder& builder(const std::string& model_name, ShapeType type) {
        auto made = std::make_unique<BodyBuilder>(&owner);
        made->set_owner_name(owner);
        ShapeTemplate shape;
        shape.type = type;
        shape.mass = 10.0f;
        shape.skin_width = 0.0f;
        // Shapes are placed relative to the body's object.
        made->set_frame(models->model(model_name).world_transform());
        made->add_shape(models->model(model_name), shape, no_cooked_file);
        builders.push_back(std::move(made));
        return *builders.back();
    }
    // A unit of the type at the position, as the Lua global of the model's
    // name, with one enabled body on the model.
    Body& place(const std::string& type, const std::string& model_name, const kvl::Vector3& at, ShapeType shape,
                const BodyTemplate& t) {
        world_test::run(L, model_name + " = World:spawn_unit('" + type + "', Vector3(" + std::to_string(at.x) + ", " +
                               std::to_string(at.y) + ", " + std::to_string(at.z) + "), Rotation())");
        lua_getglobal(L, model_name.c_str());
        Unit* unit = kvl::script::reference_cast<Unit>(L, -1);
        lua_pop(L, 1);
        placed.push_back(unit);
        unit->add_body(std::make_unique<Body>(world->physics_scene(), &builder(model_name, shape), t,
                                              &models->model(model_name), false));
        Body& made = *unit->object_at(unit->num_bodies() - 1);
        made.set_enabled_bits(Body::ENABLE_SCRIPT, true, true);
        return made;
    }

    const std::string owner = "units\\query\\query.korvel";
    kvl::RenderDeviceResourceInterface resources;
    kvl::wd3d::D3DRenderDevice device;
    kvl::LogCapture log;
    std::unique_ptr<body_test::BodyModels> models;
    kvl::Archive no_cooked_file;
    std::vector<std::unique_ptr<BodyBuilder>> builders;
    std::vector<Unit*> placed;
    uint32_t ground = 0;
    Body* wall = nullptr;
    Body* glass = nullptr;
    Body* ball = nullptr;
    Body* rod = nullptr;
    Body* floor = nullptr;
};

} // namespace query_test
