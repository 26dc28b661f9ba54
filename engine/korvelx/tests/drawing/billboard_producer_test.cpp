#include "korvelx/drawing/billboard_producer.h"
#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/geometry/geometry_accessor_impl.h"
#include "korvelx/render/nil_render_device.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/scene/rendered_camera.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include "../error_of.h"
#include "../geometry/geometry_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using kvl::BillboardProducer;
using kvl::ChannelList;
using kvl::Vector3;
using kvl::vertexstream;
using kvl::test::AccessorRelease;

// A source stream in one interleaved block, as the particle system fills it.
class BillboardSource {
public:
    BillboardSource(const ChannelList& channels, uint32_t count)
        : _memory(static_cast<size_t>(kvl::vertex_size(channels)) * count), _stream(channels, _memory.data(), count) {}

    template <size_t N>
    void set(uint32_t key, uint32_t i, const float (&values)[N]) {
        std::memcpy(_stream.find_channel(key).element(i), values, sizeof values);
    }
    void set_color(uint32_t i, uint32_t color) { _stream.find_channel(kvl::CK_COLOR0).at<uint32_t>(i) = color; }
    const vertexstream& stream() const { return _stream; }

private:
    std::vector<unsigned char> _memory;
    vertexstream _stream;
};

using Accessor = std::unique_ptr<kvl::GeometryAccessor, AccessorRelease>;

Vector3 read_vector3(const vertexstream& stream, uint32_t key, uint32_t i) {
    float v[3];
    std::memcpy(v, stream.find_channel(key).element(i), sizeof v);
    return {v[0], v[1], v[2]};
}
void read_float2(const vertexstream& stream, uint32_t key, uint32_t i, float& a, float& b) {
    float v[2];
    std::memcpy(v, stream.find_channel(key).element(i), sizeof v);
    a = v[0];
    b = v[1];
}

void expect_near(const Vector3& a, const Vector3& b, const char* what, uint32_t i) {
    EXPECT_NEAR(a.x, b.x, 1e-3f) << what << " " << i;
    EXPECT_NEAR(a.y, b.y, 1e-3f) << what << " " << i;
    EXPECT_NEAR(a.z, b.z, 1e-3f) << what << " " << i;
}

Vector3 unit(const Vector3& v) {
    const float l = v.length();
    return l < 0.0001f ? Vector3() : v / l;
}

// The camera: turned 30 degrees about z, standing at (10, -50, 5).
kvl::Matrix4 test_camera() {
    kvl::Matrix4 m = kvl::Matrix4::identity();
    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    m.set_row(0, {c, s, 0});
    m.set_row(1, {-s, c, 0});
    m.set_row(2, {0, 0, 1});
    m.set_row(3, {10, -50, 5});
    return m;
}

struct BillboardFixture : ::testing::Test {
    BillboardFixture() {
        kvl::rendered_camera().world = test_camera();
        BillboardProducer::reset_frame_bytes();
    }
    ~BillboardFixture() override {
        kvl::rendered_camera() = kvl::RenderedCamera();
        BillboardProducer::reset_frame_bytes();
    }
    Accessor read(BillboardProducer& producer) {
        return Accessor(device.geometry_accessor(&producer.geometry(), &producer.indices()));
    }
    kvl::RenderDeviceResourceInterface resources;
    kvl::NilRenderDevice device;
    kvl::RenderList list;
    kvl::RenderTemplateSet templates;
};

// Three billboards with everything that may vary between them.
constexpr float positions[3][3] = {{0, 0, 0}, {100, 40, -20}, {-30, 200, 60}};
constexpr float sizes[3][2] = {{2, 4}, {10, 6}, {1, 1}};
constexpr float pivots[3][2] = {{0.5f, 0.5f}, {0, 0}, {0.25f, 1}};
constexpr float uv_min[3][2] = {{0, 0}, {0.5f, 0.25f}, {0.1f, 0.2f}};
constexpr float uv_max[3][2] = {{1, 1}, {0.75f, 0.5f}, {0.3f, 0.4f}};
constexpr float angles[3][1] = {{0}, {0.7f}, {-1.2f}};
constexpr float normals[3][3] = {{0, 0, 1}, {0.6f, 0.8f, 0}, {1, 0.05f, 0}};
constexpr float extras[3][2] = {{7, 8}, {9, 10}, {11, 12}};
constexpr uint32_t colors[3] = {0xFF102030, 0x80405060, 0x10FFFFFF};
constexpr std::array<float, 4> fade{20.0f, 30.0f, 150.0f, 100.0f};

