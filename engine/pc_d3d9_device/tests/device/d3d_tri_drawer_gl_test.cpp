// The triangle drawer drawn on llvmpipe: a world-space quad seen through a
// camera and the text "Hi" in screen space, sampled from a glyph page, land
// on the pixels their vertices compute, over the clear colour.
#include "d3d_frame_drawing_fixture.h"

#include "pc_d3d9_device/resources/d3d_resource_manager.h"
#include "pc_d3d9_device/resources/d3d_texture.h"

#include "korvelx/scene/camera.h"
#include "korvelx/image/image_producer.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/materials/texture.h"
#include "korvelx/drawing/tri_drawer.h"

#include "text_fixture_font.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace kvl;
using kvl::wd3d::testing::FrameDrawingTest;
using kvl::wd3d::testing::shader_near_colour;

constexpr uint32_t tri_gl_blue = 0xFF0000FF, tri_gl_green = 0xFF20C040, tri_gl_red = 0xFFFF0000;
constexpr int tri_gl_width = 64, tri_gl_height = 48;

// Positions through the item's transforms, the vertex colour, and the texture
// coordinates for the textured overlay.
const char* const tri_gl_vertex_code = R"(#version 330 core
in vec3 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
uniform mat4 view_proj_matrix;
out vec4 colour;
out vec2 uv;
void main() {
    gl_Position = view_proj_matrix * vec4(in_POSITION0, 1.0);
    colour = in_COLOR0;
    uv = in_TEXCOORD0;
}
)";

const char* const tri_gl_plain_code = R"(#version 330 core
in vec4 colour;
in vec2 uv;
void main() { out_COLOR0 = colour; }
)";

// The glyph page comes from the atom's custom source under the name "page".
const char* const tri_gl_textured_code = R"(#version 330 core
layout(binding = 0) uniform sampler2D ref_page;
in vec4 colour;
in vec2 uv;
void main() { out_COLOR0 = colour * texture(ref_page, uv); }
)";

// A glyph page of 8 x 4 texels: columns 0 to 3 opaque white, 4 to 7 clear.
class TriGlGlyphPage : public ImageProducer {
public:
    ImageFormat format() override { return {A8R8G8B8, 8, 4, 32, 1}; }
    void produce(void* destination, void*, const ImageFormat& target) override {
        auto* out = static_cast<uint32_t*>(destination);
        for (uint32_t y = 0; y < target.height; ++y)
            for (uint32_t x = 0; x < target.width; ++x)
                out[y * target.width + x] = x < 4 ? 0xFFFFFFFFu : 0x00000000u;
    }
};

// The custom source of textured atoms: the page under "page".
class TriGlPageSource : public CustomSP {
public:
    uint32_t variable_type(idstring name) override {
        return name == idstring("page") ? VARIABLE_TEXTURE : VARIABLE_NONE;
    }
    const Texture* texture(idstring name) override {
        return name == idstring("page") ? page : CustomSP::texture(name);
    }
    const Texture* page = nullptr;
};

// The device copy a sampler binds for the page: the resource manager's copy.
class TriGlPageCopy : public kvl::wd3d::D3DSamplerTexture {
public:
    explicit TriGlPageCopy(kvl::wd3d::D3DKvlTexture* copy) : _copy(copy) {}
    d3d9::IDirect3DBaseTexture9* d3d_texture() override { return _copy->d3d_texture(); }
    void update(Texture* texture, ShaderParameterSource* source) override { _copy->update(texture, source); }

private:
    kvl::wd3d::D3DKvlTexture* _copy;
};

// The two overlay templates by name.
class TriGlTemplates : public ModelTemplateSource {
public:
    RenderTemplate* find(idstring name) override {
        if (name == idstring("OverlayVertexColor"))
            return plain;
        return name == idstring("OverlayVertexColorTextured") ? textured : nullptr;
    }
    uint32_t generation() const override { return 1; }
    const std::vector<idstring>& technique_names() const override { return names; }

    RenderTemplate* plain = nullptr;
    RenderTemplate* textured = nullptr;
    std::vector<idstring> names;
};

