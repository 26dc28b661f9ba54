// Script brushes drawn on llvmpipe through the application's GL device: a
// screen-space quad covers the pixels of its corners, each blend mode mixes
// its colour with the grey clear as its factors say, and text shows its
// glyphs where the font puts them. The pixels come from the Targa file of a
// script's screenshot.
#include "application_fixture.h"
#include "screenshot_pixels.h"
#include "../scene/sample_data.h"

#include "application/utility_script_classes.h"
#include "render/render_interface.h"
#include "text_fixture_font.h"

#include "pc_d3d9_device/device/d3d_back_buffer_wrapper.h"
#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/resources/d3d_resource_manager.h"

#include "korvelx/image/image_producer.h"
#include "korvelx/materials/texture.h"
#include "korvelx/render/render_device.h"
#include "korvelx/text/font_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// The overlay shaders: vertex colours, and for text the colour times the
// font page that the atom's custom source gives.
const char* const brush_gl_text_pixel = R"(#version 330 core
in vec4 colour;
in vec2 uv;
layout(binding = 0) uniform sampler2D ref_page;
void main() { out_COLOR0 = colour * texture(ref_page, uv); }
)";

const char* const brush_gl_templates = R"(<korvel_render_system><render_templates>
    <render_template name="OverlayVertexColor" bind_shader_parameters="true">
        <technique name="default"><method name="BrushColour"/></technique></render_template>
    <render_template name="Text" bind_shader_parameters="true">
        <technique name="default"><method name="BrushText"/></technique></render_template>
</render_templates></korvel_render_system>)";

// A glyph page of 8 x 4 texels: columns 0 to 3 opaque white, 4 to 7 clear.
class BrushGlPage : public kvl::ImageProducer {
public:
    kvl::ImageFormat format() override { return {kvl::A8R8G8B8, 8, 4, 32, 1}; }
    void produce(void* destination, void*, const kvl::ImageFormat& target) override {
        auto* out = static_cast<uint32_t*>(destination);
        for (uint32_t y = 0; y < target.height; ++y)
            for (uint32_t x = 0; x < target.width; ++x)
                out[y * target.width + x] = x < 4 ? 0xFFFFFFFFu : 0x00000000u;
    }
};

// The fixture font on a real page: line height 4, "H" on texels 0 to 3
// (opaque), "i" on texels 2 to 5 (half opaque), both advancing 5.
class BrushGlFont : public kvl_test::TextFixtureFont {
public:
    explicit BrushGlFont(kvl::Texture* page) : TextFixtureFont(4, 4, 1, 8, 4), _page(page) {
        add('H', kvl_test::fixture_glyph(5, 4, 4, 0, 0));
        add('i', kvl_test::fixture_glyph(5, 4, 4, 2, 0));
    }
    kvl::Texture* texture(int32_t) const override { return _page; }

private:
    kvl::Texture* _page;
};

// The clear: 128 grey.
constexpr float brush_gl_grey = 128.0f / 255.0f;

class BrushPixelsTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        use_headless_gl();

        write_game_context();
        write_start("data/shaders/default_render_templates.xml", brush_gl_templates);
        kvl_test::ShaderLibraryFile library;
        library.add_simple_shader("BrushColour", kvl_test::sample_line_vertex, kvl_test::sample_line_pixel, "overlay");
        library.add_simple_shader("BrushText", kvl_test::sample_text_vertex, brush_gl_text_pixel, "overlay");
        write_start("data/shaders/win32/default_shaders.korvel", library.bytes());
        write_project_database();
        write_program("main", "function init() end function update() end function render() end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
        device = application->render_interface()->d3d_device();
        ASSERT_NE(device, nullptr);

        page.set_producer(&page_pixels);
        kvl::FontCache::instance()->set_factory([this](kvl::idstring name) -> std::unique_ptr<kvl::Font> {
            if (name == kvl::idstring("brush_gl")) return std::make_unique<BrushGlFont>(&page);
            return nullptr;
        });
        layers.resize(1);
        layers[0].name = kvl::idstring("overlay");
    }
    void TearDown() override {
        if (application) {
            // The scripts' brushes and the font's page go before the device.
            run("collectgarbage() collectgarbage()");
            if (device) {
                device->set_layers(nullptr);
                device->resource_manager().release_texture(&page);
            }
        }
        ApplicationFixture::TearDown();
    }

    // Runs the chunk, draws the Draw singleton's atoms over the grey clear
    // and reads the script's screenshot.
    kvl_test::ScreenshotPixels draw(const std::string& lua) {
        kvl_test::ScreenshotPixels shot;
        EXPECT_EQ(run(lua + " return true"), "true");
        EXPECT_EQ(run("Application:screenshot('brush.tga') return true"), "true");
        float* clear = device->resource_manager().back_buffer_texture().clear_colour;
        clear[0] = clear[1] = clear[2] = brush_gl_grey;
        clear[3] = 1.0f;
        device->set_layers(&layers);
        device->set_viewport(kvl::RelativeViewport{0.0f, 0.0f, 1.0f, 1.0f});
        device->set_render_target(0, nullptr);
        device->set_depth_buffer(nullptr);
        device->clear(kvl::CLEAR_TARGET | kvl::CLEAR_DEPTH);
        device->begin_scene();
        Draw::instance()->tri_drawer.draw(*device);
        device->render_layers();
        device->present();
        application->finish_screenshot();
        EXPECT_TRUE(shot.read(read("brush.tga")));
        return shot;
    }

    kvl::wd3d::D3DRenderDevice* device = nullptr;
    kvl::RenderLayers layers;
    BrushGlPage page_pixels;
    kvl::SimpleTexture page;
};

TEST_F(BrushPixelsTest, ARedScreenSpaceQuadFillsItsPixels) {
    const kvl_test::ScreenshotPixels shot = draw("b = Draw:brush(Color(1, 0, 0), 0, true) "
                                 "b:quad(Vector3(-0.5, -0.25, 0), Vector3(0.5, -0.25, 0), Vector3(0.5, 0.75, 0), "
                                 "Vector3(-0.5, 0.75, 0))");
    ASSERT_GT(shot.width, 32);
    ASSERT_GT(shot.height, 32);
    const int red[3] = {255, 0, 0}, grey[3] = {128, 128, 128};
    // Inside: x from -0.5 to 0.5, y from -0.25 to 0.75.
    int covered = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            if (shot.near(x, y, red)) {
                ++covered;
            } else {
                EXPECT_TRUE(shot.near(x, y, grey)) << x << ", " << y;
            }
        }
    const double expected = 0.5 * 0.5 * double(shot.width) * double(shot.height);
    EXPECT_NEAR(double(covered), expected, double(shot.width + shot.height)) << shot.width << "x" << shot.height;
    const double points[][2] = {{-0.45, -0.2}, {0.45, 0.7}, {0.0, 0.25}};
    for (const auto& p : points)
        EXPECT_TRUE(shot.near(shot.px(p[0]), shot.py(p[1]), red)) << p[0] << ", " << p[1];
    const double outside[][2] = {{-0.55, 0.25}, {0.55, 0.25}, {0.0, -0.3}, {0.0, 0.8}};
    for (const auto& p : outside)
        EXPECT_TRUE(shot.near(shot.px(p[0]), shot.py(p[1]), grey)) << p[0] << ", " << p[1];
}

