// Binders compiled from real GLSL programs on llvmpipe: what each kind of constant name
// writes, read back as the exact floats of a float target.
#include "d3d_variable_binder_fixture.h"

#include "pc_d3d9_device/device/d3d_back_buffer_wrapper.h"

#include "korvelx/materials/custom_shader_parameter_source.h"
#include "korvelx/scene/light.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/gquat.h"

#include "lua.h"

namespace {

using kvl::idstring;
using kvl::Matrix4;
using kvl::Vector3;
using kvl::wd3d::D3DVariableBinder;
using kvl::wd3d::testing::BinderTestCustom;
using kvl::wd3d::testing::BinderTestLights;
using kvl::wd3d::testing::BinderTestSource;
using kvl::wd3d::testing::BinderTestTransform;
using kvl::wd3d::testing::Pixel;
using kvl::wd3d::testing::VariableBinderDrawTest;

::testing::AssertionResult pixel_near(const Pixel& actual, const Pixel& expected, float tolerance = 1e-5f) {
    for (size_t i = 0; i < 4; ++i)
        if (std::abs(actual[i] - expected[i]) > tolerance)
            return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", "
                                                 << actual[3] << "), expected (" << expected[0] << ", " << expected[1]
                                                 << ", " << expected[2] << ", " << expected[3] << ")";
    return ::testing::AssertionSuccess();
}

class HeldVector : public kvl::Vector3Variable {
public:
    explicit HeldVector(Vector3 value) : held(value) {}
    const Vector3& value() override { return held; }
    void set_from_script(lua_State*, int) override {}
    Vector3 held;
};

// World: a quarter turn about z, then one unit along x.
Matrix4 turned_world() {
    return Matrix4::from_rotation_position(kvl::GQuat::from_axis_angle({0, 0, 1}, 1.5707964f), {1, 0, 0});
}

TEST_F(VariableBinderDrawTest, BuiltInNamesWriteTheItemsTransformsAndNumberedLights) {
    kvl::Light light3;
    light3.set_world_transform(Matrix4::from_rotation_position({0, 0, 0, 1}, {1, 1, 0}));
    light3.update_world_transform();
    light3.set_color({0.25f, 0.5f, 0.75f});
    light3.set_far_range(4.0f);
    light3.set_kind(kvl::Light::SPOT);
    kvl::Light other;
    BinderTestLights lights;
    lights.lights = {&other, &other, &other, &light3};
    BinderTestTransform transform;
    transform.world_value = turned_world();
    BinderTestSource source;
    source.lights = &lights;
    source.transform = &transform;

    struct Case {
        const char* declaration;
        const char* colour;
        Pixel expected;
    };
    const Case cases[] = {
        // The light's position in the object's space; the digits choose light 3.
        {"uniform vec3 light_pos3;", "vec4(light_pos3, 1.0)", {1, 0, 0, 1}},
        // No digits: light -1, which no source has.
        {"uniform vec3 light_pos;", "vec4(light_pos, 1.0)", {0, 0, 0, 1}},
        {"uniform vec4 light_col3;", "light_col3", {0.25f, 0.5f, 0.75f, 1}},
        {"uniform vec3 light_att3;", "vec4(light_att3, 1.0)", {0, 4, 0.25f, 1}},
        {"uniform vec3 light_dir3;", "vec4(light_dir3, 1.0)", {0, 0, -1, 1}},
        {"uniform float light_type3;", "vec4(light_type3)", {2, 2, 2, 2}},
        // The eye (the view's origin) in the object's space.
        {"uniform vec3 camera_pos;", "vec4(camera_pos, 1.0)", {0, 1, 0, 1}},
        {"uniform mat4 inv_world_matrix;", "inv_world_matrix * vec4(1.0, 1.0, 0.0, 1.0)", {1, 0, 0, 1}},
        {"uniform mat4 world_matrix;", "world_matrix * vec4(1.0, 0.0, 0.0, 1.0)", {1, 1, 0, 1}},
        {"uniform float specular_power; uniform float shader_lod;", "vec4(specular_power, shader_lod, 0.0, 1.0)",
         {1, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        const auto pass = pixel_pass(c.declaration, c.colour);
        EXPECT_TRUE(pixel_near(draw(pass, &source), c.expected));
    }
}

TEST_F(VariableBinderDrawTest, PartsAnItemLacksReadAsIdentityOrZero) {
    // No transform, light or custom part, no camera and no global light.
    BinderTestSource source;
    struct Case {
        const char* declaration;
        const char* colour;
        Pixel expected;
    };
    const Case cases[] = {
        {"uniform mat4 world_view_matrix;", "world_view_matrix * vec4(0.25, 0.5, 0.75, 1.0)", {0.25f, 0.5f, 0.75f, 1}},
        {"uniform vec4 light_col2;", "vec4(light_col2.xyz, 1.0)", {0, 0, 0, 1}},
        {"uniform vec3 ref_tint;", "vec4(ref_tint, 1.0)", {0, 0, 0, 1}},
        {"uniform mat4 camera_view_matrix;", "camera_view_matrix * vec4(0.25, 0.5, 0.75, 1.0)", {0.25f, 0.5f, 0.75f, 1}},
        {"uniform float camera_near_range; uniform vec3 global_light_col;",
         "vec4(global_light_col, camera_near_range + 0.5)", {0, 0, 0, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        const auto pass = pixel_pass(c.declaration, c.colour);
        EXPECT_TRUE(pixel_near(draw(pass, &source), c.expected));
        // A draw handed no source at all reads the same.
        EXPECT_TRUE(pixel_near(draw(pass, nullptr), c.expected));
    }
}

TEST_F(VariableBinderDrawTest, ItemAndGlobalVariablesByPrefix) {
    HeldVector item_tint({0.1f, 0.2f, 0.3f});
    HeldVector global_tint({0.4f, 0.5f, 0.6f});
    kvl::CustomShaderParameterSource item;
    item.add_variable(idstring("tint"), &item_tint);
    kvl::CustomShaderParameterSource global;
    global.add_variable(idstring("tint"), &global_tint);
    BinderTestSource source;
    source.custom = &item;

    const auto pass = pixel_pass("uniform vec3 ref_tint; uniform vec3 GLOBAL_tint;", "vec4(ref_tint + GLOBAL_tint * 2.0, 1.0)");
    // While the environment has no global source the global constant is left as it was.
    EXPECT_TRUE(pixel_near(draw(pass, &source), {0.1f, 0.2f, 0.3f, 1}));
    environment->global_material_configuration = &global;
    EXPECT_TRUE(pixel_near(draw(pass, &source), {0.9f, 1.2f, 1.5f, 1}));
    global_tint.held = {0, 0, 0};
    environment->global_material_configuration = nullptr;
    EXPECT_TRUE(pixel_near(draw(pass, &source), {0.9f, 1.2f, 1.5f, 1}));
    environment->global_material_configuration = &global;
    EXPECT_TRUE(pixel_near(draw(pass, &source), {0.1f, 0.2f, 0.3f, 1}));
    environment->global_material_configuration = nullptr;

    // A variable the item's source cannot serve fails at the draw with the source's error.
    BinderTestCustom empty;
    source.custom = &empty;
    EXPECT_THROW(draw(pass, &source), kvl::ErrorWithCStack);
}

TEST_F(VariableBinderDrawTest, AnArrayTakesTheShorterOfListAndArray) {
    BinderTestCustom custom;
    BinderTestSource source;
    source.custom = &custom;
    const auto pass = pixel_pass("uniform float ref_weights[8];", "vec4(ref_weights[4], ref_weights[5], ref_weights[7], 1.0)");
    custom.scalar_lists[idstring("weights")] = {0.05f, 0.1f, 0.15f, 0.2f, 0.25f};
    EXPECT_TRUE(pixel_near(draw(pass, &source), {0.25f, 0, 0, 1}));
    std::vector<float> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.push_back(0.05f * float(i));
    custom.scalar_lists[idstring("weights")] = twelve;
    EXPECT_TRUE(pixel_near(draw(pass, &source), {0.25f, 0.3f, 0.4f, 1}));
}

TEST_F(VariableBinderDrawTest, AmbientColourWordIsRedGreenBlueAlpha) {
    environment->ambient_color = 0x80FF0000; // alpha 128, red 255
    const auto pass = pixel_pass("uniform vec4 ambient_color;", "ambient_color");
    EXPECT_TRUE(pixel_near(draw(pass, nullptr), {1, 0, 0, 0.5019608f}, 1e-7f));
}

TEST_F(VariableBinderDrawTest, ChannelSizesRepeatTheLastWithoutATexture) {
    auto big = kvl::wd3d::testing::binder_test_texture(64, 32, 7);
    auto small = kvl::wd3d::testing::binder_test_texture(16, 8, 5);
    BinderTestSource with_big, with_small, without;
    with_big.channels[0] = big.get();
    with_small.channels[0] = small.get();

    const auto size = pixel_pass("uniform vec3 diffuse_texture_size;", "vec4(diffuse_texture_size, 1.0)");
    EXPECT_TRUE(pixel_near(draw(size, &with_big), {64, 32, 0, 1}));
    EXPECT_TRUE(pixel_near(draw(size, &without), {64, 32, 0, 1}));
    EXPECT_TRUE(pixel_near(draw(size, &with_small), {16, 8, 0, 1}));
    EXPECT_TRUE(pixel_near(draw(size, &without), {16, 8, 0, 1}));

    const auto others = pixel_pass("uniform vec3 diffuse_texture_texel_offset; uniform float diffuse_texture_mip_levels; "
                                   "uniform vec4 diffuse_texture_so;",
                                   "vec4(diffuse_texture_texel_offset.xy, diffuse_texture_mip_levels, "
                                   "diffuse_texture_so.x + diffuse_texture_so.z)");
    EXPECT_TRUE(pixel_near(draw(others, &with_big), {0.5f / 64, 0.5f / 32, 7, 1}));
    // Without a texture: the last offset again, the mip count left as it was.
    EXPECT_TRUE(pixel_near(draw(others, &without), {0.5f / 64, 0.5f / 32, 7, 1}));

    // A named texture's size constant, by the texture's name.
    device->set_named_textures({{idstring("shadow_map"), small.get()}});
    const auto named = pixel_pass("uniform vec3 shadow_map_size;", "vec4(shadow_map_size, 1.0)");
    EXPECT_TRUE(pixel_near(draw(named, nullptr), {16, 8, 0, 1}));
}

TEST_F(VariableBinderDrawTest, SamplersBindChannelNamedAndCustomTextures) {
    kvl::Texture* red = coloured_texture(0xFFFF0000);
    kvl::Texture* green = coloured_texture(0xFF00FF00);
    kvl::Texture* blue = coloured_texture(0xFF0000FF);
    BinderTestCustom custom;
    custom.textures[idstring("mask")] = blue;
    BinderTestSource source;
    source.channels[0] = red;
    source.custom = &custom;

    // The digits are cut before the channel name is looked up; the unit is the binding.
    const auto channel = pixel_pass("layout(binding = 2) uniform sampler2D diffuse_texture2;",
                                    "texture(diffuse_texture2, vec2(0.5))");
    EXPECT_TRUE(pixel_near(draw(channel, &source), {1, 0, 0, 1}));
    EXPECT_EQ(device->bound_state().samplers[2].texture, red);
    EXPECT_EQ(copies[red]->last_source, &source);

    const auto item = pixel_pass("layout(binding = 5) uniform sampler2D ref_mask;", "texture(ref_mask, vec2(0.5))");
    EXPECT_TRUE(pixel_near(draw(item, &source), {0, 0, 1, 1}));

    // A named texture called "back_buffer_copy" takes precedence over the back buffer.
    device->set_named_textures({{idstring("back_buffer_copy"), green}});
    const auto named = pixel_pass("layout(binding = 1) uniform sampler2D back_buffer_copy;",
                                  "texture(back_buffer_copy, vec2(0.5))");
    EXPECT_TRUE(pixel_near(draw(named, &source), {0, 1, 0, 1}));
    EXPECT_EQ(device->bound_state().samplers[1].texture, green);

    // Without it the name still compiles (it samples the back-buffer texture).
    device->set_named_textures({});
    const auto back = pixel_pass("layout(binding = 3) uniform sampler2D back_buffer_copy;",
                                 "texture(back_buffer_copy, vec2(0.5))");
    EXPECT_NO_THROW(draw(back, &source));

    // A unit beyond the device's 16 samplers is named once at compile and never bound.
    kvl::LogCapture log;
    const auto beyond = pixel_pass("layout(binding = 20) uniform sampler2D diffuse_texture;",
                                   "texture(diffuse_texture, vec2(0.5))");
    EXPECT_TRUE(log.contains("ERR", "[D3DVariableBinder] Sampler \"diffuse_texture\" uses unit 20"));
    EXPECT_NO_THROW(draw(beyond, &source));
}

// Each binding samples the back buffer as it is then: cleared to one colour, then another.
TEST_F(VariableBinderDrawTest, BackBufferCopySamplesTheBackBufferAtEachBinding) {
    // The device's own copies, the back buffer's among them, as a running device finds them.
    device->set_texture_lookup(
        [this](kvl::Texture* texture) { return device->resource_manager().get_texture(texture); });
    const auto pass = pixel_pass("layout(binding = 3) uniform sampler2D back_buffer_copy;",
                                 "texture(back_buffer_copy, vec2(0.5))");
    struct Case {
        d3d9::D3DCOLOR clear;
        Pixel expected;
    };
    const Case cases[] = {
        {0xFF336699u, {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1}},
        {0xFFCC2211u, {0xCC / 255.0f, 0x22 / 255.0f, 0x11 / 255.0f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clear);
        ASSERT_EQ(d3d->SetRenderTarget(0, device->back_buffer_surface()), d3d9::D3D_OK);
        ASSERT_EQ(d3d->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, c.clear, 1.0f, 0), d3d9::D3D_OK);
        EXPECT_TRUE(pixel_near(draw(pass, nullptr), c.expected, 0.5f / 255.0f));
        EXPECT_EQ(device->bound_state().samplers[3].texture, device->back_buffer());
    }
}

TEST_F(VariableBinderDrawTest, VertexShaderConstantsAreBoundToo) {
    d3d9::IDirect3DVertexShader9* vertex = vertex_shader("#version 330 core\n"
                                                         "in vec4 in_POSITION0;\n"
                                                         "uniform vec3 vp_size; uniform vec3 render_target_size;\n"
                                                         "out vec4 passed;\n"
                                                         "void main() {\n"
                                                         "    gl_Position = in_POSITION0;\n"
                                                         "    passed = vec4(vp_size.xy, render_target_size.xy);\n"
                                                         "}\n");
    D3DVariableBinder* vertex_binder = binder_of_last_code();
    const auto pass = pixel_pass("in vec4 passed;", "passed");
    EXPECT_EQ(pass.binder->first(), nullptr);
    device->set_viewport({0.0f, 0.0f, 0.5f, 0.25f});
    EXPECT_TRUE(pixel_near(draw(pass, nullptr, vertex, vertex_binder), {0.5f, 0.25f, 16, 16}));
}

TEST_F(VariableBinderDrawTest, UnknownConstantsFailTheCompileNamingThemWithoutDigits) {
    struct Case {
        const char* declaration;
        const char* colour;
        const char* message_end;
    };
    const Case cases[] = {
        {"uniform vec4 mystery_value12;", "mystery_value12", "Unknown variable: mystery_value"},
        // A channel name is a sampler only; its size rows are the only numbers it has.
        {"uniform vec4 diffuse_texture;", "diffuse_texture", "Unknown variable: diffuse_texture"},
        // A sampler that names no channel, named texture or the back buffer.
        {"layout(binding = 0) uniform sampler2D detail_map;", "texture(detail_map, vec2(0.5))",
         "Unknown variable: detail_map"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        try {
            pixel_pass(c.declaration, c.colour);
            ADD_FAILURE() << "compiled";
        } catch (const kvl::ErrorWithCStack& error) {
            const std::string text = error.what();
            EXPECT_EQ(text.rfind("D3DVariableBinder:269 var->binder != 0 [D3DVariableBinder] Error compiling variable "
                                 "binder. Unknown variable: ",
                                 0),
                      0u)
                << text;
            EXPECT_TRUE(text.size() >= std::strlen(c.message_end) &&
                        text.compare(text.size() - std::strlen(c.message_end), std::string::npos, c.message_end) == 0)
                << text;
        }
    }
}

TEST_F(VariableBinderDrawTest, BonesWithoutSkinningRaiseAtTheDraw) {
    const auto pass = pixel_pass("uniform mat4 bones[4];", "bones[1] * vec4(1.0)");
    try {
        draw(pass, nullptr);
        ADD_FAILURE() << "drawn";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_STREQ(error.what(), "D3DVariableBinder:470 mbsp != 0 Matrix blending shader parameter missing");
    }

    struct Skin : kvl::MatrixBlendingSP {
        std::vector<const Matrix4*> list;
        const std::vector<const Matrix4*>& matrices() override { return list; }
    } skin;
    const Matrix4 moved = Matrix4::from_rotation_position({0, 0, 0, 1}, {0.25f, 0.5f, 0.75f});
    skin.list = {&Matrix4::identity(), &moved};
    BinderTestSource source;
    source.blending = &skin;
    EXPECT_TRUE(pixel_near(draw(pass, &source), {1.25f, 1.5f, 1.75f, 1}));
}

} // namespace