class TriDrawerPixelsTest : public FrameDrawingTest {
protected:
    void SetUp() override {
        start(false);
        load_overlay("overlay", tri_gl_plain_code);
        load_overlay("overlay_textured", tri_gl_textured_code);
        templates.plain = &make_template("OverlayVertexColor", "overlay");
        templates.textured = &make_template("OverlayVertexColorTextured", "overlay_textured");
        // The atoms' rasterizer words decide culling, depth and blending.
        templates.plain->set_bind_shader_parameters(true);
        templates.textured->set_bind_shader_parameters(true);
        model_render_context().templates = &templates;

        page.set_producer(&page_pixels);
        page_copy = std::make_unique<TriGlPageCopy>(device->resource_manager().get_texture(&page));
        device->set_texture_lookup([this](Texture* texture) -> kvl::wd3d::D3DSamplerTexture* {
            return texture == &page ? page_copy.get() : nullptr;
        });
        page_source.page = &page;

        device->resource_manager().back_buffer_texture().clear_colour[2] = 1.0f;
        device->resource_manager().back_buffer_texture().clear_colour[3] = 1.0f;
        layers[0].clear_flags = CLEAR_TARGET | CLEAR_DEPTH;
    }
    void TearDown() override {
        model_render_context().templates = nullptr;
        environment->camera = nullptr;
        // The drawer's atoms are geometry the device holds copies of.
        drawer.reset();
        page_copy.reset();
        device->resource_manager().release_texture(&page);
        FrameDrawingTest::TearDown();
    }

    void load_overlay(const std::string& shader, const char* pixel_code) {
        kvl_test::ShaderLibraryFile file;
        kvl_test::ShaderPassRecord pass;
        pass.vertex_code = tri_gl_vertex_code;
        pass.pixel_code = pixel_code;
        kvl_test::ShaderRecord record;
        record.techniques.push_back({"solid", {file.add_pass(pass)}});
        file.add_entry(shader, file.add_shader(record));
        write_library("lib_" + shader, file);
        manager().load_library("lib_" + shader);
        ASSERT_NE(mapped_shader(shader), nullptr);
    }

    std::vector<uint32_t> draw_frame() {
        device->begin_scene();
        drawer->draw(*device);
        device->render_layers();
        return back_buffer_pixels();
    }

    static uint32_t at(const std::vector<uint32_t>& pixels, int x, int y) {
        return pixels[size_t(y) * tri_gl_width + size_t(x)];
    }

    TriGlTemplates templates;
    TriGlGlyphPage page_pixels;
    SimpleTexture page;
    std::unique_ptr<TriGlPageCopy> page_copy;
    TriGlPageSource page_source;
    std::unique_ptr<TriDrawer> drawer = std::make_unique<TriDrawer>();
};

// Where a world point lands on the target, through the row-vector transforms.
struct TriGlPixel {
    float x, y;
};
TriGlPixel tri_gl_project(const Vector3& p, const Matrix4& view_projection) {
    float clip[4];
    for (int c = 0; c < 4; ++c)
        clip[c] = p.x * view_projection.m[0][c] + p.y * view_projection.m[1][c] + p.z * view_projection.m[2][c] +
                  view_projection.m[3][c];
    return {(clip[0] / clip[3] + 1.0f) * 0.5f * tri_gl_width, (1.0f - clip[1] / clip[3]) * 0.5f * tri_gl_height};
}

