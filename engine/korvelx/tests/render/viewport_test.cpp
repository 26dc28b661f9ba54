#include "korvelx/render/simple_viewport.h"
#include "korvelx/scene/camera.h"
#include "korvelx/geometry/geometry.h"
#include "korvelx/materials/material.h"
#include "korvelx/scene/model.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/materials/render_template.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"
#include "korvelx/geometry/vertex_stream.h"

#include "failure_text.h"
#include "recording_render_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

using kvl::Camera;
using kvl::Model;
using kvl::RelativeViewport;
using kvl::SimpleViewPort;
using kvl::Vector3;
using kvl_test::failure_of;
using kvl_test::RecordingRenderDevice;

// One template with a pass for the "default" technique.
struct ViewportTestTemplates : kvl::ModelTemplateSource {
    ViewportTestTemplates() {
        kvl::RenderTemplate solid;
        solid.set_name("VertexColor");
        solid.entries() = {{kvl::idstring("vc"), 0}};
        templates.push_back(solid);
    }
    kvl::RenderTemplate* find(kvl::idstring name) override { return kvl::find_render_template(templates, name); }
    uint32_t generation() const override { return 1; }
    const std::vector<kvl::idstring>& technique_names() const override { return techniques; }

    std::vector<kvl::RenderTemplate> templates;
    std::vector<kvl::idstring> techniques{"default"};
};

// A renderable that notes the camera and viewport current when it is drawn.
struct EnvironmentProbe : kvl::Renderable {
    void render(kvl::RenderDevice&) override {
        const kvl::RenderingEnvironment& environment = *kvl::RenderingEnvironment::instance();
        seen.emplace_back(environment.camera, environment.viewport);
    }
    std::vector<std::pair<Camera*, kvl::ViewPort*>> seen;
};

// Models draw through the renderable list as renderables; this one hands the
// device to its model.
struct ModelEntry : kvl::Renderable {
    explicit ModelEntry(Model& drawn) : model(&drawn) {}
    void render(kvl::RenderDevice& device) override { model->render(device); }
    Model* model;
};

