#pragma once
// A world with fixed boxes for the capsule mover to walk on, each the one
// body of a unit, and a walker type whose first mover is a capsule of
// radius 50 and total height 180 (centre 90 above the unit's origin). The
// frames are the world's own: physics step, then the units' update.
#include "../query_fixture.h"

#include "physics/movers/default_physx_mover.h"
#include "physics/movers/mover.h"

#include <string>
#include <vector>

namespace mover_test {

using ps3_name_collision::Body;

struct BoxSpec {
    std::string name;
    kvl::Vector3 lo, hi;
    kvl::Vector3 position{0.0f, 0.0f, 0.0f};
    kvl::GQuat rotation{};
    int32_t motion_type = 0; // 0 fixed, 2 keyframed: following its model, 3 dynamic
    uint32_t cleared_flags = 0; // template flags taken off the defaults
};

class MoverWorld : public query_test::QueryPhysicsFirst, public world_test::WorldFixture {
protected:
    MoverWorld() {
        folder.write("units/walker.xml",
                     R"(<unit slot="5"><mover name="feet" size="100 100 180" high_quality="true"/>)"
                     R"(<mover name="crawl" type="mesh"/></unit>)");
        folder.write("units/plain_walker.xml", R"(<unit slot="5"><mover name="feet" size="100 100 180"/></unit>)");
        kvl::DiskFileSystem files(folder.path());
        database.load(files, "units/");
    }
    ~MoverWorld() override {
        for (Unit* unit : placed)
            if (unit)
                manager().delete_unit(unit);
        if (walker_unit)
            manager().delete_unit(walker_unit);
        builders.clear();
        if (models)
            CollisionMeshDB::MeshGeometry::purge_owner(CollisionMeshDB::mesh_geometry_cache(), &models->database);
        kvl::release_all(kvl::deferred_release_list());
    }

    // Fixed boxes that the mover meets.
    void build(const std::vector<BoxSpec>& boxes, uint32_t extra_flags = 0) {
        std::vector<body_test::BodyMesh> meshes;
        for (const BoxSpec& box : boxes) {
            meshes.push_back(body_test::box_mesh(box.name, box.lo, box.hi));
            meshes.back().position = box.position;
            meshes.back().rotation = box.rotation;
        }
        models = std::make_unique<body_test::BodyModels>(meshes);
        for (const auto& mesh : meshes)
            models->model(mesh.name).update_world_transform();
        for (const BoxSpec& box : boxes) {
            BodyTemplate t;
            t.name = kvl::idstring(box.name.c_str());
            t.motion_type = box.motion_type;
            t.flags |= body_flags::COLLIDES_WITH_MOVER | extra_flags;
            t.flags &= ~box.cleared_flags;
            bodies.push_back(&place(box.name, box.position, t));
        }
    }
    // The walker and every box gone, for the next case of a table.
    void clear() {
        manager().delete_unit(walker_unit);
        walker_unit = nullptr;
        for (Unit* unit : placed)
            manager().delete_unit(unit);
        placed.clear();
        bodies.clear();
        builders.clear();
        CollisionMeshDB::MeshGeometry::purge_owner(CollisionMeshDB::mesh_geometry_cache(), &models->database);
        models.reset();
    }
    Body& place(const std::string& model_name, const kvl::Vector3& at, const BodyTemplate& t) {
        Unit* unit = spawn_at("crate", at);
        placed.push_back(unit);
        auto made = std::make_unique<BodyBuilder>(&owner);
        made->set_owner_name(owner);
        ShapeTemplate shape;
        shape.type = ShapeType::BOX;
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
    Unit* spawn_at(const std::string& type, const kvl::Vector3& at) {
        world_test::run(L, "last = World:spawn_unit('" + type + "', Vector3(" + std::to_string(at.x) + ", " +
                               std::to_string(at.y) + ", " + std::to_string(at.z) + "), Rotation())");
        lua_getglobal(L, "last");
        Unit* unit = kvl::script::reference_cast<Unit>(L, -1);
        lua_pop(L, 1);
        return unit;
    }
    DefaultPhysXMover& walker(const kvl::Vector3& at, const std::string& type = "walker") {
        walker_unit = spawn_at(type, at);
        return static_cast<DefaultPhysXMover&>(*walker_unit->active_mover());
    }
    // Frames of the world; the unit asks to go on by the step each frame.
    void frames(int count, const kvl::Vector3& per_frame = {0.0f, 0.0f, 0.0f}) {
        for (int i = 0; i < count; ++i) {
            if (walker_unit)
                walker_unit->set_position(walker_unit->position() + per_frame);
            world->update(DT);
        }
    }

    static constexpr float DT = 1.0f / 60.0f;
    const std::string owner = "units\\movers\\movers.korvel";
    kvl::RenderDeviceResourceInterface resources;
    kvl::wd3d::D3DRenderDevice device;
    kvl::LogCapture log;
    std::unique_ptr<body_test::BodyModels> models;
    kvl::Archive no_cooked_file;
    std::vector<std::unique_ptr<BodyBuilder>> builders;
    std::vector<Unit*> placed;
    std::vector<Body*> bodies;
    Unit* walker_unit = nullptr;
};

} // namespace mover_test
