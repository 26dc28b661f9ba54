#pragma once
// What the effect tests share: test-only simulators and visualizers filed
// under keys of their own in registries the tests own (the engine's
// initializers beside them), managers with or without the effects thread,
// and a frame in the order the application runs it.
#include "../../../korvelx/tests/files/temp_folder.h"

#include "particlesystem/effect_manager.h"
#include "particlesystem/effect_set.h"
#include "particlesystem/simulators.h"
#include "particlesystem/teleporter.h"
#include "particlesystem/world_slicer.h"
#include "particlesystem/visualizers.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/layered/priority_filesystem.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "korvelx/utility/timers/timer.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace effects_tng::effect_test {

// Takes the POSITION index and grows the bounds by the effect's origin and
// every particle's position.
inline void grow_by_positions(SimulatorArgs& args) {
    const unsigned char* position = take_channel(*args.block, *args.cursor);
    args.bounds->grow({args.frame->origin[0], args.frame->origin[1], args.frame->origin[2], 0.0f});
    for (int32_t i = 0; i < args.block->count; ++i)
        args.bounds->grow(*reinterpret_cast<const Vec4*>(position + static_cast<size_t>(i) * args.block->stride));
}

// "test_state" ("name", "particle_lifetime"): reads and writes POSITION and
// keeps a state block of four variables: "particle_lifetime" (float),
// "count" (int), "pair" (two floats) and "quad" (four floats).
class TestStateSimulator : public SimulatorStackBase {
public:
    struct alignas(16) State {
        float quad[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float particle_lifetime = 0.0f;
        int32_t count = 7;
        float pair[2] = {0.0f, 0.0f};
    };

    void declare_access(Accessor::Pattern& pattern) const override {
        pattern.push_back({Accessor::READ_WRITE, POSITION});
    }
    void configure(NodeCursor& cursor, CreationContext& context) override {
        const kvl::Node& node = cursor.node();
        node.get_parameter(kvl::idstring("name"), _name);
        _state.particle_lifetime = 2.0f;
        node.get_parameter(kvl::idstring("particle_lifetime"), _state.particle_lifetime);
        seen = context;
        cursor.advance();
    }
    std::string type_name() const override { return "TestState<>"; }
    // Takes its channel and its state and grows the bounds by every position.
    void process(SimulatorArgs& args) const override {
        grow_by_positions(args);
        take_state(*args.states);
    }
    void declare_keys(SimulatorStateRegistry& registry) const override {
        VariableLookup lookup;
        lookup.add(kvl::idstring("quad"), offsetof(State, quad), VALUE_VEC4);
        lookup.add(kvl::idstring("particle_lifetime"), offsetof(State, particle_lifetime), VALUE_FLOAT);
        lookup.add(kvl::idstring("count"), offsetof(State, count), VALUE_INT);
        lookup.add(kvl::idstring("pair"), offsetof(State, pair), VALUE_VECTOR2);
        registry.add_simulator_state(_name, &_state, sizeof _state, lookup);
    }

