// Effect definitions read from XML: an atom's parameters in their order,
// with every failure the loader knows; fade limits worked out from the
// distances by hand; the channel check; "use" and "use_random" lists and
// loads through the manager, cycles included.
#include "effect_fixture.h"

#include "particlesystem/effect.h"

#include "failure_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

namespace effects_tng::effect_test {
namespace {

using testing::HasSubstr;

struct LoadCase {
    const char* what;
    std::string atom;
    // Empty: loads.
    const char* condition;
    const char* message;
};

std::string standard_sizes() { return R"(lifetime="1" min_size="1" max_size="2")"; }

TEST(EffectLoader, AtomParametersAndTheirFailures) {
    const std::string init = R"(<initializerstack><boxrandomposition min="0 0 0" max="1 1 1" relative="effect"/></initializerstack>)";
    const std::string sim = R"(<simulatorstack><test_plain/></simulatorstack>)";
    const std::string vis = R"(<visualizerstack><test_reader/></visualizerstack>)";
    const LoadCase cases[] = {
        {"no lifetime", atom_xml(R"(min_size="1" max_size="2")"), "had_lifetime", "No lifetime defined for atom"},
        {"preroll 5, endless", atom_xml(R"(lifetime="-1" preroll="5" min_size="1" max_size="2")"), "", ""},
        {"preroll 5.01", atom_xml(R"(lifetime="-1" preroll="5.01" min_size="1" max_size="2")"), "_preroll_s <= 5",
         "Atom cannot have a preroll time longer than 5s"},
        {"negative preroll", atom_xml(R"(lifetime="-1" preroll="-0.5" min_size="1" max_size="2")"),
         "_preroll_s >= 0", "Atom cannot have a negative preroll time"},
        {"preroll with lifetime 0", atom_xml(R"(lifetime="0" preroll="1" min_size="1" max_size="2")"),
         "_preroll_s == 0.0f || _lifetime < 0", "Atom cannot have a preroll time and a finite lifetime"},
        {"fade in 0, length -3", atom_xml(standard_sizes() + R"( fade_in_start="0" fade_in_length="-3")"),
         "fade_in_length >= 0", "Fade in length cannot be negative"},
        {"fade in -1, length -3 unread", atom_xml(standard_sizes() + R"( fade_in_start="-1" fade_in_length="-3")"),
         "", ""},
        {"two simulator stacks", atom_xml(standard_sizes(), init + sim + sim + vis), "!_simulator",
         "There cannot be two simulator stack elements in an atom mold"},
        {"two initializer stacks", atom_xml(standard_sizes(), init + init + sim + vis), "!_initializer",
         "There cannot be two initializer stack elements in an atom mold"},
        {"no visualizer", atom_xml(standard_sizes(), init + sim),
         "_initializer != 0 && _simulator != 0 && _visualizer != 0",
         "Missing initializer, simulator or visualizer for atom"},
        {"no min size", atom_xml(R"(lifetime="1" max_size="2")"), "had_size", "No min size defined for atom"},
        {"no max size", atom_xml(R"(lifetime="1" min_size="2")"), "had_size", "No max size defined for atom"},
        {"negative min size", atom_xml(R"(lifetime="1" min_size="-1" max_size="2")"), "_min_size >= 0",
         "Atom cannot have a negative min size"},
        {"negative max size", atom_xml(R"(lifetime="1" min_size="1" max_size="-2147483647")"), "_max_size >= 0",
         "Atom cannot have a negative max size"},
        {"unwritten COLOR read",
         atom_xml(standard_sizes(), init + sim + R"(<visualizerstack><test_reader reads="COLOR"/></visualizerstack>)"),
         "Accessor::consistent(pattern)", "Visualizer reads from channels before they have been written"},
        {"simulator reads before any write",
         atom_xml(standard_sizes(),
                  R"(<initializerstack><boxrandomvelocity min="0 0 0" max="1 1 1" relative="effect"/></initializerstack>)" +
                      sim + vis),
         "Accessor::consistent(pattern)", "Simulator reads from channels before they have been written"},
        {"listener without event",
         atom_xml(standard_sizes(), init + sim + vis + R"(<effect_spawn effect="x"/>)"), "had",
         "Missing event type for internal event listener"},
        {"play_sound without drag flag",
         atom_xml(standard_sizes(), init + sim + vis + R"(<play_sound event="tick" cue="bang"/>)"), "had",
         "Missing drag flag for play sound handler"},
        {"NaN lifetime", atom_xml(R"(lifetime="nan" min_size="1" max_size="2")"), "finite",
         "Parameter lifetime is not a finite number"},
    };
    auto manager = make_manager(false);
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        AtomMold mold;
        EffectNames referenced;
        std::string error;
        try {
            mold.load(parse_node(c.atom), *manager, referenced);
        } catch (const kvl::ErrorWithCStack& e) {
            error = e.what();
        }
        if (std::string(c.message).empty()) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_THAT(error, HasSubstr(c.condition));
            EXPECT_THAT(error, HasSubstr(c.message));
        }
    }
}

