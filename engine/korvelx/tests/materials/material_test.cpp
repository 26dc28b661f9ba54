// Materials and material groups: records through the object-file writer and
// reader, damaged records, comparison, texture types and copies.
#include "korvelx/materials/material.h"
#include "korvelx/objects/object_file_error.h"
#include "korvelx/geometry/geometry.h"
#include "korvelx/materials/material_group.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/objects/reference_collector.h"
#include "korvelx/materials/render_template.h"
#include "korvelx/materials/texture.h"
#include "korvelx/utility/maths/vector3.h"

#include "object_file.h"
#include "record_bytes.h"
#include "shader_variables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvl::CubicTexture;
using kvl::Material;
using kvl::MaterialGroup;
using kvl::SimpleTexture;
using kvl::VolumetricTexture;
using namespace kvl::test;
using kvl_test::u32;

std::string f32(float v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

std::string reserved48() {
    std::string s = u32(0) + u32(0);
    for (int twice = 0; twice < 2; ++twice)
        s += f32(0) + f32(0) + f32(0) + f32(1);
    return s + u32(0) + u32(0);
}

std::string material_record(const std::string& name, const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    std::string s = name + std::string(1, '\0') + reserved48() + u32(static_cast<uint32_t>(pairs.size()));
    for (auto [channel, id] : pairs)
        s += u32(channel) + u32(id);
    return s;
}

struct MaterialFiles : ::testing::Test {
    MaterialFiles() {
        factory.register_type(Material::TYPE_ID, &kvl::create_persistent<Material>);
        factory.register_type(MaterialGroup::TYPE_ID, &kvl::create_persistent<MaterialGroup>);
        factory.register_type(SimpleTexture::TYPE_ID, &kvl::create_persistent<SimpleTexture>);
        factory.register_type(CubicTexture::TYPE_ID, &kvl::create_persistent<CubicTexture>);
    }
    kvl::ObjectFactory factory;
};

TEST_F(MaterialFiles, RecordsHoldReservedBytesThenChannelPairs) {
    Material bare, textured;
    bare.set_name("bare");
    textured.set_name("stone");
    SimpleTexture diffuse;
    CubicTexture opacity;
    textured.set_texture_in(0, &diffuse);
    textured.set_texture_in(3, &opacity);
    kvl::CloneMapping ids;
    ids.add_reference_id(&diffuse, 5);
    ids.add_reference_id(&opacity, 9);
    EXPECT_EQ(record_of(bare, ids), material_record("bare", {}));
    EXPECT_EQ(record_of(textured, ids), material_record("stone", {{0, 5}, {3, 9}}));
}

TEST_F(MaterialFiles, MaterialAndGroupRoundTripByteForByte) {
    SimpleTexture diffuse;
    CubicTexture opacity;
    Material a, b;
    a.set_name("a");
    b.set_name("b");
    a.set_texture_in(0, &diffuse);
    a.set_texture_in(3, &opacity);
    MaterialGroup group;
    group.materials() = {&a, nullptr, &b};
    const std::string file =
        write_object_file({{&diffuse, 1}, {&opacity, 2}, {&a, 3}, {&b, 4}, {&group, 5}});
    kvl::CloneMapping ids;
    ids.add_reference_id(&a, 3);
    ids.add_reference_id(&b, 4);
    EXPECT_EQ(record_of(group, ids), u32(3) + u32(3) + u32(0) + u32(4));

    LoadedObjects loaded = read_object_file(file);
    ASSERT_EQ(loaded.size(), 5u);
    auto* read_a = dynamic_cast<Material*>(loaded[2].get());
    auto* read_group = dynamic_cast<MaterialGroup*>(loaded[4].get());
    ASSERT_TRUE(read_a && read_group);
    EXPECT_EQ(read_a->texture_in(0), loaded[0].get());
    EXPECT_EQ(read_a->texture_in(1), nullptr);
    EXPECT_EQ(read_a->texture_in(3), loaded[1].get());
    ASSERT_EQ(read_group->materials().size(), 3u);
    EXPECT_EQ(read_group->materials()[0], read_a);
    EXPECT_EQ(read_group->materials()[1], nullptr);
    EXPECT_EQ(rewrite_object_file(loaded, {1, 2, 3, 4, 5}), file);
}

// The texture comes later in the stream than the material that names it.
TEST_F(MaterialFiles, ATextureStoredAfterItsMaterialIsResolved) {
    Material a;
    a.set_name("a");
    SimpleTexture diffuse;
    a.set_texture_in(2, &diffuse);
    LoadedObjects loaded = read_object_file(write_object_file({{&a, 1}, {&diffuse, 2}}));
    ASSERT_EQ(loaded.size(), 2u);
    auto* read_a = dynamic_cast<Material*>(loaded[0].get());
    ASSERT_NE(read_a, nullptr);
    EXPECT_EQ(read_a->texture_in(2), loaded[1].get());
    EXPECT_EQ(read_a->texture_in(0), nullptr);
}

struct DamagedRecord {
    const char* what;
    uint32_t type_id;
    std::string record;
};

class DamagedRecords : public MaterialFiles, public ::testing::WithParamInterface<DamagedRecord> {};

TEST_P(DamagedRecords, FailCleanly) {
    const DamagedRecord& c = GetParam();
    // A texture under id 1 so that the pairs name something that exists.
    std::string file = u32(2) + u32(SimpleTexture::TYPE_ID) + u32(1) + u32(12) + u32(0) + u32(0) + u32(0);
    file += u32(c.type_id) + u32(2) + u32(static_cast<uint32_t>(c.record.size())) + c.record;
    EXPECT_ANY_THROW(read_object_file(file)) << c.what;
}

TEST_F(MaterialFiles, ChannelOutOfRangeIsRefusedAndTheSoundRecordLoads) {
    std::string prefix = u32(2) + u32(SimpleTexture::TYPE_ID) + u32(1) + u32(12) + u32(0) + u32(0) + u32(0);
    const std::string sound = material_record("m", {{3, 1}});
    EXPECT_EQ(read_object_file(prefix + u32(Material::TYPE_ID) + u32(2) + u32(static_cast<uint32_t>(sound.size())) + sound).size(), 2u);
    const std::string bad = material_record("m", {{4, 1}});
    try {
        read_object_file(prefix + u32(Material::TYPE_ID) + u32(2) + u32(static_cast<uint32_t>(bad.size())) + bad);
        FAIL();
    } catch (const kvl::ObjectFileError& error) {
        EXPECT_EQ(std::string(error.what()), "Material texture channel out of range in archive 'objects.korvel'");
    }
}

std::string truncated_material() {
    std::string r = material_record("m", {{0, 1}});
    return r.substr(0, r.size() - 2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedRecords,
    ::testing::Values(
        DamagedRecord{"channel 4", Material::TYPE_ID, material_record("m", {{4, 1}})},
        DamagedRecord{"huge channel", Material::TYPE_ID, material_record("m", {{0xFFFFFFFF, 1}})},
        DamagedRecord{"count past the record", Material::TYPE_ID, "m" + std::string(1, '\0') + reserved48() + u32(1000)},
        DamagedRecord{"count of 2^32-1", Material::TYPE_ID, "m" + std::string(1, '\0') + reserved48() + u32(0xFFFFFFFF)},
        DamagedRecord{"truncated pair", Material::TYPE_ID, truncated_material()},
        DamagedRecord{"reserved bytes cut short", Material::TYPE_ID, "m" + std::string(1, '\0') + u32(0)},
        DamagedRecord{"group count past the record", MaterialGroup::TYPE_ID, u32(3) + u32(1)},
        DamagedRecord{"group count of 2^32-1", MaterialGroup::TYPE_ID, u32(0xFFFFFFFF)},
        DamagedRecord{"unresolved texture", Material::TYPE_ID, material_record("m", {{0, 77}})}));

TEST(Material, SameValuesComparesTexturesOnlyWhereBothHoldOne) {
    SimpleTexture t1, t2;
    Material a, b;
    a.set_texture_in(0, &t1);
    EXPECT_TRUE(a.same_values(b));
    b.set_texture_in(0, &t2);
    EXPECT_FALSE(a.same_values(b));
    b.set_texture_in(0, &t1);
    EXPECT_TRUE(a.same_values(b));
    HeldScalar one(1.0f), two(2.0f);
    a.add_variable("s", &one);
    b.add_variable("s", &two);
    EXPECT_FALSE(a.same_values(b));
}

TEST(Material, TextureTypeByChannelAndClass) {
    SimpleTexture simple;
    CubicTexture cube;
    VolumetricTexture volume;
    Material m;
    m.set_texture_in(0, &cube);
    m.set_texture_in(1, &simple);
    m.set_texture_in(2, &volume);
    EXPECT_STREQ(m.texture_type("diffuse_texture").c_str(), "cubemap");
    EXPECT_STREQ(m.texture_type("bump_normal_texture").c_str(), "normal");
    EXPECT_STREQ(m.texture_type("self_illumination_texture").c_str(), "volumemap");
    EXPECT_STREQ(m.texture_type("opacity_texture").c_str(), "unknown");
    EXPECT_STREQ(m.texture_type("no_such_channel").c_str(), "unknown");
}

TEST(Material, IdentityAndChannels) {
    Material m;
    EXPECT_TRUE(m.is_a(0x3C54609C));
    EXPECT_TRUE(m.is_a(0x0024AA91));
    EXPECT_TRUE(m.is_a(0x5DE610B1));
    EXPECT_FALSE(m.is_a(kvl::PersistentObject::TYPE_ID));
    MaterialGroup g;
    EXPECT_TRUE(g.is_a(0x29276B1D));
    EXPECT_TRUE(g.is_a(0x2EB43C77));
    EXPECT_TRUE(g.is_a(0x63BE3013));
    EXPECT_EQ(g.clone(), nullptr);
    EXPECT_EQ(kvl::texture_channel_index("opacity_texture"), 3u);
    EXPECT_FALSE(kvl::texture_channel_index("uv0").has_value());
    const uint32_t keys[] = {7, 8, 10, 11};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(kvl::texture_channel_uv_key(i), keys[i]);
}

TEST(Material, CopiesAndClonesInEitherOrder) {
    const int before = live_held_variables;
    SimpleTexture t;
    HeldScalar glow(2.0f, true);
    for (bool source_first : {true, false}) {
        auto source = std::make_unique<Material>();
        source->set_name("m");
        source->set_texture_in(0, &t);
        source->set_diffuse(0.5f, 0.25f, 0.0f, 1.0f);
        source->set_glossiness(8.0f);
        source->add_variable("glow", &glow);
        source->set_unique(true);
        auto deep = std::make_unique<Material>(*source);
        std::unique_ptr<Material> shared(static_cast<Material*>(deep->clone()));
        EXPECT_EQ(shared->texture_in(0), &t);
        EXPECT_EQ(shared->glossiness(), 8.0f);
        EXPECT_EQ(deep->diffuse()[1], 0.25f);
        EXPECT_EQ(shared->scalar_map()->find("glow"), deep->scalar_map()->find("glow"));
        EXPECT_TRUE(deep->same_values(*shared));
        if (source_first) {
            source.reset();
            shared.reset();
            EXPECT_EQ(deep->scalar("glow"), 2.0f);
            deep.reset();
        } else {
            shared.reset();
            deep.reset();
            EXPECT_EQ(source->scalar("glow"), 2.0f);
        }
        EXPECT_EQ(live_held_variables, before + 1);
    }
}

TEST(Material, OnlyAUniqueMaterialIsCloned) {
    Material shared;
    EXPECT_EQ(shared.clone(), nullptr);
    shared.set_unique(true);
    std::unique_ptr<kvl::PersistentObject> copy(shared.clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(static_cast<Material*>(copy.get())->unique());
}

TEST(Material, OnlyAUniqueMaterialCollectsItsTextures) {
    SimpleTexture t;
    Material m;
    m.set_texture_in(2, &t);
    kvl::ReferenceCollector shared;
    shared.collect(&m);
    EXPECT_EQ(shared.objects().size(), 1u);
    m.set_unique(true);
    kvl::ReferenceCollector unique;
    unique.collect(&m);
    EXPECT_EQ(unique.objects().size(), 2u);
}

TEST(Material, TemplateFallsBackByTheDiffuseTexture) {
    std::vector<kvl::RenderTemplate> database(3);
    database[0].set_name("VertexColorTextured");
    database[1].set_name("VertexColor");
    database[2].set_name("Glass");
    std::vector<kvl::RenderTemplate> empty;
    const kvl::RenderTemplateLookup in_database = [&](kvl::idstring name) {
        return kvl::find_render_template(database, name);
    };
    const kvl::RenderTemplateLookup in_empty = [&](kvl::idstring name) {
        return kvl::find_render_template(empty, name);
    };
    SimpleTexture t;
    struct Case {
        const char* name;
        bool diffuse;
        const kvl::RenderTemplateLookup* lookup;
        const char* expected; // null: none
    };
    const Case cases[] = {{"", true, &in_database, "VertexColorTextured"},
                          {"", false, &in_database, "VertexColor"},
                          {"Missing", false, &in_database, "VertexColor"},
                          {"Missing", true, &in_database, "VertexColorTextured"},
                          {"Glass", false, &in_database, "Glass"},
                          {"", true, &in_empty, nullptr}};
    for (const Case& c : cases) {
        Material m;
        m.set_render_template_name(c.name);
        m.set_texture_in(0, c.diffuse ? &t : nullptr);
        kvl::RenderTemplate* found = m.render_template(*c.lookup);
        if (!c.expected)
            EXPECT_EQ(found, nullptr) << c.name;
        else
            EXPECT_STREQ(found ? found->name().c_str() : "(none)", c.expected) << c.name << " " << c.diffuse;
    }
}

TEST(Material, EquivalenceNeedsTheSameTemplateAndValuesAndNoUniqueMaterial) {
    std::vector<kvl::RenderTemplate> database(2);
    database[0].set_name("VertexColorTextured");
    database[1].set_name("VertexColor");
    const kvl::RenderTemplateLookup lookup = [&](kvl::idstring name) {
        return kvl::find_render_template(database, name);
    };
    SimpleTexture t;
    Material a, b;
    EXPECT_TRUE(a.equivalent(b, lookup));
    EXPECT_TRUE(a.equivalent(a, lookup));
    a.set_texture_in(0, &t);
    EXPECT_FALSE(a.equivalent(b, lookup)) << "textured against plain template";
    b.set_texture_in(0, &t);
    EXPECT_TRUE(a.equivalent(b, lookup));
    HeldScalar one(1.0f), two(2.0f);
    a.add_variable("s", &one);
    b.add_variable("s", &two);
    EXPECT_FALSE(a.equivalent(b, lookup)) << "different values";
    Material unique;
    unique.set_unique(true);
    EXPECT_FALSE(unique.equivalent(unique, lookup));
    EXPECT_FALSE(unique.equivalent(a, lookup));
    EXPECT_FALSE(a.equivalent(unique, lookup));
}

TEST(Material, ShaderAnswersWithItsPartsAndTheMaterial) {
    SimpleTexture diffuse, opacity;
    Material m;
    m.set_texture_in(0, &diffuse);
    m.set_texture_in(3, &opacity);
    Material::Shader shader(&m);
    EXPECT_EQ(shader.material(), &m);
    EXPECT_EQ(shader.texture(0), &diffuse);
    EXPECT_EQ(shader.texture(3), &opacity);
    EXPECT_EQ(shader.texture(4), nullptr);
    EXPECT_EQ(shader.custom_source(), static_cast<kvl::CustomSP*>(&m));
    kvl::CustomShaderParameterSource stand_in;
    m.set_custom_override(&stand_in);
    EXPECT_EQ(shader.custom_source(), static_cast<kvl::CustomSP*>(&stand_in));
    EXPECT_EQ(shader.rasterizer_source(), static_cast<kvl::RasterizerSP*>(&shader));
    EXPECT_EQ(shader.transform_source(), static_cast<kvl::TransformSP*>(&shader));
    EXPECT_EQ(shader.light_source(), static_cast<kvl::LightSP*>(&shader));
    EXPECT_EQ(shader.matrix_blending_source(), nullptr);
    EXPECT_EQ(shader.instance_source(), nullptr);
    const uint32_t words[] = {shader.cull_mode(),    shader.fill_mode(),         shader.depth_mode(),
                              shader.source_blend(), shader.destination_blend(), shader.texture_wrap(0),
                              shader.blend_operation()};
    const uint32_t expected[] = {1, 2, 2, 1, 0, 0, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(words[i], expected[i]) << i;
    EXPECT_EQ(shader._level, 1.0f);
    Material::Shader copy(shader);
    EXPECT_EQ(copy.owner(), &m);
    EXPECT_EQ(copy.cull_mode(), 1u);
    Material::Shader ownerless;
    EXPECT_EQ(ownerless.texture(0), nullptr);
    EXPECT_EQ(ownerless.custom_source(), nullptr);
}

TEST(Material, UVSetsFollowTheChannelsThatMaterialsUse) {
    struct Case {
        const char* what;
        std::vector<uint32_t> keys;      // the mesh's coordinate sets
        std::vector<uint32_t> channels;  // channels some material fills
        std::vector<uint32_t> targets;   // expected pairs (7, target)
    };
    const Case cases[] = {
        {"opacity without uv4", {7}, {3}, {11}},
        {"opacity with uv4", {7, 11}, {3}, {}},
        {"diffuse never pairs", {7}, {0}, {}},
        {"every channel", {7}, {0, 1, 2, 3}, {8, 10, 11}},
        {"no uv0 to copy", {8}, {3}, {}},
    };
    SimpleTexture t;
    for (const Case& c : cases) {
        kvl::ChannelList channels{{kvl::CT_FLOAT3, kvl::CK_POSITION}};
        for (uint32_t key : c.keys)
            channels.push_back({kvl::CT_FLOAT2, key});
        kvl::Geometry geometry(channels, 3);
        kvl::PassThroughGP producer;
        producer.set_geometry(&geometry);
        producer.uv_duplication().push_back({kvl::CK_UV0, kvl::CK_UV5}); // an old pair goes
        // The channels are spread over two materials, one slot null.
        Material a, b;
        for (size_t i = 0; i < c.channels.size(); ++i)
            (i % 2 ? b : a).set_texture_in(c.channels[i], &t);
        kvl::assign_uv_sets(&producer, {&a, nullptr, &b});
        std::vector<uint32_t> targets;
        for (const auto& pair : producer.uv_duplication()) {
            EXPECT_EQ(pair.source_key, kvl::CK_UV0) << c.what;
            targets.push_back(pair.target_key);
        }
        EXPECT_EQ(targets, c.targets) << c.what;
        producer.set_geometry(nullptr);
    }
    // A producer without a duplication list is left alone.
    kvl::assign_uv_sets(nullptr, {});
}

} // namespace
