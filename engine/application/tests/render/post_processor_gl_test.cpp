// A post processor on llvmpipe: its "invert" effect drawn over the frame
// below leaves every pixel the inverse of what was there (within 2 per
// channel).
#include "post_processor_fixture.h"

#include "../texgen/texgen_gl_shaders.h"

#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/shaders/d3d_shader_manager.h"

#include "korvelx/korvel.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/threads/threadmanager.h"

#include "../../../korvelx/tests/support/shader_library_file.h"
#include "../../../korvelx/tests/support/targa_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {
namespace post_processor_gl_test {

using kvl::idstring;

constexpr uint32_t frame_width = 32, frame_height = 16;

const char* const invert_pixel_code = R"(#version 330 core
in vec2 uv;
layout(binding = 0) uniform sampler2D diffuse_texture;
// The texel the coordinates fall in, unfiltered: texel for texel whatever
// the last bits of the coordinates.
void main() {
    vec4 below = texelFetch(diffuse_texture, ivec2(uv * vec2(textureSize(diffuse_texture, 0))), 0);
    out_COLOR0 = vec4(1.0 - below.rgb, 1.0);
}
)";

const char* const templates_text = R"(<korvel_render_system><render_templates>
    <render_template name="pattern"><technique name="default"><method name="Pattern"/></technique></render_template>
    <render_template name="invert" bind_shader_parameters="true">
        <technique name="default"><method name="Invert"/></technique>
    </render_template>
</render_templates></korvel_render_system>)";

std::string shader_library() {
    kvl_test::ShaderLibraryFile library;
    library.add_simple_shader("Pattern", texgen_test::square_vertex_code, texgen_test::pattern_pixel_code,
                              texgen_test::texgen_layer_name);
    library.add_simple_shader("Invert", texgen_test::square_vertex_code, invert_pixel_code,
                              texgen_test::texgen_layer_name);
    return library.bytes();
}

// The pixels as a Targa, to look at.
void write_targa(const std::filesystem::path& path, const std::vector<uint32_t>& pixels) {
    std::ofstream out(path, std::ios::binary);
    out << kvl_test::targa_header_32(frame_width, frame_height);
    out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size() * 4));
}

class PostProcessorGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        setenv("LP_NUM_THREADS", "0", 1);
        own_threads = !kvl::ThreadManager::instance();
        if (own_threads)
            new kvl::ThreadManager("Main");
        folder = std::filesystem::temp_directory_path() / ("kvl_post_processor_gl_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "post.korvel", std::ios::binary) << shader_library();
        std::ofstream(folder / "templates.xml") << templates_text;
        std::ofstream(folder / "effects.xml") << post_processor_test::definition_text;
        engine = std::make_unique<kvl::Korvel>();
        files = std::make_unique<kvl::VirtualFileSystem>(std::make_unique<kvl::DiskFileSystem>(folder.string() + "/"));
        resources = std::make_unique<kvl::RenderDeviceResourceInterface>();
        world = std::make_unique<GlWorld>();
        kvl::wd3d::D3DRenderDeviceParameters parameters;
        parameters.resolution_size[0] = frame_width;
        parameters.resolution_size[1] = frame_height;
        parameters.windowed_mode = true;
        ASSERT_TRUE(world->device.set_up_mode(parameters)) << "needs Mesa's EGL surfaceless platform";
        ASSERT_TRUE(world->device.present());
        world->layers_drawn[0].name = idstring(texgen_test::texgen_layer_name);
        world->device.set_layers(&world->layers_drawn);
        world->device.shader_manager().load_library("post");
        engine->render_templates.load_config(idstring("templates.xml"), 1);
        world->device.resolve_render_templates(engine->render_templates);
        ASSERT_NE(engine->render_templates.find(idstring("invert")), nullptr);
    }
    void TearDown() override {
        world.reset();
        resources.reset();
        files.reset();
        engine.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        if (own_threads)
            delete kvl::ThreadManager::instance();
    }
    std::vector<uint32_t> frame() {
        std::vector<uint32_t> pixels(frame_width * frame_height, 0);
        EXPECT_TRUE(world->device.read_texture(pixels.data(), world->device.back_buffer()));
        return pixels;
    }
    std::unique_ptr<post_processor_test::FixturePostProcessor> processor(const char* effect) {
        auto made = std::make_unique<post_processor_test::FixturePostProcessor>(idstring("pp"), nullptr);
        made->default_effect = idstring(effect);
        made->init("effects.xml");
        return made;
    }

    struct GlWorld {
        kvl::RenderingEnvironment environment{false};
        kvl::RenderStateFreezer freezer{false};
        kvl::wd3d::D3DRenderDevice device;
        LayerManager layers{&device};
        kvl::RenderLayers layers_drawn{1};
    };

    bool own_threads = false;
    std::filesystem::path folder;
    std::unique_ptr<kvl::Korvel> engine;
    std::unique_ptr<kvl::VirtualFileSystem> files;
    std::unique_ptr<kvl::RenderDeviceResourceInterface> resources;
    std::unique_ptr<GlWorld> world;
};

TEST_F(PostProcessorGlTest, TheInvertEffectLeavesTheInverseOfTheFrameBelow) {
    kvl::wd3d::D3DRenderDevice& device = world->device;
    auto below = processor("pattern");
    auto invert = processor("invert");
    ApplicationViewPort viewport(0.0f, 0.0f, 1.0f, 1.0f);
    world->environment.viewport = &viewport;
    device.begin_scene();
    device.set_immediate_mode(true);
    below->after_draw(device);
    const std::vector<uint32_t> before = frame();
    invert->after_draw(device);
    const std::vector<uint32_t> after = frame();
    world->environment.viewport = nullptr;
    write_targa(std::filesystem::path(::testing::TempDir()) / "post_processor_below.tga", before);
    write_targa(std::filesystem::path(::testing::TempDir()) / "post_processor_inverted.tga", after);

    // The pattern itself, as its shader writes it: red 16 a column, green 32 a row, blue 64.
    EXPECT_EQ(before[0], 0xFF000040u);
    EXPECT_EQ(before[frame_width * 3 + 5], 0xFF000000u | (5u * 16) << 16 | (3u * 32) << 8 | 64u);
    size_t off = 0;
    for (size_t i = 0; i < before.size(); ++i)
        for (int shift : {0, 8, 16}) {
            const int wanted = 255 - int(before[i] >> shift & 0xFF);
            const int got = int(after[i] >> shift & 0xFF);
            if (std::abs(got - wanted) > 2 && off++ < 8)
                ADD_FAILURE() << "pixel " << i % frame_width << ", " << i / frame_width << " channel at bit " << shift
                              << ": " << got << " for " << wanted;
        }
    EXPECT_EQ(off, 0u);
}

} // namespace post_processor_gl_test
} // namespace
