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
#include "../../scene/scene_objects_file.h"
#include "radiosity_gl_shaders.h"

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

class RadiosityGLFixture : public ApplicationFixture {
protected:
    // Starts the game with the meshes loaded as the scene "Sample".
    void start_game(const std::vector<SceneMesh>& meshes) {
        use_headless_gl();
        write_context(R"(<script base="data/lib" exec="main"/><scene_config file="data/settings/scenes.xml"/>)");
        write_start("data/settings/scenes.xml", R"(<scenes><world layer_setup="DEFAULT"/>
            <scene name="Sample" type="scene" layer_setup="DEFAULT"/></scenes>)");
        write_start("data/shaders/default_render_templates.xml", radiosity_templates);
        write_start("data/shaders/win32/default_shaders.korvel", radiosity_shader_library());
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
