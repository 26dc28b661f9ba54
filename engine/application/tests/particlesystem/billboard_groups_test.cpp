// Billboard groups: configurations that are equal share a group, the packing
// of written ranges to the front of the buffer in place, buffers that keep
// their bytes while the reserved count stays, the checks of unref and of
// ranges, and the texture references a group holds.
#include "../render/texture_cache_fixture.h"

#include "frame_operators.h"

#include "particlesystem/billboard_groups.h"

#include "korvelx/render/empty_render_device.h"
#include "korvelx/scene/rendered_camera.h"

#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace effects_tng {
namespace {

// One four-float channel: 16 bytes a billboard.
kvl::BillboardConfig four_float_config() {
    kvl::BillboardConfig config;
    config.channels = {{kvl::CT_FLOAT4, kvl::CK_BILLBOARD_POSITION}};
    return config;
}

std::string check_text(const std::function<void()>& f) {
    try {
        f();
    } catch (const kvl::ErrorWithCStack& error) {
        return error.what();
    }
    return "";
}

// Billboard k of range r carries (r + 1, k, 7, 7).
void write_range(BillboardGroup& group, int32_t r, int32_t n) {
    const kvl::vertexstream::channel_base channel = group.writing_stream().channels()[0];
    const BillboardRange& range = group.range(r);
    for (int32_t k = 0; k < n; ++k) {
        float* v = &channel.at<float>(static_cast<uint32_t>(range.first + k));
        v[0] = static_cast<float>(r + 1);
        v[1] = static_cast<float>(k);
        v[2] = v[3] = 7.0f;
    }
    group.range(r).written = n;
}

TEST(BillboardGroups, FinishPacksWrittenRangesToTheFrontInPlace) {
    struct Case {
        std::vector<int32_t> reserved, written;
        // The expected packed billboards, (range, index) each.
        std::vector<std::pair<int, int>> packed;
    };
    const Case cases[] = {
        {{10, 10, 10},
         {4, 10, 2},
         {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}, {2, 8},
          {2, 9}, {3, 0}, {3, 1}}},
        {{10}, {3}, {{1, 0}, {1, 1}, {1, 2}}},
        {{2, 3, 1}, {0, 3, 1}, {{2, 0}, {2, 1}, {2, 2}, {3, 0}}},
    };
    for (const Case& c : cases) {
        BillboardGroups groups;
        const kvl::BillboardConfig config = four_float_config();
        BillboardGroup& group = groups.ref(config);
        EXPECT_EQ(group.vertex_size(), 16u);
        for (int32_t n : c.reserved)
            group.reserve(n);
        groups.prepare();
        // Every billboard filled with a marker the packing must leave where
        // nothing is moved onto it.
        const int b = groups.buffer_index();
        ASSERT_EQ(group.bytes(b).size(), 16u * static_cast<size_t>(group.count()));
        std::vector<unsigned char>& bytes = const_cast<std::vector<unsigned char>&>(group.bytes(b));
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(0xA0 + i % 16);
        const std::vector<unsigned char> before = bytes;
        for (size_t r = 0; r < c.reserved.size(); ++r)
            write_range(group, static_cast<int32_t>(r), c.written[r]);
        std::vector<unsigned char> written = bytes;
        groups.finish();
        const kvl::vertexstream& stream = group.stream(b);
        for (const auto& channel : stream.channels())
            EXPECT_EQ(channel.count, c.packed.size());
        for (size_t i = 0; i < c.packed.size(); ++i) {
            const float* v = reinterpret_cast<const float*>(bytes.data() + 16 * i);
            EXPECT_EQ(v[0], static_cast<float>(c.packed[i].first)) << "billboard " << i;
            EXPECT_EQ(v[1], static_cast<float>(c.packed[i].second)) << "billboard " << i;
        }
        // Behind the packed run nothing was touched that was not a moved
        // source: the bytes are what the writers left there.
        for (size_t i = 16 * c.packed.size(); i < bytes.size(); ++i)
            ASSERT_EQ(bytes[i], written[i]) << "byte " << i;
        (void)before;
        groups.unref(config);
    }
}

TEST(BillboardGroups, AWrittenCountOutsideTheReservationFailsFinish) {
    for (int32_t written : {-1, 11}) {
        BillboardGroups groups;
        const kvl::BillboardConfig config = four_float_config();
        BillboardGroup& group = groups.ref(config);
        group.reserve(10);
        group.reserve(10);
        groups.prepare();
        group.range(0).written = written;
        group.range(1).written = 10;
        EXPECT_NE(check_text([&] { groups.finish(); }).find("Billboard range written count outside"), std::string::npos)
            << written;
        groups.unref(config);
    }
}

