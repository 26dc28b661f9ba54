// Decal types from decals-file elements: the variations and what they
// inherit, the textures, and one request's projections through several
// types onto a flat floor of two triangles.
#include "decals/decal_manager.h"
#include "decals/decal_type.h"

#include "korvelx/materials/texture.h"
#include "korvelx/materials/texture_handles.h"
#include "korvelx/utility/singleton.h"
#include "korvelx/utility/xml/xml_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace decal_type_test {

using kvl::idstring;

// Hands out one texture per name and counts the references given back.
class Textures : public kvl::TextureSupplier {
public:
    kvl::Texture* get_texture(const std::string& name, bool, int32_t) override {
        std::unique_ptr<kvl::SimpleTexture>& texture = made[name];
        if (!texture)
            texture = std::make_unique<kvl::SimpleTexture>();
        ++references;
        return texture.get();
    }
    void release(kvl::Texture*) override { --references; }

    std::map<std::string, std::unique_ptr<kvl::SimpleTexture>> made;
    int references = 0;
};

// A floor at z = 0 from -1000 to 1000, in world space.
class Floor : public DecalType::TriangleProducer {
public:
    void produce(const kvl::AABB&, kvl::Collector<decal_producer::Triangle>& collector) override {
        decal_producer::Triangle a{{{-1000, -1000, 0}, {1000, -1000, 0}, {1000, 1000, 0}}};
        decal_producer::Triangle b{{{-1000, -1000, 0}, {1000, 1000, 0}, {-1000, 1000, 0}}};
        collector.collect(a);
        collector.collect(b);
        ++produced;
    }
    int produced = 0;
};

class DecalTypeTest : public ::testing::Test {
protected:
    void SetUp() override {
        delete kvl::Singleton<DecalManager, kvl::EmptySingeltonTagStruct>::instance();
        kvl::TextureHandles::set_supplier(&textures);
        manager = std::make_unique<DecalManager>();
    }
    void TearDown() override {
        manager.reset();
        kvl::TextureHandles::set_supplier(nullptr);
    }

    void load(const std::string& text) {
        const std::string path =
            (std::filesystem::path(::testing::TempDir()) / ("types_" + std::to_string(getpid()) + ".xml")).string();
        std::ofstream(path) << "<decals><pools><pool memory=\"100\"/></pools>" << text << "</decals>";
        manager->load(path);
        std::filesystem::remove(path);
    }
    DecalType& type(const char* name) { return *manager->find_type(idstring(name)); }

    // One request straight down onto the floor at the position.
    float project(DecalType& on, DecalRequest& request, const kvl::Vector3& position) {
        return on.project(nullptr, position, {0, 0, -1}, {0, 1, 0}, floor, request);
    }

    Textures textures;
    Floor floor;
    std::unique_ptr<DecalManager> manager;
};

TEST_F(DecalTypeTest, VariationsStartFromTheTypeButNotItsAlpha) {
    load(R"(<decal_type name="t" release="2" sustain="5" size="40 40 40" color="255 0 0" alpha="0.5">
                <variation size="10 10 10"/>
                <dt_variation sustain="7" alpha="0.25" color="0 255 0"/>
                <ignored size="99 99 99"/>
            </decal_type>
            <decal_type name="plain" release="1" size="3 3 3" alpha="0.5"/>)");
    const std::vector<DecalVariation>& variations = type("t").variations();
    ASSERT_EQ(variations.size(), 2u);
    EXPECT_EQ(variations[0].record.colour, 0xFFFF0000u) << "red, opaque: the type's alpha is not inherited";
    EXPECT_EQ(variations[0].record.life, 5.0f);
    EXPECT_EQ(variations[0].record.fade_duration, 2.0f);
    EXPECT_EQ(variations[0].projector.size_max(), kvl::Vector3(10, 10, 10));
    EXPECT_EQ(variations[1].record.colour, 0x3F00FF00u) << "0.25 x 255 is 63";
    EXPECT_EQ(variations[1].record.life, 7.0f);
    EXPECT_EQ(variations[1].projector.size_max(), kvl::Vector3(40, 40, 40));
    EXPECT_EQ(manager->extent(idstring("t")), 40.0f);
    ASSERT_EQ(type("plain").variations().size(), 1u);
    EXPECT_EQ(type("plain").variations()[0].record.colour >> 24, 127u) << "0.5 x 255";
    EXPECT_EQ(type("plain").creation_number(), type("t").creation_number() + 1);
}

