#include "geometry_test_support.h"
#include "object_file.h"

#include "korvelx/objects/object_file_error.h"
#include "korvelx/objects/reference_map.h"
#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kvl::ChannelDecl;
using kvl::ChannelList;
using kvl::Geometry;
using kvl::Topology;
using kvl::Vector3;
using kvl::vertexstream;

// A record made of little-endian words and then raw bytes.
std::string producer_record(std::initializer_list<uint32_t> words, const std::string& tail = {}) {
    std::string bytes;
    for (uint32_t word : words)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<char>(word >> (8 * b)));
    return bytes + tail;
}

template <class T>
void load_record(T& object, const std::string& bytes) {
    kvl::Archive archive = kvl::test::archive_of(bytes, "record");
    kvl::ReferenceMap references;
    object.load(archive, references);
}

std::string floats(std::initializer_list<float> values) {
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(bytes.data(), std::data(values), bytes.size());
    return bytes;
}

TEST(GeometryProducers, TypeIdsAndBases) {
    kvl::PassThroughGP pass;
    kvl::NormalManagingGP normals;
    kvl::TextureSpaceGP texture_space;
    kvl::TopologyIP indices;
    Geometry geometry;
    Topology topology;
    struct Row {
        const kvl::PersistentObject* object;
        uint32_t id;
        std::vector<uint32_t> bases;
    };
    const std::vector<uint32_t> root{0x2EB43C77, 0x63BE3013};
    const Row rows[] = {
        {&geometry, 0x7AB072D3, root},
        {&topology, 0x4C507A13, root},
        {&pass, 0xE3A3B1CA, {0xE87CA77C, 0x5B504537, 0x2EB43C77, 0x63BE3013}},
        {&normals, 0x2C1F096F, {0xE87CA77C, 0x5B504537, 0x2EB43C77, 0x63BE3013}},
        {&texture_space, 0x5ED2532F, {0xE87CA77C, 0x5B504537, 0x2EB43C77, 0x63BE3013}},
        {&indices, 0x03B634BD, {0x7C0D26DD, 0x2EB43C77, 0x63BE3013}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.object->type_id(), row.id);
        EXPECT_TRUE(row.object->is_a(row.id));
        for (uint32_t base : row.bases)
            EXPECT_TRUE(row.object->is_a(base)) << std::hex << row.id << " " << base;
        EXPECT_FALSE(row.object->is_a(0x7C0D26DD) && row.id != 0x03B634BD) << std::hex << row.id;
    }
}

TEST(GeometryProducers, NormalIsPlacedAfterBoneWeightsElseAfterTheLastPositionElseFirst) {
    struct Case {
        ChannelList stored;
        ChannelList declared;
    };
    const ChannelDecl position{kvl::CT_FLOAT3, kvl::CK_POSITION}, weights{kvl::CT_FLOAT4, kvl::CK_BONE_WEIGHTS},
        bones{kvl::CT_COLOR32, kvl::CK_BONE_INDICES}, uv0{kvl::CT_FLOAT2, kvl::CK_UV0},
        position1{kvl::CT_FLOAT3, kvl::CK_POSITION1}, normal{kvl::CT_FLOAT3, kvl::CK_NORMAL},
        color{kvl::CT_COLOR32, kvl::CK_COLOR0};
    const Case cases[] = {
        {{position, weights, bones, uv0}, {position, weights, normal, bones, uv0}},
        {{uv0, position, position1}, {uv0, position, normal, position1}},
        {{uv0, color}, {normal, uv0, color}},
        {{}, {normal}},
    };
    for (const Case& c : cases) {
        Geometry geometry(c.stored, 3);
        kvl::NormalManagingGP producer;
        producer.set_geometry(&geometry);
        ChannelList declared;
        uint32_t count = 0;
        producer.describe(declared, count);
        EXPECT_EQ(declared, c.declared);
        EXPECT_EQ(count, 3u);
    }
}