// The plain reference: the quad axes of one billboard, from the definition of each kind.
void reference_axes(uint32_t kind, uint32_t i, Vector3& r, Vector3& u) {
    const kvl::Matrix4 camera = test_camera();
    const Vector3 p(positions[i][0], positions[i][1], positions[i][2]);
    const Vector3 a(normals[i][0], normals[i][1], normals[i][2]);
    Vector3 r0, u0;
    if (kind == 0) {
        r0 = camera.row(0);
        u0 = camera.row(2) * -1.0f;
    } else if (kind == 1) {
        r0 = camera.row(0);
        u0 = {0, 0, -1};
    } else if (kind == 2) {
        r0 = unit(kvl::cross(a, unit(camera.row(3) - p)));
        u0 = a * -1.0f;
    } else if (kind == 3) {
        const bool near_x = std::fabs(std::fabs(a.x) - 1) < 0.1f && std::fabs(a.y) < 0.1f && std::fabs(a.z) < 0.1f;
        const Vector3 t = unit(kvl::cross(a, near_x ? Vector3(0, 0, 1) : Vector3(1, 0, 0)));
        r0 = unit(kvl::cross(a, t));
        u0 = t;
    } else {
        r0 = {1, 0, 0};
        u0 = {0, -1, 0};
    }
    const float th = angles[i][0];
    r = r0 * std::cos(th) + u0 * std::sin(th);
    u = u0 * std::cos(th) - r0 * std::sin(th);
}

