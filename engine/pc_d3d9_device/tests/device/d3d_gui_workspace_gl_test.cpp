// The engine gui drawn on llvmpipe: a 1024 x 768 screen workspace whose units
// are pixels, a red rectangle at (100, 50, 200, 100) merged by the atom
// merger or drawn directly, read from a Targa screenshot: red on exactly those
// pixels, the clear colour elsewhere; an "add" rectangle over it adds its
// colour where it lies.
#include "d3d_frame_drawing_fixture.h"

#include "korvelx/gui/atommerger.h"
#include "korvelx/gui/guicommon.h"
#include "korvelx/image/targa_image_parser.h"
#include "korvelx/scene/model_render_context.h"

#include "../../../korvelx/tests/image/image_test_support.h"

#include <fstream>
#include <iterator>

namespace {

using namespace kvl;
using kvl::wd3d::testing::FrameDrawingTest;
namespace gui = kvl_gui;

constexpr int gui_gl_width = 1024, gui_gl_height = 768;

// Positions through the draw's world, view and projection, which the device
// hands over as one matrix.
const char* const gui_gl_vertex_code = R"(#version 330 core
in vec3 in_POSITION0;
in vec4 in_COLOR0;
uniform mat4 view_proj_matrix;
out vec4 colour;
void main() {
    gl_Position = view_proj_matrix * vec4(in_POSITION0, 1.0);
    colour = in_COLOR0;
}
)";

const char* const gui_gl_pixel_code = R"(#version 330 core
in vec4 colour;
void main() { out_COLOR0 = colour; }
)";

class GuiGlTemplates : public ModelTemplateSource {
public:
    RenderTemplate* find(idstring name) override { return name == idstring("VertexColor") ? vertex_color : nullptr; }
    uint32_t generation() const override { return 1; }
    const std::vector<idstring>& technique_names() const override { return names; }

    RenderTemplate* vertex_color = nullptr;
    std::vector<idstring> names;
};

// A 32-bit Targa read back by pixel, counted from the top left.
struct GuiGlShot {
    std::string bytes;
    int width = 0, height = 0;
    bool top_down = false;

    bool read(const std::string& file) {
        bytes = file;
        if (bytes.size() < 18 || bytes[2] != 2 || uint8_t(bytes[16]) != 32)
            return false;
        width = int(uint8_t(bytes[12])) | int(uint8_t(bytes[13])) << 8;
        height = int(uint8_t(bytes[14])) | int(uint8_t(bytes[15])) << 8;
        top_down = (uint8_t(bytes[17]) & 0x20) != 0;
        return bytes.size() >= 18u + size_t(width) * size_t(height) * 4;
    }
    // 0xRRGGBB.
    uint32_t rgb(int x, int y) const {
        const int row = top_down ? y : height - 1 - y;
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + 18 + (size_t(row) * width + x) * 4;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
};

class GuiWorkspacePixelsTest : public FrameDrawingTest {
protected:
    void SetUp() override {
        engine = std::make_unique<Korvel>();
        files = std::make_unique<VirtualFileSystem>(std::make_unique<DiskFileSystem>(folder.path()));
        make_device(false);
        ASSERT_TRUE(device->set_up_mode(windowed(gui_gl_width, gui_gl_height)));
        RenderLayer layer;
        layer.name = idstring("gui");
        layer.sort_mode = RenderLayer::SORT_BACK_FRONT;
        layer.clear_flags = CLEAR_TARGET | CLEAR_DEPTH;
        layers.push_back(layer);
        device->set_layers(&layers);

        kvl_test::ShaderLibraryFile file;
        kvl_test::ShaderPassRecord pass;
        pass.vertex_code = gui_gl_vertex_code;
        pass.pixel_code = gui_gl_pixel_code;
        kvl_test::ShaderRecord record;
        record.techniques.push_back({"gui", {file.add_pass(pass)}});
        file.add_entry("gui_vertex_color", file.add_shader(record));
        write_library("lib_gui", file);
        manager().load_library("lib_gui");
        ASSERT_NE(mapped_shader("gui_vertex_color"), nullptr);
        templates.vertex_color = &make_template("VertexColor", "gui_vertex_color");
        // The objects' rasterizer words decide depth and blending.
        templates.vertex_color->set_bind_shader_parameters(true);
        model_render_context().templates = &templates;

        // Blue clear.
        float* clear = device->resource_manager().back_buffer_texture().clear_colour;
        clear[0] = clear[1] = 0.0f;
        clear[2] = clear[3] = 1.0f;
        workspace.set_screen(gui_gl_width, gui_gl_height, 0, 0, gui_gl_width, gui_gl_height, gui_gl_width,
                             gui_gl_height);
        workspace.update_world_transform();
    }
    void TearDown() override {
        model_render_context().templates = nullptr;
        // The objects' producers go before the device that holds their buffers.
        objects.clear();
        merger.reset();
        FrameDrawingTest::TearDown();
    }