bool same(const RelativeViewport& a, const RelativeViewport& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Two one-atom models in front of two cameras on the y axis, and an outer
// viewport with a nested one.
struct ViewportScene : ::testing::Test {
    ViewportScene() : environment(false) {
        const float xyz[] = {-1, 0, 0, 1, 0, 0, 0, 0, 1};
        const auto positions = kvl::vertexstream(geometry).find_channel(kvl::CK_POSITION);
        std::memcpy(positions.element(0), xyz, sizeof xyz);
        producer.set_geometry(&geometry);
        indices.set_topology(&topology);
        kvl::model_render_context() = {nullptr, 0, &templates};
        kvl::RenderAtom atom;
        atom.primitive_kind = kvl::TRIANGLE_LIST;
        atom.geometry = {&producer};
        atom.indices = &indices;
        atom.primitive_count = 1;
        atom.vertex_count = 3;
        for (Model* model : {&first, &second}) {
            model->set_atoms({atom}, {&material});
            model->set_bounding_volume({{-1, -1, -1}, {1, 1, 1}, 2.0f, 6});
            model->apply_materials();
        }
        place(first, {0, 50, 0});
        place(second, {0, 80, 0});
        place(near_camera, {0, 0, 0});
        place(far_camera, {0, -100, 0});
        outer.set_camera(&far_camera);
        outer.set_rectangle({0, 0, 0.5f, 1});
        nested.set_camera(&near_camera);
        nested.set_rectangle({0.5f, 0.25f, 0.5f, 0.5f});
    }
    ~ViewportScene() override { kvl::model_render_context() = {}; }

    static void place(Model& model, const Vector3& position) {
        model.set_local_position(position);
        model.update_world_transform();
    }
    static void place(Camera& camera, const Vector3& position) {
        camera.set_world_transform(kvl::Matrix4::from_rotation_position({0, 0, 0, 1}, position));
        camera.apply_controllers();
    }
    // The depth the model's atom gets when drawn alone through the camera.
    float depth_through(Model& model, Camera& camera) {
        RecordingRenderDevice alone;
        kvl::model_render_context().camera = &camera;
        model.render(alone);
        kvl::model_render_context().camera = nullptr;
        EXPECT_EQ(alone.submissions.size(), 1u);
        return alone.submissions.empty() ? -1.0f : alone.submissions[0].atom.sort_depth;
    }
    std::vector<float> drawn_depths() const {
        std::vector<float> depths;
        for (const auto& submission : device.submissions)
            depths.push_back(submission.atom.sort_depth);
        return depths;
    }

    kvl::RenderingEnvironment environment;
    ViewportTestTemplates templates;
    kvl::Geometry geometry{{{kvl::CT_FLOAT3, kvl::CK_POSITION}}, 3};
    kvl::Topology topology{kvl::TRIANGLE_LIST, {0, 1, 2}, {}};
    kvl::PassThroughGP producer;
    kvl::TopologyIP indices;
    kvl::Material material;
    Model first, second;
    ModelEntry first_entry{first}, second_entry{second};
    Camera near_camera, far_camera;
    SimpleViewPort outer, nested;
    EnvironmentProbe probe;
    RecordingRenderDevice device;
};

TEST_F(ViewportScene, NestedViewportDrawsFirstThenTheModelsUnderTheOuterCamera) {
    outer.add_renderable(&nested);
    outer.add_renderable(&first_entry);
    outer.add_renderable(&second_entry);
    outer.add_renderable(&probe);
    // Whatever the nested viewport held before is replaced by the outer list.
    nested.add_renderable(&second_entry);

    outer.render(device);

    const std::vector<float> expected{depth_through(first, near_camera), depth_through(second, near_camera),
                                      depth_through(first, far_camera), depth_through(second, far_camera)};
    ASSERT_NE(expected[0], expected[2]) << "the cameras must tell the draws apart";
    EXPECT_EQ(drawn_depths(), expected);
    const std::vector<std::pair<Camera*, kvl::ViewPort*>> seen{{&near_camera, &nested}, {&far_camera, &outer}};
    EXPECT_EQ(probe.seen, seen);
    // The rebuilt list holds the nested viewport itself, which it skipped.
    const std::vector<kvl::Renderable*> rebuilt{&nested, &first_entry, &second_entry, &probe};
    EXPECT_EQ(nested.renderables(), rebuilt);
    EXPECT_EQ(nested.parent(), &outer);
    EXPECT_EQ(outer.parent(), nullptr);
}

TEST_F(ViewportScene, EnvironmentAndModelCameraAreRestored) {
    SimpleViewPort elsewhere;
    Camera previous;
    environment.camera = &previous;
    environment.viewport = &elsewhere;
    environment.set_technique("shadow_caster");
    kvl::model_render_context().camera = &previous;
    outer.add_renderable(&nested);
    outer.add_renderable(&probe);

    outer.render(device);

    EXPECT_EQ(probe.seen.size(), 2u);
    EXPECT_EQ(environment.camera, &previous);
    EXPECT_EQ(environment.viewport, &elsewhere);
    EXPECT_EQ(environment.technique_name, kvl::idstring("shadow_caster"));
    EXPECT_EQ(kvl::model_render_context().camera, &previous);
}

TEST_F(ViewportScene, DeviceRectangleIsSetAroundEachViewportAndPutBack) {
    const RelativeViewport before{0.1f, 0.2f, 0.3f, 0.4f};
    device.viewport_rectangle = before;
    outer.add_renderable(&nested);
    outer.add_renderable(&first_entry);

    outer.render(device);

    // Set, nested set, nested back to the outer one after its one atom,
    // then the device's own after both atoms.
    const std::vector<std::pair<RelativeViewport, size_t>> expected{
        {{0, 0, 0.5f, 1}, 0}, {{0.5f, 0.25f, 0.5f, 0.5f}, 0}, {{0, 0, 0.5f, 1}, 1}, {before, 2}};
    ASSERT_EQ(device.viewport_changes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(same(device.viewport_changes[i].rectangle, expected[i].first)) << i;
        EXPECT_EQ(device.viewport_changes[i].atoms_before, expected[i].second) << i;
    }
    EXPECT_TRUE(same(device.viewport_rectangle, before));
}

TEST_F(ViewportScene, ImmediateDeviceFailsBeforeDrawing) {
    device.immediate = true;
    environment.camera = &near_camera;
    outer.add_renderable(&nested);
    outer.add_renderable(&first_entry);
    outer.add_renderable(&probe);

    const std::string failure = failure_of([&] { outer.render(device); });

    EXPECT_NE(failure.find("viewport"), std::string::npos) << failure;
    EXPECT_NE(failure.find("!device->immediate_render() [ViewPort] ViewPorts does not support immediate rendering!"),
              std::string::npos)
        << failure;
    EXPECT_TRUE(device.submissions.empty());
    EXPECT_TRUE(probe.seen.empty());
    EXPECT_TRUE(nested.renderables().empty()) << "no nested viewport was drawn";
    EXPECT_EQ(environment.camera, &near_camera);
    EXPECT_TRUE(same(device.viewport_rectangle, RelativeViewport{}));
}

// Two nested viewports in one list each rebuild the other's list and link
// their parents into a loop; the walk to the topmost viewport stops there.
TEST_F(ViewportScene, TwoNestedViewportsInOneListFinish) {
    SimpleViewPort other;
    Camera other_camera;
    other.set_camera(&other_camera);
    outer.add_renderable(&nested);
    outer.add_renderable(&other);
    outer.add_renderable(&probe);

    outer.render(device);

    // nested draws other (whose looped copy of nested is empty), then the
    // probe; other draws nested (whose looped copy of other is empty), then
    // the probe; then the outer viewport.
    const std::vector<std::pair<Camera*, kvl::ViewPort*>> seen{{&other_camera, &other},
                                                                {&near_camera, &nested},
                                                                {&near_camera, &nested},
                                                                {&other_camera, &other},
                                                                {&far_camera, &outer}};
    EXPECT_EQ(probe.seen, seen);
    EXPECT_EQ(environment.camera, nullptr);
    EXPECT_EQ(environment.viewport, nullptr);
}

TEST(SimpleViewPortRectangle, ThreadedRenderingTakesTheNewRectangleAtAFreeze) {
    kvl::RenderStateFreezer freezer(true);
    SimpleViewPort viewport;
    RecordingRenderDevice device;
    const RelativeViewport left{0, 0, 0.5f, 1};
    viewport.set_rectangle(left);

    viewport.render(device);
    ASSERT_FALSE(device.viewport_changes.empty());
    EXPECT_TRUE(same(device.viewport_changes[0].rectangle, RelativeViewport{})) << "before the freeze";
    EXPECT_TRUE(same(viewport.rectangle(), left));

    freezer.freeze(false);
    device.viewport_changes.clear();
    viewport.render(device);
    ASSERT_FALSE(device.viewport_changes.empty());
    EXPECT_TRUE(same(device.viewport_changes[0].rectangle, left)) << "after the freeze";
}

TEST(SimpleViewPortRectangle, WithoutThreadingTheNewRectangleIsUsedAtOnce) {
    SimpleViewPort viewport;
    RecordingRenderDevice device;
    const RelativeViewport top{0, 0, 1, 0.5f};
    viewport.set_rectangle(top);
    viewport.render(device);
    ASSERT_EQ(device.viewport_changes.size(), 2u);
    EXPECT_TRUE(same(device.viewport_changes[0].rectangle, top));
    EXPECT_TRUE(same(device.viewport_changes[1].rectangle, RelativeViewport{}));
}

// The main thread moves viewports to other cameras while the render thread
// draws the frame before: drawing sees the change only from the next freeze.
TEST(SimpleViewPortCamera, DrawingTakesANewCameraAtAFreezeOnlyWhenThreaded) {
    for (const bool threaded : {true, false}) {
        kvl::RenderStateFreezer freezer(threaded);
        Camera first, second;
        SimpleViewPort viewport;
        viewport.set_camera(&first);
        freezer.freeze(false);
        viewport.set_camera(&second);
        EXPECT_EQ(viewport.camera(), &second);
        EXPECT_EQ(viewport.render_camera(), threaded ? &first : &second) << threaded;
        freezer.freeze(false);
        EXPECT_EQ(viewport.render_camera(), &second) << threaded;
    }
}

TEST(SimpleViewPortTypes, IsAViewPortARenderableAndAPublisher) {
    SimpleViewPort viewport;
    const struct {
        uint32_t id;
        bool expected;
    } cases[] = {{0x30F04264, true}, {0x1BE11944, true}, {0x22E21827, true}, {0x01392443, true}, {0x3A6E0F0D, false}};
    for (const auto& c : cases)
        EXPECT_EQ(viewport.is_a(c.id), c.expected) << std::hex << c.id;
    EXPECT_EQ(viewport.type_id(), 0x30F04264u);
    EXPECT_EQ(viewport.camera(), nullptr);
}

} // namespace