TEST(GeometryProducers, DuplicationTargetsAreDeclaredOnceAndFilled) {
    Geometry geometry({{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_FLOAT2, kvl::CK_UV0}, {kvl::CT_FLOAT2, kvl::CK_UV1}},
                      2);
    kvl::test::fill_channel(geometry, kvl::CK_POSITION, {1, 2, 3, 4, 5, 6});
    kvl::test::fill_channel(geometry, kvl::CK_UV0, {10, 11, 12, 13});
    kvl::test::fill_channel(geometry, kvl::CK_UV1, {20, 21, 22, 23});

    kvl::PassThroughGP producer;
    producer.set_geometry(&geometry);
    // Two pairs into uv3: one channel; the last pair's source wins the copy.
    producer.uv_duplication() = {{kvl::CK_UV0, kvl::CK_UV3}, {kvl::CK_UV1, kvl::CK_UV3}};
    ChannelList declared;
    uint32_t count = 0;
    producer.describe(declared, count);
    const ChannelList expected{{kvl::CT_FLOAT3, kvl::CK_POSITION},
                               {kvl::CT_FLOAT2, kvl::CK_UV0},
                               {kvl::CT_FLOAT2, kvl::CK_UV1},
                               {kvl::CT_FLOAT2, kvl::CK_UV3}};
    ASSERT_EQ(declared, expected);

    std::vector<float> out(2 * 9, -1.0f);
    producer.produce(out.data(), 0, 2);
    const std::vector<float> interleaved{1, 2, 3, 10, 11, 20, 21, 20, 21, 4, 5, 6, 12, 13, 22, 23, 22, 23};
    EXPECT_EQ(out, interleaved);

    // A target the geometry holds already is not declared again, and the
    // stored values there give way to the duplicate.
    producer.uv_duplication() = {{kvl::CK_UV0, kvl::CK_UV1}};
    declared.clear();
    producer.describe(declared, count);
    EXPECT_EQ(declared.size(), 3u);
    std::vector<float> again(2 * 7, -1.0f);
    producer.produce(again.data(), 0, 2);
    EXPECT_EQ(again, (std::vector<float>{1, 2, 3, 10, 11, 10, 11, 4, 5, 6, 12, 13, 12, 13}));
}

TEST(GeometryProducers, TextureSpaceChannelsAreAppendedAndTheSetIsStored) {
    Geometry geometry({{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_FLOAT2, kvl::CK_UV0}}, 1);
    kvl::TextureSpaceGP producer;
    producer.set_geometry(&geometry);
    ChannelList declared;
    uint32_t count = 0;
    producer.describe(declared, count);
    const ChannelList expected{{kvl::CT_FLOAT3, kvl::CK_POSITION},
                               {kvl::CT_FLOAT2, kvl::CK_UV0},
                               {kvl::CT_FLOAT3, kvl::CK_BINORMAL},
                               {kvl::CT_FLOAT3, kvl::CK_TANGENT},
                               {kvl::CT_FLOAT3, kvl::CK_NORMAL}};
    EXPECT_EQ(declared, expected);

    Topology topology;
    producer.set_topology(&topology);
    producer.set_uv_set(2);
    const std::string bytes = kvl::test::write_object_file(
        {{&geometry, 1}, {&topology, 2}, {&producer, 3}});
    kvl::test::GeometryTypes types;
    const kvl::test::LoadedObjects loaded = kvl::test::read_object_file(bytes);
    ASSERT_EQ(loaded.size(), 3u);
    auto* read = dynamic_cast<kvl::TextureSpaceGP*>(loaded[2].get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->uv_set(), 2);
    EXPECT_EQ(read->geometry(), loaded[0].get());
    EXPECT_EQ(read->topology(), loaded[1].get());
}

// Seven vertices: two triangles of different areas meeting at vertex 1, a
// collinear triangle, a tail index, and group bytes for six of them.
struct NormalsMesh {
    Geometry geometry{{{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_FLOAT2, kvl::CK_UV0}}, 7};
    Topology topology{kvl::TRIANGLE_LIST, {0, 1, 2, 3, 4, 1, 5, 6, 0, 2}, {1, 0, 1, 1, 0, 1}};

