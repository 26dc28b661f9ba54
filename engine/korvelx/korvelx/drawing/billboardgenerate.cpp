// Billboard and trail generation: source elements in, quads out, written
// straight into the destination through channel views. Per-billboard state
// lives in fixed local buffers; nothing is allocated per billboard.
#include "korvelx/drawing/billboard_producer.h"
#include "korvelx/utility/error.h"

#include <cstring>

// A failed check that names the expression as the engine has always printed it.
#define KVL_BILLBOARD_CHECK(condition, expression, message)                                         \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, expression, message);            \
    } while (0)

namespace kvl {

namespace {

using Channel = vertexstream::channel_base;

Vector3 billboard_vector3_at(const Channel& c, uint32_t i) {
    float v[3];
    std::memcpy(v, c.element(i), sizeof v);
    return {v[0], v[1], v[2]};
}
void billboard_put_vector3(const Channel& c, uint32_t i, const Vector3& v) {
    const float f[3] = {v.x, v.y, v.z};
    std::memcpy(c.element(i), f, sizeof f);
}
void billboard_put_float2(const Channel& c, uint32_t i, float a, float b) {
    const float f[2] = {a, b};
    std::memcpy(c.element(i), f, sizeof f);
}

// The further channels copied per vertex: pairs of source and destination view.
struct CopiedChannels {
    Channel source[BillboardProducer::MAX_NON_BILLBOARD];
    Channel destination[BillboardProducer::MAX_NON_BILLBOARD];
    uint32_t size[BillboardProducer::MAX_NON_BILLBOARD] = {};
    uint32_t nr_to_copy = 0;