TEST(BillboardGroups, EqualConfigurationsShareAGroupAndOneFloatApartDoesNot) {
    BillboardGroups groups;
    const kvl::BillboardConfig a = four_float_config();
    kvl::BillboardConfig b = four_float_config();
    kvl::BillboardConfig c = four_float_config();
    c.float_options[2] = std::nextafter(-1.0f, 0.0f);
    BillboardGroup& first = groups.ref(a);
    BillboardGroup& second = groups.ref(b);
    BillboardGroup& third = groups.ref(c);
    EXPECT_EQ(&first, &second);
    EXPECT_NE(&first, &third);
    EXPECT_EQ(first.reference_count(), 2);
    EXPECT_EQ(groups.groups().size(), 2u);
    groups.unref(a);
    ASSERT_EQ(groups.groups().size(), 2u) << "survives the first unref";
    EXPECT_EQ(groups.groups()[0]->reference_count(), 1);
    groups.unref(b);
    ASSERT_EQ(groups.groups().size(), 1u);
    EXPECT_EQ(groups.groups()[0], &third);
    groups.unref(c);
    EXPECT_TRUE(groups.groups().empty());
}

TEST(BillboardGroups, TheOrderComparesEveryFieldInTurn) {
    auto base = four_float_config;
    std::vector<std::function<void(kvl::BillboardConfig&)>> changes = {
        [](kvl::BillboardConfig& c) { c.blend_mode = 2; },
        [](kvl::BillboardConfig& c) { c.billboard_type = 4; },
        [](kvl::BillboardConfig& c) { c.render_template = kvl::idstring("LineObject"); },
        [](kvl::BillboardConfig& c) { c.channels.push_back({kvl::CT_COLOR32, kvl::CK_COLOR0}); },
        [](kvl::BillboardConfig& c) { c.textures[3] = reinterpret_cast<kvl::Texture*>(0x40); },
        [](kvl::BillboardConfig& c) { c.option = 5; },
        [](kvl::BillboardConfig& c) { c.float_options[0] = 2.0f; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        kvl::BillboardConfig changed = base();
        changes[i](changed);
        EXPECT_FALSE(changed.equals(base())) << i;
        EXPECT_NE(changed < base(), base() < changed) << i;
    }
    // An earlier field decides before a later one.
    kvl::BillboardConfig low_blend_high_rest = base();
    low_blend_high_rest.option = 9;
    kvl::BillboardConfig high_blend = base();
    high_blend.blend_mode = 1;
    EXPECT_TRUE(low_blend_high_rest < high_blend);
    EXPECT_TRUE(base().equals(base()));
}

TEST(BillboardGroups, BuffersFollowTheReservedCountAndKeepTheirBytesWhileItStays) {
    BillboardGroups groups;
    const kvl::BillboardConfig config = four_float_config();
    BillboardGroup& group = groups.ref(config);
    // A frame without reservations: nothing allocated, null views of 0.
    groups.prepare();
    for (int b = 0; b < 2; ++b) {
        EXPECT_TRUE(group.bytes(b).empty());
        for (const auto& channel : group.stream(b).channels()) {
            EXPECT_EQ(channel.base, nullptr);
            EXPECT_EQ(channel.count, 0u);
        }
    }
    groups.finish();
    groups.flip();
    const unsigned char* data[2] = {nullptr, nullptr};
    for (int frame = 0; frame < 6; ++frame) {
        const int b = groups.buffer_index();
        group.range(group.reserve(5)).written = 5;
        group.range(group.reserve(3)).written = 3;
        groups.prepare();
        EXPECT_EQ(group.bytes(b).size(), 8u * 16u);
        if (frame >= 2) {
            EXPECT_EQ(group.bytes(b).data(), data[b]) << "frame " << frame << ": no new allocation";
        }
        data[b] = group.bytes(b).data();
        groups.finish();
        groups.flip();
        // The producer now draws what was written.
        EXPECT_EQ(group.render_stream().channels()[0].count, 8u);
        EXPECT_EQ(group.producer().capped_count(), 8u);
        EXPECT_EQ(group.count(), 0);
        EXPECT_TRUE(group.ranges().empty());
    }
    groups.unref(config);
}

TEST(BillboardGroups, UnrefAndRangeChecksRaiseTheirTexts) {
    BillboardGroups groups;
    const kvl::BillboardConfig config = four_float_config();
    BillboardGroup& group = groups.ref(config);
    group.reserve(4);
    EXPECT_NE(check_text([&] { group.range(1); }).find("i >= 0 && i < (int)_ranges.size()"), std::string::npos);
    EXPECT_NE(check_text([&] { group.range(-1); }).find("i >= 0 && i < (int)_ranges.size()"), std::string::npos);
    groups.unref(config);
    EXPECT_NE(check_text([&] { groups.unref(config); }).find("unref on billboard producer that did not exist"),
              std::string::npos);
}

TEST(BillboardGroups, TheProducerGetsTheConfigurationsSettings) {
    kvl::BillboardConfig config = four_float_config();
    config.billboard_type = 4;
    config.render_template = kvl::idstring("LineObject");
    config.blend_mode = 2;
    config.float_options = {10.0f, 20.0f, 300.0f, 40.0f};
    const kvl::BillboardProducer::Settings settings = producer_settings(config);
    EXPECT_EQ(settings.kind, 4u);
    EXPECT_EQ(settings.template_name, kvl::idstring("LineObject"));
    EXPECT_EQ(settings.fade, (std::array<float, 4>{10.0f, 20.0f, 300.0f, 40.0f}));
    // Additive: source alpha onto one.
    EXPECT_EQ(settings.rasterizer_settings, (std::array<uint32_t, 2>{4, 1}));
    config.float_options[1] = -1.0f;
    EXPECT_EQ(producer_settings(config).fade, kvl::BillboardProducer::Settings().fade);
}

TEST(BillboardGroups, TheProducerDrawsACameraFacingQuadPerWrittenBillboard) {
    BillboardGroups groups;
    const kvl::BillboardConfig config = effect_test::test_billboard_config(kvl::idstring("LineObject"));
    BillboardGroup& group = groups.ref(config);
    group.reserve(2);
    group.reserve(1);
    groups.prepare();
    struct Written {
        float p[3];
        float size;
        uint32_t color;
    };
    // One billboard in each range: the second is packed behind the first.
    const Written written[2] = {{{0, 10, 0}, 4, 0xFF00FF00u}, {{3, 10, 1}, 2, 0x80FF0000u}};
    const kvl::vertexstream& out = group.writing_stream();
    for (int r = 0; r < 2; ++r) {
        const uint32_t b = static_cast<uint32_t>(group.range(r).first);
        float* p = &out.find_channel(kvl::CK_BILLBOARD_POSITION).at<float>(b);
        std::copy(written[r].p, written[r].p + 3, p);
        float* size = &out.find_channel(kvl::CK_BILLBOARD_SIZE).at<float>(b);
        size[0] = size[1] = written[r].size;
        float* uv_min = &out.find_channel(kvl::CK_BILLBOARD_UV_MIN).at<float>(b);
        uv_min[0] = uv_min[1] = 0.0f;
        float* uv_max = &out.find_channel(kvl::CK_BILLBOARD_UV_MAX).at<float>(b);
        uv_max[0] = uv_max[1] = 1.0f;
        float* pivot = &out.find_channel(kvl::CK_BILLBOARD_PIVOT).at<float>(b);
        pivot[0] = pivot[1] = 0.5f;
        out.find_channel(kvl::CK_COLOR0).at<uint32_t>(b) = written[r].color;
        group.range(r).written = 1;
    }
    groups.finish();
    groups.flip();

    // A camera at (0, -10, 0) with the world's axes: right is its x row, and
    // the quad's up vector is minus its z row, so a billboard of width w and
    // height h at p has the corners p + (∓w/2, 0, ±h/2) in the order
    // top left, top right, bottom left, bottom right.
    kvl::RenderedCamera saved = kvl::rendered_camera();
    kvl::rendered_camera().world = kvl::Matrix4::identity();
    kvl::rendered_camera().world.m[3][1] = -10.0f;
    kvl::BillboardProducer& producer = group.producer();
    kvl::ChannelList layout;
    uint32_t vertices = 0;
    producer.geometry().describe(layout, vertices);
    ASSERT_EQ(vertices, 8u);
    std::vector<unsigned char> memory(kvl::vertex_size(layout) * vertices);
    producer.geometry().produce(memory.data(), 0, vertices);
    kvl::rendered_camera() = saved;
    const kvl::vertexstream drawn(layout, memory.data(), vertices);
    const auto positions = drawn.find_channel(kvl::CK_POSITION);
    const auto colors = drawn.find_channel(kvl::CK_COLOR0);
    const float corner[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
    for (uint32_t b = 0; b < 2; ++b)
        for (uint32_t k = 0; k < 4; ++k) {
            const float* v = &positions.at<float>(4 * b + k);
            const Written& w = written[b];
            EXPECT_FLOAT_EQ(v[0], w.p[0] + corner[k][0] * w.size) << b << "/" << k;
            EXPECT_FLOAT_EQ(v[1], w.p[1]) << b << "/" << k;
            EXPECT_FLOAT_EQ(v[2], w.p[2] + corner[k][1] * w.size) << b << "/" << k;
            EXPECT_EQ(colors.at<uint32_t>(4 * b + k), w.color);
        }
    groups.unref(config);
}

using BillboardTextures = kvl_test::TextureCacheFixture;

TEST_F(BillboardTextures, EachRefHoldsOneReferencePerTexture) {
    start_game();
    kvl::Texture* red = cache->get_texture("red", false, TextureCache::NORMAL);
    kvl::Texture* green = cache->get_texture("green", false, TextureCache::NORMAL);
    ASSERT_NE(red, nullptr);
    ASSERT_NE(green, nullptr);
    {
        BillboardGroups groups;
        kvl::BillboardConfig config = four_float_config();
        config.textures[0] = red;
        config.textures[2] = green;
        groups.ref(config);
        groups.ref(config);
        EXPECT_EQ(cache->count(kvl::idstring("red")), 3);
        groups.unref(config);
        EXPECT_EQ(cache->count(kvl::idstring("red")), 2) << "one left for the group";
        EXPECT_EQ(cache->count(kvl::idstring("green")), 2);
        groups.unref(config);
    }
    EXPECT_EQ(cache->count(kvl::idstring("red")), 1);
    EXPECT_EQ(cache->count(kvl::idstring("green")), 1);
    cache->release(red);
    cache->release(green);
}

// Keeps the atoms it is handed.
class KeepingDevice : public kvl::EmptyRenderDevice {
public:
    const kvl::ImageFormat& frame_format() override { return format; }
    void submit_indexed_atom(const kvl::RenderAtom& atom) override { atoms.push_back(atom); }
    kvl::ImageFormat format{};
    std::vector<kvl::RenderAtom> atoms;
};

// The group draws with its configuration's textures, one per texture
// channel, beside the producer's own parameters.
TEST_F(BillboardTextures, AGroupDrawsWithTheTexturesOfItsConfiguration) {
    start_game();
    kvl::Texture* red = cache->get_texture("red", false, TextureCache::NORMAL);
    kvl::Texture* green = cache->get_texture("green", false, TextureCache::NORMAL);
    ASSERT_NE(red, nullptr);
    ASSERT_NE(green, nullptr);
    {
        BillboardGroups groups;
        kvl::BillboardConfig config = effect_test::test_billboard_config(kvl::idstring("LineObject"));
        config.textures[0] = red;
        config.textures[2] = green;
        BillboardGroup& group = groups.ref(config);
        group.reserve(1);
        groups.prepare();
        const kvl::vertexstream& out = group.writing_stream();
        float* size = &out.find_channel(kvl::CK_BILLBOARD_SIZE).at<float>(0);
        size[0] = size[1] = 1.0f;
        group.range(0).written = 1;
        groups.finish();
        groups.flip();
        KeepingDevice device;
        groups.render(device);
        ASSERT_EQ(device.atoms.size(), 1u);
        kvl::ShaderParameterSource* parameters = device.atoms[0].parameters;
        ASSERT_NE(parameters, nullptr);
        EXPECT_EQ(parameters->texture(0), red);
        EXPECT_EQ(parameters->texture(1), nullptr);
        EXPECT_EQ(parameters->texture(2), green);
        EXPECT_EQ(parameters->texture(3), nullptr);
        EXPECT_EQ(parameters->texture(4), nullptr) << "past the channels";
        EXPECT_EQ(parameters->rasterizer_source(), group.producer().shader_parameters().rasterizer_source());
        EXPECT_EQ(parameters->transform_source(), group.producer().shader_parameters().transform_source());
        groups.unref(config);
    }
    cache->release(red);
    cache->release(green);
}

} // namespace
} // namespace effects_tng
