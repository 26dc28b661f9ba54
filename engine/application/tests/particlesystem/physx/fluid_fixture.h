#pragma once
// A fluid manager over a scene of the physics layer, fed definitions from a
// map of XML texts and a fixed frame step; a frame is a fetched step and the
// manager's update, as the physics scene runs them.
#include "particlesystem/physx/physx_fluid_manager.h"
#include "particlesystem/random_unit.h"

#include "platform/physics/nx_physics.h"

#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace fluid_test {

inline constexpr float kStep = 1.0f / 60.0f;

inline kvl::Node fluid_node(const std::string& xml) {
    kvl::Node node;
    kvl::parse_xml_into(node, xml);
    return node;
}

// A fluid with one emitter (a rectangle of constant flow unless the emitter's
// attributes say otherwise) and a visualizer; extra root attributes and
// children as given.
inline std::string fluid_xml(const std::string& attributes, std::string emitter = "name=\"tap\"",
                      const std::string& children = "<billboardvisualizer/>") {
    if (emitter.find("type=") == std::string::npos)
        emitter += " type=\"constant_flowrate\"";
    if (emitter.find("shape=") == std::string::npos)
        emitter += " shape=\"rectangle\"";
    return "<fluid simulation_method=\"no_particle_interaction\" " + attributes + "><emitter " + emitter + "/>" +
           children + "</fluid>";
}

class FluidManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
        ASSERT_NE(sdk, nullptr);
        NxSceneDesc desc;
        desc.gravity = {0, 0, -9.81f};
        desc.flags = 0;
        scene = sdk->createScene(desc);
        ASSERT_NE(scene, nullptr);
        effects_tng::random_reset_for_tests();
        manager = std::make_unique<PhysxFluidManager>(
            *scene, false,
            [this](kvl::idstring name, kvl::Node& out) {
                const auto it = entries.find(name.c_str());
                KVL_CHECK_MSG(it != entries.end(), "no entry");
                out = fluid_node(it->second);
            },
            [] { return kStep; });
    }
    void TearDown() override {
        manager.reset();
        if (sdk)
            NxReleasePhysicsSDK(sdk);
    }
    // A fetched step, then the manager's update, as the physics scene runs them.
    void frame(int count = 1) {
        for (int i = 0; i < count; ++i) {
            scene->simulate(kStep);
            scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
            manager->update();
        }
    }

    std::map<std::string, std::string> entries;
    NxPhysicsSDK* sdk = nullptr;
    NxScene* scene = nullptr;
    std::unique_ptr<PhysxFluidManager> manager;
};

} // namespace fluid_test
