// The workspace's placements and the object base: the screen matrix for
// units over pixels, object placement, the mirrors, moves, scales and turns
// about the centre, depth and culling, the billboard turn, the new object's
// record and its shader parameters.
#include "korvelx/gui/guicommon.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/texture.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/camera.h"

#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kvl::Matrix4;
using kvl::Vector3;
using kvl_gui::Workspace;
using kvl_gui::WorkspaceObject;
using kvl_gui::WorkspaceRect;

void workspace_expect_matrix(const Matrix4& got, const Matrix4& expected, float tolerance = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], expected.m[r][c], tolerance) << "m" << r << c;
}

void workspace_expect_point(const Vector3& got, const Vector3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(got.x, expected.x, tolerance);
    EXPECT_NEAR(got.y, expected.y, tolerance);
    EXPECT_NEAR(got.z, expected.z, tolerance);
}

// A node reporting a box, as models do.
class WorkspaceBoxNode : public kvl::Object3D {
public:
    const kvl::BoundingVolume& bounding_volume() const override { return box; }
    kvl::BoundingVolume box;
};

// A camera at the position looking along +y, its products computed.
struct WorkspaceCamera {
    explicit WorkspaceCamera(const Vector3& position, kvl::GQuat rotation = {0, 0, 0, 1}) {
        camera.set_world_transform(Matrix4::from_rotation_position(rotation, position));
        camera.apply_controllers();
        environment.camera = &camera;
    }
    ~WorkspaceCamera() { environment.camera = nullptr; }
    kvl::RenderingEnvironment environment{false};
    kvl::Camera camera;
};

TEST(GuiWorkspace, SetScreenMapsUnitsOntoThePixelRectangleWithTheHalfPixelOffset) {
    Workspace workspace;
    workspace.set_screen(800, 600, 0, 0, 1600, 1200, 1600, 1200);
    workspace.update_world_transform();
    EXPECT_TRUE(workspace.state().screen);
    EXPECT_EQ(workspace.state().width, 800);
    EXPECT_EQ(workspace.state().height, 600);
    // Unit (0, 0) at pixel (0, 0) less half a pixel; unit (800, 600) at the
    // far corner, each unit two pixels wide.
    const float px = 2.0f / 1600.0f, py = 2.0f / 1200.0f;
    workspace_expect_point(workspace.world_transform().transform_point({0, 0, 0}),
                           {-1.0f - 0.5f * px, 1.0f + 0.5f * py, 0}, 1e-6f);
    workspace_expect_point(workspace.world_transform().transform_point({800, 600, 0}),
                           {1.0f - 0.5f * px, -1.0f + 0.5f * py, 0}, 1e-6f);
    workspace_expect_point(workspace.world_transform().transform_point({1, 1, 0}),
                           {-1.0f + 1.5f * px, 1.0f - 1.5f * py, 0}, 1e-6f);

    // A part of the screen: 100 x 50 units over pixels (200, 100, 400, 300).
    workspace.set_screen(100, 50, 200, 100, 400, 300, 1600, 1200);
    workspace.update_world_transform();
    workspace_expect_point(workspace.world_transform().transform_point({0, 0, 0}),
                           {-1.0f + 199.5f * px, 1.0f - 99.5f * py, 0}, 1e-6f);
    workspace_expect_point(workspace.world_transform().transform_point({100, 50, 0}),
                           {-1.0f + 599.5f * px, 1.0f - 399.5f * py, 0}, 1e-6f);
}

TEST(GuiWorkspace, SetObjectWithoutAnObjectChangesNothing) {
    Workspace workspace;
    Matrix4 placed = Matrix4::identity();
    placed.set_row(3, {1, 2, 3});
    workspace.set_world(40, 30, placed);
    workspace.set_object(7, 9, nullptr, {1, 1, 1});
    EXPECT_EQ(workspace.state().width, 40);
    EXPECT_EQ(workspace.state().height, 30);
    EXPECT_EQ(workspace.local_transform(), placed);
    EXPECT_EQ(workspace.parent(), nullptr);
}

TEST(GuiWorkspace, SetObjectSpansTheObjectsBoxUnderIt) {
    WorkspaceBoxNode node;
    node.box.min = {-50, -20, 0};
    node.box.max = {50, 20, 10};
    Workspace workspace;
    workspace.set_object(10, 4, &node, {0, 0, 5});
    EXPECT_EQ(workspace.parent(), &node);
    EXPECT_FALSE(workspace.state().screen);
    // Ten units over the box's 100 wide, four over its 40 deep.
    workspace_expect_point(workspace.local_transform().transform_point({0, 0, 0}), {-50, -20, 5});
    workspace_expect_point(workspace.local_transform().transform_point({10, 4, 0}), {50, 20, 5});
}

