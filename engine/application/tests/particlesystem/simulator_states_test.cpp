// Simulator states: the mold's default block as stateful simulators declare
// it, instances' aligned copies, and typed access to effect variables.
#include "particlesystem/creator_registry.h"
#include "particlesystem/simulator_states.h"

#include "failure_text.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace effects_tng {
namespace {

using testing::HasSubstr;

// Test-only simulators with the states of the variable size and variable
// opacity simulators: the configured value as the block, named by the
// element's "name".
class StatelessIntegrator : public SimulatorStackBase {
public:
    void configure(NodeCursor& cursor, CreationContext&) override { cursor.advance(); }
};

class SizeState : public SimulatorStackBase {
public:
    void configure(NodeCursor& cursor, CreationContext&) override {
        cursor.node().get_parameter("name", _name);
        cursor.advance();
    }
    void declare_keys(SimulatorStateRegistry& registry) const override {
        const float size[2] = {2.0f, 3.0f};
        registry.add_simulator_state(_name, size, sizeof size, {{"size", {0, VALUE_VECTOR2}}});
    }

private:
    kvl::idstring _name;
};

class OpacityState : public SimulatorStackBase {
public:
    void configure(NodeCursor& cursor, CreationContext&) override {
        cursor.node().get_parameter("name", _name);
        cursor.advance();
    }
    void declare_keys(SimulatorStateRegistry& registry) const override {
        const float opacity = 0.5f;
        registry.add_simulator_state(_name, &opacity, sizeof opacity, {{"opacity", {0, VALUE_FLOAT}}});
    }

private:
    kvl::idstring _name;
};

// A plane: centre, then normal, four floats each.
class PlaneState : public SimulatorStackBase {
public:
    void configure(NodeCursor& cursor, CreationContext&) override { cursor.advance(); }
    void declare_keys(SimulatorStateRegistry& registry) const override {
        const float plane[8] = {0, 0, 0, 0, 0, 0, 1, 0};
        registry.add_simulator_state("plane", plane, sizeof plane,
                                     {{"center", {0, VALUE_VEC4}}, {"normal", {16, VALUE_VEC4}}});
    }
};

std::unique_ptr<Simulator> state_simulators(const char* xml) {
    static CreatorRegistry<Simulator> registry = [] {
        CreatorRegistry<Simulator> r;
        r.insert({"velocityintegrator"}, std::make_unique<Creator<Simulator, StatelessIntegrator>>());
        r.insert({"variablesize"}, std::make_unique<Creator<Simulator, SizeState>>());
        r.insert({"variableopacity"}, std::make_unique<Creator<Simulator, OpacityState>>());
        r.insert({"planecollision"}, std::make_unique<Creator<Simulator, PlaneState>>());
        return r;
    }();
    kvl::Node element;
    kvl::parse_xml_into(element, xml);
    CreationContext context;
    return build_stack(element, registry, context);
}

template <typename T>
T state_value_at(const unsigned char* block, size_t offset) {
    T value;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

TEST(SimulatorStates, StatefulSimulatorsFillTheMoldsBlockOnSixteenByteBoundaries) {
    SimulatorStateRegistry registry;
    state_simulators(R"(<simulatorstack><velocityintegrator channel="world"/><variablesize name="grow"/>
                  <variableopacity name="fade"/></simulatorstack>)")
        ->declare_keys(registry);

    const auto& defs = registry.simulator_state_defs();
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_EQ(defs[0].simulator_name, kvl::idstring("grow"));
    EXPECT_EQ(defs[0].offset, 0u);
    EXPECT_EQ(defs[1].simulator_name, kvl::idstring("fade"));
    EXPECT_EQ(defs[1].offset, 16u);
    // size (8 bytes), 8 zero bytes of padding, opacity (4 bytes).
    const std::vector<unsigned char>& block = registry.default_block();
    ASSERT_EQ(block.size(), 20u);
    EXPECT_EQ(state_value_at<float>(block.data(), 0), 2.0f);
    EXPECT_EQ(state_value_at<float>(block.data(), 4), 3.0f);
    EXPECT_EQ(std::vector<unsigned char>(block.begin() + 8, block.begin() + 16), std::vector<unsigned char>(8, 0));
    EXPECT_EQ(state_value_at<float>(block.data(), 16), 0.5f);

    EXPECT_EQ(registry.find("fade"), &defs[1]);
    EXPECT_EQ(registry.find("nothing"), nullptr);

    // An instance's copy is its own, aligned, with the same bytes.
    SimulatorStates states = SimulatorStates::copy(registry);
    ASSERT_NE(states.data(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(states.data()) % 16, 0u);
    EXPECT_EQ(states.size(), 20u);
    EXPECT_EQ(std::memcmp(states.data(), block.data(), 20), 0);
    EXPECT_EQ(states.defs(), &defs);

    SimulatorStateRef fade(states.data(), defs[1]);
    fade.set_float("opacity", 0.125f);
    EXPECT_EQ(state_value_at<float>(states.data(), 16), 0.125f);
    EXPECT_EQ(state_value_at<float>(block.data(), 16), 0.5f) << "the mold's default is untouched";
    SimulatorStateRef grow(states.data(), defs[0]);
    grow.set_vector2("size", {7.0f, 8.0f});
    EXPECT_EQ(state_value_at<float>(states.data(), 0), 7.0f);
    EXPECT_EQ(state_value_at<float>(states.data(), 4), 8.0f);
    EXPECT_EQ(grow.variable_address("size", VALUE_VECTOR2), states.data());

    // The mold's default block answers the same way.
    SimulatorStateRef mold_fade(registry.default_block().data(), defs[1]);
    EXPECT_EQ(*static_cast<float*>(mold_fade.variable_address("opacity", VALUE_FLOAT)), 0.5f);
}

TEST(SimulatorStates, AWrongTypeOrAnUnknownNameFailsAndWritesNothing) {
    SimulatorStateRegistry registry;
    state_simulators(R"(<simulatorstack><variablesize name="grow"/></simulatorstack>)")->declare_keys(registry);
    SimulatorStates states = SimulatorStates::copy(registry);
    SimulatorStateRef grow(states.data(), registry.simulator_state_defs()[0]);
    const std::vector<unsigned char> before(states.data(), states.data() + states.size());

    EXPECT_THAT(kvl_test::error_text([&] { grow.set_float("size", 1.0f); }),
                HasSubstr("offset_type.second == type Mismatching types for effect variable size"));
    EXPECT_THAT(kvl_test::error_text([&] { grow.set_int("size", 1); }),
                HasSubstr("Mismatching types for effect variable size"));
    EXPECT_THAT(kvl_test::error_text([&] { grow.set_vector2("opacity", {1, 1}); }),
                HasSubstr("_it->_lookup.has(name) Failure finding effect variable name opacity"));
    EXPECT_THAT(kvl_test::error_text([&] { grow.variable_address("size", VALUE_VEC4); }),
                HasSubstr("Mismatching types for effect variable size"));
    EXPECT_EQ(std::vector<unsigned char>(states.data(), states.data() + states.size()), before);
}

TEST(SimulatorStates, NoStatefulSimulatorsMeanNoBlockAndNoMemory) {
    SimulatorStateRegistry registry;
    state_simulators(R"(<simulatorstack><velocityintegrator/></simulatorstack>)")->declare_keys(registry);
    EXPECT_TRUE(registry.default_block().empty());
    EXPECT_TRUE(registry.simulator_state_defs().empty());
    EXPECT_EQ(registry.find(kvl::idstring()), nullptr);
    const SimulatorStates states = SimulatorStates::copy(registry);
    EXPECT_EQ(states.data(), nullptr);
    EXPECT_EQ(states.size(), 0u);
}

TEST(SimulatorStates, FourFloatVariablesLieOnSixteenBytesAndTheFirstOfANameIsFound) {
    SimulatorStateRegistry registry;
    state_simulators(R"(<simulatorstack><variableopacity/><planecollision/><variableopacity/></simulatorstack>)")
        ->declare_keys(registry);
    const auto& defs = registry.simulator_state_defs();
    ASSERT_EQ(defs.size(), 3u);
    EXPECT_EQ(defs[1].offset, 16u);
    EXPECT_EQ(defs[2].offset, 48u);
    EXPECT_EQ(registry.default_block().size(), 52u);
    // Both unnamed opacities: only the first is reachable by name.
    EXPECT_EQ(registry.find(kvl::idstring()), &defs[0]);

    SimulatorStates states = SimulatorStates::copy(registry);
    SimulatorStateRef plane(states.data(), defs[1]);
    void* normal = plane.variable_address("normal", VALUE_VEC4);
    EXPECT_EQ(normal, states.data() + 32);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(normal) % 16, 0u);
    plane.set_vec4("normal", Vec4{1, 2, 3, 4});
    EXPECT_EQ(state_value_at<float>(states.data(), 32), 1.0f);
    EXPECT_EQ(state_value_at<float>(states.data(), 44), 4.0f);
    EXPECT_EQ(state_value_at<float>(states.data(), 16), 0.0f) << "the centre is untouched";
    EXPECT_EQ(state_value_at<float>(states.data(), 48), 0.5f) << "the next simulator's block is untouched";

    // A variable declared past its block, or a four-float one off a 16-byte boundary, is refused.
    const float bytes[8] = {};
    EXPECT_THAT(kvl_test::error_text([&] {
                    registry.add_simulator_state("bad", bytes, 4, {{"v", {4, VALUE_FLOAT}}});
                }),
                HasSubstr("Effect variable v lies outside its simulator state"));
    EXPECT_THAT(kvl_test::error_text([&] {
                    registry.add_simulator_state("bad", bytes, 32, {{"v", {8, VALUE_VEC4}}});
                }),
                HasSubstr("Effect variable v lies outside its simulator state"));
    EXPECT_EQ(registry.simulator_state_defs().size(), 3u);
}

TEST(SimulatorStates, ValueTypesByName) {
    EXPECT_EQ(value_type_from_name("int"), 0);
    EXPECT_EQ(value_type_from_name("float"), 1);
    EXPECT_EQ(value_type_from_name("kvl::Vector2"), 2);
    EXPECT_EQ(value_type_from_name("vec4"), 3);
}

} // namespace
} // namespace effects_tng