TEST_F(DecalTypeTest, TheTextureAttributeFillsTheDiffuseSlot) {
    load(R"(<decal_type name="t" release="1" size="1 1 1" texture="splat" diffuse_texture="other"
                opacity_texture="mask"/>)");
    kvl::ShaderParameterSource& parameters = type("t").producer().shader_parameters();
    EXPECT_EQ(parameters.texture(0), textures.made.at("splat").get());
    EXPECT_EQ(textures.made.count("other"), 0u);
    EXPECT_EQ(parameters.texture(1), nullptr);
    EXPECT_EQ(parameters.texture(3), textures.made.at("mask").get());
    EXPECT_EQ(textures.references, 2);
    manager.reset();
    EXPECT_EQ(textures.references, 0) << "given back with the type";
}

TEST_F(DecalTypeTest, ARequestPlacesOneVariationAndAnAlphaFade) {
    load(R"(<decal_type name="t" release="1" sustain="2" alpha_level="true" alpha_start="0.5">
                <variation size="10 10 10"/><variation size="20 20 20"/><variation size="30 30 30"/>
            </decal_type>)");
    DecalType& t = type("t");
    ASSERT_NE(t.alpha_level_producer(), nullptr);
    ASSERT_EQ(t.producer().geometry_data().geometry.size(), 2u);
    EXPECT_EQ(t.producer().geometry_data().geometry[1], &t.alpha_level_producer()->geometry());
    EXPECT_EQ(t.variations()[0].alpha_fade_in, 2.0f) << "alpha_level on the type: the life";
    // Seed s picks floor(((s * 1664525 + 1013904223) mod 2^32) * 3 / 2^32).
    const uint32_t seed = 0x9E3779B9u;
    const uint32_t picked = static_cast<uint32_t>((uint64_t{seed * 1664525u + 1013904223u} * 3) >> 32);
    ASSERT_EQ(t.variation_index(seed), picked);
    DecalBestHit best;
    DecalRequest request(best, seed, 0, 0);
    EXPECT_EQ(project(t, request, {0, 0, 0}), 0.0f) << "the floor lies at the decal's place";
    EXPECT_TRUE(request.settled);
    ASSERT_EQ(t.producer().decals().count(), 1u);
    // The cut square is the picked size a side.
    const float side = 10.0f * static_cast<float>(picked + 1);
    float area = 0.0f;
    for (const DecalTexturedTriangle& triangle : t.producer().decals()[0].triangles) {
        const kvl::Vector3 e1 = triangle.v[1].position - triangle.v[0].position;
        const kvl::Vector3 e2 = triangle.v[2].position - triangle.v[0].position;
        area += kvl::cross(e1, e2).length() * 0.5f;
    }
    EXPECT_NEAR(area, side * side, 0.01f * side * side);
    EXPECT_EQ(t.alpha_level_producer()->record_count(), 1u);
    EXPECT_EQ(t.alpha_level_producer()->vertex_count(),
              static_cast<int32_t>(t.producer().decals()[0].triangles.size() * 3));
    EXPECT_EQ(manager->active_list(), std::vector<DecalType*>{&t});
}

TEST_F(DecalTypeTest, TheFirstSpacingTestDecidesForTheWholeRequest) {
    load(R"(<decal_type name="near" release="1" size="10 10 10" min_distance="100"/>
            <decal_type name="other" release="1" size="10 10 10" min_distance="100"/>)");
    DecalType& near = type("near");
    DecalType& other = type("other");
    DecalBestHit best;
    DecalRequest first(best, 1, 2, 3);
    project(near, first, {0, 0, 0});
    DecalRequest second(best, 1, 2, 3);
    project(other, second, {500, 0, 0});
    ASSERT_EQ(near.producer().decals().count(), 1u);
    ASSERT_EQ(other.producer().decals().count(), 1u);

    // Tested first, "near" is too close: nothing of the request lands,
    // though "other" has room there.
    DecalRequest refused(best, 1, 2, 3);
    project(near, refused, {50, 0, 0});
    EXPECT_TRUE(refused.settled);
    EXPECT_FALSE(refused.spacing_ok);
    project(other, refused, {50, 0, 0});
    EXPECT_EQ(near.producer().decals().count(), 1u);
    EXPECT_EQ(other.producer().decals().count(), 1u);

    // Placed first by "near" (far from its decal), "other" follows next to
    // its own decal without a test.
    DecalRequest placed(best, 1, 2, 3);
    project(near, placed, {450, 0, 0});
    project(other, placed, {450, 0, 0});
    EXPECT_EQ(near.producer().decals().count(), 2u);
    EXPECT_EQ(other.producer().decals().count(), 2u);
}

} // namespace decal_type_test
