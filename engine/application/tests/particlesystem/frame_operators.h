#pragma once
// Test-only operators for whole frames of effects: a simulator that records
// its steps, a visualizer that writes one billboard per particle into its
// effect set's billboard group, an initializer that breaks its contract, and
// the registries that hold them beside the engine's box initializers.
// Each can be told to break one rule of the operator contract ("fault").
#include "effect_fixture.h"

#include "particlesystem/billboard_groups.h"
#include "particlesystem/effect_manager.h"
#include "particlesystem/initializers.h"
#include "particlesystem/light_pool.h"
#include "particlesystem/visualizers.h"
#include "render/texture_cache.h"

#include "korvelx/drawing/billboard_producer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace effects_tng::effect_test {

// "test_steps" ("fault": "channel", "state" or "bounds"): the state block
// "steps" records each step's time and length and counts the steps.
class TestStepsSimulator : public SimulatorStackBase {
public:
    static constexpr int MAX = 16;
    struct alignas(16) State {
        float times[MAX] = {};
        float steps[MAX] = {};
        int32_t count = 0;
    };

    void declare_access(Accessor::Pattern& pattern) const override {
        pattern.push_back({Accessor::READ_WRITE, POSITION});
    }
    void configure(NodeCursor& cursor, CreationContext&) override {
        cursor.node().get_parameter(kvl::idstring("fault"), _fault);
        cursor.advance();
    }
    std::string type_name() const override { return "TestSteps<>"; }
    void declare_keys(SimulatorStateRegistry& registry) const override {
        const State initial;
        registry.add_simulator_state(kvl::idstring("steps"), &initial, sizeof initial, {});
    }
    void process(SimulatorArgs& args) const override {
        if (_fault == "channel")
            args.bounds->grow({0, 0, 0, 0});
        else if (_fault != "bounds")
            grow_by_positions(args);
        else
            take_channel(*args.block, *args.cursor);
        if (_fault == "state")
            return;
        auto* state = reinterpret_cast<State*>(take_state(*args.states));
        if (state->count < MAX) {
            state->times[state->count] = args.time->x;
            state->steps[state->count] = args.dt->x;
        }
        ++state->count;
    }

private:
    std::string _fault;
};

// The recorded steps of the atom.
inline const TestStepsSimulator::State& steps_of(const Atom& atom) {
    return *reinterpret_cast<const TestStepsSimulator::State*>(atom.simulator_states.data());
}

// The billboard vertex channels the test visualizer writes.
inline kvl::BillboardConfig test_billboard_config(kvl::idstring render_template) {
    kvl::BillboardConfig config;
    config.render_template = render_template;
    config.channels = {{kvl::CT_FLOAT3, kvl::CK_BILLBOARD_POSITION}, {kvl::CT_FLOAT2, kvl::CK_BILLBOARD_SIZE},
                       {kvl::CT_FLOAT2, kvl::CK_BILLBOARD_UV_MIN},   {kvl::CT_FLOAT2, kvl::CK_BILLBOARD_UV_MAX},
                       {kvl::CT_FLOAT2, kvl::CK_BILLBOARD_PIVOT},    {kvl::CT_COLOR32, kvl::CK_COLOR0}};
    return config;
}

// "test_billboard" ("size" in centimetres, default 4; "color" ARGB as a
// decimal number, default opaque red; "write": how many it writes of its
// reservation, default all; "template", default "LineObject"; "texture":
// the diffuse texture's name, none by default; "fault":
// "cursor", "billboards", "lights" or "overwrite"): one square, camera
// facing billboard per particle, in the effect set's group of its
// configuration.
class TestBillboardVisualizer : public VisualizerStackBase {
public:
    ~TestBillboardVisualizer() override {
        if (_manager)
            _manager->unref_billboards(_config);
        if (_config.textures[0] && TextureCache::instance())
            TextureCache::instance()->release(_config.textures[0]);
    }
    void declare_access(Accessor::Pattern& pattern) const override { pattern.push_back({Accessor::READ, POSITION}); }
    void configure(NodeCursor& cursor, CreationContext& context) override {
        const kvl::Node& node = cursor.node();
        read_parameter(node, kvl::idstring("size"), _size);
        float color = 0.0f;
        if (read_parameter(node, kvl::idstring("color"), color))
            _color = static_cast<uint32_t>(static_cast<double>(color));
        read_parameter(node, kvl::idstring("write"), _write);
        std::string name = "LineObject";
        node.get_parameter(kvl::idstring("template"), name);
        node.get_parameter(kvl::idstring("fault"), _fault);
        _config = test_billboard_config(kvl::idstring(name.c_str()));
        std::string texture;
        if (node.get_parameter(kvl::idstring("texture"), texture) && TextureCache::instance())
            _config.textures[0] = TextureCache::instance()->get_texture(texture, false, TextureCache::NORMAL);
        _manager = context.manager;
        _groups = _manager->ref_billboards(_config);
        cursor.advance();
    }
    std::string type_name() const override { return "TestBillboard<>"; }
    float bounding_margin() const override { return _size * 0.5f; }
    void reserve_ranges(ReserveArgs& args) const override {
        args.billboard_ranges->push_back(_groups[static_cast<size_t>(args.set_index)]->reserve(args.particle_count));
        if (_fault == "lights")
            args.light_ranges->push_back(0);
    }
    void process(VisualizerArgs& args) const override {
        if (_fault == "cursor")
            return;
        const uint32_t c = *(*args.cursor)++;
        if (_fault == "billboards")
            return;
        BillboardGroup& group = *_groups[static_cast<size_t>(args.set_index)];
        BillboardRange& range = group.range(*(*args.billboard_range)++);
        const kvl::vertexstream& out = group.writing_stream();
        const int32_t count = args.block->count;
        const int32_t n = _write < 0 ? count : std::min(_write, count);
        const auto position = out.find_channel(kvl::CK_BILLBOARD_POSITION);
        const auto size = out.find_channel(kvl::CK_BILLBOARD_SIZE);
        const auto uv_min = out.find_channel(kvl::CK_BILLBOARD_UV_MIN);
        const auto uv_max = out.find_channel(kvl::CK_BILLBOARD_UV_MAX);
        const auto pivot = out.find_channel(kvl::CK_BILLBOARD_PIVOT);
        const auto color = out.find_channel(kvl::CK_COLOR0);
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t b = static_cast<uint32_t>(range.first + i);
            const float* p = reinterpret_cast<const float*>(args.block->address(c, i));
            float* q = &position.at<float>(b);
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
            (&size.at<float>(b))[0] = (&size.at<float>(b))[1] = _size;
            (&uv_min.at<float>(b))[0] = (&uv_min.at<float>(b))[1] = 0.0f;
            (&uv_max.at<float>(b))[0] = (&uv_max.at<float>(b))[1] = 1.0f;
            (&pivot.at<float>(b))[0] = (&pivot.at<float>(b))[1] = 0.5f;
            color.at<uint32_t>(b) = _color;
        }
        range.written = _fault == "overwrite" ? count + 1 : n;
    }

    const std::vector<BillboardGroup*>& groups() const { return _groups; }