TEST_F(BillboardFixture, KindsMatchThePlainReference) {
    for (uint32_t kind = 0; kind <= 5; ++kind) {
        SCOPED_TRACE(kind);
        // Kind 5 takes its axes from the orientation channels only.
        const bool oriented = kind == 5;
        ChannelList channels = {{kvl::CT_FLOAT3, 40}, {kvl::CT_FLOAT2, 41}, {kvl::CT_FLOAT2, 42},
                                {kvl::CT_FLOAT2, 43}, {kvl::CT_FLOAT2, 48}, {kvl::CT_COLOR32, kvl::CK_COLOR0},
                                {kvl::CT_FLOAT2, kvl::CK_UV1}};
        if (oriented) {
            channels.push_back({kvl::CT_FLOAT3, 45});
            channels.push_back({kvl::CT_FLOAT3, 46});
        } else {
            channels.push_back({kvl::CT_FLOAT1, 44});
            channels.push_back({kvl::CT_FLOAT3, 47});
        }
        BillboardSource source(channels, 3);
        Vector3 axes_r[3], axes_u[3];
        for (uint32_t i = 0; i < 3; ++i) {
            source.set(40, i, positions[i]);
            source.set(41, i, sizes[i]);
            source.set(42, i, uv_min[i]);
            source.set(43, i, uv_max[i]);
            source.set(48, i, pivots[i]);
            source.set(kvl::CK_UV1, i, extras[i]);
            source.set_color(i, colors[i]);
            if (oriented) {
                axes_r[i] = unit({1.0f, float(i), 0.5f});
                axes_u[i] = unit({0.0f, 1.0f, -float(i)});
                const float x[3] = {axes_r[i].x, axes_r[i].y, axes_r[i].z};
                const float y[3] = {axes_u[i].x, axes_u[i].y, axes_u[i].z};
                source.set(45, i, x);
                source.set(46, i, y);
            } else {
                source.set(44, i, angles[i]);
                source.set(47, i, normals[i]);
                reference_axes(kind, i, axes_r[i], axes_u[i]);
            }
        }
        BillboardProducer::Settings settings;
        settings.kind = kind;
        settings.fade = fade;
        BillboardProducer producer(settings, &source.stream(), true);
        producer.update(list, templates);
        Accessor accessor = read(producer);
        const vertexstream& out = accessor->vertices();
        ASSERT_EQ(out.channels().front().count, 12u);
        const Vector3 camera_position = test_camera().row(3);
        for (uint32_t i = 0; i < 3; ++i) {
            const Vector3 p(positions[i][0], positions[i][1], positions[i][2]);
            const Vector3 r = axes_r[i], u = axes_u[i];
            const float w = sizes[i][0], h = sizes[i][1], px = pivots[i][0], py = pivots[i][1];
            const Vector3 corners[4] = {p - r * (w * px) - u * (h * py), p + r * (w * (1 - px)) - u * (h * py),
                                        p - r * (w * px) + u * (h * (1 - py)),
                                        p + r * (w * (1 - px)) + u * (h * (1 - py))};
            const float us[4] = {uv_min[i][0], uv_max[i][0], uv_min[i][0], uv_max[i][0]};
            const float vs[4] = {uv_min[i][1], uv_min[i][1], uv_max[i][1], uv_max[i][1]};
            const float d = (p - camera_position).length();
            float f = 1;
            if (d < fade[0])
                f = 0;
            else if (d < fade[0] + fade[1])
                f = (d - fade[0]) / fade[1];
            else if (d > fade[2])
                f = 1 - std::min((d - fade[2]) / fade[3], 1.0f);
            const uint32_t alpha = uint32_t(float(colors[i] >> 24) * f);
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t v = 4 * i + k;
                expect_near(read_vector3(out, kvl::CK_POSITION, v), corners[k], "position", v);
                float a, b;
                read_float2(out, kvl::CK_UV0, v, a, b);
                EXPECT_EQ(a, us[k]);
                EXPECT_EQ(b, vs[k]);
                read_float2(out, kvl::CK_UV1, v, a, b);
                EXPECT_EQ(a, extras[i][0]);
                EXPECT_EQ(b, extras[i][1]);
                EXPECT_EQ(out.find_channel(kvl::CK_COLOR0).at<uint32_t>(v), (colors[i] & 0xFFFFFF) | alpha << 24);
                expect_near(read_vector3(out, kvl::CK_BINORMAL, v), u, "binormal", v);
                expect_near(read_vector3(out, kvl::CK_TANGENT, v), r, "tangent", v);
            }
        }
    }
}

TEST_F(BillboardFixture, PivotAtTheCentreAndAtTheFirstCorner) {
    BillboardSource source({{kvl::CT_FLOAT3, 40}, {kvl::CT_FLOAT2, 41}, {kvl::CT_FLOAT2, 42}, {kvl::CT_FLOAT2, 43},
                            {kvl::CT_FLOAT2, 48}, {kvl::CT_COLOR32, kvl::CK_COLOR0}},
                           2);
    const float p[3] = {5, 6, 7}, size[2] = {4, 2}, centre[2] = {0.5f, 0.5f}, corner[2] = {0, 0};
    for (uint32_t i = 0; i < 2; ++i) {
        source.set(40, i, p);
        source.set(41, i, size);
    }
    source.set(48, 0, centre);
    source.set(48, 1, corner);
    BillboardProducer::Settings settings;
    settings.kind = BillboardProducer::ScreenAligned;
    BillboardProducer producer(settings, &source.stream(), false);
    Accessor accessor = read(producer);
    const vertexstream& out = accessor->vertices();
    Vector3 sum;
    for (uint32_t v = 0; v < 4; ++v)
        sum += read_vector3(out, kvl::CK_POSITION, v);
    expect_near(sum / 4.0f, {5, 6, 7}, "centre", 0);
    expect_near(read_vector3(out, kvl::CK_POSITION, 4), {5, 6, 7}, "corner", 4);
    expect_near(read_vector3(out, kvl::CK_POSITION, 7), {9, 4, 7}, "opposite", 7);
}