TEST(GuiWorkspace, MirroringTwiceRestoresTheMatrix) {
    Workspace workspace;
    Matrix4 placed = Matrix4::from_rotation_position({0.2f, 0.1f, 0.3f, 0.927f}, {5, 6, 7});
    workspace.set_world(30, 20, placed);
    const Matrix4 first = workspace.local_transform();
    workspace.mirror_x();
    // Mirrored: unit (0, y) lands where (width, y) was.
    workspace_expect_point(workspace.local_transform().transform_point({0, 3, 0}), first.transform_point({30, 3, 0}));
    workspace.mirror_x();
    workspace_expect_matrix(workspace.local_transform(), first);
    workspace.mirror_y();
    workspace_expect_point(workspace.local_transform().transform_point({4, 0, 0}), first.transform_point({4, 20, 0}));
    workspace.mirror_y();
    workspace_expect_matrix(workspace.local_transform(), first);
}

TEST(GuiWorkspace, ScalesAndTurnsKeepTheCentreAndMovesFollowTheAxes) {
    Workspace workspace;
    workspace.set_world(40, 20, Matrix4::from_rotation_position({0, 0, 0.3826834f, 0.9238795f}, {100, 50, 0}));
    const Matrix4 first = workspace.local_transform();
    const Vector3 centre = first.transform_point({20, 10, 0});
    workspace.scale(2.0f, 0.5f);
    workspace_expect_point(workspace.local_transform().transform_point({20, 10, 0}), centre);
    workspace_expect_point(workspace.local_transform().transform_point({21, 10, 0}) - centre,
                           first.row(0) * 2.0f);
    workspace.rotate(0.7f);
    workspace_expect_point(workspace.local_transform().transform_point({20, 10, 0}), centre);
    const Matrix4 turned = workspace.local_transform();
    workspace.move(3, -2);
    workspace_expect_point(workspace.local_transform().row(3),
                           turned.row(3) + turned.row(0) * 3.0f - turned.row(1) * 2.0f);
}

TEST(GuiWorkspace, ANewObjectHasTheDocumentedRecord) {
    Workspace workspace;
    kvl_gui::EmptyWorkspaceObject object(&workspace);
    const WorkspaceObject::Interface& r = object.main_interface();
    EXPECT_EQ(r.clip_x, -1e10f);
    EXPECT_EQ(r.clip_y, -1e10f);
    EXPECT_EQ(r.clip_width, 2e10f);
    EXPECT_EQ(r.clip_height, 2e10f);
    EXPECT_EQ(r.layer, 0);
    EXPECT_EQ(r.color[0] + r.color[1] + r.color[2] + r.color[3], 4.0f);
    EXPECT_EQ(r.render_template_name, kvl::idstring());
    EXPECT_EQ(r.source_blend, 4);
    EXPECT_EQ(r.destination_blend, 5);
    EXPECT_EQ(r.wrap_mode, 0);
    WorkspaceRect rect(&workspace);
    EXPECT_EQ(rect.main_interface().render_template_name, kvl::idstring("VertexColor"));
    kvl_gui::WorkspaceMultiBitmap multi(&workspace);
    EXPECT_EQ(multi.main_interface().render_template_name, kvl::idstring("VertexColorTextured"));
}

TEST(GuiWorkspace, OnAScreenWorkspaceDepthIsMinusTheLayerAndNothingIsCulled) {
    // A camera that sees nothing near the origin.
    WorkspaceCamera view({0, 1000, 0});
    Workspace workspace;
    workspace.set_screen(100, 100, 0, 0, 100, 100, 100, 100);
    workspace.update_world_transform();
    WorkspaceRect rect(&workspace);
    rect.set_rect(0, 0, 10, 10);
    for (int32_t layer : {0, 3, -2}) {
        rect.set_layer(layer);
        EXPECT_EQ(rect.depth(), -float(layer));
        EXPECT_FALSE(rect.is_culled());
    }
}

