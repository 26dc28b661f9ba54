// Frame drawing on the recording twin: what layers with and without atoms bind, clear
// and call back; where atoms are queued; immediate mode; returning targets to the back
// buffer; the sort modes; techniques the template lacks; rasterizer states.
#include "d3d_frame_drawing_fixture.h"

#include "pc_d3d9_device/device/d3d_render_target_double_buffer_cache.h"

#include "korvelx/materials/rasterizer_sp.h"

namespace {

using namespace d3d9;
using namespace kvl;
using kvl::wd3d::testing::FrameDrawingTest;
using kvl::wd3d::testing::TableGeometryProducer;

const std::vector<float> triangle = {-0.5f, -0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, -0.5f, 0.5f};

class CountingCallback : public RenderLayer::Callback {
public:
    void after_draw(RenderDevice& device) override { seen.push_back(&device); }
    std::vector<RenderDevice*> seen;
};

// A drawn item with the rasterizer source the test gives it.
class RasterizedItem : public kvl::ShaderParameterSource {
public:
    kvl::RasterizerSP* rasterizer = nullptr;
    kvl::RasterizerSP* rasterizer_source() override { return rasterizer; }
};

class RecordedDrawingTest : public FrameDrawingTest {
protected:
    void SetUp() override { start(true); }