    NormalsMesh() {
        kvl::test::fill_channel(geometry, kvl::CK_POSITION,
                                {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 3, 5, 5, 5, 9, 9, 9});
        kvl::test::fill_channel(geometry, kvl::CK_UV0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    }
};

TEST(GeometryProducers, NormalsAreAreaWeightedAndSharedByVertexGroups) {
    NormalsMesh mesh;
    kvl::NormalManagingGP producer;
    producer.set_geometry(&mesh.geometry);
    producer.set_topology(&mesh.topology);
    ChannelList layout;
    uint32_t count = 0;
    producer.describe(layout, count);
    std::vector<unsigned char> memory(kvl::vertex_size(layout) * count, 0xCD);
    producer.produce(memory.data(), 0, count);
    const vertexstream out(layout, memory.data(), count);
    const auto normals = out.find_channel(kvl::CK_NORMAL);

    // Faces (0,0,4) at 0,1,2 and (0,6,0) at 3,4,1; vertices 2 and 3 are one
    // group; 5 has only a collinear face; 6 has no group byte.
    const float s = 1.0f / std::sqrt(52.0f);
    const Vector3 expected[] = {{0, 0, 1}, {0, 6 * s, 4 * s}, {0, 6 * s, 4 * s}, {0, 6 * s, 4 * s},
                                {0, 1, 0}, {0, 0, 0},         {0, 0, 0}};
    for (uint32_t v = 0; v < 7; ++v) {
        const Vector3 n = kvl::test::vector_at(normals, v);
        EXPECT_NEAR(n.x, expected[v].x, 1e-6f) << v;
        EXPECT_NEAR(n.y, expected[v].y, 1e-6f) << v;
        EXPECT_NEAR(n.z, expected[v].z, 1e-6f) << v;
    }
    // The other channels come through untouched.
    EXPECT_EQ(kvl::test::vector_at(out.find_channel(kvl::CK_POSITION), 4), Vector3(0, 0, 3));
    EXPECT_EQ(out.find_channel(kvl::CK_UV0).at<float>(6), 12.0f);
}

TEST(GeometryProducers, VerticesPastTheGroupBytesAreGroupsOfTheirOwn) {
    // Face a at 0, 1, 2 and face b at 1, 3, 2; group bytes for 0 and 1 only.
    Geometry geometry({{kvl::CT_FLOAT3, kvl::CK_POSITION}}, 4);
    kvl::test::fill_channel(geometry, kvl::CK_POSITION, {0, 0, 0, 0, 2, 0, 0, 0, 2, 2, 2, 2});
    Topology topology(kvl::TRIANGLE_LIST, {0, 1, 2, 1, 3, 2}, {0, 0});
    kvl::NormalManagingGP producer;
    producer.set_geometry(&geometry);
    producer.set_topology(&topology);
    std::vector<float> out(4 * 6, -1.0f);
    producer.produce(out.data(), 0, 4);
    const vertexstream stream({{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_FLOAT3, kvl::CK_NORMAL}}, out.data(), 4);
    const auto normals = stream.find_channel(kvl::CK_NORMAL);
    const Vector3 a(4, 0, 0), b(4, -4, -4);
    const Vector3 expected[] = {kvl::normalized_or_zero(a + a + b), kvl::normalized_or_zero(a + a + b),
                                kvl::normalized_or_zero(a + b), kvl::normalized_or_zero(b)};
    ASSERT_NE(kvl::normalized_or_zero(a + b), kvl::normalized_or_zero(a + a + b));
    for (uint32_t v = 0; v < 4; ++v) {
        const Vector3 n = kvl::test::vector_at(normals, v);
        EXPECT_NEAR(n.x, expected[v].x, 1e-6f) << v;
        EXPECT_NEAR(n.y, expected[v].y, 1e-6f) << v;
        EXPECT_NEAR(n.z, expected[v].z, 1e-6f) << v;
    }

    // Producing from vertex 2 on gives the same normals for those vertices.
    std::vector<float> tail(2 * 6, -1.0f);
    producer.produce(tail.data(), 2, 2);
    const vertexstream part({{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_FLOAT3, kvl::CK_NORMAL}}, tail.data(), 2);
    for (uint32_t v = 0; v < 2; ++v) {
        EXPECT_EQ(kvl::test::vector_at(part.find_channel(kvl::CK_NORMAL), v), kvl::test::vector_at(normals, v + 2));
        EXPECT_EQ(kvl::test::vector_at(part.find_channel(kvl::CK_POSITION), v),
                  kvl::test::vector_at(stream.find_channel(kvl::CK_POSITION), v + 2));
    }
}

TEST(GeometryProducers, RecordsRoundTripAndAnEndAfterTheDataMeansNoName) {
    Geometry geometry({{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_SHORT2, kvl::CK_UV0}}, 2);
    kvl::test::fill_channel(geometry, kvl::CK_POSITION, {1, 2, 3, 4, 5, 6});
    geometry.set_name(kvl::idstring("hull"));
    Topology topology(kvl::TRIANGLE_STRIP, {0, 1, 0, 1}, {0, 1});
    topology.set_name(kvl::idstring("strip"));
    const std::string bytes = kvl::test::write_object_file({{&geometry, 4}, {&topology, 5}});

    kvl::test::GeometryTypes types;
    const kvl::test::LoadedObjects loaded = kvl::test::read_object_file(bytes);
    ASSERT_EQ(loaded.size(), 2u);
    const auto& g = dynamic_cast<const Geometry&>(*loaded[0]);
    EXPECT_EQ(g.name(), kvl::idstring("hull"));
    EXPECT_EQ(g.channels(), geometry.channels());
    EXPECT_EQ(g.vertex_size(), 16u);
    EXPECT_EQ(g.block_offsets(), (std::vector<uint32_t>{0, 24}));
    EXPECT_EQ(std::memcmp(g.vertex_memory(), geometry.vertex_memory(), 32), 0);
    const auto& t = dynamic_cast<const Topology&>(*loaded[1]);
    EXPECT_EQ(t.name(), kvl::idstring("strip"));
    EXPECT_EQ(t.primitive_type(), kvl::TRIANGLE_STRIP);
    EXPECT_EQ(t.indices(), topology.indices());
    EXPECT_EQ(t.index_count(), 4u);
    EXPECT_EQ(t.vertex_groups(), topology.vertex_groups());
    EXPECT_EQ(kvl::test::rewrite_object_file(loaded, {4, 5}), bytes);

    Geometry unnamed;
    unnamed.set_name(kvl::idstring("old"));
    load_record(unnamed, producer_record({1, 1, kvl::CT_FLOAT1, kvl::CK_POINT_SIZE}, floats({7})));
    EXPECT_EQ(unnamed.name(), kvl::idstring());
    EXPECT_EQ(unnamed.vertex_count(), 1u);
    Topology bare;
    load_record(bare, producer_record({kvl::LINE_LIST, 2}, std::string("\1\0\2\0", 4) + producer_record({0})));
    EXPECT_EQ(bare.name(), kvl::idstring());
    EXPECT_EQ(bare.indices(), (std::vector<uint16_t>{1, 2}));
    EXPECT_TRUE(bare.vertex_groups().empty());
}

TEST(GeometryProducers, DamagedRecordsFailWithAnError) {
    struct Case {
        const char* name;
        bool geometry;
        std::string bytes;
    };
    const Case cases[] = {
        {"geometry cut in its header", true, producer_record({3}) + "\1\0"},
        {"geometry cut in its memory", true, producer_record({2, 1, kvl::CT_FLOAT3, kvl::CK_POSITION}, floats({1, 2, 3}))},
        {"channel type 9", true, producer_record({1, 1, 9, kvl::CK_POSITION}, floats({1, 2, 3}))},
        {"huge vertex count", true, producer_record({0xFFFFFFFF, 1, kvl::CT_FLOAT4, kvl::CK_POSITION}, floats({1}))},
        {"huge channel count", true, producer_record({1, 0x7FFFFFFF, kvl::CT_FLOAT1, kvl::CK_POSITION})},
        {"topology cut in its indices", false, producer_record({kvl::TRIANGLE_LIST, 3}, std::string("\0\0\1\0", 4))},
        {"huge index count", false, producer_record({kvl::TRIANGLE_LIST, 0xFFFFFFFF, 0})},
        {"short group bytes", false, producer_record({kvl::POINT_LIST, 1}, std::string("\0\0", 2) + producer_record({5}) + "\1\0")},
        {"topology without its group count", false, producer_record({kvl::POINT_LIST, 1}, std::string("\0\0", 2))},
    };
    for (const Case& c : cases) {
        if (c.geometry) {
            Geometry geometry;
            EXPECT_ANY_THROW(load_record(geometry, c.bytes)) << c.name;
        } else {
            Topology topology;
            EXPECT_ANY_THROW(load_record(topology, c.bytes)) << c.name;
        }
    }
}

TEST(GeometryProducers, AnIndexPastTheVerticesFailsTheLoad) {
    Geometry geometry({{kvl::CT_FLOAT3, kvl::CK_POSITION}}, 3);
    Topology topology(kvl::TRIANGLE_LIST, {0, 1, 3}, {});
    kvl::NormalManagingGP producer;
    producer.set_geometry(&geometry);
    producer.set_topology(&topology);
    const std::string bytes = kvl::test::write_object_file({{&geometry, 1}, {&topology, 2}, {&producer, 3}});
    kvl::test::GeometryTypes types;
    try {
        kvl::test::read_object_file(bytes);
        FAIL() << "the stream loaded";
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find("topology index 3 past the geometry's 3 vertices"), std::string::npos)
            << e.what();
    }
}