TEST(GuiWorkspace, InTheWorldDepthIsTheViewDepthNudgedByLayerAndObjectsBehindAreCulled) {
    WorkspaceCamera view({0, 0, 0});
    Workspace workspace;
    Matrix4 placed = Matrix4::identity();
    placed.set_row(3, {-5, 200, -5});
    workspace.set_world(10, 10, placed);
    workspace.update_world_transform();
    WorkspaceRect rect(&workspace);
    rect.set_rect(0, 0, 10, 10);
    const Matrix4& v = view.camera.render_view();
    const float z = -5 * v.m[0][2] + 200 * v.m[1][2] - 5 * v.m[2][2] + v.m[3][2];
    ASSERT_GT(std::fabs(z), 100.0f);
    EXPECT_NEAR(rect.depth(), z, 1e-3f);
    rect.set_layer(2);
    EXPECT_NEAR(rect.depth(), z - 2 * std::max(std::fabs(z) * 1e-6f, 0.01f), 1e-4f);
    EXPECT_FALSE(rect.is_culled());

    placed.set_row(3, {-5, -200, -5});
    workspace.set_world(10, 10, placed);
    workspace.update_world_transform();
    EXPECT_TRUE(rect.is_culled());
}

TEST(GuiWorkspace, ABillboardStraightBelowTheCameraTurnsItsBackToTheXAxis) {
    WorkspaceCamera view({0, 0, 500});
    Workspace workspace;
    // Standing upright: the workspace's z axis is +y, its back normal -y.
    Matrix4 placed = Matrix4::identity();
    placed.set_row(0, {1, 0, 0});
    placed.set_row(1, {0, 0, -1});
    placed.set_row(2, {0, 1, 0});
    placed.set_row(3, {-5, 0, 5});
    workspace.set_world(10, 10, placed);
    workspace.set_billboard(true);
    workspace.update_world_transform();
    // The centre (0, 0, 0) lies straight below the camera.
    const Matrix4& turn = workspace.billboard_matrix(view.camera);
    const Vector3 back = turn.transform_vector(-workspace.world_transform().row(2));
    workspace_expect_point(back, {1, 0, 0});
    workspace_expect_point(turn.transform_point({0, 0, 0}), {0, 0, 0});
}

TEST(GuiWorkspace, ABillboardTurnsItsBackTowardsTheCameraAcrossTheGround) {
    WorkspaceCamera view({300, 400, 50});
    Workspace workspace;
    workspace.set_world(10, 10, Matrix4::identity());
    workspace.set_billboard(true);
    workspace.update_world_transform();
    // Lying flat: whatever the turn, it is about the vertical through the centre.
    const Matrix4& turn = workspace.billboard_matrix(view.camera);
    const Vector3 centre{5, 5, 0};
    workspace_expect_point(turn.transform_point(centre), centre);
    // A horizontal back normal ends up pointing at the camera.
    Workspace standing;
    Matrix4 upright = Matrix4::identity();
    upright.set_row(1, {0, 0, -1});
    upright.set_row(2, {0, 1, 0});
    standing.set_world(10, 10, upright);
    standing.set_billboard(true);
    standing.update_world_transform();
    const Vector3 c = standing.world_transform().transform_point({5, 5, 0});
    const Vector3 back = standing.billboard_matrix(view.camera).transform_vector({0, -1, 0});
    const Vector3 to_camera = Vector3{300 - c.x, 400 - c.y, 0} / Vector3{300 - c.x, 400 - c.y, 0}.length();
    workspace_expect_point(back, to_camera);
}

TEST(GuiWorkspace, ShaderParametersAnswerTheRasterizerAndTheTransforms) {
    WorkspaceCamera view({0, 0, 0});
    Workspace screen;
    screen.set_screen(10, 10, 0, 0, 10, 10, 10, 10);
    screen.update_world_transform();
    Workspace world;
    world.set_world(10, 10, Matrix4::identity());
    world.update_world_transform();
    WorkspaceRect on_screen(&screen), in_world(&world);
    on_screen.set_blend(4, 1);
    on_screen.set_wrap_mode(3);

    auto* p = on_screen.shader_parameters(0);
    kvl::RasterizerSP* r = p->rasterizer_source();
    EXPECT_EQ(r->cull_mode(), 0u);
    EXPECT_EQ(r->fill_mode(), 2u);
    EXPECT_EQ(r->depth_mode(), 0u);
    EXPECT_EQ(r->source_blend(), 4u);
    EXPECT_EQ(r->destination_blend(), 1u);
    EXPECT_EQ(r->texture_wrap(0), 3u);
    EXPECT_EQ(p->transform_source()->view(), Matrix4::identity());
    Matrix4 flat = Matrix4::identity();
    flat.m[2][2] = 0.0f;
    EXPECT_EQ(p->transform_source()->projection(), flat);
    EXPECT_EQ(&p->transform_source()->world(), &screen.render_world_transform());

    auto* q = in_world.shader_parameters(0);
    EXPECT_EQ(q->rasterizer_source()->depth_mode(), 1u);
    EXPECT_EQ(q->rasterizer_source()->destination_blend(), 5u);
    EXPECT_EQ(q->transform_source()->view(), view.camera.render_view());
    EXPECT_EQ(q->transform_source()->projection(), view.camera.render_projection());
    // Parts are made on demand with every one before them.
    EXPECT_EQ(in_world.shader_parameters(2)->part(), 2);
    EXPECT_EQ(in_world.shader_parameters(1)->part(), 1);
}