TEST_F(TriDrawerPixelsTest, AQuadSeenThroughTheCameraCoversItsProjectedCorners) {
    Camera camera;
    camera.set_world_transform(Matrix4::from_rotation_position({0, 0, 0, 1}, {0, 0, 0}));
    camera.set_aspect_ratio(float(tri_gl_width) / float(tri_gl_height));
    camera.apply_controllers();
    environment->camera = &camera;

    // A quad 100 ahead of the camera, well past its near plane.
    const Vector3 corners[4] = {{-20, 100, -10}, {20, 100, -10}, {20, 100, 10}, {-20, 100, 10}};
    drawer->get_atom({}, 6, 1.0f)->add_quad(corners[0], corners[1], corners[2], corners[3], tri_gl_green);
    const std::vector<uint32_t> pixels = draw_frame();

    const Matrix4 view_projection = camera.render_view() * camera.render_projection();
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (const Vector3& corner : corners) {
        const TriGlPixel p = tri_gl_project(corner, view_projection);
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    ASSERT_GT(left, 3.0f);
    ASSERT_LT(right, tri_gl_width - 3.0f);
    ASSERT_GT(top, 3.0f);
    ASSERT_LT(bottom, tri_gl_height - 3.0f);
    ASSERT_GT(right - left, 6.0f);
    ASSERT_GT(bottom - top, 4.0f);

    const int inside[][2] = {{int(left) + 2, int(top) + 2},
                             {int(right) - 2, int(bottom) - 2},
                             {int((left + right) / 2), int((top + bottom) / 2)}};
    for (const auto& p : inside)
        EXPECT_TRUE(shader_near_colour(at(pixels, p[0], p[1]), tri_gl_green)) << p[0] << ", " << p[1];
    const int outside[][2] = {{int(left) - 2, int((top + bottom) / 2)},
                              {int(right) + 2, int((top + bottom) / 2)},
                              {int((left + right) / 2), int(top) - 2},
                              {int((left + right) / 2), int(bottom) + 2}};
    for (const auto& p : outside)
        EXPECT_TRUE(shader_near_colour(at(pixels, p[0], p[1]), tri_gl_blue)) << p[0] << ", " << p[1];
}

TEST_F(TriDrawerPixelsTest, HiInScreenSpaceShowsTheGlyphPixelsWhereThePenPutThem) {
    // A camera looking away from everything: screen space must not use it.
    Camera camera;
    camera.set_world_transform(Matrix4::from_rotation_position({0, 0, 1, 0}, {0, 1000, 0}));
    camera.apply_controllers();
    environment->camera = &camera;

    // A line 4 texels high drawn 16 pixels high: 4 target pixels a texel.
    // Right and down are one target pixel each; the origin is pixel (8, 8).
    kvl_test::TextFixtureFont font(4, 4, 1, 8, 4);
    // H: texels 0 to 3 (opaque), advance 5. i: texels 2 to 5 (half opaque).
    font.add('H', kvl_test::fixture_glyph(5, 4, 4, 0, 0));
    font.add('i', kvl_test::fixture_glyph(5, 4, 4, 2, 0));
    const Vector3 right{2.0f / tri_gl_width, 0, 0}, down{0, -2.0f / tri_gl_height, 0};
    const Vector3 origin = Vector3{-1, 1, 0} + right * 8.0f + down * 8.0f;
    TriDrawerSettings screen;
    screen.screen_space = 1;
    screen.custom_source = &page_source;
    drawer->get_atom(screen, 12, 1.0f)->add_text(origin, right, down, 16.0f, font, "Hi", tri_gl_red);
    const std::vector<uint32_t> pixels = draw_frame();

    // H spans x 8 to 24 and y 8 to 24; i from x 28 to 44, opaque up to 36.
    const struct {
        int x, y;
        uint32_t colour;
        const char* what;
    } cases[] = {
        {10, 10, tri_gl_red, "H, top left"},
        {22, 22, tri_gl_red, "H, bottom right"},
        {16, 16, tri_gl_red, "H, centre"},
        {26, 16, tri_gl_blue, "between the glyphs"},
        {30, 10, tri_gl_red, "i, opaque half"},
        {34, 22, tri_gl_red, "i, opaque half"},
        {38, 16, tri_gl_blue, "i, clear half"},
        {42, 22, tri_gl_blue, "i, clear half"},
        {16, 5, tri_gl_blue, "above the line"},
        {16, 27, tri_gl_blue, "below the line"},
        {5, 16, tri_gl_blue, "before the text"},
        {50, 16, tri_gl_blue, "after the text"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(shader_near_colour(at(pixels, c.x, c.y), c.colour)) << c.what << " at " << c.x << ", " << c.y;
}

} // namespace