// Ten points in trails of four: the segments of the first two trails.
TEST_F(BillboardFixture, TrailsMatchThePlainReference) {
    for (uint32_t kind : {6u, 7u}) {
        SCOPED_TRACE(kind);
        list.clear();
        const uint32_t side_key = kind == 6 ? 46 : 47;
        BillboardSource source({{kvl::CT_FLOAT3, 40}, {kvl::CT_FLOAT1, 49}, {kvl::CT_FLOAT2, 42},
                                {kvl::CT_FLOAT2, 43}, {kvl::CT_COLOR32, kvl::CK_COLOR0}, {kvl::CT_FLOAT3, side_key},
                                {kvl::CT_FLOAT1, kvl::CK_POINT_SIZE}},
                               10);
        for (uint32_t i = 0; i < 10; ++i) {
            const float q[3] = {float(i) * 10, 20.0f + float(i * i), float(i)};
            const float width[1] = {1.0f + float(i)};
            const float lo[2] = {0.1f * float(i), 0}, hi[2] = {1, 0.5f + 0.01f * float(i)};
            const float side[3] = {0, 0.6f, 0.8f};
            const float point_size[1] = {float(100 + i)};
            source.set(40, i, q);
            source.set(49, i, width);
            source.set(42, i, lo);
            source.set(43, i, hi);
            source.set(side_key, i, side);
            source.set(kvl::CK_POINT_SIZE, i, point_size);
            source.set_color(i, 0xFF000000u | i);
        }
        BillboardProducer::Settings settings;
        settings.kind = kind;
        settings._trail_length = 4;
        settings.fade = {0.0f, 60.0f, 1e9f, 1.0f};
        BillboardProducer producer(settings, &source.stream(), false);
        EXPECT_EQ(producer.capped_count(), 6u);
        producer.update(list, templates);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]->primitive_count, 12u);
        Accessor accessor = read(producer);
        const vertexstream& out = accessor->vertices();
        ASSERT_EQ(out.channels().front().count, 24u);
        const Vector3 camera_position = test_camera().row(3);
        const vertexstream& in = source.stream();
        uint32_t v = 0;
        for (uint32_t t = 0; t < 2; ++t)
            for (uint32_t s = 0; s < 3; ++s, v += 4) {
                const uint32_t a = t * 4 + s, b = a + 1;
                const Vector3 qa = read_vector3(in, 40, a), qb = read_vector3(in, 40, b);
                Vector3 sa = read_vector3(in, side_key, a), sb = read_vector3(in, side_key, b);
                if (kind == 7) {
                    sa = unit(kvl::cross(sa, unit(camera_position - qa)));
                    sb = unit(kvl::cross(sb, unit(camera_position - qb)));
                }
                const float wa = in.find_channel(49).at<float>(a), wb = in.find_channel(49).at<float>(b);
                expect_near(read_vector3(out, kvl::CK_POSITION, v), qa - sa * (wa / 2), "trail", v);
                expect_near(read_vector3(out, kvl::CK_POSITION, v + 1), qa + sa * (wa / 2), "trail", v + 1);
                expect_near(read_vector3(out, kvl::CK_POSITION, v + 2), qb - sb * (wb / 2), "trail", v + 2);
                expect_near(read_vector3(out, kvl::CK_POSITION, v + 3), qb + sb * (wb / 2), "trail", v + 3);
                float lo0, lo1, hi0, hi1, x, y;
                read_float2(in, 42, a, lo0, lo1);
                read_float2(in, 43, a, hi0, hi1);
                const float expected_uv[4][2] = {{lo0, lo1}, {lo0, hi1}, {hi0, lo1}, {hi0, hi1}};
                const float f = std::min((qb - camera_position).length() / 60.0f, 1.0f);
                const uint32_t alpha = uint32_t(255.0f * f) << 24;
                for (uint32_t k = 0; k < 4; ++k) {
                    read_float2(out, kvl::CK_UV0, v + k, x, y);
                    EXPECT_EQ(x, expected_uv[k][0]);
                    EXPECT_EQ(y, expected_uv[k][1]);
                    const uint32_t point = k < 2 ? a : b;
                    EXPECT_EQ(out.find_channel(kvl::CK_COLOR0).at<uint32_t>(v + k), alpha | point);
                    EXPECT_EQ(out.find_channel(kvl::CK_POINT_SIZE).at<float>(v + k), float(100 + point));
                }
            }
    }
}