// A quad whose topology the reader must refuse, by the file's name.
TEST(GeometryProducers, DamagedTopologyInAFileIsRefusedNamingTheFile) {
    struct Case {
        const char* name;
        uint32_t primitive_type;
        std::vector<uint16_t> indices;
        const char* failure;
    };
    const Case cases[] = {
        {"index past four vertices", kvl::TRIANGLE_LIST, {0, 1, 2, 2, 1, 16384}, "topology index 16384 past the geometry's 4"},
        {"unknown primitive type", 0x40000000, {0, 1, 2, 2, 1, 3}, "Unknown primitive type 1073741824"},
        {"first type past the known ones", kvl::TRIANGLE_FAN + 1, {0, 1, 2, 3}, "Unknown primitive type 6"},
    };
    for (const Case& c : cases) {
        Geometry geometry({{kvl::CT_FLOAT3, kvl::CK_POSITION}}, 4);
        Topology topology(c.primitive_type, c.indices, {});
        kvl::PassThroughGP producer;
        producer.set_geometry(&geometry);
        producer.set_topology(&topology);
        const std::string bytes = kvl::test::write_object_file({{&geometry, 1}, {&topology, 2}, {&producer, 3}});
        kvl::test::GeometryTypes types;
        kvl::Archive archive = kvl::test::archive_of(bytes, "quad.korvel");
        try {
            kvl::test::read_object_file(archive);
            ADD_FAILURE() << c.name << ": the stream loaded";
        } catch (const kvl::ObjectFileError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(c.failure), std::string::npos) << c.name << ": " << text;
            EXPECT_NE(text.find("'quad.korvel'"), std::string::npos) << c.name << ": " << text;
        }
    }
}