    gui::WorkspaceRect& rect(float x, float y, float w, float h, float r, float g, float b) {
        auto made = std::make_unique<gui::WorkspaceRect>(&workspace);
        made->set_rect(x, y, w, h);
        made->set_color(r, g, b, 1.0f);
        objects.push_back(std::move(made));
        return static_cast<gui::WorkspaceRect&>(*objects.back());
    }

    // One frame of the workspace's objects, merged or direct, through the
    // device's screenshot into a Targa file, read back from the file.
    GuiGlShot draw_frame() {
        std::vector<uint8_t> pixels(size_t(gui_gl_width) * gui_gl_height * 4);
        struct Served {
            bool done = false, success = false;
        } served;
        EXPECT_TRUE(device->request_screenshot(
            [](void* user, bool success) {
                auto* s = static_cast<Served*>(user);
                s->done = true;
                s->success = success;
                return true;
            },
            pixels.data(), &served));
        device->clear(CLEAR_TARGET | CLEAR_DEPTH);
        device->begin_scene();
        if (workspace.merger())
            workspace.merger()->update(*device);
        else
            for (auto& object : objects)
                object->draw(*device);
        device->render_layers();
        device->present();
        EXPECT_TRUE(served.done && served.success);

        Archive archive = kvl_test::writable_archive("gui.tga");
        EXPECT_TRUE(save_targa32(archive, gui_gl_width, gui_gl_height, pixels.data()));
        folder.write("gui.tga", kvl_test::stored_bytes(archive));
        std::ifstream in(folder / "gui.tga", std::ios::binary);
        GuiGlShot shot;
        EXPECT_TRUE(shot.read(std::string(std::istreambuf_iterator<char>(in), {})));
        return shot;
    }

    GuiGlTemplates templates;
    gui::Workspace workspace;
    std::unique_ptr<gui::AtomMerger> merger;
    std::vector<std::unique_ptr<gui::WorkspaceObject>> objects;
};

// Counts the pixels inside and outside the rectangle that differ from what they should be.
struct GuiGlMismatches {
    size_t inside = 0, outside = 0;
};

GuiGlMismatches gui_gl_check(const GuiGlShot& shot, int x0, int y0, int x1, int y1, uint32_t in, uint32_t out) {
    GuiGlMismatches count;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            if (shot.rgb(x, y) != (inside ? in : out))
                ++(inside ? count.inside : count.outside);
        }
    return count;
}

TEST_F(GuiWorkspacePixelsTest, AMergedRedRectIsRedOnExactlyItsPixels) {
    merger = std::make_unique<gui::AtomMerger>();
    workspace.set_merger(merger.get());
    rect(100, 50, 200, 100, 1, 0, 0);
    const GuiGlShot shot = draw_frame();
    ASSERT_EQ(shot.width, gui_gl_width);
    ASSERT_EQ(shot.height, gui_gl_height);
    ASSERT_EQ(merger->atoms().size(), 1u);
    const GuiGlMismatches wrong = gui_gl_check(shot, 100, 50, 300, 150, 0xFF0000u, 0x0000FFu);
    EXPECT_EQ(wrong.inside, 0u);
    EXPECT_EQ(wrong.outside, 0u);
    EXPECT_EQ(shot.rgb(100, 50), 0xFF0000u);
    EXPECT_EQ(shot.rgb(299, 149), 0xFF0000u);
    EXPECT_EQ(shot.rgb(99, 50), 0x0000FFu);
    EXPECT_EQ(shot.rgb(300, 149), 0x0000FFu);
}

