// Vertex declarations of atoms' streams on the recording twin: sharing between equal
// element lists, when a declaration is rebuilt, offsets of channels Direct3D does not
// know, the element order of the map and the release at close.
#include "../device/d3d_device_fixture.h"
#include "d3d_geometry_producers.h"

#include "pc_d3d9_device/resources/d3d_vertex_declarations.h"

namespace {

using namespace d3d9;
using namespace kvl;
using namespace kvl::wd3d;
using kvl::wd3d::testing::D3DDeviceTest;
using kvl::wd3d::testing::TableGeometryProducer;

class VertexDeclarationTest : public D3DDeviceTest {
protected:
    void SetUp() override {
        make_device(true);
        ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
        recording->clear_calls();
    }
    D3DResourceManager& manager() { return device->resource_manager(); }
    // The element lists of the declarations made, as the twin writes them.
    std::vector<std::string> created_lists() const {
        std::vector<std::string> lists;
        for (const std::string& call : sent("CreateVertexDeclaration")) {
            const size_t open = call.find('('), close = call.rfind(") -> ");
            lists.push_back(call.substr(open + 1, close - open - 1));
        }
        return lists;
    }
};

// Dynamic producers are declared with their channels' own types, whatever the compressor.
const ChannelList position_uv = {{CT_FLOAT3, CK_POSITION}, {CT_FLOAT2, CK_UV0}};

TEST_F(VertexDeclarationTest, EqualElementListsShareOneDeclaration) {
    TableGeometryProducer first(position_uv, 3, UPDATE_DYNAMIC), second(position_uv, 9, UPDATE_DYNAMIC);
    TableGeometryProducer other({{CT_FLOAT3, CK_POSITION}}, 3, UPDATE_DYNAMIC);

    IDirect3DVertexDeclaration9* a = manager().vertex_declaration({&first});
    IDirect3DVertexDeclaration9* b = manager().vertex_declaration({&second});
    IDirect3DVertexDeclaration9* c = manager().vertex_declaration({&other});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(sent("CreateVertexDeclaration").size(), 2u);
    EXPECT_EQ(manager().declarations().size(), 2u);
}

TEST_F(VertexDeclarationTest, OnlyTheFirstStreamsVersionRebuildsTheDeclaration) {
    TableGeometryProducer lead({{CT_FLOAT3, CK_POSITION}}, 3, UPDATE_DYNAMIC);
    TableGeometryProducer extra({{CT_FLOAT4, CK_UV1}}, 3, UPDATE_DYNAMIC);
    IDirect3DVertexDeclaration9* before = manager().vertex_declaration({&lead, &extra});
    EXPECT_EQ(created_lists(), std::vector<std::string>{"{{0, 0, 2, 0, 0, 0}, {1, 0, 3, 0, 5, 1}}"});

    // A later stream's change goes unseen until the first stream's version moves.
    extra.channels = {{CT_FLOAT2, CK_UV1}};
    extra.bump();
    EXPECT_EQ(manager().vertex_declaration({&lead, &extra}), before);
    lead.bump();
    IDirect3DVertexDeclaration9* after = manager().vertex_declaration({&lead, &extra});
    EXPECT_NE(after, before);
    EXPECT_EQ(created_lists().back(), "{{0, 0, 2, 0, 0, 0}, {1, 0, 1, 0, 5, 1}}");
    // Every producer of the streams now carries the new declaration.
    EXPECT_EQ(manager().geometry().vertex_buffer(extra)->vertex_declaration, after);
}

TEST_F(VertexDeclarationTest, ChannelsWithoutUsageKeepTheirRoomButGetNoElement) {
    const struct {
        ChannelList channels;
        std::string elements;
    } cases[] = {
        // Key 22 has no Direct3D usage: its 8 bytes stay in the offsets.
        {{{CT_FLOAT3, CK_POSITION}, {CT_FLOAT2, 22}, {CT_FLOAT4, CK_UV0}}, "{{0, 0, 2, 0, 0, 0}, {0, 20, 3, 0, 5, 0}}"},
        {{{CT_FLOAT1, 0}, {CT_COLOR32, CK_COLOR1}}, "{{0, 4, 4, 0, 10, 1}}"},
        {{{CT_FLOAT3, 40}, {CT_SHORT2, CK_UV3}, {CT_SHORT4, CK_TANGENT}}, "{{0, 12, 6, 0, 5, 3}, {0, 16, 7, 0, 6, 0}}"},
    };
    for (const auto& row : cases) {
        recording->clear_calls();
        TableGeometryProducer producer(row.channels, 4, UPDATE_DYNAMIC);
        ASSERT_NE(manager().vertex_declaration({&producer}), nullptr);
        EXPECT_EQ(created_lists(), std::vector<std::string>{row.elements});
    }
}

TEST(VertexElementsOrder, ElementsCompareFieldByFieldAndPrefixesComeFirst) {
    using E = D3DVERTEXELEMENT9;
    const E a{0, 0, 2, 0, 0, 0}, b{0, 0, 2, 0, 5, 0}, c{0, 12, 1, 0, 0, 0}, d{1, 0, 0, 0, 0, 0};
    const struct {
        D3DVertexElements left, right;
        bool less;
    } cases[] = {
        {{a}, {b}, true},   {{b}, {c}, true},      {{c}, {d}, true},     {{d}, {a}, false},
        {{a}, {a, b}, true}, {{a, b}, {a}, false}, {{a, b}, {a, c}, true}, {{a}, {a}, false},
    };
    D3DVertexElementsLess less;
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(less(cases[i].left, cases[i].right), cases[i].less) << "case " << i;
}

TEST_F(VertexDeclarationTest, CloseReleasesDeclarationsAndANewDeviceMakesThemAgain) {
    TableGeometryProducer producer(position_uv, 3, UPDATE_DYNAMIC);
    ASSERT_NE(manager().vertex_declaration({&producer}), nullptr);
    device->close();
    EXPECT_EQ(manager().declarations().size(), 0u);
    EXPECT_EQ(producer.device_handle(), nullptr);

    ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    recording->clear_calls();
    EXPECT_NE(manager().vertex_declaration({&producer}), nullptr);
    EXPECT_EQ(sent("CreateVertexDeclaration").size(), 1u);
}

TEST_F(VertexDeclarationTest, AFailedCreationAnswersNoneAndIsKept) {
    TableGeometryProducer producer(position_uv, 3, UPDATE_DYNAMIC);
    recording->script("CreateVertexDeclaration", D3DERR_INVALIDCALL);
    EXPECT_EQ(manager().vertex_declaration({&producer}), nullptr);
    EXPECT_EQ(manager().declarations().size(), 1u);
}

} // namespace
