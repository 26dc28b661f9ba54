// Custom geometry of spawned units: the scene model makes one per
// declaration under its root, scripts add channels and set their elements,
// and the producer packs the channels into interleaved vertices.
#include "../game_world_fixture.h"

#include "scene/models/custom_geometry.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "korvelx/materials/material.h"

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

namespace custom_geometry_test {

using kvl::idstring;
using testing::HasSubstr;
using world_test::eval;
using world_test::script_error;

class CustomGeometryTest : public kvl_test::GameWorldFixture {
protected:
    void SetUp() override {
        kvl_test::GameWorldFixture::SetUp();
        write_start("units/skirted.korvel", kvl_test::write_korvel_file(kvl_test::korvel_file({"root"}, {})));
        write_start("materials/skirt.xml", R"(<materials><material name="plain"/></materials>)");
        write_start("data/objects/skirted.xml",
                    R"(<dynamic_object><korvel file="units/skirted.korvel" orientation_object="root" materials="skirt_config"/>
                       <object name="root"/><custom_geometry name="skirt" material="plain"/>
                       <custom_geometry name="bare" material="no_such_material"/></dynamic_object>)");
        start_game(kvl_test::loader_entry("material_config", "skirt_config", "materials/skirt.xml"));
        start_physics();
        start_world({{"skirted", R"(<unit slot="6" object="skirted.xml"/>)"}});
        unit = spawn("skirted");
        ASSERT_NE(unit, nullptr);
        world_test::run(L, "g = last:get_objects_by_type('custom_geometry')[1] "
                           "bare = last:get_objects_by_type('custom_geometry')[2]");
        geometry = static_cast<CustomGeometry*>(unit->scene_model()->object(idstring("skirt")));
        ASSERT_NE(geometry, nullptr);
    }

