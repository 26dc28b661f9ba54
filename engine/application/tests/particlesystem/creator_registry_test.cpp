// Building operator stacks from stack elements through creator registries,
// with test-only operators filed under the real key names: fused keys win
// where their names stand together, several operators make a stack, and each
// operator configures itself from its own element.
#include "particlesystem/creator_registry.h"
#include "particlesystem/simulator_states.h"

#include "failure_text.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace effects_tng {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// What the test operators saw while they configured, in order: their type
// prefix, the tag of the element under the cursor and its position.
struct ConfigureRecord {
    std::string who;
    std::string element;
    int position;
    const CreationContext* context;
};
std::vector<ConfigureRecord>& configure_records() {
    static std::vector<ConfigureRecord> records;
    return records;
}

// A test operator of any kind: its work is recording; its access declaration
// is one pair of its own, so declaration order shows.
template <class Base>
class RecordingOperator : public Base {
public:
    RecordingOperator(const char* prefix, Accessor::Pair pair) : _prefix(prefix), _pair(pair) {}

    void configure(NodeCursor& cursor, CreationContext& context) override {
        configure_records().push_back({_prefix, cursor.node().name().to_string(), cursor.position(), &context});
        cursor.advance();
        Base::configure(cursor, context);
    }
    std::string type_name() const override { return _prefix + Base::type_name() + ">"; }
    void declare_access(Accessor::Pattern& pattern) const override {
        pattern.push_back(_pair);
        Base::declare_access(pattern);
    }

private:
    std::string _prefix;
    Accessor::Pair _pair;
};

template <class Base>
struct TestAcceleration : RecordingOperator<Base> {
    TestAcceleration() : RecordingOperator<Base>("ConstantAcceleration<", {Accessor::READ_WRITE, VELOCITY}) {}
};
template <class Base>
struct TestIntegrator : RecordingOperator<Base> {
    TestIntegrator() : RecordingOperator<Base>("VelocityIntegrator<", {Accessor::READ_WRITE, POSITION}) {}
};
template <class Base>
struct TestAger : RecordingOperator<Base> {
    TestAger() : RecordingOperator<Base>("Ager<", {Accessor::READ_WRITE, AGE}) {}
};
template <class Base>
struct TestTeleporter : RecordingOperator<Base> {
    TestTeleporter() : RecordingOperator<Base>("Teleporter<", {Accessor::WRITE_SOME, POSITION}) {}
};
template <class Base>
struct TestWorldCollision : RecordingOperator<Base> {
    TestWorldCollision() : RecordingOperator<Base>("ParticleWorldCollision<", {Accessor::READ_WRITE, POSITION}) {}
    bool uses_world_collision() const override { return true; }
};
template <class Base>
struct TestBoxPosition : RecordingOperator<Base> {
    TestBoxPosition() : RecordingOperator<Base>("BoxRandomPosition<", {Accessor::WRITE, POSITION}) {}
};
template <class Base>
struct TestBoxRotation : RecordingOperator<Base> {
    TestBoxRotation() : RecordingOperator<Base>("BoxRandomRotation<", {Accessor::WRITE, ROTATION}) {}
};
template <class Base>
struct TestMarginVisualizer : RecordingOperator<Base> {
    TestMarginVisualizer() : RecordingOperator<Base>("Billboard<", {Accessor::READ, POSITION}) {}
    float bounding_margin() const override { return margin; }
    float margin = 0.0f;
};

template <class Kind, class T>
std::unique_ptr<CreatorInterface<Kind>> make_creator() {
    return std::make_unique<Creator<Kind, T>>();
}

CreatorKey names_key(std::initializer_list<const char*> names) {
    CreatorKey k;
    for (const char* name : names)
        k.push_back(kvl::idstring(name));
    return k;
}

// The registries as the stack factories fill them, for the keys used here.
const CreatorRegistry<Simulator>& simulator_registry() {
    static CreatorRegistry<Simulator> registry = [] {
        using B = SimulatorStackBase;
        CreatorRegistry<Simulator> r;
        r.insert(names_key({"constantacceleration"}), make_creator<Simulator, TestAcceleration<B>>());
        r.insert(names_key({"velocityintegrator"}), make_creator<Simulator, TestIntegrator<B>>());
        r.insert(names_key({"constantacceleration", "velocityintegrator"}),
                 make_creator<Simulator, TestAcceleration<TestIntegrator<B>>>());
        r.insert(names_key({"velocityintegrator", "ager", "teleporter"}),
                 make_creator<Simulator, TestIntegrator<TestAger<TestTeleporter<B>>>>());
        r.insert(names_key({"teleporter"}), make_creator<Simulator, TestTeleporter<B>>());
        r.insert(names_key({"ager"}), make_creator<Simulator, TestAger<B>>());
        r.insert(names_key({"particleworldcollision"}), make_creator<Simulator, TestWorldCollision<B>>());
        return r;
    }();
    return registry;
}

