#pragma once
// A world for the query benchmarks: one unit type per slot, its physics scene,
// a rolling level mesh of 2 x side x side triangles owned by one body, and
// units with a small sphere body each. Draws come from a fixed generator, so
// every run measures the same scene.
#include "physics/bodies/body.h"
#include "physics/bodies/body_builder.h"
#include "physics/physics.h"
#include "physics/physicssettings.h"
#include "physics/scene.h"
#include "world/unit.h"
#include "world/unit_database.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "platform/physics/memory_streams.h"
#include "platform/physics/nx_bullet.h"
#include "platform/physics/nx_cooking.h"

#include "korvelx/scene/model.h"
#include "korvelx/utility/files/disk_filesystem.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace bench_level {

inline double seconds_since(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// In [0, 1).
inline float draw() {
    static uint32_t state = 1;
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state) * 2.3283064e-10f;
}

class RollingLevelWorld {
public:
    static constexpr float CELL = 50.0f; // cm

    // Named for its temporary folder; extra_ray_types, when given, adds the
    // ray types its bodies answer to (read once the physics settings exist).
    RollingLevelWorld(const std::string& name, int side, uint32_t (*extra_ray_types)() = nullptr)
        : side(side), extra_ray_types(extra_ray_types) {
        folder = std::filesystem::temp_directory_path() /
                 ("kvl_" + name + "_" + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::create_directories(folder / "units");
        for (int slot = 0; slot < 64; ++slot)
            std::ofstream(folder / "units" / ("slot" + std::to_string(slot) + ".xml"))
                << "<unit slot=\"" << slot << "\"/>";
        kvl::DiskFileSystem files(folder.string());
        database.load(files, "units/");
        settings = std::make_unique<PhysicsSettings>();
        physics = std::make_unique<Physics>();
        world = std::make_unique<World>("world\\", &database);
        make_level();
    }
    ~RollingLevelWorld() {
        world.reset();
        builders.clear();
        objects.clear();
        physics.reset();
        settings.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    float extent() const { return static_cast<float>(side) * CELL; }
    float height(float x, float y) const { return 40.0f * std::sin(x * 0.01f) * std::cos(y * 0.013f); }

    // A body of one sphere of 20 cm on an empty model at the position;
    // motion as a template gives it (0 fixed, 3 dynamic, awake at once).
    ps3_name_collision::Body& sphere_body(Unit* unit, const kvl::Vector3& at, int32_t motion = 0) {
        objects.push_back(std::make_unique<kvl::Model>());
        kvl::BoundingVolume bounds;
        bounds.min = {-20, -20, -20};
        bounds.max = {20, 20, 20};
        bounds.radius = 20.0f;
        bounds.flags = kvl::BoundingVolume::BOX_VALID | kvl::BoundingVolume::SPHERE_VALID;
        objects.back()->set_bounding_volume(bounds);
        objects.back()->set_local_position(at);
        objects.back()->update_world_transform();
        auto builder = std::make_unique<BodyBuilder>();
        builder->set_frame(objects.back()->world_transform());
        ShapeTemplate shape;
        shape.type = ShapeType::SPHERE;
        shape.mass = 1.0f;
        builder->add_shape(*objects.back(), shape, no_cooked_file);
        BodyTemplate t;
        t.motion_type = motion;
        if (motion == 3)
            t.flags |= body_flags::ACTIVATE_ON_SPAWN;
        if (extra_ray_types)
            t.ray_types = 3u | extra_ray_types();
        auto body = std::make_unique<ps3_name_collision::Body>(world->physics_scene(), builder.get(), t,
                                                               objects.back().get(), false);
        builders.push_back(std::move(builder));
        ps3_name_collision::Body& made = *body;
        unit->add_body(std::move(body));
        made.set_enabled_bits(ps3_name_collision::Body::ENABLE_SCRIPT, true, true);
        return made;
    }

    void spawn_units(int count) {
        for (int i = 0; i < count; ++i) {
            const kvl::Vector3 at(draw() * extent(), draw() * extent(), 200.0f);
            Unit* unit = world->unit_manager().spawn_unit(nullptr, kvl::idstring(("slot" + std::to_string(i % 64)).c_str()),
                                                          at, kvl::GQuat(), false, -1);
            sphere_body(unit, at);
            units.push_back(unit);
        }
    }

    int side;
    uint32_t (*extra_ray_types)();
    std::filesystem::path folder;
    UnitDatabase database;
    std::unique_ptr<PhysicsSettings> settings;
    std::unique_ptr<Physics> physics;
    std::unique_ptr<World> world;
    kvl::Archive no_cooked_file;
    std::vector<std::unique_ptr<kvl::Model>> objects;
    std::vector<std::unique_ptr<BodyBuilder>> builders;
    std::vector<Unit*> units;
    NxActor* level = nullptr;

private:
    // The level: a height field of quads as one cooked mesh; its actor
    // reports the level unit's body.
    void make_level() {
        std::vector<NxVec3> points;
        std::vector<NxU32> indices;
        const int n = side + 1;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                points.push_back(NxVec3(x * CELL * 0.01f, y * CELL * 0.01f, height(x * CELL, y * CELL) * 0.01f));
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const NxU32 a = static_cast<NxU32>(y * n + x), b = a + 1, c = a + static_cast<NxU32>(n), d = c + 1;
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
        NxTriangleMeshDesc mesh;
        mesh.numVertices = static_cast<NxU32>(points.size());
        mesh.numTriangles = static_cast<NxU32>(indices.size() / 3);
        mesh.pointStrideBytes = sizeof(NxVec3);
        mesh.triangleStrideBytes = 3 * sizeof(NxU32);
        mesh.points = points.data();
        mesh.triangles = indices.data();
        NxInitCooking();
        MemoryWriteBuffer cooked;
        NxCookTriangleMesh(mesh, cooked);
        NxCloseCooking();
        MemoryReadBuffer stream(cooked.data(), cooked.size());
        Unit* owner = world->unit_manager().spawn_unit(nullptr, kvl::idstring("slot1"), kvl::Vector3(), kvl::GQuat(),
                                                       false, -1);
        ps3_name_collision::Body& body = sphere_body(owner, kvl::Vector3(-1000, -1000, -1000));
        NxTriangleMeshShapeDesc shape;
        shape.meshData = physics->sdk()->createTriangleMesh(stream);
        // Filtered as the body's own shapes are.
        shape.groupsMask = body.actor()->getShapes()[0]->getGroupsMask();
        NxActorDesc desc;
        desc.shapes.push_back(&shape);
        level = world->physics_scene()->scene()->createActor(desc);
        level->userData = &body;
    }
};

} // namespace bench_level
