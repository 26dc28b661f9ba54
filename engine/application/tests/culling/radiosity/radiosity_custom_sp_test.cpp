// The radiosity shader parameters: each name answers through its own kind
// only, and the kind table lives while an instance does.
#include "culling/radiosity/radiosity_generator.h"

#include "korvelx/materials/texture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using SP = RadiosityGenerator::StaticModel::RadiosityCustomSP;

class RadiosityTestTexture : public kvl::Texture {
public:
    uint32_t type_id() const override { return 0x72616469; }
};

TEST(RadiosityCustomSP, EveryNameAnswersThroughItsOwnKind) {
    RadiosityTestTexture excident, incident, lightmap;
    RadiosityGenerator::StaticModel model(nullptr);
    model.reflectance = 0.6f;
    model.emission = 3.0f;
    model.excident_texture = &excident;
    model.incident_texture = &incident;
    model.lightmap_texture = &lightmap;
    RadiosityGenerator::PatchState& patch = RadiosityGenerator::patch_state();
    patch = {};
    patch.near_plane = 1.5f;
    patch.far_plane = 900.0f;
    patch.clip_scale = {2, 3, 4};
    patch.clip_offset = {-1, -2, -3};
    patch.patch_normal = {0, 0, 1};
    SP& sp = model.shader_parameters;

    const kvl::Vector3 zero{0, 0, 0};
    struct Case {
        const char* name;
        uint32_t kind;
        float scalar;
        kvl::Vector3 vector;
        const kvl::Texture* texture;
    } cases[] = {
        {"reflectance", kvl::VARIABLE_SCALAR, 0.6f, zero, nullptr},
        {"emission", kvl::VARIABLE_SCALAR, 3.0f, zero, nullptr},
        {"near_plane", kvl::VARIABLE_SCALAR, 1.5f, zero, nullptr},
        {"far_plane", kvl::VARIABLE_SCALAR, 900.0f, zero, nullptr},
        {"excident_texture", kvl::VARIABLE_TEXTURE, 0.0f, zero, &excident},
        {"incident_texture", kvl::VARIABLE_TEXTURE, 0.0f, zero, &incident},
        {"debug_lightmap_texture", kvl::VARIABLE_TEXTURE, 0.0f, zero, &lightmap},
        {"clip_scale", kvl::VARIABLE_VECTOR3, 0.0f, {2, 3, 4}, nullptr},
        {"clip_offset", kvl::VARIABLE_VECTOR3, 0.0f, {-1, -2, -3}, nullptr},
        {"patch_normal", kvl::VARIABLE_VECTOR3, 0.0f, {0, 0, 1}, nullptr},
        {"unknown", kvl::VARIABLE_NONE, 0.0f, zero, nullptr},
    };
    for (const Case& c : cases) {
        const kvl::idstring name(c.name);
        EXPECT_EQ(sp.variable_type(name), c.kind) << c.name;
        EXPECT_EQ(sp.scalar(name), c.scalar) << c.name;
        const kvl::Vector3& v = sp.vector(name);
        EXPECT_EQ(v.x, c.vector.x) << c.name;
        EXPECT_EQ(v.y, c.vector.y) << c.name;
        EXPECT_EQ(v.z, c.vector.z) << c.name;
        EXPECT_EQ(sp.texture(name), c.texture) << c.name;
    }
    // The patch values are read at lookup time.
    patch.clip_scale = {7, 8, 9};
    EXPECT_EQ(sp.vector(kvl::idstring("clip_scale")).y, 8.0f);
    patch = {};
}

TEST(RadiosityCustomSP, TheKindTableGoesWithTheLastInstanceAndComesBack) {
    EXPECT_FALSE(kvl::StaticCustomSPSet<SP>::index_exists());
    auto first = std::make_unique<RadiosityGenerator::StaticModel>(nullptr);
    auto second = std::make_unique<RadiosityGenerator::StaticModel>(nullptr);
    EXPECT_TRUE(kvl::StaticCustomSPSet<SP>::index_exists());
    first.reset();
    EXPECT_TRUE(kvl::StaticCustomSPSet<SP>::index_exists());
    second.reset();
    EXPECT_FALSE(kvl::StaticCustomSPSet<SP>::index_exists());
    RadiosityGenerator::StaticModel again(nullptr);
    EXPECT_EQ(again.shader_parameters.variable_type(kvl::idstring("patch_normal")), kvl::VARIABLE_VECTOR3);
}

} // namespace
