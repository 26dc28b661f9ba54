#pragma once
// A game on llvmpipe for the radiosity generator: the built-in layer setup,
// whose first layer "ambient" the shaders draw in; the template
// "find_patch_locations" (world position into target 0, normal into target
// 1) and receiver templates that draw their model in the colour
// (reflectance, emission, 1, 1) with the generator's clip scale and offset.
// The scene's models are loaded by name and reachable as kvl::Model.
// The texture generator's filters draw with "radiosity_filter": four baked
// taps, each fetching the texel it falls in (the port moves vertices 1/128
// pixel short of half, which filtered reads would blend), alpha written 1 so
// that the generator's default blend keeps the sum.
#include "../../application/application_fixture.h"
#include "../../texgen/texgen_gl_shaders.h"
#include "../../scene/scene_objects_file.h"
#include "shader_library_file.h"

#include "culling/radiosity/radiosity_generator.h"
#include "render/render_interface.h"

#include "korvelx/render/render_device.h"
#include "korvelx/render/render_target.h"
#include "korvelx/scene/model.h"
#include "korvelx/script/binding/reference_cast.h"

#include "lua.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvl_test {

inline const char* const radiosity_templates = R"(<korvel_render_system><render_templates>
    <render_template name="find_patch_locations" bind_shader_parameters="true">
        <technique name="default"><method name="FindPatches"/></technique>
    </render_template>
    <render_template name="reciever" bind_shader_parameters="true">
        <technique name="default"><method name="Receiver"/></technique>
    </render_template>
    <render_template name="emitter" bind_shader_parameters="true">
        <technique name="default"><method name="Receiver"/></technique>
    </render_template>
    <render_template name="radiosity_filter" bind_shader_parameters="true">
        <technique name="default"><method name="RadiosityFilter"/></technique>
    </render_template>
    <render_template name="VertexColor">
        <technique name="default"><method name="Receiver"/></technique>
    </render_template>
    <render_template name="ShadowOnly">
        <technique name="shadow_caster"><method name="Receiver"/></technique>
    </render_template>
</render_templates></korvel_render_system>)";


inline const char* const find_patches_vertex = R"(#version 330 core
in vec3 in_POSITION0;
in vec3 in_TEXCOORD0;
in vec3 in_NORMAL0;
out vec3 world;
out vec3 normal;
void main() {
    gl_Position = vec4(in_POSITION0, 1.0);
    world = in_TEXCOORD0;
    normal = in_NORMAL0;
}
)";
inline const char* const find_patches_pixel = R"(#version 330 core
in vec3 world;
in vec3 normal;
void main() {
    out_COLOR0 = vec4(world, 1.0);
    out_COLOR1 = vec4(normal, 1.0);
}
)";
inline const char* const receiver_vertex = R"(#version 330 core
in vec3 in_POSITION0;
// The world matrix included.
uniform mat4 view_proj_matrix;
uniform vec3 ref_clip_scale;
uniform vec3 ref_clip_offset;
void main() {
    vec4 p = view_proj_matrix * vec4(in_POSITION0, 1.0);
    p.xy = p.xy * ref_clip_scale.xy + ref_clip_offset.xy * p.w;
    gl_Position = p;
}
)";
inline const char* const receiver_pixel = R"(#version 330 core
uniform float ref_reflectance;
uniform float ref_emission;
void main() { out_COLOR0 = vec4(ref_reflectance, ref_emission, 1.0, 1.0); }
)";

inline const char* const radiosity_filter_pixel = R"(#version 330 core
in vec2 uv0;
in vec2 uv1;
in vec2 uv2;
in vec2 uv3;
layout(binding = 0) uniform sampler2D diffuse_texture;
uniform float ref_weight0;
uniform float ref_weight1;
uniform float ref_weight2;
uniform float ref_weight3;
vec4 tap(vec2 uv) { return texelFetch(diffuse_texture, ivec2(floor(uv * vec2(textureSize(diffuse_texture, 0)))), 0); }
void main() {
    vec4 sum = ref_weight0 * tap(uv0) + ref_weight1 * tap(uv1) + ref_weight2 * tap(uv2) + ref_weight3 * tap(uv3);
    out_COLOR0 = vec4(sum.rgb, 1.0);
}
)";

class RadiosityGLFixture : public ApplicationFixture {
protected:
    // Starts the game with the meshes loaded as the scene "Sample".
    void start_game(const std::vector<SceneMesh>& meshes) {
        use_headless_gl();
        write_context(R"(<script base="data/lib" exec="main"/><scene_config file="data/settings/scenes.xml"/>)");
        write_start("data/settings/scenes.xml", R"(<scenes><world layer_setup="DEFAULT"/>
            <scene name="Sample" type="scene" layer_setup="DEFAULT"/></scenes>)");
        write_start("data/shaders/default_render_templates.xml", radiosity_templates);
        ShaderLibraryFile library;
        library.add_simple_shader("FindPatches", find_patches_vertex, find_patches_pixel, "ambient");
        library.add_simple_shader("Receiver", receiver_vertex, receiver_pixel, "ambient");
        library.add_simple_shader("RadiosityFilter", texgen_test::filter_vertex_code,
                                  radiosity_filter_pixel, "ambient");
        write_start("data/shaders/win32/default_shaders.korvel", library.bytes());
        SceneObjects objects;
        objects.materials = {{"surface"}};
        objects.meshes = meshes;
        write_start("data/objects/radiosity.korvel", write_scene_objects(objects));
        write_start("data/scenes/radiosity.xml", R"(<scene><load_scene file="data/objects/radiosity.korvel"/></scene>)");
        write_project_database();
        write_program("main", "function init() end function update() end function render() end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
        ASSERT_EQ(run("Sample:load('data/scenes/radiosity.xml') return Sample:loaded()"), "true");
        generator = std::make_unique<RadiosityGenerator>(application->render_interface());
    }
    void TearDown() override {
        generator.reset();
        ApplicationFixture::TearDown();
    }

    kvl::Model* model(const std::string& name) {
        lua_State* L = application->interpreter()->state();
        run("radiosity_model = Sample:get_object('" + name + "')");
        lua_getglobal(L, "radiosity_model");
        auto* found = kvl::script::reference_cast<kvl::Model>(L, -1);
        lua_pop(L, 1);
        return found;
    }

    // The target's texels as floats, four a texel, rows from the top.
    std::vector<float> read_back(kvl::SimpleRenderTarget& target) {
        const kvl::ImageFormat format = target.description();
        std::vector<float> texels(size_t(format.width) * format.height * 4, -1.0f);
        bool read = false;
        generator->on_device(
            [&](kvl::RenderDevice& device) { read = device.read_texture(texels.data(), &target); });
        EXPECT_TRUE(read);
        return texels;
    }

    std::unique_ptr<RadiosityGenerator> generator;
};

} // namespace kvl_test