TEST(GuiWorkspace, TexturesSwitchOnlyTheDefaultTemplates) {
    kvl_gui_test::Templates templates;
    kvl_gui_test::TemplatesScope scope(templates);
    Workspace workspace;
    kvl::SimpleTexture texture;
    const struct {
        const char* before;
        bool textured;
        const char* after;
    } cases[] = {
        {"VertexColor", true, "VertexColorTextured"},
        {"VertexColorTextured", false, "VertexColor"},
        {"VertexColor", false, "VertexColor"},
        {"Glow", true, "Glow"},
        {"Glow", false, "Glow"},
    };
    for (const auto& c : cases) {
        kvl_gui::WorkspaceBitmap bitmap(&workspace);
        bitmap.set_render_template(kvl::idstring(c.before));
        bitmap.set_texture(c.textured ? &texture : nullptr);
        EXPECT_EQ(bitmap.main_interface().render_template_name, kvl::idstring(c.after)) << c.before;
        EXPECT_EQ(bitmap.main_interface().render_template->name(), kvl::idstring(c.after)) << c.before;
        EXPECT_EQ(bitmap.texture(0, 0), c.textured ? &texture : nullptr);
    }
}

TEST(GuiWorkspace, AMultiBitmapTakesItsMaterialsTemplateTexturesAndShader) {
    kvl_gui_test::Templates templates;
    kvl_gui_test::TemplatesScope scope(templates);
    Workspace workspace;
    kvl::Material material;
    kvl::SimpleTexture diffuse, bump;
    material.set_texture_in(0, &diffuse);
    material.set_texture_in(1, &bump);
    material.set_render_template_name(kvl::idstring("Glow"));
    kvl_gui::WorkspaceMultiBitmap multi(&workspace);
    EXPECT_EQ(multi.texture(0, 0), nullptr);
    EXPECT_EQ(multi.shader_parameters(0)->rasterizer_source(), multi.shader_parameters(0));
    multi.set_material(&material);
    EXPECT_EQ(multi.main_interface().render_template_name, kvl::idstring("Glow"));
    EXPECT_EQ(multi.material(), &material);
    EXPECT_EQ(multi.texture(0, 0), &diffuse);
    EXPECT_EQ(multi.texture(1, 0), &bump);
    EXPECT_EQ(multi.texture(4, 0), nullptr);
    EXPECT_EQ(multi.texture(-1, 0), nullptr);
    // The device reads the rasterizer and the textures through the material's shader.
    kvl::RasterizerSP* rasterizer = multi.shader_parameters(0)->rasterizer_source();
    auto* shader = dynamic_cast<kvl::Material::Shader*>(rasterizer);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->owner(), &material);
    EXPECT_EQ(multi.shader_parameters(0)->texture(1), &bump);
}

TEST(GuiWorkspace, TheRenderSideLooksTheTemplateUpAgainAfterAReload) {
    kvl_gui_test::Templates templates;
    kvl_gui_test::TemplatesScope scope(templates);
    Workspace workspace;
    WorkspaceRect rect(&workspace);
    kvl::RenderTemplate* first = rect.refreshed_template();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, rect.main_interface().render_template);
    // A reload builds new templates: the stored pointer is stale.
    templates.made.clear();
    templates.current_generation = 2;
    kvl::RenderTemplate* second = rect.refreshed_template();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->name(), kvl::idstring("VertexColor"));
    EXPECT_EQ(rect.refreshed_template(), second);
}

} // namespace
