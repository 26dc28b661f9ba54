#pragma once
// A world over fixture unit types with "mass" elements, a mass unit manager
// made before the unit database loads (as the application does), and a test
// interpreter with the world as "World" and the manager as "MassUnits".
#include "../world/world_fixture.h"

#include "scene/mass_units/mass_unit_manager.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <bit>
#include <cstring>
#include <memory>

namespace mass_unit_test {

inline MassUnitViewer viewer_at(const kvl::Vector3& position) {
    MassUnitViewer viewer{kvl::Matrix4::identity(), {}};
    viewer.transform.set_row(3, position);
    return viewer;
}

// The distance key worked with the bit formula written out here.
inline float oracle_sqrt(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    bits = ((bits - 0x3F800000u) >> 1) + 0x3F800000u;
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

inline float oracle_dist2(const kvl::Vector3& a, const kvl::Vector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

inline float oracle_key(const kvl::Vector3& p, const kvl::Vector3& viewer, float in) {
    const float d = oracle_sqrt(oracle_dist2(p, viewer)) - oracle_sqrt(in * in);
    return d < 0.0f ? 0.0f : d * d;
}

// The "mass_unit" settings: "plants" by level.
inline kvl::Node mass_unit_settings() {
    kvl::Node settings(kvl::idstring("mass_unit"), false);
    const auto entry = [&settings](const char* name, const char* level, const char* method, const char* in,
                                   const char* out) {
        kvl::Node& child = settings.make_child(kvl::idstring("category"));
        child.set_parameter(kvl::idstring("name"), name);
        if (level)
            child.set_parameter(kvl::idstring("level"), level);
        child.set_parameter(kvl::idstring("method"), method);
        child.set_parameter(kvl::idstring("in"), in);
        child.set_parameter(kvl::idstring("out"), out);
    };
    entry("plants", "default", "enable", "500", "800");
    entry("plants", "low", "pool", "300", "600");
    return settings;
}

class MassUnitFixture : public ::testing::Test {
protected:
    MassUnitFixture() {
        MassUnitManager::set_program_started(true);
        // tree: pool 1000/2000. rock: enable 1000/2000. bush: category
        // "plants". tall: in 1950 with a "spawn" child; stub: without.
        folder.write("units/tree.xml", R"(<unit slot="3"><mass method="pool" in="1000" out="2000"/></unit>)");
        folder.write("units/rock.xml", R"(<unit slot="4"><mass method="enable"/></unit>)");
        folder.write("units/bush.xml", R"(<unit slot="5"><mass category="plants"/></unit>)");
        folder.write("units/tall.xml", R"(<unit slot="6"><mass in="1950"><spawn/></mass></unit>)");
        folder.write("units/stub.xml", R"(<unit slot="6"><mass in="1950"/></unit>)");
        folder.write("units/crate.xml", R"(<unit slot="7"/>)");
        const kvl::Node settings = mass_unit_settings();
        manager = std::make_unique<MassUnitManager>(&settings);
        kvl::DiskFileSystem files(folder.path());
        database.load(files, "units/");
        kvl::script::bind_value_classes(L);
        world = std::make_unique<World>("world\\", &database);
        world->push(L);
        lua_setglobal(L, "World");
        manager->push(L);
        lua_setglobal(L, "MassUnits");
    }
    ~MassUnitFixture() override {
        world.reset();
        manager.reset();
        MassUnitManager::set_program_started(false);
    }

    // One frame seen from the position: the viewer drawing collects, then
    // the world's update.
    void frame(const kvl::Vector3& viewer) {
        manager->add_collected_viewer(viewer_at(viewer));
        world->update(0.0f);
    }

    Unit* spawn(const char* type, const kvl::Vector3& p) {
        return manager->spawn_unit(L, kvl::idstring(type), p, kvl::GQuat(0, 0, 0, 1));
    }

    kvl_test::TempFolder folder;
    std::unique_ptr<MassUnitManager> manager;
    UnitDatabase database;
    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    std::unique_ptr<World> world;
};

} // namespace mass_unit_test
