// One stand frame of the two-leg unit of the modifier tests standing on its
// step in a started game with Bullet: the whole apply, its two rays through
// RaycastQuery (the chain read from the pose and measure_ground per leg),
// the rest (the frame less its rays), and Bullet's own rayTest on the same
// two segments, side by side from one run.
#include "bench_game_fixture.h"

#include "../engine/application/tests/animation/modifiers/arm_files.h"
#include "../engine/application/tests/animation/modifiers/legs_files.h"

#include "animation/blending/animation_blender.h"
#include "animation/definitions/animation_manager.h"
#include "animation/modifiers/stand_modifier.h"
#include "animation/statemachine/state_machine_instance.h"
#include "physics/physicssettings.h"
#include "physics/scene.h"
#include "world/unit.h"
#include "world/unit_database.h"
#include "world/world.h"

#include "platform/physics/nx_bullet.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace stand_bench {

const char* const stand_modifier =
    R"(<modifier type="stand" name="stand"><leg thigh="thigh_l" knee="knee_l" foot="foot_l"/>
       <leg thigh="thigh_r" knee="knee_r" foot="foot_r"/><raycast slots="9"/></modifier>)";

double seconds_since(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

btVector3 metres(const kvl::Vector3& v) { return btVector3(v.x * 0.01f, v.y * 0.01f, v.z * 0.01f); }

struct StandGame {
    StandGame() : game(files()), units("kvl_stand_bench_units_") {
        application().physics_settings()->load("data\\settings\\physics_settings.xml");
        animation::AnimationManager& manager = *animation::AnimationManager::instance();
        kvl::Node definitions;
        kvl::parse_xml_into(definitions, legs_files::legs_definitions(stand_modifier));
        manager.read_definitions(definitions);
        kvl::Node machines;
        kvl::parse_xml_into(machines, std::string("<state_machines>") + arm_files::still_machine + "</state_machines>");
        manager.read_state_machines(machines);
        bench::write(units.path / "units/legs.xml", R"(<unit slot="6" object="legs.xml" state_machine="m"/>)");
        bench::write(units.path / "units/step.xml", R"(<unit slot="9" object="step.xml"/>)");
        kvl::DiskFileSystem folder(units.path.string());
        database.load(folder, "units/");
        world = std::make_unique<World>("world\\", &database);
        lua_State* L = kvl::LuaInterpreter::current()->state();
        for (const kvl::Vector3& at : {legs_files::left_step, legs_files::right_step})
            world->spawn_unit(L, kvl::idstring("step"), at, kvl::GQuat());
        legs = world->spawn_unit(L, kvl::idstring("legs"), kvl::Vector3(), kvl::GQuat());
        animation::StateMachineInstance* machine = legs ? legs->state_machine_instance() : nullptr;
        if (!machine)
            return;
        stand = dynamic_cast<animation::StandModifierInstance*>(machine->get_modifier(kvl::idstring("stand")));
        // One frame blends the still pose the stand starts from.
        kvl::TimerManager::instance()->game().advance(1.0f / 30.0f);
        world->update(1.0f / 30.0f);
        pose = machine->blender().pose();
        if (stand)
            stand->_weight = 1.0f;
    }
    ~StandGame() { world.reset(); }
    Application& application() const { return *game.application; }
    static const bench::GameFiles& files() {
        static const bench::GameFiles value = [] {
            bench::GameFiles f;
            f.folder_prefix = "kvl_stand_bench_";
            f.extra_files = {{"units/legs.korvel", legs_files::legs_korvel()},
                             {"data/objects/legs.xml", legs_files::legs_objects()},
                             {"anims/legs.blb", legs_files::legs_blb()},
                             {"units/step.korvel", legs_files::step_korvel()},
                             {"data/objects/step.xml", legs_files::step_objects},
                             {"data/settings/physics_settings.xml",
                              "<physics_settings><body_templates/></physics_settings>"}};
            return f;
        }();
        return value;
    }

    bench::StartedGame game;
    bench::TemporaryFolder units;
    UnitDatabase database;
    std::unique_ptr<World> world;
    Unit* legs = nullptr;
    animation::StandModifierInstance* stand = nullptr;
    std::vector<animation::PoseEntry> pose;
};

StandGame& stand_game() {
    static StandGame* game = new StandGame;
    return *game;
}

void StandFrame_RaysAndTheRestBesideRayTest(benchmark::State& state) {
    StandGame& game = stand_game();
    animation::StandModifierInstance* stand = game.stand;
    if (stand == nullptr || stand->_legs.size() != 2) {
        state.SkipWithError("the legs did not load");
        return;
    }
    // The frames' segments, as measure_ground casts them.
    std::vector<std::pair<btVector3, btVector3>> segments;
    int ground = 0;
    for (animation::StandLegState& leg : stand->_legs) {
        leg.chain->from_pose(game.pose);
        ground += stand->measure_ground(leg) != animation::StandModifierInstance::NO_GROUND;
        const kvl::Vector3 p = leg.chain->world(leg.foot).translation();
        segments.push_back({metres(p - stand->_direction * 100.0f), metres(p + stand->_direction * 100.0f)});
    }
    if (ground != 2) {
        state.SkipWithError("the rays missed the step");
        return;
    }
    btCollisionWorld& raw = game.world->physics_scene()->scene()->impl().queryWorld;
    const int frames = 1000;
    double frame_seconds = 0.0, ray_seconds = 0.0, raw_seconds = 0.0;
    std::vector<animation::PoseEntry> pose;
    int raw_hits = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            pose = game.pose;
            stand->apply(pose);
            benchmark::DoNotOptimize(pose.data());
        }
        frame_seconds += seconds_since(start);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i)
            for (animation::StandLegState& leg : stand->_legs) {
                leg.chain->from_pose(game.pose);
                benchmark::DoNotOptimize(stand->measure_ground(leg));
            }
        ray_seconds += seconds_since(start);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i)
            for (const auto& [from, to] : segments) {
                btCollisionWorld::ClosestRayResultCallback closest(from, to);
                raw.rayTest(from, to, closest);
                raw_hits += closest.hasHit();
            }
        raw_seconds += seconds_since(start);
    }
    const double n = static_cast<double>(frames) * static_cast<double>(state.iterations());
    state.counters["frame_us"] = frame_seconds / n * 1e6;
    state.counters["rays_us"] = ray_seconds / n * 1e6;
    state.counters["rest_us"] = (frame_seconds - ray_seconds) / n * 1e6;
    state.counters["raw_raytest_us"] = raw_seconds / n * 1e6;
    state.counters["raw_hits_per_frame"] = raw_hits / n;
}
BENCHMARK(StandFrame_RaysAndTheRestBesideRayTest)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace stand_bench
BENCHMARK_MAIN();
