#pragma once
// The state machine benchmarks' game: 1,000 rigged units (10 in the smoke
// pass) of three bones, the animation set "rig" of the animations given
// (each written as its own file, the root moving and the middle bone
// turning over the animation's length), and the state machine "m" read from
// the text given.
#include "bench_game_fixture.h"
#include "bench_korvel_file.h"

#include "../engine/application/tests/animation/animation_project.h"

#include "animation/blending/animator.h"
#include "animation/definitions/animation_manager.h"
#include "animation/statemachine/state_machine_instance.h"
#include "scene/models/scene_model.h"
#include "scene/models/scene_model_loader.h"
#include "world/unit.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace bench {

inline int rig_machine_units() { return std::getenv("KVL_BENCH_SMOKE") ? 10 : 1000; }

inline constexpr float rig_machine_step = 1.0f / 30.0f;

struct RigAnimation {
    std::string name;
    float length;
};

class RigMachineGame {
public:
    // machines: a "state_machines" element holding the machine "m".
    RigMachineGame(const std::string& folder_prefix, const std::vector<RigAnimation>& animations,
                   const std::string& machines)
        : game(files(folder_prefix, animations)) {
        animation::AnimationManager& manager = *animation::AnimationManager::instance();
        kvl::Node node;
        kvl::parse_xml_into(node, definitions(animations));
        manager.read_definitions(node);
        kvl::Node machine_node;
        kvl::parse_xml_into(machine_node, machines);
        manager.read_state_machines(machine_node);
        machine = manager.state_machine(kvl::idstring("m"));
        for (int i = 0; i < rig_machine_units(); ++i) {
            auto unit = std::make_unique<Unit>(kvl::idstring("rig"), 6);
            unit->set_scene_model(std::unique_ptr<SceneModel>(loader.get_model(
                nullptr, "rig.xml", kvl::Vector3(), kvl::GQuat(), kvl::idstring("rig"), kvl::idstring("rig"))));
            if (!unit->scene_model() || !unit->scene_model()->animator())
                return;
            units.push_back(std::move(unit));
        }
    }

    bool loaded() const { return machine != nullptr && static_cast<int>(units.size()) == rig_machine_units(); }

    // Every unit gets an instance of the machine, or loses its own.
    void start_machines() {
        for (const auto& unit : units)
            unit->set_state_machine_instance(animation::StateMachineInstance::create(machine, unit.get()));
    }
    void stop_machines() {
        for (const auto& unit : units)
            unit->set_state_machine_instance(nullptr);
    }

    // One frame of every unit, in the unit update's order: before (given
    // the unit's instance), the instance's update, the animator, the
    // queued actions.
    template <class Before>
    void frame(Before&& before) {
        game.application->advance_frame_count();
        for (const auto& unit : units) {
            animation::StateMachineInstance& instance = *unit->state_machine_instance();
            before(instance);
            instance.update(rig_machine_step);
            unit->scene_model()->animator()->update(rig_machine_step);
            instance.fire_pending_actions();
        }
    }
    void frame() {
        frame([](animation::StateMachineInstance&) {});
    }

    StartedGame game;
    SceneModelLoader loader;
    animation::StateMachine* machine = nullptr;
    std::vector<std::unique_ptr<Unit>> units;

private:
    static std::vector<animation_test::BoneKeys> keys(float length) {
        return {{"m_0", {{0.0f, {0, 0, 0}}, {length, {0, 100, 0}}}, {{0.0f, {0, 0, 0, 1}}, {length, {0, 0, 0, 1}}}},
                {"m_1", {{0.0f, {0, 0, 10}}}, {{0.0f, {0, 0, 0, 1}}, {length, {0, 0, 0.7071068f, 0.7071068f}}}},
                {"m_2", {{0.0f, {0, 0, 20}}}, {{0.0f, {0, 0, 0, 1}}}}};
    }

    static std::string definitions(const std::vector<RigAnimation>& animations) {
        std::string entries;
        for (const RigAnimation& each : animations)
            entries += "<anim name=\"" + each.name + "\" file=\"anims/" + each.name + ".blb\"/>";
        return R"(<anim_def>
            <animatable_set name="rig_bones">
                <bone name="m_0" root="true" alignment="true"/>
                <bone name="m_1"/>
                <bone name="m_2"/>
            </animatable_set>
            <animation_set name="rig" animatable_set="rig_bones">)" +
               entries + "</animation_set></anim_def>";
    }

    static GameFiles files(const std::string& folder_prefix, const std::vector<RigAnimation>& animations) {
        GameFiles f;
        f.folder_prefix = folder_prefix;
        f.extra_files = {
            {"units/rig.korvel", korvel_file_of_models(3)},
            {"data/objects/rig.xml", R"(<dynamic_object><korvel file="units/rig.korvel" orientation_object="m_0"/>
                <object name="m_0"/><object name="m_1"/><object name="m_2"/><animation_set name="rig"/></dynamic_object>)"}};
        for (const RigAnimation& each : animations)
            f.extra_files.emplace_back("anims/" + each.name + ".blb",
                                       animation_test::animation_blb(each.length, keys(each.length)));
        return f;
    }
};

} // namespace bench
