#pragma once
// Bodies on small models in a world with its physics scene, on the real
// library: builders of one shape each, and bodies made from them.
#include "body_models.h"
#include "physics_fixture.h"

#include "../world/world_fixture.h"

#include "physics/bodies/body.h"
#include "physics/bodies/body_builder.h"
#include "physics/shapes/collision_mesh_db.h"

#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"

#include "pc_d3d9_device/device/d3d_render_device.h"

#include <memory>
#include <string>
#include <vector>

namespace body_test {

using ps3_name_collision::Body;

// The world's frame in these tests: one physics step.
inline constexpr float frame_step = 1.0f / 60.0f;

// Settings and physics come before the world, as at start-up.
struct BodyPhysicsFirst {
    BodyPhysicsFirst() { stack.start(false); }
    physics_test::PhysicsStack stack;
};

class BodyWorldTest : public BodyPhysicsFirst, public world_test::WorldFixture {
protected:
    // A 20 cm cube 5 m up; a 40 cm flat slab on the ground at 2 m along x;
    // a 10 by 10 by 60 cm post at 4 m along x.
    BodyWorldTest() {
        BodyMesh cube = box_mesh("cube", {-10, -10, -10}, {10, 10, 10});
        cube.position = {0, 0, 500};
        BodyMesh slab = box_mesh("slab", {-20, -20, -5}, {20, 20, 5});
        slab.position = {200, 0, 0};
        BodyMesh post = box_mesh("post", {-5, -5, -30}, {5, 5, 30});
        post.position = {400, 0, 100};
        models = std::make_unique<BodyModels>(std::vector<BodyMesh>{cube, slab, post});
        for (const char* name : {"cube", "slab", "post"})
            models->model(name).update_world_transform();
        // Forces need a running game clock; the process's clock gets its
        // time back afterwards.
        kvl::ChildTimer& game = kvl::TimerManager::instance()->game();
        game_time = game.time();
        game.advance(frame_step);
    }
    ~BodyWorldTest() override {
        bodies.clear();
        builders.clear();
        CollisionMeshDB::MeshGeometry::purge_owner(CollisionMeshDB::mesh_geometry_cache(), &models->database);
        kvl::release_all(kvl::deferred_release_list());
        kvl::ChildTimer& game = kvl::TimerManager::instance()->game();
        game.advance(0.0f);
        game.sync(static_cast<float>(game_time));
    }

    // 0 fixed, 1 editable, 2 keyframed, 3 dynamic; no damping.
    static BodyTemplate body_template(int32_t motion, const char* name = "crate") {
        BodyTemplate t;
        t.name = kvl::idstring(name);
        t.motion_type = motion;
        t.linear_damping = 0.0f;
        t.angular_damping = 0.0f;
        t.flags |= body_flags::ACTIVATE_ON_SPAWN;
        return t;
    }
    BodyBuilder& builder(const char* model_name, ShapeType type, float mass) {
        auto made = std::make_unique<BodyBuilder>(&owner);
        made->set_owner_name(owner);
        // The shapes sit in the frame of the model the body follows, as a
        // loaded body's root object gives it.
        made->set_root_transform(model(model_name).world_transform());
        ShapeTemplate shape;
        shape.type = type;
        shape.mass = mass;
        made->add_shape(model(model_name), shape, no_cooked_file);
        builders.push_back(std::move(made));
        return *builders.back();
    }
    Body& body(BodyBuilder& from, const BodyTemplate& t, kvl::Object3D& object) {
        bodies.push_back(std::make_unique<Body>(world->physics_scene(), &from, t, &object, false));
        return *bodies.back();
    }
    // A body of one shape on the model, enabled.
    Body& enabled_body(const char* model_name, int32_t motion, ShapeType type = ShapeType::SPHERE,
                       float mass = 10.0f) {
        Body& made = body(builder(model_name, type, mass), body_template(motion), model(model_name));
        made.set_enabled_bits(Body::ENABLE_SCRIPT, true, true);
        return made;
    }
    kvl::Model& model(const char* name) { return models->model(name); }
    // One world frame, then the bodies' step.
    void frame(float delta = frame_step) {
        world->update(delta);
        for (auto& each : bodies)
            each->update();
    }

    double game_time = 0.0;
    const std::string owner = "units\\crate\\crate.korvel";
    kvl::RenderDeviceResourceInterface resources;
    kvl::wd3d::D3DRenderDevice device;
    kvl::LogCapture log;
    std::unique_ptr<BodyModels> models;
    kvl::Archive no_cooked_file;
    std::vector<std::unique_ptr<BodyBuilder>> builders;
    std::vector<std::unique_ptr<Body>> bodies;
};

} // namespace body_test