ChannelList minimal_channels() {
    return {{kvl::CT_FLOAT3, 40}, {kvl::CT_FLOAT2, 41}, {kvl::CT_FLOAT2, 42},
            {kvl::CT_FLOAT2, 43}, {kvl::CT_FLOAT2, 48}, {kvl::CT_COLOR32, kvl::CK_COLOR0}};
}

// 16000 billboards of at least 108 bytes each pass the frame budget, so a
// full producer is refused after the first message; its parts still give
// all 16000 when asked.
TEST_F(BillboardFixture, SeventeenThousandSourcesAreCappedToSixteenThousand) {
    BillboardSource source(minimal_channels(), 17000);
    BillboardProducer producer(BillboardProducer::Settings(), &source.stream(), false);
    kvl::LogCapture log;
    producer.update(list, templates);
    ASSERT_GE(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].channel, "ERR");
    EXPECT_NE(log.lines()[0].text.find("[BillboardProducer] Geometry in stream exceeds or tangents max vertices, "
                                       "discarding all above 16000"),
              std::string::npos);
    EXPECT_EQ(producer.capped_count(), 16000u);
    uint32_t type = 0, indices = 0;
    producer.indices().describe(type, indices);
    EXPECT_EQ(indices, 96000u);
    Accessor accessor = read(producer);
    EXPECT_EQ(accessor->vertices().channels().front().count, 64000u);
    EXPECT_EQ(accessor->indices().indices[95998], 63999u);
}

// With a second texture set a vertex is 32 bytes and a billboard 140:
// 5120 billboards land exactly on the frame's budget.
TEST_F(BillboardFixture, FrameBudgetAdmitsExactlyTheCap) {
    ChannelList channels = minimal_channels();
    channels.push_back({kvl::CT_FLOAT2, kvl::CK_UV1});
    BillboardSource exact(channels, 5120), one(channels, 1);
    BillboardProducer first(BillboardProducer::Settings(), &exact.stream(), false);
    BillboardProducer second(BillboardProducer::Settings(), &one.stream(), false);
    kvl::LogCapture log;
    first.update(list, templates);
    EXPECT_EQ(BillboardProducer::frame_bytes(), 716800u);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(log.lines().empty());
    second.update(list, templates);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(BillboardProducer::frame_bytes(), 716800u);
    EXPECT_TRUE(log.contains("ERR", "[BillboardProducer] Producing geometry would exceed output cap, discarding render"));
    // The next frame starts with a fresh budget.
    BillboardProducer::reset_frame_bytes();
    second.update(list, templates);
    EXPECT_EQ(list.size(), 2u);
}

TEST(BillboardFade, DistancesAndTruncation) {
    struct Case {
        float distance;
        std::array<float, 4> fade;
        float expected;
    };
    const Case cases[] = {
        {10, {10, 5, 100, 50}, 0.0f},   // at the near start with a near length
        {10, {10, 0, 100, 50}, 1.0f},   // at the near start without one
        {12.5f, {10, 5, 100, 50}, 0.5f}, {5, {10, 5, 100, 50}, 0.0f},
        {125, {10, 5, 100, 50}, 0.5f},  {151, {10, 5, 100, 50}, 0.0f},  // beyond far start + far length
        {50, {10, 5, 100, 50}, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(kvl::billboard::distance_fade(c.distance, c.fade), c.expected) << c.distance;
    EXPECT_EQ(kvl::billboard::faded_color(0xFF123456, 0.5f), 0x7F123456u);
    EXPECT_EQ(kvl::billboard::faded_color(0xFF123456, 0.0f), 0x00123456u);
}

TEST_F(BillboardFixture, IndicesFollowTheQuadPatternAndStopAtTheCount) {
    BillboardSource source(minimal_channels(), 3);
    BillboardProducer producer(BillboardProducer::Settings(), &source.stream(), false);
    std::vector<uint16_t> out(16, 0xBEEF);
    producer.indices().produce(out.data(), 6, 12);
    const std::vector<uint16_t> quads_1_and_2 = {4, 6, 5, 6, 7, 5, 8, 10, 9, 10, 11, 9};
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + 12), quads_1_and_2);
    EXPECT_EQ(out[12], 0xBEEF);

    std::vector<uint16_t> seven(8, 0xBEEF);
    producer.indices().produce(seven.data(), 0, 7);
    EXPECT_EQ(seven, (std::vector<uint16_t>{0, 2, 1, 2, 3, 1, 4, 0xBEEF}));

    Accessor accessor = read(producer);
    ASSERT_TRUE(accessor->has_indices());
    EXPECT_EQ(accessor->indices().count, 18u);
    EXPECT_EQ(accessor->indices().primitive_type, uint32_t(kvl::TRIANGLE_LIST));
}

