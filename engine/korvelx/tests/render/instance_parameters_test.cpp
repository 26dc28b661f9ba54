// Instance structs from XML and the per-instance lists they fill.
#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/render/instance_parameters.h"
#include "korvelx/materials/matrix_blending_sp.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/materials/texture.h"
#include "korvelx/materials/transform_sp.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvl::idstring;
using kvl::Matrix4;
using kvl::atombatcher::InstanceParameters;

kvl::Node instance_struct_node(const std::string& text) {
    kvl::Node root;
    kvl::parse_xml_into(root, text);
    return root;
}

// One instance's own values: a world matrix, a custom source and bones.
struct InstanceValues : kvl::ShaderParameterSource, kvl::CustomSP, kvl::MatrixBlendingSP {
    InstanceValues(float x, float fade_value, size_t bones) : transform(&world), fade(fade_value) {
        world = Matrix4::identity();
        world.set_row(3, {x, 0, 0});
        for (size_t i = 0; i < bones; ++i) {
            bone_matrices.push_back(Matrix4::identity());
            bone_matrices.back().set_row(3, {x, float(i), 0});
        }
        for (const Matrix4& m : bone_matrices)
            bone_pointers.push_back(&m);
    }
    kvl::TransformSP* transform_source() override { return &transform; }
    kvl::CustomSP* custom_source() override { return this; }
    kvl::MatrixBlendingSP* matrix_blending_source() override { return this; }
    const std::vector<const Matrix4*>& matrices() override { return bone_pointers; }
    float scalar(idstring) override { return fade; }
    using kvl::ShaderParameterSource::texture;
    const kvl::Texture* texture(idstring) override { return own_texture; }
    uint32_t variable_type(idstring) override { return kvl::VARIABLE_SCALAR; }

    Matrix4 world;
    kvl::TransformSP3D transform;
    float fade;
    std::vector<Matrix4> bone_matrices;
    std::vector<const Matrix4*> bone_pointers;
    const kvl::Texture* own_texture = nullptr;
};

struct FillTexture : kvl::Texture {
    uint32_t type_id() const override { return 0x7E57; }
};

TEST(InstanceParametersXml, ReadsDeclarationsTexturesAndLogsUnknownTypes) {
    const kvl::Node root = instance_struct_node(R"(<s><instance_struct name="tree" instances_per_batch="12">
        <variable type="world_tm" name="world_tm"/>
        <variable type="texture" name="bark"/>
        <variable type="colour" name="tint"/>
        <variable type="bones" name="bones" value="4"/>
        <variable type="scalar" name="fade"/>
        </instance_struct></s>)");
    InstanceParameters parameters;
    kvl::LogCapture log;
    parameters.load_xml(root.child(0), idstring("tree"));
    EXPECT_EQ(parameters.instances_per_batch(), 12);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(
        log.contains("ERR", "[InstanceParameter::load_xml] Unknown variable type: colour found in instance_struct: tree"));
    struct Expected {
        const char* name;
        uint32_t kind;
        int32_t value;
    };
    const Expected expected[] = {{"world_tm", 0, 0}, {"bones", 3, 4}, {"fade", 4, 0}};
    ASSERT_EQ(parameters.declarations().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(parameters.declarations()[i].name.c_str(), expected[i].name);
        EXPECT_EQ(parameters.declarations()[i].kind, expected[i].kind);
        EXPECT_EQ(parameters.declarations()[i].value, expected[i].value);
    }
    ASSERT_EQ(parameters.textures().size(), 1u);
    EXPECT_STREQ(parameters.textures()[0].name.c_str(), "bark");
    EXPECT_EQ(parameters.variable_type(idstring("world_tm")), uint32_t(kvl::VARIABLE_NONE));
}

TEST(InstanceParametersFill, OneValuePerInstanceInOrder) {
    const kvl::Node root = instance_struct_node(R"(<s><instance_struct name="t" instances_per_batch="8">
        <variable type="world_tm" name="world_tm"/>
        <variable type="scalar" name="fade"/>
        <variable type="bones" name="bones" value="4"/>
        <variable type="texture" name="bark"/>
        </instance_struct></s>)");
    InstanceParameters parameters;
    parameters.load_xml(root.child(0), idstring("t"));
    InstanceValues first(1, 0.25f, 2), second(2, 0.5f, 6), third(3, 0.75f, 0);
    FillTexture bark_first, bark_second;
    first.own_texture = &bark_first;
    second.own_texture = &bark_second;
    std::vector<kvl::RenderAtom> atoms(3);
    atoms[0].parameters = &first;
    atoms[1].parameters = &second;
    atoms[2].parameters = &third;
    const std::vector<const kvl::RenderAtom*> scope{&atoms[0], &atoms[1], &atoms[2]};
    // Filled twice: the second fill replaces the first one's values.
    for (int pass = 0; pass < 2; ++pass)
        parameters.fill(&first, scope);

    uint32_t n = 0;
    const Matrix4* worlds = parameters.matrix4_list(idstring("world_tm"), n);
    ASSERT_EQ(n, 3u);
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(worlds[k].translation().x, float(k + 1));
    const float* fades = parameters.scalar_list(idstring("fade"), n);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(fades[0], 0.25f);
    EXPECT_EQ(fades[1], 0.5f);
    EXPECT_EQ(fades[2], 0.75f);
    // At most four bones each: two of the first, four of the second, none of the third.
    const Matrix4* bones = parameters.matrix4_list(idstring("bones"), n);
    ASSERT_EQ(n, 6u);
    EXPECT_EQ(bones[1].translation().x, 1.0f);
    EXPECT_EQ(bones[1].translation().y, 1.0f);
    EXPECT_EQ(bones[5].translation().x, 2.0f);
    EXPECT_EQ(bones[5].translation().y, 3.0f);
    // The texture is the first instance's, one for the draw.
    EXPECT_EQ(parameters.texture(idstring("bark")), &bark_first);
    EXPECT_EQ(parameters.texture(idstring("moss")), nullptr);
    // A list nobody fills answers empty; other queries go to the first instance.
    const kvl::Vector3* none = parameters.vector3_list(idstring("ambient_cube"), n);
    EXPECT_EQ(n, 0u);
    (void)none;
    EXPECT_EQ(parameters.scalar(idstring("anything")), 0.25f);
    EXPECT_EQ(parameters.fallback(), &first);
    // Copies carry every field.
    InstanceParameters copy = parameters;
    copy.matrix4_list(idstring("world_tm"), n);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(copy.instances_per_batch(), 8);
}

} // namespace