TEST(GeometryProducers, UploadUsesFreeOnlyDiscardableMemory) {
    for (bool discard : {true, false}) {
        Geometry geometry({{kvl::CT_FLOAT3, kvl::CK_POSITION}}, 4);
        geometry.set_discard(discard);
        Topology topology(kvl::TRIANGLE_LIST, {0, 1, 2}, {});
        topology.set_discard(discard);
        kvl::PassThroughGP first, second;
        kvl::TopologyIP indices;
        for (kvl::PassThroughGP* producer : {&first, &second}) {
            producer->set_geometry(&geometry);
            producer->post_load();
        }
        indices.set_topology(&topology);
        indices.post_load();
        EXPECT_EQ(geometry.use_count(), 2u);

        first.release_upload_hold();
        first.release_upload_hold(); // a second release changes nothing
        EXPECT_EQ(geometry.vertex_count(), 4u);
        second.release_upload_hold();
        indices.release_upload_hold();
        EXPECT_EQ(geometry.use_count(), 0u);
        EXPECT_EQ(geometry.vertex_count(), discard ? 0u : 4u) << discard;
        EXPECT_EQ(geometry.vertex_memory() != nullptr, !discard) << discard;
        EXPECT_EQ(topology.index_count(), discard ? 0u : 3u) << discard;
    }
}