    // The first vertex of every non-indexed draw, in order: the atoms' ids here.
    std::vector<int> drawn_ids() const {
        std::vector<int> ids;
        for (const std::string& call : sent("DrawPrimitive"))
            ids.push_back(std::stoi(call.substr(call.find(", ") + 2)));
        return ids;
    }
};

TEST_F(RecordedDrawingTest, LayersWithoutAtomsClearOnlyWithFlagsAndAlwaysCallBack) {
    const struct {
        uint32_t clear_flags;
        bool skip_callbacks;
        size_t target_bindings; // the layer's target, then the back buffer again
        size_t clears;
        size_t callbacks;
    } cases[] = {
        {0, false, 0, 0, 1},
        {CLEAR_TARGET, false, 2, 1, 1},
        {CLEAR_TARGET, true, 2, 1, 0},
    };
    for (const auto& row : cases) {
        auto target = make_target(32, 16);
        CountingCallback callback;
        layers[1].clear_flags = row.clear_flags;
        layers[1].color_targets = {target.get()};
        layers[1].callbacks = {&callback};
        device->set_skip_layer_callbacks(row.skip_callbacks);
        recording->clear_calls();

        device->begin_scene();
        device->render_layers();
        EXPECT_EQ(sent("SetRenderTarget").size(), row.target_bindings) << row.clear_flags;
        EXPECT_EQ(sent("Clear").size(), row.clears) << row.clear_flags;
        EXPECT_EQ(callback.seen.size(), row.callbacks) << row.skip_callbacks;
        if (!callback.seen.empty()) {
            EXPECT_EQ(callback.seen[0], device.get());
        }
        EXPECT_EQ(sent("EndScene").size(), 1u);
        layers[1] = RenderLayer{};
        layers[1].name = idstring("glow");
    }
}

TEST_F(RecordedDrawingTest, AtomsAreQueuedInEveryLayerTheirShaderHasPassesFor) {
    const struct {
        const char* shader;
        std::initializer_list<const char*> techniques;
        std::vector<size_t> queued;
    } cases[] = {
        {"nowhere", {"elsewhere"}, {0, 0, 0}},
        {"two", {"solid", "glow"}, {1, 1, 0}},
        {"last", {"other"}, {0, 0, 1}},
    };
    for (const auto& row : cases) {
        load_shader(row.shader, row.techniques);
        RenderAtom& atom = make_atom(make_template(row.shader, row.shader), make_positions(triangle));
        recording->clear_calls();
        device->begin_scene();
        device->submit_atom(atom);
        EXPECT_EQ(queue_sizes(), row.queued) << row.shader;
        device->render_layers();
        size_t draws = 0;
        for (size_t n : row.queued)
            draws += n;
        EXPECT_EQ(sent("DrawPrimitive").size(), draws) << row.shader;
        EXPECT_EQ(queue_sizes(), (std::vector<size_t>{0, 0, 0})) << "queues are empty after drawing";
    }
}

TEST_F(RecordedDrawingTest, AtomsWithoutTemplateOrPrimitivesAreIgnored) {
    load_shader("s", {"solid"});
    RenderAtom& no_template = make_atom(make_template("t", "s"), make_positions(triangle));
    no_template.render_template = nullptr;
    RenderAtom& empty = make_atom(make_template("u", "s"), make_positions(triangle), 0, 0);
    device->submit_atom(no_template);
    device->submit_indexed_atom(empty);
    EXPECT_EQ(queue_sizes(), (std::vector<size_t>{0, 0, 0}));
}

TEST_F(RecordedDrawingTest, ImmediateModeDrawsAtOnceInEveryLayerAndRenderLayersOnlyEndsTheScene) {
    load_shader("s", {"solid", "other"});
    RenderAtom& atom = make_atom(make_template("t", "s"), make_positions(triangle));
    auto target = make_target(32, 16);
    layers[0].clear_flags = CLEAR_TARGET;
    layers[0].color_targets = {target.get()};
    device->set_immediate_mode(true);
    device->begin_scene();
    device->submit_atom(atom);
    EXPECT_EQ(sent("DrawPrimitive").size(), 2u);
    EXPECT_EQ(queue_sizes(), (std::vector<size_t>{0, 0, 0}));

    recording->clear_calls();
    device->render_layers();
    EXPECT_EQ(sent("EndScene").size(), 1u);
    EXPECT_TRUE(sent("SetRenderTarget").empty());
    EXPECT_TRUE(sent("Clear").empty());
    EXPECT_TRUE(sent("DrawPrimitive").empty());
}

TEST_F(RecordedDrawingTest, NullTargetsUnbindFurtherIndicesAndReturnIndexZeroToTheBackBuffer) {
    auto first = make_target(32, 16);
    auto second = make_target(32, 16);
    const struct {
        uint32_t index;
        RenderTarget* target;
        size_t bindings;
        std::vector<std::string> viewports;
        float target_width;
    } steps[] = {
        {0, first.get(), 1, {"SetViewport({0, 0, 32, 16, 0, 1})"}, 32.0f},
        {1, second.get(), 1, {"SetViewport({0, 0, 32, 16, 0, 1})"}, 32.0f},
        {1, second.get(), 0, {}, 32.0f}, // already bound
        {1, nullptr, 1, {}, 32.0f},      // the viewport stays
        {0, nullptr, 1, {"SetViewport({0, 0, 64, 48, 0, 1})"}, 64.0f},
        {0, nullptr, 0, {}, 64.0f},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        recording->clear_calls();
        device->set_render_target(steps[i].index, steps[i].target);
        EXPECT_EQ(sent("SetRenderTarget").size(), steps[i].bindings) << "step " << i;
        EXPECT_EQ(sent("SetViewport"), steps[i].viewports) << "step " << i;
        EXPECT_EQ(device->target_size()[0], steps[i].target_width) << "step " << i;
    }
    EXPECT_TRUE(first->dirty);
    EXPECT_TRUE(second->dirty);
}

TEST_F(RecordedDrawingTest, ClearsTakeTheColourOfTheBoundTargetOrTheBackBuffer) {
    auto target = make_target(32, 16);
    target->clear_colour[0] = 1.0f;
    target->clear_colour[3] = 1.0f;
    device->resource_manager().back_buffer_texture().clear_colour[2] = 1.0f;
    device->clear(CLEAR_TARGET);
    device->set_render_target(0, target.get());
    device->clear(CLEAR_TARGET);
    EXPECT_EQ(sent("Clear"), (std::vector<std::string>{"Clear(0, {}, 0x1, 0xff, 1, 0)", "Clear(0, {}, 0x1, 0xffff0000, 1, 0)"}));
}

TEST_F(RecordedDrawingTest, SortModesOrderTheQueueStablyWithTemplatesByName) {
    load_shader("s", {"solid"});
    // Name order and address order disagree, and so do sort values.
    RenderTemplate& zeta = make_template("zeta", "s", 0);
    RenderTemplate& alpha = make_template("alpha", "s", 1);
    const struct {
        int id;
        RenderTemplate* with;
        float depth;
        uint32_t key;
    } queued[] = {
        {10, &zeta, 3, 2}, {11, &alpha, 1, 2}, {12, &zeta, 2, 1}, {13, &alpha, 3, 1}, {14, &zeta, 2, 1}, {15, &zeta, 1, 1},
    };
    const struct {
        uint32_t mode;
        std::vector<int> order;
    } cases[] = {
        {0, {10, 11, 12, 13, 14, 15}}, {1, {11, 15, 12, 14, 10, 13}}, {2, {10, 13, 12, 14, 11, 15}},
        {3, {11, 13, 15, 12, 14, 10}}, {4, {10, 12, 14, 15, 11, 13}}, {5, {13, 11, 12, 14, 15, 10}},
        {6, {13, 12, 14, 15, 11, 10}}, {7, {13, 11, 15, 12, 14, 10}}, {9, {10, 11, 12, 13, 14, 15}},
    };
    TableGeometryProducer& positions = make_positions(std::vector<float>(3 * 20, 0.0f));
    for (const auto& row : cases) {
        layers[0].sort_mode = RenderLayer::SortMode(row.mode);
        device->begin_scene();
        for (const auto& entry : queued) {
            RenderAtom& atom = make_atom(*entry.with, positions, uint32_t(entry.id));
            atom.sort_depth = entry.depth;
            atom.texture_key = entry.key;
            device->submit_atom(atom);
        }
        recording->clear_calls();
        device->render_layers();
        EXPECT_EQ(drawn_ids(), row.order) << "mode " << row.mode;
    }
}

TEST_F(RecordedDrawingTest, TechniquesTheTemplateLacksDrawAndQueueNothing) {
    load_shader("s", {"solid"});
    RenderAtom& atom = make_atom(make_template("t", "s"), make_positions(triangle));
    for (int32_t technique : {-1, 1, 7}) {
        environment->technique_index = technique;
        for (bool immediate : {false, true}) {
            device->set_immediate_mode(immediate);
            recording->clear_calls();
            device->begin_scene();
            device->submit_atom(atom);
            device->submit_indexed_atom(atom);
            EXPECT_EQ(queue_sizes(), (std::vector<size_t>{0, 0, 0})) << technique;
            device->render_layers();
            EXPECT_TRUE(sent("DrawPrimitive").empty()) << technique << " " << immediate;
            EXPECT_TRUE(sent("DrawIndexedPrimitive").empty()) << technique << " " << immediate;
        }
    }
}

TEST_F(RecordedDrawingTest, RasterizerStatesComeFromTheSourceOrTheDefaultAndWireframeKeepsItsFill) {
    load_shader("s", {"solid"});
    RenderTemplate& bound = make_template("t", "s");
    bound.set_bind_shader_parameters(true);
    kvl::RasterizerSPConfigurable configured;
    configured._cull_mode = 2;
    configured._fill_mode = 0;
    configured._depth_mode = 1;
    configured._source_blend = 4;
    configured._destination_blend = 5;
    configured._blend_operation = 1;
    configured._texture_wrap = 2;
    RasterizedItem item;
    struct Expected {
        uint32_t state;
        uint32_t value;
    };
    const struct {
        kvl::RasterizerSP* rasterizer;
        bool wireframe;
        std::vector<Expected> states;
        uint32_t address_u, address_v;
    } cases[] = {
        {nullptr,
         false,
         {{D3DRS_CULLMODE, D3DCULL_CW}, {D3DRS_FILLMODE, D3DFILL_SOLID}, {D3DRS_ZENABLE, 1}, {D3DRS_ZWRITEENABLE, 1},
          {D3DRS_ALPHABLENDENABLE, 0}},
         D3DTADDRESS_CLAMP,
         D3DTADDRESS_CLAMP},
        {&configured,
         false,
         {{D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_FILLMODE, D3DFILL_POINT}, {D3DRS_ZENABLE, 1}, {D3DRS_ZWRITEENABLE, 0},
          {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, {D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
          {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}, {D3DRS_BLENDOP, D3DBLENDOP_SUBTRACT}, {D3DRS_COLORWRITEENABLE, 15}},
         D3DTADDRESS_CLAMP,
         D3DTADDRESS_WRAP},
        {&configured, true, {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}}, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        item.rasterizer = cases[i].rasterizer;
        device->set_wireframe(cases[i].wireframe);
        RenderAtom& atom = make_atom(bound, make_positions(triangle));
        atom.parameters = &item;
        device->begin_scene();
        device->submit_atom(atom);
        device->render_layers();
        for (const Expected& expected : cases[i].states)
            EXPECT_EQ(device->state_shadow().render_state(expected.state), expected.value)
                << "case " << i << " state " << expected.state;
        EXPECT_EQ(device->state_shadow().sampler_state(0, D3DSAMP_ADDRESSU), cases[i].address_u) << "case " << i;
        EXPECT_EQ(device->state_shadow().sampler_state(0, D3DSAMP_ADDRESSV), cases[i].address_v) << "case " << i;
    }
    EXPECT_TRUE(device->wireframe());
}

TEST_F(RecordedDrawingTest, AnAtomThatBindsNothingDrawsOnTheStartUpStatesAfterOneThatBound) {
    // A gui object drawn without depth, with culling the other way and blending,
    // then a model whose template binds nothing, in the next frame.
    load_shader("s", {"solid"});
    RenderTemplate& gui = make_template("gui", "s");
    gui.set_bind_shader_parameters(true);
    RenderTemplate& model = make_template("model", "s");
    kvl::RasterizerSPConfigurable configured;
    configured._cull_mode = 2;
    configured._depth_mode = 0;
    configured._source_blend = 4;
    configured._destination_blend = 5;
    configured._texture_wrap = 0;
    RasterizedItem item;
    item.rasterizer = &configured;
    RenderAtom& first = make_atom(gui, make_positions(triangle));
    first.parameters = &item;
    device->begin_scene();
    device->submit_atom(first);
    device->render_layers();
    const wd3d::D3DStateShadow& shadow = device->state_shadow();
    ASSERT_EQ(shadow.render_state(D3DRS_ZENABLE), uint32_t(D3DZB_FALSE));

    RenderAtom& second = make_atom(model, make_positions(triangle));
    device->begin_scene();
    device->submit_atom(second);
    device->render_layers();
    // Direct3D's start-up values, as the device sends them when it opens.
    const struct {
        uint32_t state, value;
    } expected[] = {{D3DRS_ZENABLE, D3DZB_TRUE},       {D3DRS_ZWRITEENABLE, 1},
                    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},   {D3DRS_CULLMODE, D3DCULL_CW},
                    {D3DRS_ALPHABLENDENABLE, 0},       {D3DRS_SRCBLEND, D3DBLEND_ONE},
                    {D3DRS_DESTBLEND, D3DBLEND_ZERO},  {D3DRS_BLENDOP, D3DBLENDOP_ADD},
                    {D3DRS_FILLMODE, D3DFILL_SOLID}};
    for (const auto& e : expected)
        EXPECT_EQ(shadow.render_state(e.state), e.value) << "state " << e.state;
    EXPECT_EQ(shadow.sampler_state(0, D3DSAMP_ADDRESSU), uint32_t(D3DTADDRESS_WRAP));
    EXPECT_EQ(shadow.sampler_state(0, D3DSAMP_ADDRESSV), uint32_t(D3DTADDRESS_WRAP));
    EXPECT_EQ(sent("DrawPrimitive").size(), 2u);
}

TEST_F(RecordedDrawingTest, InstancedAtomsSetStreamFrequenciesOnlyWhenTheyChange) {
    load_shader("s", {"solid"});
    class Instances : public kvl::InstanceSP {
    public:
        uint32_t instance_count() override { return 5; }
        uint32_t instance_step() override { return 1; }
        uint32_t indices_per_instance() override { return 3; }
        uint32_t source_vertex_count() override { return 3; }
    } instances;
    class InstancedItem : public kvl::ShaderParameterSource {
    public:
        kvl::InstanceSP* source = nullptr;
        kvl::InstanceSP* instance_source() override { return source; }
    } item;
    item.source = &instances;
    RenderAtom& instanced = make_atom(make_template("t", "s"), make_positions(triangle));
    instanced.parameters = &item;
    RenderAtom& plain = make_atom(make_template("u", "s"), make_positions(triangle));
    device->begin_scene();
    for (RenderAtom* atom : {&instanced, &instanced, &plain})
        device->submit_atom(*atom);
    device->render_layers();
    EXPECT_EQ(sent("SetStreamSourceFreq"),
              (std::vector<std::string>{"SetStreamSourceFreq(0, 0x40000005)", "SetStreamSourceFreq(1, 0x80000001)",
                                        "SetStreamSourceFreq(0, 0x1)", "SetStreamSourceFreq(1, 0x1)"}));
}

TEST_F(RecordedDrawingTest, ADynamicIndexedAtomDrawsFromTheRingsBaseWhateverItsFirstVertex) {
    load_shader("s", {"solid"});
    std::vector<float> positions(3 * 10, 0.0f);
    TableGeometryProducer& dynamic = make_positions(positions, UPDATE_DYNAMIC);
    RenderAtom& atom = make_atom(make_template("t", "s"), dynamic, 7);
    atom.indices = &make_indices(10);
    atom.first_index = 7;
    atom.vertex_count = 3;
    device->begin_scene();
    for (int i = 0; i < 3; ++i)
        device->submit_indexed_atom(atom);
    device->render_layers();
    // The first write sits at ring vertex 0; the second grows the ring, which starts over
    // at 0; the third goes right behind it, at 3.
    EXPECT_EQ(sent("DrawIndexedPrimitive"),
              (std::vector<std::string>{"DrawIndexedPrimitive(4, -7, 7, 3, 7, 1)", "DrawIndexedPrimitive(4, -7, 7, 3, 7, 1)",
                                        "DrawIndexedPrimitive(4, -4, 7, 3, 7, 1)"}));
}

TEST_F(RecordedDrawingTest, LayerParametersTakeTheResolveLimit) {
    const struct {
        const char* text;
        bool present;
        int32_t value;
    } cases[] = {{"4", true, 4}, {"12abc", true, 12}, {"none", true, 0}, {nullptr, false, 0}};
    for (const auto& row : cases) {
        Node node;
        if (row.text)
            node.set_parameter("win32_max_resolves", row.text);
        RenderLayer::Parameters parameters;
        device->read_layer_parameters(parameters, node);
        if (!row.present) {
            EXPECT_TRUE(parameters.empty());
            continue;
        }
        ASSERT_EQ(parameters.size(), 1u);
        EXPECT_EQ(parameters[0].first, idstring("win32_max_resolves"));
        EXPECT_EQ(parameters[0].second, row.value) << row.text;
    }
}

} // namespace

namespace {

using namespace d3d9;
using namespace kvl;

class RecordedLayerTargetsTest : public FrameDrawingTest {
protected:
    void SetUp() override { start(true); }
};

// Reads the render-target copy limit while the atom is drawn.
class LimitReadingRasterizer : public RasterizerSPConfigurable {
public:
    uint32_t cull_mode() override {
        seen.push_back(wd3d::D3DRenderTargetDoubleBufferCache::instance().resolve_limit());
        return 0;
    }
    std::vector<int32_t> seen;
};

TEST_F(RecordedLayerTargetsTest, TheResolveLimitHoldsWhileItsLayerDraws) {
    load_shader("s", {"solid", "glow"});
    RenderTemplate& bound = make_template("t", "s");
    bound.set_bind_shader_parameters(true);
    LimitReadingRasterizer rasterizer;
    class Item : public ShaderParameterSource {
    public:
        RasterizerSP* rasterizer = nullptr;
        RasterizerSP* rasterizer_source() override { return rasterizer; }
    } item;
    item.rasterizer = &rasterizer;
    RenderAtom& atom = make_atom(bound, make_positions(triangle));
    atom.parameters = &item;
    layers[0].parameters = {{idstring("win32_max_resolves"), 3}};
    device->begin_scene();
    device->submit_atom(atom);
    device->render_layers();
    EXPECT_EQ(rasterizer.seen, (std::vector<int32_t>{3, -1}));
    EXPECT_EQ(wd3d::D3DRenderTargetDoubleBufferCache::instance().resolve_limit(), -1);
}

TEST_F(RecordedLayerTargetsTest, ALayersTargetsAreBoundForItAndTheEnvironmentsAfterwards) {
    load_shader("s", {"glow"});
    RenderAtom& atom = make_atom(make_template("t", "s"), make_positions(triangle));
    auto colour = make_target(32, 16);
    auto depth = make_target(32, 16);
    ImageFormat depth_format = depth->description();
    depth_format.pixel_format = D24S8;
    depth->set_description(depth_format);
    auto scene_colour = make_target(64, 48);
    environment->color_target = scene_colour.get();
    layers[1].color_targets = {colour.get()};
    layers[1].depth_target = depth.get();
    device->begin_scene();
    device->submit_atom(atom);
    device->render_layers();
    const std::vector<std::string> targets = sent("SetRenderTarget");
    const std::vector<std::string> depths = sent("SetDepthStencilSurface");
    // The scene's target, the layer's, the scene's again; the layer's depth, the default again.
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0], targets[2]);
    EXPECT_NE(targets[0], targets[1]);
    ASSERT_EQ(depths.size(), 2u);
    EXPECT_NE(depths[0], depths[1]);
    EXPECT_EQ(device->target_size()[0], 64.0f);
    EXPECT_TRUE(colour->dirty);
    environment->color_target = nullptr;
    device->set_render_target(0, nullptr);
}

} // namespace
