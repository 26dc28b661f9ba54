#include "particlesystem/trail_visualizer.h"

#include "particlesystem/billboard_groups.h"
#include "particlesystem/effect_manager.h"
#include "particlesystem/initializers.h"
#include "particlesystem/variable_simulators.h"

#include "korvelx/config/node.h"
#include "korvelx/drawing/billboard_producer.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <cstring>

namespace effects_tng {

namespace {

// More points between two samples than a ribbon can show; keeps the vertex
// counts far from overflowing.
constexpr int32_t max_trail_tesselation = 1000;

bool reads_channel(InputMode mode) { return mode == INPUT_CHANNEL || mode == INPUT_SCALED_CHANNEL; }

[[noreturn]] void unhandled_mode() {
    kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false", "Unhandled enum");
}

// The normalised linear blend of two rotations along the shorter way; a
// blend of no length is no turn.
kvl::GQuat blend_rotations(const kvl::GQuat& q0, const kvl::GQuat& q1, float f) {
    kvl::GQuat q = q0.dot(q1) < 0.0f ? -q0 + (q1 + q0) * f : q0 + (q1 - q0) * f;
    const float length = q.length();
    if (length == 0.0f)
        return kvl::GQuat(0.0f, 0.0f, 0.0f, 1.0f);
    return q * (1.0f / length);
}

} // namespace

void build_trail_control_points(const std::vector<kvl::Vector3>& positions, const std::vector<kvl::GQuat>& rotations,
                                int32_t tesselation, float curvature, std::vector<TrailControlPoint>& out) {
    out.clear();
    const size_t n = positions.size() - 1;
    float length = 0.0f;
    for (size_t k = 0; k < n; ++k) {
        const kvl::Vector3& p0 = positions[k];
        const kvl::Vector3& p1 = positions[k + 1];
        const kvl::Matrix4 m0 = kvl::Matrix4::from_rotation_position(rotations[k], p0);
        const kvl::Matrix4 m1 = kvl::Matrix4::from_rotation_position(rotations[k + 1], p1);
        const float s = (p1 - p0).length() * curvature;
        const kvl::Vector3 c1 = p0 - m0.row(2) * s;
        const kvl::Vector3 c2 = p1 + m1.row(2) * s;
        out.push_back({m0, length});
        kvl::Vector3 previous = p0;
        const kvl::GQuat q0 = kvl::GQuat::from_matrix(m0);
        const kvl::GQuat q1 = kvl::GQuat::from_matrix(m1);
        for (int32_t i = 1; i <= tesselation; ++i) {
            const float f = static_cast<float>(i) / static_cast<float>(tesselation + 1);
            const float g = 1.0f - f;
            const kvl::Vector3 b = p0 * (g * g * g) + c1 * (3.0f * f * g * g) + c2 * (3.0f * f * f * g) + p1 * (f * f * f);
            length += (b - previous).length();
            previous = b;
            out.push_back({kvl::Matrix4::from_rotation_position(blend_rotations(q0, q1, f), b), length});
        }
        length += (p1 - previous).length();
        if (k + 1 == n)
            out.push_back({m1, length});
    }
}

TrailVisualizer::~TrailVisualizer() {
    if (_manager && !_groups.empty())
        _manager->unref_billboards(_description);
    release_billboard_textures(_description);
}

void TrailVisualizer::declare_access(AccessPattern& pattern) const {
    pattern.push_back({Accessor::READ, POSITION});
    pattern.push_back({Accessor::READ, WORLD_ROTATION});
    for (int32_t i = 0; i < _backlog; ++i) {
        pattern.push_back({Accessor::READ, static_cast<Channel>(POSITION0 + i)});
        pattern.push_back({Accessor::READ, static_cast<Channel>(WORLD_ROTATION0 + i)});
    }
    if (_per_particle_age)
        pattern.push_back({Accessor::READ, AGE});
    if (reads_channel(_color_mode))
        pattern.push_back({Accessor::READ, COLOR});
    if (reads_channel(_opacity_mode))
        pattern.push_back({Accessor::READ, OPACITY});
    if (_uv.mode == INPUT_CHANNEL)
        pattern.push_back({Accessor::READ, UV_OFFSET});
    if (reads_channel(_width_mode))
        pattern.push_back({Accessor::READ, WIDTH});
}

void TrailVisualizer::configure(NodeCursor& cursor, CreationContext& context) {
    const kvl::Node& node = cursor.node();
    node.get_parameter(kvl::idstring("per_particle_age"), _per_particle_age);
    // The history has no slot below 1: such a trail does not load.
    _backlog = read_trail_size(node);
    kvl::idstring intensity;
    node.get_parameter(kvl::idstring("intensity"), intensity);
    _intensity = intensity_factor(intensity);
    read_billboard_look(node, _description);

    _color_mode = read_visualizer_input_mode(node, "color_input");
    if (_color_mode == INPUT_CONSTANT)
        require_parameter(node, kvl::idstring("color"), _color, "No color constant passed to billboard visualizer");
    else if (_color_mode == INPUT_SCALED_CHANNEL)
        read_vector3_keys(_color_keys, node, kvl::idstring("color_scale_keys"));
    else if (_color_mode == INPUT_KEYS)
        read_vector3_keys(_color_keys, node, kvl::idstring("color_keys"));
    read_vector3_keys(_color_multiplier, node, kvl::idstring("color_multiplier_keys"));

    _opacity_mode = read_visualizer_input_mode(node, "opacity_input");
    if (_opacity_mode == INPUT_CONSTANT)
        require_parameter(node, kvl::idstring("opacity"), _opacity, "No opacity constant passed to billboard visualizer");
    else if (_opacity_mode == INPUT_SCALED_CHANNEL)
        read_keys(_opacity_keys, node, kvl::idstring("opacity_scale_keys"));
    else if (_opacity_mode == INPUT_KEYS)
        read_keys(_opacity_keys, node, kvl::idstring("opacity_keys"));
    read_keys(_opacity_multiplier, node, kvl::idstring("opacity_multiplier_keys"));

    read_uv_source(node, _uv);

    _width_mode = read_visualizer_input_mode(node, "width_input");
    if (_width_mode == INPUT_CONSTANT)
        require_parameter(node, kvl::idstring("width"), _width, "No width constant passed to trail visualizer");
    else if (_width_mode == INPUT_SCALED_CHANNEL)
        read_keys(_width_keys, node, kvl::idstring("width_scale_keys"));
    else if (_width_mode == INPUT_KEYS)
        read_keys(_width_keys, node, kvl::idstring("width_keys"));

    kvl::idstring trail_type("normal_locked");
    node.get_parameter(kvl::idstring("trail_type"), trail_type);
    _type = trail_type == kvl::idstring("normal_locked") ? TRAIL_NORMAL_LOCKED : TRAIL_ORIENTED;
    node.get_parameter(kvl::idstring("tile_uv"), _tile_uv);
    read_parameter(node, kvl::idstring("tesselation"), _tesselation);
    // A negative count would leave the declared vertices unwritten.
    KVL_CHECK_MSG(_tesselation >= 0 && _tesselation <= max_trail_tesselation,
                  "Trail tesselation must be from 0 to " + std::to_string(max_trail_tesselation));
    read_parameter(node, kvl::idstring("curvature"), _curvature);
    float tiles_per_meter = 1.0f;
    read_parameter(node, kvl::idstring("tiles_per_meter"), tiles_per_meter);
    _tiles = tiles_per_meter * 0.01f;

    _description.billboard_type = _type;
    _description.channels = {
        {kvl::CT_FLOAT3, kvl::CK_BILLBOARD_POSITION},
        {kvl::CT_FLOAT3, _type == TRAIL_NORMAL_LOCKED ? kvl::CK_BILLBOARD_NORMAL : kvl::CK_BILLBOARD_AXIS_Y},
        {kvl::CT_FLOAT2, kvl::CK_TRAIL_WIDTH},
        {kvl::CT_FLOAT2, kvl::CK_BILLBOARD_UV_MIN},
        {kvl::CT_FLOAT2, kvl::CK_BILLBOARD_UV_MAX},
        {kvl::CT_COLOR32, kvl::CK_COLOR0},
        {kvl::CT_FLOAT1, kvl::CK_COLOR1}};
    _description.option = vertices_per_particle();
    _description.float_options = {context.fade_in_start, context.fade_in_length, context.fade_out_start,
                                  context.fade_out_length};

    _manager = context.manager;
    if (_manager)
        _groups = _manager->ref_billboards(_description);
    cursor.advance();
}

void TrailVisualizer::reserve_ranges(ReserveArgs& args) const {
    reserve_billboard_range(_groups, args, vertices_per_particle());
}

float TrailVisualizer::width_at(float d, const ParticleIn& width, int32_t i) const {
    switch (_width_mode) {
    case INPUT_CHANNEL:
        return *width.at<float>(i);
    case INPUT_SCALED_CHANNEL:
        return *width.at<float>(i) * _width_keys.evaluate(d);
    case INPUT_CONSTANT:
        return _width;
    case INPUT_KEYS:
        return _width_keys.evaluate(d);
    default:
        unhandled_mode();
    }
}

void TrailVisualizer::process(VisualizerArgs& args) const {
    BillboardGroup& group = billboard_group_of(_groups, args.set_index);
    BillboardRange& range = group.range(*(*args.billboard_range)++);
    ParticleBlock& block = *args.block;
    const int32_t per_particle = vertices_per_particle();
    range.written = per_particle * block.count;

    const auto take = [&](bool taken) {
        ParticleIn in;
        if (taken) {
            in.base = take_channel(block, *args.cursor);
            in.stride = static_cast<size_t>(block.stride);
        }
        return in;
    };
    const ParticleIn position = take(true);
    const ParticleIn rotation = take(true);
    std::vector<ParticleIn> history_positions, history_rotations;
    for (int32_t k = 0; k < _backlog; ++k) {
        history_positions.push_back(take(true));
        history_rotations.push_back(take(true));
    }
    const ParticleIn age = take(_per_particle_age);
    const ParticleIn color = take(reads_channel(_color_mode));
    const ParticleIn opacity = take(reads_channel(_opacity_mode));
    const ParticleIn uv_offset = take(_uv.mode == INPUT_CHANNEL);
    const ParticleIn width = take(reads_channel(_width_mode));

    const kvl::vertexstream& stream = group.writing_stream();
    const bool normal_locked = _type == TRAIL_NORMAL_LOCKED;
    const VertexOut out_position = vertex_channel_of(stream, kvl::CK_BILLBOARD_POSITION);
    const VertexOut out_axis =
        vertex_channel_of(stream, normal_locked ? kvl::CK_BILLBOARD_NORMAL : kvl::CK_BILLBOARD_AXIS_Y);
    const VertexOut out_width = vertex_channel_of(stream, kvl::CK_TRAIL_WIDTH);
    const VertexOut out_uv_min = vertex_channel_of(stream, kvl::CK_BILLBOARD_UV_MIN);
    const VertexOut out_uv_max = vertex_channel_of(stream, kvl::CK_BILLBOARD_UV_MAX);
    const VertexOut out_color = vertex_channel_of(stream, kvl::CK_COLOR0);
    const VertexOut out_intensity = vertex_channel_of(stream, kvl::CK_COLOR1);
    // The frame track caches where it last looked: each call reads its own copy.
    kvl::StepVector2Controller track;
    if (_uv.mode == INPUT_KEYS)
        track = _uv.track;

    std::vector<kvl::Vector3> samples(static_cast<size_t>(_backlog) + 1);
    std::vector<kvl::GQuat> turns(static_cast<size_t>(_backlog) + 1);
    std::vector<TrailControlPoint> points;
    const auto vector_of = [](const ParticleIn& in, int32_t i) {
        const float* f = in.at<float>(i);
        return kvl::Vector3(f[0], f[1], f[2]);
    };
    const auto quat_of = [](const ParticleIn& in, int32_t i) {
        const float* f = in.at<float>(i);
        return kvl::GQuat(f[0], f[1], f[2], f[3]);
    };

    uint32_t v = static_cast<uint32_t>(range.first);
    for (int32_t i = 0; i < block.count; ++i) {
        const float t = _per_particle_age ? *age.at<float>(i) : args.local_time;

        kvl::Vector3 c;
        switch (_color_mode) {
        case INPUT_CHANNEL:
            c = vector_of(color, i);
            break;
        case INPUT_SCALED_CHANNEL: {
            const kvl::Vector3 k = _color_keys.evaluate(t);
            const kvl::Vector3 raw = vector_of(color, i);
            c = kvl::Vector3(std::clamp(raw.x * k.x, 0.0f, 255.0f), std::clamp(raw.y * k.y, 0.0f, 255.0f),
                             std::clamp(raw.z * k.z, 0.0f, 255.0f));
            break;
        }
        case INPUT_CONSTANT:
            c = _color;
            break;
        case INPUT_KEYS:
            c = _color_keys.evaluate(t);
            break;
        default:
            unhandled_mode();
        }

        float o = 0.0f;
        switch (_opacity_mode) {
        case INPUT_CHANNEL:
            o = *opacity.at<float>(i);
            break;
        case INPUT_SCALED_CHANNEL:
            o = std::clamp(*opacity.at<float>(i) * _opacity_keys.evaluate(t), 0.0f, 255.0f);
            break;
        case INPUT_CONSTANT:
            o = _opacity;
            break;
        case INPUT_KEYS:
            o = _opacity_keys.evaluate(t);
            break;
        default:
            unhandled_mode();
        }

        const kvl::Vector2 u = uv_offset_of(_uv, uv_offset, i, t, track);

        samples[0] = vector_of(position, i);
        turns[0] = quat_of(rotation, i);
        for (size_t k = 0; k < static_cast<size_t>(_backlog); ++k) {
            samples[k + 1] = vector_of(history_positions[k], i);
            turns[k + 1] = quat_of(history_rotations[k], i);
        }
        build_trail_control_points(samples, turns, _tesselation, _curvature, points);
        if (static_cast<int32_t>(points.size()) != per_particle)
            kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__,
                                     "(int)control_points.size() == _backlog*(_tesselation+1)+1", "Programmer error");

        const float total = points.back().length == 0.0f ? 1.0f : points.back().length;
        for (size_t p = 0; p < points.size(); ++p) {
            const TrailControlPoint& point = points[p];
            const float d = point.length;
            const float next = p + 1 < points.size() ? points[p + 1].length : d + 1.0f;
            std::memcpy(out_position.at<float>(v), point.matrix.m[3], 3 * sizeof(float));
            std::memcpy(out_axis.at<float>(v), point.matrix.m[normal_locked ? 2 : 1], 3 * sizeof(float));
            const float a = _tile_uv ? _tiles * d : d / total;
            const float b = _tile_uv ? _tiles * next : next / total;
            const kvl::Vector2 uv_here(a * _uv.size.x + u.x, u.y);
            const kvl::Vector2 uv_next(b * _uv.size.x + u.x, _uv.size.y + u.y);
            std::memcpy(out_uv_min.at<float>(v), &uv_here, 2 * sizeof(float));
            std::memcpy(out_uv_max.at<float>(v), &uv_next, 2 * sizeof(float));
            const kvl::Vector3 m = _color_multiplier.evaluate(d);
            *out_color.at<uint32_t>(v) = pack_color(clamped_byte(o * _opacity_multiplier.evaluate(d)),
                                                    clamped_byte(c.x * m.x), clamped_byte(c.y * m.y),
                                                    clamped_byte(c.z * m.z));
            *out_intensity.at<float>(v) = _intensity;
            *out_width.at<float>(v) = width_at(d, width, i);
            ++v;
        }
    }
}

} // namespace effects_tng