const CreatorRegistry<Initializer>& initializer_registry() {
    static CreatorRegistry<Initializer> registry = [] {
        using B = InitializerStackBase;
        CreatorRegistry<Initializer> r;
        r.insert(names_key({"boxrandomposition"}), make_creator<Initializer, TestBoxPosition<B>>());
        r.insert(names_key({"boxrandomrotation"}), make_creator<Initializer, TestBoxRotation<B>>());
        r.insert(names_key({"boxrandomposition", "boxrandomrotation"}),
                 make_creator<Initializer, TestBoxPosition<TestBoxRotation<B>>>());
        return r;
    }();
    return registry;
}

// A stack element with the given children, each carrying its position.
kvl::Node stack_element(const char* tag, std::initializer_list<const char*> children) {
    std::string xml = std::string("<") + tag + ">";
    for (const char* child : children)
        xml += std::string("<") + child + "/>";
    xml += std::string("</") + tag + ">";
    kvl::Node node;
    kvl::parse_xml_into(node, xml);
    return node;
}

TEST(OperatorStacks, SimulatorChildrenMakeFusedOperatorsOrStacks) {
    struct Row {
        std::initializer_list<const char*> children;
        bool stack;
        size_t members;
        const char* type_name;
    };
    const Row rows[] = {
        {{"ager"}, false, 1, "Ager<>"},
        {{"constantacceleration", "velocityintegrator"}, false, 1, "ConstantAcceleration<VelocityIntegrator<>>"},
        {{"velocityintegrator", "constantacceleration"}, true, 2,
         "[STACK]:VelocityIntegrator<> + ConstantAcceleration<>"},
        // The three-name key comes first: the pair key cannot take velocityintegrator.
        {{"constantacceleration", "velocityintegrator", "ager", "teleporter"}, true, 2,
         "[STACK]:ConstantAcceleration<> + VelocityIntegrator<Ager<Teleporter<>>>"},
        {{"velocityintegrator", "ager", "teleporter", "velocityintegrator"}, true, 2,
         "[STACK]:VelocityIntegrator<Ager<Teleporter<>>> + VelocityIntegrator<>"},
        {{"teleporter", "ager", "velocityintegrator"}, true, 3,
         "[STACK]:Teleporter<> + Ager<> + VelocityIntegrator<>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type_name);
        const kvl::Node element = stack_element("simulatorstack", row.children);
        CreationContext context;
        const std::unique_ptr<Simulator> built = build_stack(element, simulator_registry(), context);
        EXPECT_EQ(built->type_name(), row.type_name);
        const auto* stack = dynamic_cast<const SimulatorStack*>(built.get());
        EXPECT_EQ(stack != nullptr, row.stack);
        if (stack) {
            EXPECT_EQ(stack->operators().size(), row.members);
        }
    }
}

TEST(OperatorStacks, InitializerPositionAndRotationFuseOnlyInKeyOrder) {
    CreationContext context;
    const auto fused = build_stack(stack_element("initializerstack", {"boxrandomposition", "boxrandomrotation"}),
                                   initializer_registry(), context);
    EXPECT_EQ(fused->type_name(), "BoxRandomPosition<BoxRandomRotation<>>");
    EXPECT_EQ(dynamic_cast<InitializerStack*>(fused.get()), nullptr);

    const auto two = build_stack(stack_element("initializerstack", {"boxrandomrotation", "boxrandomposition"}),
                                 initializer_registry(), context);
    EXPECT_EQ(two->type_name(), "[STACK]:BoxRandomRotation<> + BoxRandomPosition<>");
    ASSERT_NE(dynamic_cast<InitializerStack*>(two.get()), nullptr);
    EXPECT_EQ(dynamic_cast<InitializerStack*>(two.get())->operators().size(), 2u);
}

// Each operator reads the element that names it, with the one context, and
// the cursor ends exactly past the last child.
TEST(OperatorStacks, EachOperatorConfiguresFromItsOwnElement) {
    configure_records().clear();
    const kvl::Node element = stack_element(
        "simulatorstack", {"ager", "constantacceleration", "velocityintegrator", "ager", "teleporter", "ager"});
    CreationContext context;
    context.fade_out_start = 500.0f;
    const auto built = build_stack(element, simulator_registry(), context);
    EXPECT_EQ(built->type_name(),
              "[STACK]:Ager<> + ConstantAcceleration<> + VelocityIntegrator<Ager<Teleporter<>>> + Ager<>");
    std::vector<std::string> seen;
    for (const ConfigureRecord& record : configure_records()) {
        seen.push_back(record.who + record.element + "@" + std::to_string(record.position));
        EXPECT_EQ(record.context, &context);
    }
    EXPECT_THAT(seen, ElementsAre("Ager<ager@0", "ConstantAcceleration<constantacceleration@1",
                                  "VelocityIntegrator<velocityintegrator@2", "Ager<ager@3",
                                  "Teleporter<teleporter@4", "Ager<ager@5"));

    // Configured again by hand, the whole stack moves a cursor by the children exactly.
    NodeCursor cursor(element);
    built->configure(cursor, context);
    EXPECT_EQ(cursor.position(), element.num_children());
}

TEST(OperatorStacks, StacksDeclareAndAnswerThroughTheirMembersInOrder) {
    CreationContext context;
    const auto simulator = build_stack(
        stack_element("simulatorstack", {"constantacceleration", "velocityintegrator", "ager", "teleporter"}),
        simulator_registry(), context);
    Accessor::Pattern pattern;
    simulator->declare_access(pattern);
    ASSERT_EQ(pattern.size(), 4u);
    EXPECT_EQ(pattern[0].component, VELOCITY);
    EXPECT_EQ(pattern[1].component, POSITION);
    EXPECT_EQ(pattern[1].access, Accessor::READ_WRITE);
    EXPECT_EQ(pattern[2].component, AGE);
    EXPECT_EQ(pattern[3].access, Accessor::WRITE_SOME);
    EXPECT_FALSE(simulator->uses_world_collision());

    const auto colliding = build_stack(stack_element("simulatorstack", {"ager", "particleworldcollision"}),
                                       simulator_registry(), context);
    EXPECT_TRUE(colliding->uses_world_collision());

    VisualizerStack visualizers;
    EXPECT_EQ(visualizers.bounding_margin(), 0.0f);
    for (float margin : {0.5f, 3.0f, 1.0f}) {
        auto member = std::make_unique<TestMarginVisualizer<VisualizerStackBase>>();
        member->margin = margin;
        visualizers.append(std::move(member));
    }
    EXPECT_EQ(visualizers.bounding_margin(), 3.0f);
}

TEST(OperatorStacks, FailuresNameWhatCouldNotBeBuilt) {
    struct Row {
        const char* tag;
        std::initializer_list<const char*> children;
        const char* message;
    };
    const Row rows[] = {
        {"simulatorstack", {}, "tuple.size() Nothing in stack"},
        {"initializerstack", {"boxrandomposition", "foo"}, "false Failure resolving tuple (foo)"},
        {"initializerstack", {"foo", "boxrandomposition", "bar"}, "false Failure resolving tuple (foo)"},
        {"initializerstack", {"foo", "bar"}, "false Failure resolving tuple (foo, bar)"},
        {"initializerstack", {"ager"}, "false Failure resolving tuple (ager)"},
        // Tags compare exactly, case included.
        {"simulatorstack", {"velocityintegrator", "Ager"}, "false Failure resolving tuple (Ager)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const kvl::Node element = stack_element(row.tag, row.children);
        CreationContext context;
        const std::string text = kvl_test::error_text([&] {
            if (std::string(row.tag) == "simulatorstack")
                build_stack(element, simulator_registry(), context);
            else
                build_stack(element, initializer_registry(), context);
        });
        EXPECT_THAT(text, HasSubstr(row.message));
    }
}

TEST(CreatorRegistry, ADuplicateInsertFailsAndKeepsTheFirst) {
    CreatorRegistry<Simulator> registry;
    registry.insert(names_key({"ager"}), make_creator<Simulator, TestAger<SimulatorStackBase>>());
    EXPECT_THAT(kvl_test::error_text([&] {
                    registry.insert(names_key({"ager"}), make_creator<Simulator, TestTeleporter<SimulatorStackBase>>());
                }),
                HasSubstr("did_insert Duplicate creator insert"));
    CreationContext context;
    EXPECT_EQ(build_stack(stack_element("simulatorstack", {"ager"}), registry, context)->type_name(), "Ager<>");
}

// Keys of one length that could both match: the one whose names come first in
// text order wins, however the names happen to lie in memory.
TEST(CreatorRegistry, KeysOfEqualLengthOrderByTheirText) {
    using B = SimulatorStackBase;
    CreatorRegistry<Simulator> registry;
    // Interned here in the reverse of their text order.
    registry.insert(names_key({"zz_b", "zz_c"}), make_creator<Simulator, TestTeleporter<TestAger<B>>>());
    registry.insert(names_key({"zz_a", "zz_b"}), make_creator<Simulator, TestAcceleration<TestIntegrator<B>>>());
    registry.insert(names_key({"zz_c"}), make_creator<Simulator, TestAger<B>>());
    registry.insert(names_key({"zz_a"}), make_creator<Simulator, TestIntegrator<B>>());
    CreationContext context;
    const auto built = build_stack(stack_element("simulatorstack", {"zz_a", "zz_b", "zz_c"}), registry, context);
    EXPECT_EQ(built->type_name(), "[STACK]:ConstantAcceleration<VelocityIntegrator<>> + Ager<>");
}

} // namespace
} // namespace effects_tng