TEST(EffectLoader, FadeDistancesBecomeBandsAndSquaredLimits) {
    struct Fade {
        const char* attributes;
        float band;
        float far_limit;
        float context_start;
    };
    // band = min(max(0.2 x, 100), 5000) with x = 100 × start; far = (x + band)².
    const Fade fades[] = {
        {R"(fade_out_start="10")", 200.0f, 1200.0f * 1200.0f, 1000.0f},
        {R"(fade_out_start="0.2")", 100.0f, 120.0f * 120.0f, 20.0f},
        {R"(fade_out_start="500")", 5000.0f, 55000.0f * 55000.0f, 50000.0f},
        {R"(fade_out_start="0")", 1.0f, FLT_MAX, FLT_MAX},
        {"", 1.0f, FLT_MAX, FLT_MAX},
    };
    auto manager = make_manager(false);
    for (const Fade& f : fades) {
        SCOPED_TRACE(f.attributes);
        AtomMold mold;
        EffectNames referenced;
        mold.load(parse_node(atom_xml(standard_sizes() + " " + f.attributes + R"( fade_in_start="2" fade_in_length="3")")),
                  *manager, referenced);
        EXPECT_FLOAT_EQ(mold.far_fade_limit().x, f.far_limit);
        EXPECT_FLOAT_EQ(mold.far_fade_limit().w, f.far_limit);
        EXPECT_FLOAT_EQ(mold.near_fade_limit().z, 200.0f * 200.0f);
        // Every stack is configured with the same distances in centimetres.
        const auto* visualizer = dynamic_cast<const TestReaderVisualizer*>(mold.visualizer());
        ASSERT_NE(visualizer, nullptr);
        EXPECT_FLOAT_EQ(visualizer->seen.fade_out_length, f.band);
        EXPECT_FLOAT_EQ(visualizer->seen.fade_out_start, f.context_start);
        EXPECT_FLOAT_EQ(visualizer->seen.fade_in_start, 200.0f);
        EXPECT_FLOAT_EQ(visualizer->seen.fade_in_length, 300.0f);
        EXPECT_EQ(visualizer->seen.manager, manager.get());
    }
    AtomMold no_near;
    EffectNames referenced;
    no_near.load(parse_node(atom_xml(standard_sizes() + R"( fade_in_start="-1")")), *manager, referenced);
    EXPECT_EQ(no_near.near_fade_limit().x, 0.0f);
}