TEST_F(BrushPixelsTest, BlendModesMixTheColourWithTheGreyAsTheirFactorsSay) {
    // Colour (0.8, 0.4, 0.2) at half alpha over the grey g, one quad a mode.
    const double c[3] = {0.8, 0.4, 0.2}, a = 0.5, g = 128.0 / 255.0;
    struct Case {
        const char* mode;
        double source, destination; // factors of the colour and of the grey
        bool source_alpha;
    } cases[] = {
        {"opacity", a, 1.0 - a, true},
        {"add", 1.0, 1.0, false},
        {"opacity_add", a, 1.0, true},
        {"solid", 1.0, 0.0, false},
    };
    std::string lua;
    for (int i = 0; i < 4; ++i) {
        const double left = -1.0 + 0.5 * i + 0.05, right = left + 0.4;
        lua += "b" + std::to_string(i) + " = Draw:brush(Color(0.5, 0.8, 0.4, 0.2), 0, true) b" + std::to_string(i) +
               ":set_blend_mode('" + cases[i].mode + "') b" + std::to_string(i) + ":quad(Vector3(" +
               std::to_string(left) + ", -0.5, 0), Vector3(" + std::to_string(right) + ", -0.5, 0), Vector3(" +
               std::to_string(right) + ", 0.5, 0), Vector3(" + std::to_string(left) + ", 0.5, 0)) ";
    }
    const kvl_test::ScreenshotPixels shot = draw(lua);
    ASSERT_GT(shot.width, 32);
    for (int i = 0; i < 4; ++i) {
        const Case& m = cases[i];
        int expected[3];
        for (int k = 0; k < 3; ++k)
            expected[k] = int(std::lround(std::min(1.0, c[k] * m.source + g * m.destination) * 255.0));
        const double centre = -1.0 + 0.5 * i + 0.25;
        const int x = shot.px(centre), y = shot.py(0.0);
        EXPECT_TRUE(shot.near(x, y, expected))
            << m.mode << ": " << shot.channel(x, y, 0) << " " << shot.channel(x, y, 1) << " " << shot.channel(x, y, 2)
            << " against " << expected[0] << " " << expected[1] << " " << expected[2];
    }
}

TEST_F(BrushPixelsTest, TextShowsTheGlyphPixelsOfTheFixtureFont) {
    // Height 0.5 over line height 4: a texel is 0.125 of the screen's -1 to
    // 1 each way. "Hi" from (-0.5, 0.5): H covers x -0.5 to 0, i starts at
    // x 0.125 and is opaque up to 0.375; both cover y 0.5 down to 0. The
    // samples sit on texel centres, where filtering keeps the texel.
    const kvl_test::ScreenshotPixels shot = draw("b = Draw:brush(Color(0, 1, 0), 0, true) b:set_font('brush_gl', 0.5) "
                                 "b:text(Vector3(-0.5, 0.5, 0), 'Hi')");
    ASSERT_GT(shot.width, 32);
    const int green[3] = {0, 255, 0}, grey[3] = {128, 128, 128};
    const struct {
        double x, y;
        bool glyph;
        const char* what;
    } cases[] = {
        {-0.4375, 0.4375, true, "H, first column"},
        {-0.0625, 0.0625, true, "H, last column"},
        {-0.25, 0.25, true, "H, centre"},
        {0.0625, 0.25, false, "between the glyphs"},
        {0.1875, 0.4375, true, "i, opaque half"},
        {0.3125, 0.0625, true, "i, opaque half"},
        {0.4375, 0.25, false, "i, clear half"},
        {0.5625, 0.0625, false, "i, clear half"},
        {-0.25, 0.6, false, "above the line"},
        {-0.25, -0.1, false, "below the line"},
        {-0.6, 0.25, false, "before the text"},
        {0.8, 0.25, false, "after the text"},
    };
    for (const auto& c : cases) {
        const int x = shot.px(c.x), y = shot.py(c.y);
        EXPECT_TRUE(shot.near(x, y, c.glyph ? green : grey, 8))
            << c.what << " at " << x << ", " << y << ": " << shot.channel(x, y, 0) << " " << shot.channel(x, y, 1)
            << " " << shot.channel(x, y, 2);
    }
}

} // namespace