TEST_F(GuiWorkspacePixelsTest, AMergedRectRecolouredAfterItsFirstFrameIsTheNewColourOnTheSamePixels) {
    merger = std::make_unique<gui::AtomMerger>();
    workspace.set_merger(merger.get());
    gui::WorkspaceRect& changing = rect(100, 50, 200, 100, 1, 0, 0);
    rect(400, 300, 50, 50, 1, 0, 0);
    draw_frame();
    changing.set_color(0, 1, 0, 1);
    const GuiGlShot shot = draw_frame();
    ASSERT_EQ(merger->atoms().size(), 1u);
    const GuiGlMismatches wrong = gui_gl_check(shot, 100, 50, 300, 150, 0x00FF00u, 0x0000FFu);
    // The other rect's 2,500 pixels stay red.
    EXPECT_EQ(wrong.inside, 0u);
    EXPECT_EQ(wrong.outside, 2500u);
    EXPECT_EQ(shot.rgb(400, 300), 0xFF0000u);
    EXPECT_EQ(shot.rgb(449, 349), 0xFF0000u);
    EXPECT_EQ(shot.rgb(100, 50), 0x00FF00u);
    EXPECT_EQ(shot.rgb(299, 149), 0x00FF00u);
}

TEST_F(GuiWorkspacePixelsTest, ADirectlyDrawnRedRectIsRedOnExactlyItsPixels) {
    rect(100, 50, 200, 100, 1, 0, 0);
    const GuiGlShot shot = draw_frame();
    const GuiGlMismatches wrong = gui_gl_check(shot, 100, 50, 300, 150, 0xFF0000u, 0x0000FFu);
    EXPECT_EQ(wrong.inside, 0u);
    EXPECT_EQ(wrong.outside, 0u);
}

TEST_F(GuiWorkspacePixelsTest, AnAddRectAddsItsColourOverTheRedAndTheClear) {
    for (bool merged : {true, false}) {
        SCOPED_TRACE(merged ? "merged" : "direct");
        objects.clear();
        merger.reset();
        if (merged)
            merger = std::make_unique<gui::AtomMerger>();
        workspace.set_merger(merger.get());
        rect(100, 50, 200, 100, 1, 0, 0);
        // Half green, added in front: over the red's right half and past it.
        gui::WorkspaceRect& added = rect(200, 100, 200, 100, 0, 0.5f, 0);
        added.set_layer(1);
        added.set_blend(gui::BLEND_SOURCE_ALPHA, gui::BLEND_ONE);
        const GuiGlShot shot = draw_frame();
        if (merged) {
            EXPECT_EQ(merger->atoms().size(), 2u);
        }
        const struct {
            int x, y;
            uint32_t rgb;
        } cases[] = {
            {150, 75, 0xFF0000u},  {250, 125, 0xFF7F00u}, {299, 149, 0xFF7F00u}, {350, 125, 0x007FFFu},
            {250, 75, 0xFF0000u},  {399, 199, 0x007FFFu}, {400, 199, 0x0000FFu}, {250, 150, 0x007FFFu},
            {200, 99, 0xFF0000u},  {199, 100, 0xFF0000u}, {500, 500, 0x0000FFu},
        };
        for (const auto& c : cases) {
            const uint32_t got = shot.rgb(c.x, c.y);
            // Half of 255 may round either way on the way to the target.
            const int green = int((got >> 8) & 0xFF), expected_green = int((c.rgb >> 8) & 0xFF);
            EXPECT_TRUE((got & 0xFF00FFu) == (c.rgb & 0xFF00FFu) && std::abs(green - expected_green) <= 1)
                << std::hex << got << " at " << std::dec << c.x << ", " << c.y;
        }
    }
}

} // namespace