    void collect(const vertexstream& source_stream, const vertexstream& destination_stream) {
        for (const Channel& channel : source_stream.channels()) {
            if ((channel.key > 39 && channel.key < 50) || channel.key == CK_COLOR0)
                continue;
            KVL_BILLBOARD_CHECK(nr_to_copy + 1 < BillboardProducer::MAX_NON_BILLBOARD,
                                "nr_to_copy < MAX_NON_BILLBOARD", "Number of channels in stream exceeds reserved buffer");
            source[nr_to_copy] = source_stream.find_channel(channel.key);
            destination[nr_to_copy] = destination_stream.find_channel(channel.key);
            size[nr_to_copy] = channel_type_size(channel.type);
            ++nr_to_copy;
        }
    }
    // The source element i to destination vertices first .. first + n - 1.
    void copy(uint32_t i, uint32_t first, uint32_t n) const {
        for (uint32_t c = 0; c < nr_to_copy; ++c)
            for (uint32_t v = 0; v < n; ++v)
                std::memcpy(destination[c].element(first + v), source[c].element(i), size[c]);
    }
};

} // namespace

void generate_billboards(const BillboardGenerationArgs& args) {
    const vertexstream& in = *args.source;
    const vertexstream& out = *args.destination;
    const billboard::ViewParameters view = billboard::view_parameters(args.kind, args.camera);
    const Vector3 camera_position = args.camera.row(3);

    const Channel bbpositions = in.find_channel(CK_BILLBOARD_POSITION);
    const Channel sizes = in.find_channel(CK_BILLBOARD_SIZE);
    const Channel uv_min = in.find_channel(CK_BILLBOARD_UV_MIN);
    const Channel uv_max = in.find_channel(CK_BILLBOARD_UV_MAX);
    const Channel pivots = in.find_channel(CK_BILLBOARD_PIVOT);
    const Channel colors = in.find_channel(CK_COLOR0);
    const bool has_orient = in.has_channel(CK_BILLBOARD_AXIS_X);
    const bool has_angles = in.has_channel(CK_BILLBOARD_ANGLE);
    const bool has_normals = in.has_channel(CK_BILLBOARD_NORMAL);
    KVL_CHECK_MSG(!(has_orient && (has_angles || has_normals)),
                  "Billboards have both orientation and normals/angles specified");
    Channel axis_x, axis_y, bbangles, normals;
    if (has_orient) {
        axis_x = in.find_channel(CK_BILLBOARD_AXIS_X);
        axis_y = in.find_channel(CK_BILLBOARD_AXIS_Y);
    }
    if (has_angles) {
        bbangles = in.find_channel(CK_BILLBOARD_ANGLE);
        // The angles are read beside the positions of the same vertex block.
        KVL_BILLBOARD_CHECK(bbangles.base == bbpositions.base, "bbangles.data() == bbpositions.data()", "");
    }
    if (has_normals)
        normals = in.find_channel(CK_BILLBOARD_NORMAL);

    CopiedChannels copied;
    copied.collect(in, out);
    const Channel positions = out.find_channel(CK_POSITION);
    const Channel uvs = out.find_channel(CK_UV0);
    const Channel out_colors = out.find_channel(CK_COLOR0);
    Channel binormals, tangents;
    if (args.bump) {
        binormals = out.find_channel(CK_BINORMAL);
        tangents = out.find_channel(CK_TANGENT);
    }

    const uint32_t num_billboards = args.vertices / 4;
    KVL_BILLBOARD_CHECK(num_billboards <= bbpositions.count, "num_billboards <= bbpositions.size()",
                        "Cannot produce more billboards than source stream size");

    for (uint32_t i = 0; i < num_billboards; ++i) {
        const Vector3 p = billboard_vector3_at(bbpositions, i);
        Vector3 r, u;
        if (has_orient) {
            r = billboard_vector3_at(axis_x, i);
            u = billboard_vector3_at(axis_y, i);
        } else {
            const Vector3 axis = has_normals ? billboard_vector3_at(normals, i) : Vector3(0.0f, 1.0f, 0.0f);
            const float angle = has_angles ? bbangles.at<float>(i) : 0.0f;
            billboard::quad_axes(args.kind, view, args.camera, p, axis, angle, r, u);
        }
        const float w = sizes.at<float[2]>(i)[0], h = sizes.at<float[2]>(i)[1];
        const float px = pivots.at<float[2]>(i)[0], py = pivots.at<float[2]>(i)[1];
        const Vector3 left = r * (w * px), right = r * (w * (1.0f - px));
        const Vector3 down = u * (h * py), top = u * (h * (1.0f - py));
        const uint32_t v = 4 * i;
        billboard_put_vector3(positions, v, p - left - down);
        billboard_put_vector3(positions, v + 1, p + right - down);
        billboard_put_vector3(positions, v + 2, p - left + top);
        billboard_put_vector3(positions, v + 3, p + right + top);

        const float* lo = uv_min.at<float[2]>(i);
        const float* hi = uv_max.at<float[2]>(i);
        billboard_put_float2(uvs, v, lo[0], lo[1]);
        billboard_put_float2(uvs, v + 1, hi[0], lo[1]);
        billboard_put_float2(uvs, v + 2, lo[0], hi[1]);
        billboard_put_float2(uvs, v + 3, hi[0], hi[1]);

        if (args.bump)
            for (uint32_t k = 0; k < 4; ++k) {
                billboard_put_vector3(binormals, v + k, u);
                billboard_put_vector3(tangents, v + k, r);
            }

        const float fade = billboard::distance_fade((p - camera_position).length(), args.fade);
        const uint32_t color = billboard::faded_color(colors.at<uint32_t>(i), fade);
        for (uint32_t k = 0; k < 4; ++k)
            out_colors.at<uint32_t>(v + k) = color;
        copied.copy(i, v, 4);
    }
}

void generate_trails(const BillboardGenerationArgs& args) {
    const vertexstream& in = *args.source;
    const vertexstream& out = *args.destination;
    const Vector3 camera_position = args.camera.row(3);
    // The producer draws nothing for shorter trails; a direct call refuses them.
    KVL_CHECK(args._trail_length >= 2);
    const uint32_t segments_per_trail = static_cast<uint32_t>(args._trail_length - 1);
    const uint32_t length = static_cast<uint32_t>(args._trail_length);

    const Channel bbpositions = in.find_channel(CK_BILLBOARD_POSITION);
    const Channel widths = in.find_channel(CK_TRAIL_WIDTH);
    const Channel uv_min = in.find_channel(CK_BILLBOARD_UV_MIN);
    const Channel uv_max = in.find_channel(CK_BILLBOARD_UV_MAX);
    const Channel colors = in.find_channel(CK_COLOR0);
    const Channel sides = in.find_channel(args.camera_facing ? CK_BILLBOARD_NORMAL : CK_BILLBOARD_AXIS_Y);

    const int num_trails = static_cast<int>(args.vertices / 4 / segments_per_trail);
    KVL_BILLBOARD_CHECK(num_trails <= (int)(bbpositions.count / (args._trail_length - 1)),
                        "num_trails <= (int)(bbpositions.size() / (args->_trail_length-1))",
                        "Cannot produce more billboards than source stream size");

    CopiedChannels copied;
    copied.collect(in, out);
    const Channel positions = out.find_channel(CK_POSITION);
    const Channel uvs = out.find_channel(CK_UV0);
    const Channel out_colors = out.find_channel(CK_COLOR0);

    auto side_at = [&](uint32_t point, const Vector3& q) {
        const Vector3 s = billboard_vector3_at(sides, point);
        if (!args.camera_facing)
            return s;
        return normalized_or_zero(cross(s, normalized_or_zero(camera_position - q)));
    };

    uint32_t v = 0;
    for (uint32_t t = 0; t < static_cast<uint32_t>(num_trails); ++t) {
        for (uint32_t s = 0; s < segments_per_trail; ++s, v += 4) {
            const uint32_t a = t * length + s, b = a + 1;
            const Vector3 qa = billboard_vector3_at(bbpositions, a), qb = billboard_vector3_at(bbpositions, b);
            const Vector3 sa = side_at(a, qa) * (widths.at<float>(a) * 0.5f);
            const Vector3 sb = side_at(b, qb) * (widths.at<float>(b) * 0.5f);
            billboard_put_vector3(positions, v, qa - sa);
            billboard_put_vector3(positions, v + 1, qa + sa);
            billboard_put_vector3(positions, v + 2, qb - sb);
            billboard_put_vector3(positions, v + 3, qb + sb);

            const float* lo = uv_min.at<float[2]>(a);
            const float* hi = uv_max.at<float[2]>(a);
            billboard_put_float2(uvs, v, lo[0], lo[1]);
            billboard_put_float2(uvs, v + 1, lo[0], hi[1]);
            billboard_put_float2(uvs, v + 2, hi[0], lo[1]);
            billboard_put_float2(uvs, v + 3, hi[0], hi[1]);

            const float fade = billboard::distance_fade((qb - camera_position).length(), args.fade);
            const uint32_t color_a = billboard::faded_color(colors.at<uint32_t>(a), fade);
            const uint32_t color_b = billboard::faded_color(colors.at<uint32_t>(b), fade);
            out_colors.at<uint32_t>(v) = color_a;
            out_colors.at<uint32_t>(v + 1) = color_a;
            out_colors.at<uint32_t>(v + 2) = color_b;
            out_colors.at<uint32_t>(v + 3) = color_b;
            copied.copy(a, v, 2);
            copied.copy(b, v + 2, 2);
        }
    }
}

} // namespace kvl