    Unit* unit = nullptr;
    CustomGeometry* geometry = nullptr;
};

TEST_F(CustomGeometryTest, TheSceneModelMakesOnePerDeclarationUnderItsRoot) {
    EXPECT_EQ(eval(L, "#last:get_objects_by_type('custom_geometry')"), "2");
    EXPECT_EQ(eval(L, "g:name()"), "skirt");
    EXPECT_EQ(eval(L, "bare:name()"), "bare");
    EXPECT_TRUE(geometry->is_a(CustomGeometry::TYPE_ID));
    EXPECT_TRUE(geometry->is_a(0x0024AA91));
    EXPECT_TRUE(geometry->is_a(kvl::RenderableObject3D::TYPE_ID));
    EXPECT_EQ(geometry->parent(), unit->scene_model()->object(idstring("root")));
    ASSERT_NE(geometry->material(), nullptr);
    EXPECT_EQ(eval(L, "g:material() ~= nil"), "true");
    // A material the configuration lacks leaves the geometry without one.
    EXPECT_EQ(eval(L, "bare:material()"), "nil");
    EXPECT_THAT(eval(L, "tostring(g)"), HasSubstr("[CustomGeometry "));
    // Never culled: box and radius zero, the flag word 8.
    const kvl::BoundingVolume& bounds = geometry->bounding_volume();
    EXPECT_EQ(bounds.flags, 8u);
    EXPECT_EQ(bounds.radius, 0.0f);
    EXPECT_EQ(bounds.min.x, 0.0f);
    EXPECT_EQ(bounds.max.z, 0.0f);
}

TEST_F(CustomGeometryTest, AddChannelAnswersTheUsageIdOrMinusOne) {
    const struct {
        const char* usage;
        const char* type;
        const char* id;
    } cases[] = {{"position", "float3", "1"},     {"normal", "float3", "2"},      {"position1", "float", "3"},
                 {"normal1", "float4", "4"},      {"position2", "float3", "33"},  {"normal2", "float3", "34"},
                 {"uv0", "float2", "7"},          {"uv7", "float2", "14"},        {"bone_indices", "float4", "15"},
                 {"bone_weights", "float4", "17"}, {"binormal", "float3", "20"},  {"tangent", "float3", "21"},
                 {"color", "float4", "-1"},       {"uv8", "float2", "-1"},        {"uv1", "float5", "-1"},
                 {"uv1", "int", "-1"}};
    for (const auto& c : cases)
        EXPECT_EQ(eval(L, std::string("g:add_channel('") + c.usage + "', '" + c.type + "')"), c.id) << c.usage;
    // The refused pairs added nothing.
    EXPECT_EQ(geometry->channels().list.size(), 12u);
    // A usage added again keeps its first type.
    EXPECT_EQ(eval(L, "g:add_channel('position', 'float2')"), "1");
    EXPECT_EQ(geometry->channels().by_id.at(1).type, kvl::CT_FLOAT3);
    EXPECT_EQ(geometry->channels().list.size(), 12u);
    EXPECT_EQ(geometry->channels().list[2], (kvl::ChannelDecl{kvl::CT_FLOAT1, 3}));
}

TEST_F(CustomGeometryTest, TheVertexCountIsTheLongestChannelAndNeverShrinks) {
    world_test::run(L, "p = g:add_channel('position', 'float3') t = g:add_channel('uv0', 'float2') "
                       "g:set_float3(p, 9, 1, 2, 3)");
    EXPECT_EQ(geometry->vertex_count(), 10);
    // Grown with zeros before the tenth element was set.
    const std::vector<float>& positions = geometry->channels().by_id.at(1).elements;
    ASSERT_EQ(positions.size(), 30u);
    EXPECT_EQ(std::vector<float>(positions.begin(), positions.begin() + 27), std::vector<float>(27, 0.0f));
    EXPECT_EQ(std::vector<float>(positions.begin() + 27, positions.end()), (std::vector<float>{1, 2, 3}));
    world_test::run(L, "g:set_float3(p, 4, 4, 5, 6) g:set_float2(t, 11, 7, 8) g:set_float2(t, 0, 0.5, 0.25)");
    EXPECT_EQ(geometry->vertex_count(), 12);
    EXPECT_EQ(geometry->channels().by_id.at(1).count(), 10u);
    EXPECT_EQ(geometry->channels().by_id.at(7).count(), 12u);
}

TEST_F(CustomGeometryTest, TheProducerPacksTheChannelsInTheirOrderWithZerosPastAShortOne) {
    world_test::run(L, "t = g:add_channel('uv0', 'float2') p = g:add_channel('position', 'float3') "
                       "g:set_float2(t, 0, 0.5, 0.25) g:set_float3(p, 0, 1, 2, 3) g:set_float3(p, 2, 7, 8, 9)");
    kvl::ChannelList layout;
    uint32_t count = 0;
    kvl::GeometryProducer& producer = *geometry->atom().geometry.at(0);
    producer.describe(layout, count);
    EXPECT_EQ(layout, (kvl::ChannelList{{kvl::CT_FLOAT2, 7}, {kvl::CT_FLOAT3, 1}}));
    EXPECT_EQ(count, 3u);
    std::vector<float> vertices(15, -1.0f);
    producer.produce(vertices.data(), 0, 3);
    EXPECT_EQ(vertices, (std::vector<float>{0.5f, 0.25f, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9}));
    // A range from the second vertex on.
    std::vector<float> tail(10, -1.0f);
    producer.produce(tail.data(), 1, 2);
    EXPECT_EQ(tail, (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 7, 8, 9}));
    EXPECT_EQ(geometry->atom().primitive_kind, uint32_t(kvl::TRIANGLE_LIST));
}

TEST_F(CustomGeometryTest, SettersRefuseAWrongTypeAMissingChannelAndBadNumbers) {
    world_test::run(L, "t = g:add_channel('uv0', 'float2') p = g:add_channel('position', 'float3')");
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"g:set_float(t, 0, 1)", "Channel not of type CT_FLOAT1"},
        {"g:set_float2(p, 0, 1, 2)", "Channel not of type CT_FLOAT2"},
        {"g:set_float3(t, 0, 1, 2, 3)", "Channel not of type CT_FLOAT3"},
        {"g:set_float4(p, 0, 1, 2, 3, 4)", "Channel not of type CT_FLOAT4"},
        {"g:set_float3(2, 0, 1, 2, 3)", "Channel not found"},
        {"g:set_float3(p, -1, 1, 2, 3)", "Negative index"},
        {"g:set_float3(p, 0, 0/0, 2, 3)", "CustomGeometry:set_float3"},
        {"g:set_float3(p, 1e12, 1, 2, 3)", "CustomGeometry:set_float3"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(script_error(L, c.call), HasSubstr(c.message)) << c.call;
    EXPECT_EQ(geometry->vertex_count(), 0);
    EXPECT_EQ(geometry->channels().by_id.at(1).count(), 0u);
}

} // namespace custom_geometry_test