    CreationContext seen;

private:
    kvl::idstring _name;
    State _state;
};

// "test_plain": reads and writes POSITION, no state.
class TestPlainSimulator : public SimulatorStackBase {
public:
    void declare_access(Accessor::Pattern& pattern) const override {
        pattern.push_back({Accessor::READ_WRITE, POSITION});
    }
    void configure(NodeCursor& cursor, CreationContext& context) override {
        seen = context;
        cursor.advance();
    }
    std::string type_name() const override { return "TestPlain<>"; }
    void process(SimulatorArgs& args) const override { grow_by_positions(args); }
    CreationContext seen;
};

// "test_silent": touches no channel; the stack of it alone declares nothing.
class TestSilentSimulator : public SimulatorStackBase {
public:
    void configure(NodeCursor& cursor, CreationContext&) override { cursor.advance(); }
    std::string type_name() const override { return "TestSilent<>"; }
};

// "test_reader" ("reads": a channel name, default "POSITION"): reads that
// channel; keeps the creation context it was configured with.
class TestReaderVisualizer : public VisualizerStackBase {
public:
    void declare_access(Accessor::Pattern& pattern) const override { pattern.push_back({Accessor::READ, _reads}); }
    void configure(NodeCursor& cursor, CreationContext& context) override {
        std::string reads = "POSITION";
        cursor.node().get_parameter(kvl::idstring("reads"), reads);
        _reads = reads == "COLOR" ? COLOR : POSITION;
        seen = context;
        cursor.advance();
    }
    std::string type_name() const override { return "TestReader<>"; }
    void process(VisualizerArgs& args) const override { ++*args.cursor; }
    CreationContext seen;

private:
    Channel _reads = POSITION;
};

// "test_world": collides with the world; its state keeps the geometry of
// the last step and counts the steps made with the empty slice.
class TestWorldSimulator : public SimulatorStackBase {
public:
    struct alignas(16) State {
        const WorldSlice* world = nullptr;
        int32_t steps = 0;
        int32_t empty_steps = 0;
    };
    void declare_access(Accessor::Pattern& pattern) const override {
        pattern.push_back({Accessor::READ_WRITE, POSITION});
    }
    void configure(NodeCursor& cursor, CreationContext&) override { cursor.advance(); }
    std::string type_name() const override { return "TestWorld<>"; }
    bool uses_world_collision() const override { return true; }
    void declare_keys(SimulatorStateRegistry& registry) const override {
        const State initial;
        registry.add_simulator_state(kvl::idstring("world"), &initial, sizeof initial, {});
    }
    void process(SimulatorArgs& args) const override {
        grow_by_positions(args);
        auto* state = reinterpret_cast<State*>(take_state(*args.states));
        state->world = args.world;
        ++state->steps;
        if (args.world && args.world->triangle_count() == 0)
            ++state->empty_steps;
    }
};

// "test_raiser" ("event", default "tick"; "particle", default every one):
// each step raises the event for the particle, or for every particle, at the
// effect's origin moved by the particle index along x.
class TestRaiserSimulator : public SimulatorStackBase {
public:
    void declare_access(Accessor::Pattern& pattern) const override {
        pattern.push_back({Accessor::READ_WRITE, POSITION});
    }
    void configure(NodeCursor& cursor, CreationContext&) override {
        cursor.node().get_parameter(kvl::idstring("event"), _event);
        cursor.node().get_parameter(kvl::idstring("particle"), _particle);
        cursor.advance();
    }
    std::string type_name() const override { return "TestRaiser<>"; }
    void process(SimulatorArgs& args) const override {
        grow_by_positions(args);
        const auto raise = [&](int32_t i) {
            ParticleEvent event;
            event.particle = i;
            event.name = _event;
            event.position[0] = args.frame->origin[0] + static_cast<float>(i);
            event.position[1] = args.frame->origin[1];
            event.position[2] = args.frame->origin[2];
            args.events->push_back(event);
        };
        if (_particle >= 0)
            raise(_particle);
        else
            for (int32_t i = 0; i < args.block->count; ++i)
                raise(i);
    }

private:
    kvl::idstring _event{"tick"};
    int32_t _particle = -1;
};

// The state of the test_world simulator of an atom whose only simulator it is.
inline const TestWorldSimulator::State& world_state(const Atom& atom) {
    return *reinterpret_cast<const TestWorldSimulator::State*>(atom.simulator_states.data());
}

inline OperatorCreators test_creators() {
    static const CreatorRegistry<Simulator> simulators = [] {
        CreatorRegistry<Simulator> r;
        r.add<TestStateSimulator>({"test_state"});
        r.add<TestPlainSimulator>({"test_plain"});
        r.add<TestWorldSimulator>({"test_world"});
        r.add<TestRaiserSimulator>({"test_raiser"});
        r.add<TestSilentSimulator>({"test_silent"});
        // The engine's integrators, for the stacks scripts ask about.
        add_motion_simulators(r);
        add_teleport_simulators(r);
        return r;
    }();
    static const CreatorRegistry<Visualizer> visualizers = [] {
        CreatorRegistry<Visualizer> r;
        r.add<TestReaderVisualizer>({"test_reader"});
        return r;
    }();
    return {&initializer_creators(), &simulators, &visualizers};
}

inline kvl::Node parse_node(const std::string& xml) {
    kvl::Node node;
    kvl::parse_xml_into(node, xml);
    return node;
}

// An atom element: the attributes given, the three stacks unless stacks
// replaces them.
inline std::string atom_xml(const std::string& attributes, const std::string& stacks = "") {
    const std::string standard =
        R"(<initializerstack><boxrandomposition min="0 0 0" max="1 1 1" relative="effect"/></initializerstack>)"
        R"(<simulatorstack><test_state name="life"/></simulatorstack>)"
        R"(<visualizerstack><test_reader/></visualizerstack>)";
    return "<atom " + attributes + ">" + (stacks.empty() ? standard : stacks) + "</atom>";
}

// A manager with the test operators, its effects thread on or off.
inline std::unique_ptr<EffectManager> make_manager(bool threaded) {
    EffectManager::Options options;
    options.threaded = threaded;
    options.creators = test_creators();
    return std::make_unique<EffectManager>(options);
}

// The thread manager the effects thread needs, made for the test when the
// process has none and gone with it.
class ThreadManagerScope {
public:
    ThreadManagerScope() {
        if (!kvl::ThreadManager::instance()) {
            new kvl::ThreadManager("Main");
            _made = true;
        }
    }
    ~ThreadManagerScope() {
        if (_made)
            delete kvl::ThreadManager::instance();
    }

private:
    bool _made = false;
};

// A main database over a temporary folder whose "effect" entries are the
// given definitions; a file can be rewritten or removed afterwards.
class EffectDatabase {
public:
    explicit EffectDatabase(const std::map<std::string, std::string>& effects) {
        std::string index = "<database>\n";
        for (const auto& [name, xml] : effects) {
            index += "<entry type=\"effect\" name=\"" + name + "\" extension=\"xml\" path=\"effects/" + name +
                     ".xml\"/>\n";
            folder.write("db/effects/" + name + ".xml", xml);
        }
        folder.write("db/info.xml", "<database name=\"game\"/>\n");
        folder.write("db/index.xml", index + "</database>\n");
        disk = std::make_unique<kvl::DiskFileSystem>(folder.path());
        files.mount("", disk.get(), 0, false, false);
        database = std::make_unique<kvl::MainDatabase>(false, &files, "db");
        loaded = database->load();
        database->set_readonly(true);
    }
    std::string file(const std::string& name) const { return folder / ("db/effects/" + name + ".xml"); }

    kvl_test::TempFolder folder;
    std::unique_ptr<kvl::DiskFileSystem> disk;
    kvl::PriorityFileSystem files;
    std::unique_ptr<kvl::MainDatabase> database;
    bool loaded = false;
};

// One frame as the application runs it: the world update, the freeze after
// "render", the effects work after the hand-over. The timer steps by delta
// first. Each step's failure is collected, the frame goes on.
inline std::vector<std::string> run_frame(EffectManager& manager, kvl::Timer& timer, float delta) {
    std::vector<std::string> errors;
    timer.advance(delta);
    const std::function<void()> steps[] = {[&] { manager.update(); }, [&] { manager.freeze(0); },
                                           [&] { manager.begin_effects_work(); }};
    for (const auto& step : steps) {
        try {
            step();
        } catch (const std::exception& e) {
            errors.push_back(e.what());
        }
    }
    return errors;
}

} // namespace effects_tng::effect_test