TEST_F(BillboardFixture, TrailsShorterThanTwoPointsDrawNothingAndSayItOnce) {
    BillboardSource source({{kvl::CT_FLOAT3, 40}, {kvl::CT_FLOAT1, 49}, {kvl::CT_FLOAT2, 42}, {kvl::CT_FLOAT2, 43},
                            {kvl::CT_COLOR32, kvl::CK_COLOR0}, {kvl::CT_FLOAT3, 46}},
                           10);
    for (int32_t length : {1, 0, -3}) {
        BillboardProducer::Settings settings;
        settings.kind = BillboardProducer::TrailOriented;
        settings._trail_length = length;
        BillboardProducer producer(settings, &source.stream(), false);
        kvl::LogCapture log;
        producer.update(list, templates);
        producer.update(list, templates);
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(log.lines().size(), 1u) << length;
        EXPECT_EQ(log.lines().at(0).channel, "ERR");
        EXPECT_EQ(producer.capped_count(), 0u);
    }
}

TEST_F(BillboardFixture, TrailCountsAreCappedToWholeTrails) {
    BillboardSource source({{kvl::CT_FLOAT3, 40}}, 30000);
    BillboardProducer::Settings settings;
    settings.kind = BillboardProducer::TrailCameraFacing;
    settings._trail_length = 4;
    // 7500 trails of three segments pass the cap; whole trails stay.
    EXPECT_EQ(BillboardProducer(settings, &source.stream(), false).capped_count(), 15999u);
}

TEST_F(BillboardFixture, TrailsOfTenPointsGiveNineQuadsEach) {
    for (auto kind : {BillboardProducer::TrailOriented, BillboardProducer::TrailCameraFacing}) {
        BillboardSource source({{kvl::CT_FLOAT3, 40}}, 1000);
        BillboardProducer::Settings settings;
        settings.kind = kind;
        settings._trail_length = 10;
        BillboardProducer producer(settings, &source.stream(), false);
        EXPECT_EQ(producer.capped_count(), 900u) << kind;
        uint32_t type = 0, indices = 0;
        producer.indices().describe(type, indices);
        EXPECT_EQ(indices, 5400u) << kind;
    }
}