private:
    float _size = 4.0f;
    uint32_t _color = 0xFFFF0000u;
    int32_t _write = -1;
    std::string _fault;
    kvl::BillboardConfig _config;
    EffectManager* _manager = nullptr;
    std::vector<BillboardGroup*> _groups;
};

// "test_light" ("multiplier", "far"): one light request per particle at the
// particle's position, as long as the pool has lights.
class TestLightVisualizer : public VisualizerStackBase {
public:
    void declare_access(Accessor::Pattern& pattern) const override { pattern.push_back({Accessor::READ, POSITION}); }
    void configure(NodeCursor& cursor, CreationContext&) override {
        read_parameter(cursor.node(), kvl::idstring("multiplier"), _values.multiplier);
        read_parameter(cursor.node(), kvl::idstring("far"), _values.far_range);
        cursor.advance();
    }
    std::string type_name() const override { return "TestLight<>"; }
    void process(VisualizerArgs& args) const override {
        const uint32_t c = *(*args.cursor)++;
        if (!args.light_pool)
            return;
        for (int32_t i = 0; i < args.block->count; ++i) {
            LightRequest* request = args.light_pool->take_request();
            if (!request)
                return;
            const float* p = reinterpret_cast<const float*>(args.block->address(c, i));
            std::copy(p, p + 3, request->position);
            request->values = _values;
        }
    }

private:
    kvl::LightValues _values;
};

// "test_bad_init": declares POSITION and never takes it.
class TestBadInitializer : public InitializerStackBase {
public:
    void declare_access(Accessor::Pattern& pattern) const override {
        pattern.push_back({Accessor::WRITE, POSITION});
    }
    void configure(NodeCursor& cursor, CreationContext&) override { cursor.advance(); }
    std::string type_name() const override { return "TestBadInit<>"; }
};

inline OperatorCreators frame_creators() {
    static const CreatorRegistry<Initializer> initializers = [] {
        CreatorRegistry<Initializer> r;
        r.add<BoxRandomInitializer<PositionBox>>({"boxrandomposition"});
        r.add<TestBadInitializer>({"test_bad_init"});
        return r;
    }();
    static const CreatorRegistry<Simulator> simulators = [] {
        CreatorRegistry<Simulator> r;
        r.add<TestStepsSimulator>({"test_steps"});
        return r;
    }();
    static const CreatorRegistry<Visualizer> visualizers = [] {
        CreatorRegistry<Visualizer> r;
        r.add<TestBillboardVisualizer>({"test_billboard"});
        r.add<TestLightVisualizer>({"test_light"});
        return r;
    }();
    return {&initializers, &simulators, &visualizers};
}

// An atom whose particles start in the box min..max, recorded by
// test_steps and drawn by test_billboard.
inline std::string frame_atom(const std::string& attributes, const std::string& box = "0 0 0",
                              const std::string& simulator = "<test_steps/>",
                              const std::string& visualizer = "<test_billboard/>",
                              const std::string& initializer = "") {
    return "<atom " + attributes + "><initializerstack>" +
           (initializer.empty() ? R"(<boxrandomposition min=")" + box + R"(" max=")" + box + R"(" relative="effect"/>)"
                                : initializer) +
           "</initializerstack><simulatorstack>" + simulator + "</simulatorstack><visualizerstack>" + visualizer +
           "</visualizerstack></atom>";
}

} // namespace effects_tng::effect_test