TEST(EffectLoader, PoliciesStacksStatesAndChannels) {
    auto manager = make_manager(false);
    const std::string stacks =
        R"(<initializerstack><boxrandomposition min="0 0 0" max="1 1 1" relative="effect"/>)"
        R"(<boxrandomcolor min="0 0 0" max="1 1 1"/></initializerstack>)"
        R"(<simulatorstack><test_state name="first"/><test_plain/><test_state name="second"/></simulatorstack>)"
        R"(<visualizerstack><test_reader reads="COLOR"/></visualizerstack>)"
        R"(<unknown_element/><play_sound event="tick" cue="bang" once_then_drag="true"/>)";
    AtomMold mold;
    EffectNames referenced;
    mold.load(parse_node(atom_xml(R"(name="sparks" lifetime="2" cull_policy="Kill" spawn_cull_policy="kill")"
                                  R"( random_start_time="true" min_start_time="0.5" max_start_time="1.5")"
                                  R"( grab_pos="1 2 3" grab_backfacing="true" grab_relative="world")"
                                  R"( min_size="10" max_size="15" cue="hiss")",
                                  stacks)),
              *manager, referenced);
    EXPECT_EQ(mold.name(), kvl::idstring("sparks"));
    // A capital K is not "kill": the default stays.
    EXPECT_EQ(mold.cull_policy(), AtomMold::CULL_FREEZE);
    EXPECT_EQ(mold.spawn_cull_policy(), AtomMold::SPAWN_CULL_KILL);
    EXPECT_FLOAT_EQ(mold.min_start_time(), 0.5f);
    EXPECT_FLOAT_EQ(mold.max_start_time(), 1.5f);
    EXPECT_FLOAT_EQ(mold.grab_position().y, 2.0f);
    EXPECT_TRUE(mold.grab_backfacing());
    EXPECT_TRUE(mold.grab_relative_to_world());
    EXPECT_EQ(mold.cue(), kvl::idstring("hiss"));
    EXPECT_EQ(mold.listeners().at(kvl::idstring("tick")).size(), 1u);
    // Two stateful simulators, each block on a 16-byte boundary.
    ASSERT_EQ(mold.simulator_state_defs().size(), 2u);
    EXPECT_EQ(mold.simulator_state_defs()[0].simulator_name, kvl::idstring("first"));
    EXPECT_EQ(mold.simulator_state_defs()[1].offset, 32u);
    // Channels in order of first mention: POSITION, COLOR; the simulator's
    // three POSITION pairs and the visualizer's COLOR read use their indices.
    EXPECT_EQ(mold.channels(), (std::vector<Channel>{POSITION, COLOR}));
    EXPECT_EQ(mold.initializer_indices(), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(mold.simulator_indices(), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(mold.visualizer_indices(), (std::vector<uint32_t>{1}));

    AtomMold update_render;
    update_render.load(parse_node(atom_xml(standard_sizes() + R"( cull_policy="update_render")")), *manager,
                       referenced);
    EXPECT_EQ(update_render.cull_policy(), AtomMold::CULL_UPDATE_RENDER);
    EXPECT_EQ(update_render.spawn_cull_policy(), AtomMold::SPAWN_START_REGARDLESS);
}

TEST(EffectLoader, UseListsAndAFailedLoadStaysFiled) {
    auto manager = make_manager(false);
    const std::string good = atom_xml(standard_sizes());
    manager->load_effect_node(parse_node("<effect>" + good + "</effect>"), kvl::idstring("b"), false);
    manager->load_effect_node(parse_node("<effect>" + good + "</effect>"), kvl::idstring("c"), false);
    manager->load_effect_node(parse_node(R"(<effect><use name="b"/><use_random/><use_random><e name="b"/><e name="c"/></use_random>)" +
                                         good + "</effect>"),
                              kvl::idstring("a"), false);
    const Effect* a = manager->effect(kvl::idstring("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->use(), (std::vector<kvl::idstring>{kvl::idstring("b")}));
    // The empty group is gone.
    ASSERT_EQ(a->use_random().size(), 1u);
    EXPECT_EQ(a->use_random()[0].size(), 2u);
    EXPECT_EQ(a->referenced().size(), 2u);

    // The second atom fails: the definition stays, with its first atom.
    const std::string error = kvl_test::error_text([&] {
        manager->load_effect_node(parse_node("<effect>" + good + atom_xml(R"(min_size="1" max_size="1")") + good +
                                             "</effect>"),
                                  kvl::idstring("broken"), false);
    });
    EXPECT_THAT(error, HasSubstr("No lifetime defined for atom"));
    ASSERT_TRUE(manager->has_effect(kvl::idstring("broken")));
    EXPECT_EQ(manager->effect(kvl::idstring("broken"))->atoms().size(), 1u);
}

TEST(EffectLoader, EffectsThatUseEachOtherLoadOnceAndSpawnOncePerDefinition) {
    const std::string atom_b = atom_xml(R"(name="b1" lifetime="1" min_size="1" max_size="1")");
    EffectDatabase db(std::map<std::string, std::string>{{"b", "<effect><use name=\"a\"/>" + atom_b + "</effect>"}});
    ASSERT_TRUE(db.loaded);
    auto manager = make_manager(false);
    kvl::Timer timer;
    manager->set_timer(&timer);
    // a is filed before it is read, so b's "use" of a does not load a again
    // (the database has no a: a second load of it would fail).
    manager->load_effect_node(parse_node("<effect><use name=\"b\"/>" +
                                         atom_xml(R"(name="a1" lifetime="1" min_size="1" max_size="1")") + "</effect>"),
                              kvl::idstring("a"), false);
    ASSERT_TRUE(manager->has_effect(kvl::idstring("b")));
    const int32_t id = manager->spawn(kvl::idstring("a"), {}, kvl::GQuat(), {}, nullptr, 0.0f, true);
    EXPECT_TRUE(run_frame(*manager, timer, 0.1f).empty());
    const std::vector<Atom*>* atoms = manager->set(1).atom_table().find(id);
    ASSERT_NE(atoms, nullptr);
    ASSERT_EQ(atoms->size(), 2u);
    EXPECT_EQ((*atoms)[0]->mold->name(), kvl::idstring("a1"));
    EXPECT_EQ((*atoms)[1]->mold->name(), kvl::idstring("b1"));
}

TEST(EffectLoader, AUseWithoutNameFailsInTheDatabaseLookup) {
    EffectDatabase db(std::map<std::string, std::string>{});
    auto manager = make_manager(false);
    const std::string error = kvl_test::error_text([&] {
        manager->load_effect_node(parse_node("<effect><use/></effect>"), kvl::idstring("a"), false);
    });
    EXPECT_THAT(error, HasSubstr("of type effect doesn't exist"));
}

} // namespace
} // namespace effects_tng::effect_test