TEST_F(BillboardFixture, BrokenSourcesFailTheirChecks) {
    struct Case {
        const char* name;
        ChannelList extra;
        uint32_t kind;
        const char* text;
    };
    ChannelList twenty;
    for (uint32_t key = 7; key < 27; ++key)
        twenty.push_back({kvl::CT_FLOAT1, key});
    const Case cases[] = {
        {"orientation with angles", {{kvl::CT_FLOAT3, 45}, {kvl::CT_FLOAT3, 46}, {kvl::CT_FLOAT1, 44}}, 0,
         "!(has_orient && (has_angles || has_normals)) Billboards have both orientation and normals/angles specified"},
        {"twenty further channels", twenty, 0,
         "nr_to_copy < MAX_NON_BILLBOARD Number of channels in stream exceeds reserved buffer"},
        {"trail kind", {}, 6, "false Unhandled enum"},
    };
    for (const Case& c : cases) {
        ChannelList channels = minimal_channels();
        channels.insert(channels.end(), c.extra.begin(), c.extra.end());
        BillboardSource source(channels, 2);
        ChannelList out_channels = channels;
        out_channels.push_back({kvl::CT_FLOAT3, kvl::CK_POSITION});
        std::vector<unsigned char> memory(kvl::vertex_size(out_channels) * 8);
        const vertexstream destination(out_channels, memory.data(), 8);
        kvl::BillboardGenerationArgs args;
        args.source = &source.stream();
        args.destination = &destination;
        args.vertices = 8;
        args.kind = c.kind;
        EXPECT_NE(kvl_test::error_of([&] { kvl::generate_billboards(args); }).find(c.text), std::string::npos)
            << c.name << ": " << kvl_test::error_of([&] { kvl::generate_billboards(args); });
    }
    // More billboards asked for than the source holds.
    BillboardSource source(minimal_channels(), 2);
    BillboardProducer producer(BillboardProducer::Settings(), &source.stream(), false);
    std::vector<unsigned char> memory(24 * 12);
    EXPECT_NE(kvl_test::error_of([&] { producer.geometry().produce(memory.data(), 0, 12); })
                  .find("vertices == source_size Case of incomplete produce not handled, expected 8, got 12"),
              std::string::npos);
}

TEST_F(BillboardFixture, ShaderParametersAnswerByKind) {
    BillboardSource source(minimal_channels(), 1);
    BillboardProducer::Settings settings;
    settings.rasterizer_settings = {5, 6};
    struct NoVariables : kvl::CustomSP {
        uint32_t variable_type(kvl::idstring) override { return kvl::VARIABLE_NONE; }
    } no_variables;
    kvl::CustomSP* custom = &no_variables;
    settings.custom_sources = {nullptr, custom};
    const char* const names[8] = {"BillboardGroup_Viewpoint",     "BillboardGroup_AxialZ",
                                  "BillboardGroup_AxialLocked",   "BillboardGroup_AxialFacing",
                                  "BillboardGroup_ScreenAligned", "BillboardGroup_CustomAligned",
                                  "BillboardGroup_CustomAligned", "BillboardGroup_CustomAligned"};
    for (uint32_t kind = 0; kind < 8; ++kind) {
        settings.kind = kind;
        BillboardProducer producer(settings, &source.stream(), false);
        BillboardProducer::ShaderParameters& parameters = producer.shader_parameters();
        kvl::RasterizerSP& r = *parameters.rasterizer_source();
        EXPECT_EQ(r.cull_mode(), 0u);
        EXPECT_EQ(r.fill_mode(), 2u);
        EXPECT_EQ(r.depth_mode(), kind == 4 ? 0u : 1u);
        EXPECT_EQ(r.source_blend(), 5u);
        EXPECT_EQ(r.destination_blend(), 6u);
        EXPECT_EQ(r.texture_wrap(0), 0u);
        EXPECT_EQ(r.blend_operation(), 0u);
        EXPECT_EQ(parameters.custom_sp(1), custom);
        EXPECT_EQ(parameters.custom_sp(2), nullptr);
        kvl::TransformSP* transform = parameters.transform_source();
        EXPECT_EQ(dynamic_cast<kvl::ScreenAlignedBillboardTransform*>(transform) != nullptr, kind == 4);
        EXPECT_EQ(dynamic_cast<kvl::TransformSP3D*>(transform) != nullptr, kind != 4);
        EXPECT_STREQ(producer.recorded_name().c_str(), names[kind]);
    }
    kvl::ScreenAlignedBillboardTransform screen;
    kvl::Matrix4 expected;
    expected.m[0][0] = 1;
    expected.m[1][1] = -1;
    expected.m[3][3] = 1;
    EXPECT_TRUE(screen.projection() == expected);
    EXPECT_TRUE(screen.world() == kvl::Matrix4::identity());
    EXPECT_TRUE(screen.view() == kvl::Matrix4::identity());
}

} // namespace