TEST(GeometryProducers, TopologyIPHandsOnTheIndices) {
    Topology topology(kvl::LINE_STRIP, {4, 5, 6, 7}, {});
    kvl::TopologyIP producer;
    producer.set_topology(&topology);
    uint32_t type = 0, count = 0;
    producer.describe(type, count);
    EXPECT_EQ(type, kvl::LINE_STRIP);
    EXPECT_EQ(count, 4u);
    std::vector<uint16_t> out(4, 0xFFFF);
    producer.produce(out.data(), 1, 3);
    EXPECT_EQ(out, (std::vector<uint16_t>{5, 6, 7, 0xFFFF}));
    EXPECT_EQ(producer.topology(), &topology);
    EXPECT_EQ(kvl::indices_for_primitives(kvl::LINE_STRIP, 3), 4u);
    EXPECT_EQ(kvl::indices_for_primitives(kvl::TRIANGLE_FAN, 3), 5u);
}

class Fan : public kvl::DynamicObject3D {
public:
    void describe_vertices(ChannelList& channels, uint32_t& count) override {
        channels = {{kvl::CT_FLOAT1, kvl::CK_POINT_SIZE}};
        count = 3;
    }
    void write_vertices(void* destination, uint32_t first, uint32_t vertices) override {
        for (uint32_t i = 0; i < vertices; ++i)
            static_cast<float*>(destination)[i] = static_cast<float>(first + i);
    }
};

TEST(GeometryProducers, DynamicObjectsAnswerThroughTheirProducer) {
    Fan fan;
    kvl::GeometryProducer& producer = fan.geometry_producer();
    EXPECT_EQ(producer.type_id(), kvl::GeometryProducer::TYPE_ID);
    EXPECT_EQ(fan.type_id(), 0x3A6E0F0Du);
    EXPECT_EQ(producer.update_kind(), kvl::UPDATE_DYNAMIC);
    ChannelList channels;
    uint32_t count = 0;
    producer.describe(channels, count);
    EXPECT_EQ(count, 3u);
    float out[2] = {};
    producer.produce(out, 1, 2);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 2.0f);

    const auto failure = [](auto action) {
        try {
            action();
        } catch (const kvl::ErrorWithCStack& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    EXPECT_NE(failure([&] { producer.set_geometry(nullptr); })
                  .find("[GeometryProducer] Cant set geometry to this type of GeometryProducer."),
              std::string::npos);
    EXPECT_NE(failure([&] { producer.set_topology(nullptr); })
                  .find("[GeometryProducer] Cant set topology to this type of GeometryProducer."),
              std::string::npos);
    // A clone gets a producer that answers for the clone.
    Fan copy(fan);
    EXPECT_EQ(copy.geometry_producer().update_kind(), kvl::UPDATE_DYNAMIC);
}

} // namespace
