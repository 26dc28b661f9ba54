#include "particlesystem/visualizers.h"

#include "particlesystem/billboard_groups.h"
#include "particlesystem/effect_manager.h"
#include "particlesystem/initializers.h"
#include "particlesystem/keyed_parameters.h"

#include "render/texture_cache.h"

#include "korvelx/config/node.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/light_intensity_db.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace effects_tng {

// ------------------------------------------------------------ Shared parts

BlendMode parse_blend_mode(kvl::idstring text) {
    static const kvl::idstring names[] = {kvl::idstring("normal"), kvl::idstring("premultiplied"),
                                          kvl::idstring("add"), kvl::idstring("add_no_alpha")};
    for (int32_t i = 0; i < 4; ++i)
        if (text == names[i])
            return static_cast<BlendMode>(i);
    kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false", "Unrecognized blend mode " + text.to_string());
}

BillboardType parse_billboard_type(kvl::idstring text) {
    static const kvl::idstring names[] = {kvl::idstring("camera_facing"), kvl::idstring("axialz_locked"),
                                          kvl::idstring("normal_locked"), kvl::idstring("normal_facing"),
                                          kvl::idstring("screen_aligned"), kvl::idstring("rotation_aligned")};
    for (int32_t i = 0; i < 6; ++i)
        if (text == names[i])
            return static_cast<BillboardType>(i);
    // The producer has no orientation for another code.
    kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false", "Unrecognized billboard type " + text.to_string());
}

uint32_t low_byte(float value) {
    if (!std::isfinite(value))
        return 0;
    // Past 2^31 every float is a whole number with zeros in its low bits.
    const double held = std::clamp(static_cast<double>(value), -2147483648.0, 2147483647.0);
    return static_cast<uint32_t>(static_cast<int64_t>(held)) & 0xFFu;
}

uint32_t clamped_byte(float value) {
    if (!(value > 0.0f))
        return 0;
    return value >= 255.0f ? 255u : static_cast<uint32_t>(value);
}

float effect_hdr_scale() {
    static const kvl::idstring name("effect_hdr_scale");
    const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    if (!environment || !environment->render_settings)
        return 1.0f;
    const auto it = environment->render_settings->find(name);
    if (it == environment->render_settings->end() || !it->second.is_numeric())
        return 1.0f;
    return it->second.as_float();
}

float intensity_factor(kvl::idstring key) {
    const kvl::LightIntensityDB* table = kvl::LightIntensityDB::instance();
    if (!table)
        return effect_hdr_scale();
    const auto& entries = table->entries();
    const bool contains = std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.name == key; });
    const float base = contains ? table->lookup(key).intensity : effect_hdr_scale();
    return base * table->platform_intensity_scale();
}

namespace {

// An unknown direction does not step.
kvl::Vector2 uv_step_direction(const std::string& text) {
    kvl::Vector2 step(0.0f, 0.0f);
    parse_flipbook_step(text, step);
    return step;
}

// More frames than any atlas holds; the track is built whole at configure.
constexpr int max_billboard_uv_frames = 1 << 16;

// A single number stands for both components.
bool read_billboard_vector2(const kvl::Node& node, kvl::idstring name, kvl::Vector2& out) {
    float components[2] = {0.0f, 0.0f};
    std::string text;
    if (!node.get_parameter(name, text))
        return false;
    const int n = std::sscanf(text.c_str(), "%f %f", &components[0], &components[1]);
    if (n == 1)
        components[1] = components[0];
    KVL_CHECK_MSG(std::isfinite(components[0]) && std::isfinite(components[1]),
                  "Parameter " + name.to_string() + " is not a finite number");
    out = kvl::Vector2(components[0], components[1]);
    return true;
}
void require_billboard_vector2(const kvl::Node& node, kvl::idstring name, kvl::Vector2& out, const char* message) {
    const bool had = read_billboard_vector2(node, name, out);
    KVL_CHECK_MSG(had, message);
}

} // namespace

InputMode read_visualizer_input_mode(const kvl::Node& node, const char* name) {
    kvl::idstring text;
    node.get_parameter(kvl::idstring(name), text);
    return parse_input_mode(text);
}

void read_uv_source(const kvl::Node& node, UVSource& uv) {
    require_billboard_vector2(node, kvl::idstring("uv_size"), uv.size, "Missing uv size parameter in billboard visualizer");
    uv.mode = read_visualizer_input_mode(node, "uv_offset_input");
    switch (uv.mode) {
    case INPUT_CHANNEL:
        break;
    case INPUT_SCALED_CHANNEL:
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false", "Scaled channel not supported for uv offset");
    case INPUT_CONSTANT:
        require_billboard_vector2(node, kvl::idstring("uv_offset"), uv.constant,
                          "No uv offset constant passed to billboard visualizer");
        break;
    case INPUT_KEYS: {
        kvl::Vector2 start(0.0f, 0.0f);
        std::string primary;
        std::string secondary;
        int frames = 0;
        float fps = 0.0f;
        bool loop = false;
        require_billboard_vector2(node, kvl::idstring("frame_start"), start,
                          "Missing frame start parameter in billboard visualizer");
        require_parameter(node, kvl::idstring("primary_step_direction"), primary,
                          "Missing primary step direction parameter in billboard visualizer");
        require_parameter(node, kvl::idstring("secondary_step_direction"), secondary,
                          "Missing secondary step direction parameter in billboard visualizer");
        require_parameter(node, kvl::idstring("num_frames"), frames, "Missing num frames parameter in billboard visualizer");
        require_parameter(node, kvl::idstring("fps"), fps, "Missing fps parameter in billboard visualizer");
        const bool had = node.get_parameter(kvl::idstring("loop"), loop);
        KVL_CHECK_MSG(had, "Missing loop parameter in billboard visualizer");
        KVL_CHECK_MSG(frames <= max_billboard_uv_frames, "Too many frames in billboard visualizer");
        make_flipbook_keys(uv.size, start, uv_step_direction(primary), uv_step_direction(secondary),
                           static_cast<uint32_t>(std::max(frames, 0)), fps, loop, uv.track);
        break;
    }
    }
}

kvl::Vector2 uv_offset_of(const UVSource& uv, const ParticleIn& channel, int32_t i, float t,
                          kvl::StepVector2Controller& track) {
    kvl::Vector2 u;
    switch (uv.mode) {
    case INPUT_CHANNEL:
        u = *channel.at<kvl::Vector2>(i);
        break;
    case INPUT_CONSTANT:
        u = uv.constant;
        break;
    case INPUT_KEYS:
        track.evaluate(t, u);
        break;
    default:
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false", "Unhandled enum");
    }
    return u;
}

void read_billboard_look(const kvl::Node& node, BillboardGroupDescription& description) {
    std::string texture;
    require_parameter(node, kvl::idstring("texture"), texture, "Missing texture for billboard visualizer");
    if (TextureCache* cache = TextureCache::instance())
        description.textures[0] = cache->get_texture(texture, true, 0);

    kvl::idstring blend("normal");
    node.get_parameter(kvl::idstring("blend_mode"), blend);
    description.blend_mode = parse_blend_mode(blend);
    kvl::idstring render_template("VertexColorTextured");
    node.get_parameter(kvl::idstring("render_template"), render_template);
    if (render_template == kvl::idstring("Halo"))
        render_template = kvl::idstring("VertexColorTextured");
    // The effect templates blend in their own shader.
    if (render_template.to_string().rfind("effect_", 0) == 0)
        description.blend_mode = BLEND_NORMAL;
    description.render_template = render_template;
}

void release_billboard_textures(const BillboardGroupDescription& description) {
    TextureCache* cache = TextureCache::instance();
    for (kvl::Texture* texture : description.textures)
        if (texture && cache)
            cache->release(texture);
}

BillboardGroup& billboard_group_of(const std::vector<BillboardGroup*>& groups, int32_t set_index) {
    if (!(set_index >= 0 && set_index < static_cast<int>(groups.size())))
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "params.set_index < (int)_producer_refs.size()", "");
    return *groups[static_cast<size_t>(set_index)];
}

void reserve_billboard_range(const std::vector<BillboardGroup*>& groups, ReserveArgs& args, int32_t n) {
    BillboardGroup& group = billboard_group_of(groups, args.set_index);
    args.billboard_ranges->push_back(group.reserve(n * args.particle_count));
}

// ------------------------------------------------------- BillboardVisualizer

BillboardVisualizer::~BillboardVisualizer() {
    if (_manager && !_groups.empty())
        _manager->unref_billboards(_description);
    release_billboard_textures(_description);
}

void BillboardVisualizer::declare_access(AccessPattern& pattern) const {
    const auto reads = [](InputMode mode) { return mode == INPUT_CHANNEL || mode == INPUT_SCALED_CHANNEL; };
    pattern.push_back({Accessor::READ, POSITION});
    if (_per_particle_age)
        pattern.push_back({Accessor::READ, AGE});
    if (reads(_size_mode))
        pattern.push_back({Accessor::READ, SIZE});
    if (reads(_color_mode))
        pattern.push_back({Accessor::READ, COLOR});
    if (reads(_opacity_mode))
        pattern.push_back({Accessor::READ, OPACITY});
    if (_uses_rotation)
        pattern.push_back({Accessor::READ, _rotation_channel});
    if (reads(_angle_mode))
        pattern.push_back({Accessor::READ, ANGLE});
    if (_uv.mode == INPUT_CHANNEL)
        pattern.push_back({Accessor::READ, UV_OFFSET});
}

namespace {

// From the pivot to the rectangle's centre plus half its diagonal.
float billboard_margin(const kvl::Vector2& origo, const kvl::Vector2& s) {
    const float ox = (origo.x - 0.5f) * s.x;
    const float oy = (origo.y - 0.5f) * s.y;
    return std::sqrt(ox * ox + oy * oy) + std::sqrt(0.25f * s.x * s.x + 0.25f * s.y * s.y);
}

} // namespace

void BillboardVisualizer::configure(NodeCursor& cursor, CreationContext& context) {
    const kvl::Node& node = cursor.node();
    node.get_parameter(kvl::idstring("per_particle_age"), _per_particle_age);
    read_billboard_look(node, _description);
    read_billboard_vector2(node, kvl::idstring("origo"), _origo);
    kvl::idstring intensity;
    node.get_parameter(kvl::idstring("intensity"), intensity);
    _intensity = intensity_factor(intensity);
    kvl::idstring rotation_channel;
    node.get_parameter(kvl::idstring("rotation_channel"), rotation_channel);
    _rotation_channel = rotation_channel == kvl::idstring("rotation") ? ROTATION : WORLD_ROTATION;
    kvl::idstring type("camera_facing");
    node.get_parameter(kvl::idstring("billboard_type"), type);
    _type = parse_billboard_type(type);
    _uses_rotation = _type == BILLBOARD_NORMAL_LOCKED || _type == BILLBOARD_NORMAL_FACING ||
                     _type == BILLBOARD_ROTATION_ALIGNED;

    _size_mode = read_visualizer_input_mode(node, "size_input");
    if (_size_mode == INPUT_CONSTANT)
        require_billboard_vector2(node, kvl::idstring("size"), _size, "No size constant passed to billboard visualizer");
    else if (_size_mode == INPUT_SCALED_CHANNEL)
        read_vector2_keys(_size_keys, node, kvl::idstring("size_scale_keys"));
    else if (_size_mode == INPUT_KEYS)
        read_vector2_keys(_size_keys, node, kvl::idstring("size_keys"));

    _color_mode = read_visualizer_input_mode(node, "color_input");
    if (_color_mode == INPUT_CONSTANT) {
        kvl::Vector3 color;
        require_parameter(node, kvl::idstring("color"), color, "No color constant passed to billboard visualizer");
        _color = pack_color(255, low_byte(color.x), low_byte(color.y), low_byte(color.z));
    } else if (_color_mode == INPUT_SCALED_CHANNEL) {
        read_vector3_keys(_color_keys, node, kvl::idstring("color_scale_keys"));
    } else if (_color_mode == INPUT_KEYS) {
        read_vector3_keys(_color_keys, node, kvl::idstring("color_keys"));
    }

    _opacity_mode = read_visualizer_input_mode(node, "opacity_input");
    if (_opacity_mode == INPUT_CONSTANT) {
        int opacity = 0;
        require_parameter(node, kvl::idstring("opacity"), opacity, "No opacity constant passed to billboard visualizer");
        _opacity = static_cast<uint32_t>(opacity) << 24;
    } else if (_opacity_mode == INPUT_SCALED_CHANNEL) {
        read_keys(_opacity_keys, node, kvl::idstring("opacity_scale_keys"));
    } else if (_opacity_mode == INPUT_KEYS) {
        read_keys(_opacity_keys, node, kvl::idstring("opacity_keys"));
    }

    _angle_mode = read_visualizer_input_mode(node, "rotation_input");
    if (_angle_mode == INPUT_CONSTANT)
        require_parameter(node, kvl::idstring("rotation"), _angle,
                          "Missing particle rotation flag in billboard visualizer");
    else if (_angle_mode == INPUT_SCALED_CHANNEL)
        read_keys(_angle_keys, node, kvl::idstring("rotation_scale_keys"));
    else if (_angle_mode == INPUT_KEYS)
        read_keys(_angle_keys, node, kvl::idstring("rotation_keys"));
    read_parameter(node, kvl::idstring("rotation_axis"), _rotation_axis);

    read_uv_source(node, _uv);

    if (_size_mode == INPUT_CONSTANT) {
        _margin = billboard_margin(_origo, _size);
    } else if (_size_mode == INPUT_KEYS) {
        _margin = 0.0f;
        for (size_t i = 0; i < Vector2LinearController::S; ++i)
            _margin = std::max(_margin, billboard_margin(_origo, _size_keys.key(i).value));
    } else {
        _margin = 100.0f;
    }

    _description.billboard_type = _type;
    _description.channels = {{kvl::CT_FLOAT3, kvl::CK_BILLBOARD_POSITION}, {kvl::CT_FLOAT2, kvl::CK_BILLBOARD_SIZE},
                             {kvl::CT_FLOAT2, kvl::CK_BILLBOARD_UV_MIN},   {kvl::CT_FLOAT2, kvl::CK_BILLBOARD_UV_MAX},
                             {kvl::CT_FLOAT2, kvl::CK_BILLBOARD_PIVOT},    {kvl::CT_COLOR32, kvl::CK_COLOR0},
                             {kvl::CT_FLOAT1, kvl::CK_COLOR1}};
    if (_type == BILLBOARD_ROTATION_ALIGNED) {
        _description.channels.push_back({kvl::CT_FLOAT3, kvl::CK_BILLBOARD_AXIS_X});
        _description.channels.push_back({kvl::CT_FLOAT3, kvl::CK_BILLBOARD_AXIS_Y});
    } else {
        _description.channels.push_back({kvl::CT_FLOAT1, kvl::CK_BILLBOARD_ANGLE});
    }
    if (_type == BILLBOARD_NORMAL_LOCKED || _type == BILLBOARD_NORMAL_FACING)
        _description.channels.push_back({kvl::CT_FLOAT3, kvl::CK_BILLBOARD_NORMAL});
    _description.option = 0;
    _description.float_options = {context.fade_in_start, context.fade_in_length, context.fade_out_start,
                                  context.fade_out_length};

    _manager = context.manager;
    if (_manager)
        _groups = _manager->ref_billboards(_description);
    cursor.advance();
}

void BillboardVisualizer::reserve_ranges(ReserveArgs& args) const {
    reserve_billboard_range(_groups, args, 1);
}

VertexOut vertex_channel_of(const kvl::vertexstream& stream, uint32_t key) {
    const auto channel = stream.find_channel(key);
    return {channel.base + channel.offset, channel.stride};
}

void BillboardVisualizer::process(VisualizerArgs& args) const {
    BillboardGroup& group = billboard_group_of(_groups, args.set_index);
    BillboardRange& range = group.range(*(*args.billboard_range)++);
    ParticleBlock& block = *args.block;
    const auto reads = [](InputMode mode) { return mode == INPUT_CHANNEL || mode == INPUT_SCALED_CHANNEL; };
    const auto take = [&](bool taken) {
        ParticleIn in;
        if (taken) {
            in.base = take_channel(block, *args.cursor);
            in.stride = static_cast<size_t>(block.stride);
        }
        return in;
    };
    const ParticleIn position = take(true);
    const ParticleIn age = take(_per_particle_age);
    const ParticleIn size = take(reads(_size_mode));
    const ParticleIn color = take(reads(_color_mode));
    const ParticleIn opacity = take(reads(_opacity_mode));
    const ParticleIn rotation = take(_uses_rotation);
    const ParticleIn angle = take(reads(_angle_mode));
    const ParticleIn uv_offset = take(_uv.mode == INPUT_CHANNEL);

    const kvl::vertexstream& stream = group.writing_stream();
    const VertexOut out_position = vertex_channel_of(stream, kvl::CK_BILLBOARD_POSITION);
    const VertexOut out_size = vertex_channel_of(stream, kvl::CK_BILLBOARD_SIZE);
    const VertexOut out_uv_min = vertex_channel_of(stream, kvl::CK_BILLBOARD_UV_MIN);
    const VertexOut out_uv_max = vertex_channel_of(stream, kvl::CK_BILLBOARD_UV_MAX);
    const VertexOut out_pivot = vertex_channel_of(stream, kvl::CK_BILLBOARD_PIVOT);
    const VertexOut out_color = vertex_channel_of(stream, kvl::CK_COLOR0);
    const VertexOut out_intensity = vertex_channel_of(stream, kvl::CK_COLOR1);
    const bool aligned = _type == BILLBOARD_ROTATION_ALIGNED;
    const bool normal = _type == BILLBOARD_NORMAL_LOCKED || _type == BILLBOARD_NORMAL_FACING;
    const VertexOut out_angle = aligned ? VertexOut{} : vertex_channel_of(stream, kvl::CK_BILLBOARD_ANGLE);
    const VertexOut out_axis_x = aligned ? vertex_channel_of(stream, kvl::CK_BILLBOARD_AXIS_X) : VertexOut{};
    const VertexOut out_axis_y = aligned ? vertex_channel_of(stream, kvl::CK_BILLBOARD_AXIS_Y) : VertexOut{};
    const VertexOut out_normal = normal ? vertex_channel_of(stream, kvl::CK_BILLBOARD_NORMAL) : VertexOut{};
    // The frame track caches where it last looked: each call reads its own copy.
    kvl::StepVector2Controller track;
    if (_uv.mode == INPUT_KEYS)
        track = _uv.track;

    const uint32_t start = static_cast<uint32_t>(range.first);
    uint32_t v = start;
    for (int32_t i = 0; i < block.count; ++i) {
        const float* p = position.at<float>(i);
        std::memcpy(out_position.at<float>(v), p, 3 * sizeof(float));
        const float t = _per_particle_age ? *age.at<float>(i) : args.local_time;

        kvl::Vector2 s;
        switch (_size_mode) {
        case INPUT_CHANNEL:
            s = *size.at<kvl::Vector2>(i);
            break;
        case INPUT_SCALED_CHANNEL: {
            const kvl::Vector2 k = _size_keys.evaluate(t);
            const kvl::Vector2 c = *size.at<kvl::Vector2>(i);
            s = kvl::Vector2(c.x * k.x, c.y * k.y);
            break;
        }
        case INPUT_CONSTANT:
            s = _size;
            break;
        case INPUT_KEYS:
            s = _size_keys.evaluate(t);
            break;
        default:
            kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false", "Unhandled enum");
        }
        std::memcpy(out_size.at<float>(v), &s, 2 * sizeof(float));

        uint32_t argb = 0;
        switch (_color_mode) {
        case INPUT_CHANNEL: {
            const float* c = color.at<float>(i);
            argb = pack_color(255, low_byte(c[0]), low_byte(c[1]), low_byte(c[2]));
            break;
        }
        case INPUT_SCALED_CHANNEL: {
            const float* c = color.at<float>(i);
            const kvl::Vector3 k = _color_keys.evaluate(t);
            argb = pack_color(255, clamped_byte(c[0] * k.x), clamped_byte(c[1] * k.y), clamped_byte(c[2] * k.z));
            break;
        }
        case INPUT_CONSTANT:
            argb = _color;
            break;
        case INPUT_KEYS: {
            const kvl::Vector3 k = _color_keys.evaluate(t);
            argb = pack_color(255, low_byte(k.x), low_byte(k.y), low_byte(k.z));
            break;
        }
        default:
            kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false", "Unhandled enum");
        }

        uint32_t alpha = 0;
        switch (_opacity_mode) {
        case INPUT_CHANNEL:
            alpha = low_byte(*opacity.at<float>(i)) << 24;
            break;
        case INPUT_SCALED_CHANNEL:
            alpha = clamped_byte(*opacity.at<float>(i) * _opacity_keys.evaluate(t)) << 24;
            break;
        case INPUT_CONSTANT:
            alpha = _opacity;
            break;
        case INPUT_KEYS:
            alpha = low_byte(_opacity_keys.evaluate(t)) << 24;
            break;
        default:
            kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false", "Unhandled enum");
        }
        argb = (argb & 0x00FFFFFFu) | alpha;
        *out_color.at<uint32_t>(v) = argb;
        *out_intensity.at<float>(v) = _intensity;

        kvl::Matrix4 m = kvl::Matrix4::identity();
        if (_uses_rotation) {
            const float* q = rotation.at<float>(i);
            m = kvl::GQuat(q[0], q[1], q[2], q[3]).to_matrix();
        }
        float a = 0.0f;
        switch (_angle_mode) {
        case INPUT_CHANNEL:
            a = *angle.at<float>(i);
            break;
        case INPUT_SCALED_CHANNEL:
            a = *angle.at<float>(i) * _angle_keys.evaluate(t);
            break;
        case INPUT_CONSTANT:
            a = _angle;
            break;
        case INPUT_KEYS:
            a = _angle_keys.evaluate(t);
            break;
        default:
            kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false", "Unhandled enum");
        }
        if (aligned) {
            kvl::Matrix4 turned = m;
            if (a != 0.0f) {
                const kvl::Matrix4 r =
                    kvl::Matrix4::from_rotation_position(kvl::GQuat::from_axis_angle(_rotation_axis, a), {});
                turned = r * m;
            }
            std::memcpy(out_axis_x.at<float>(v), turned.m[0], 3 * sizeof(float));
            std::memcpy(out_axis_y.at<float>(v), turned.m[1], 3 * sizeof(float));
        } else {
            *out_angle.at<float>(v) = a;
            if (normal)
                std::memcpy(out_normal.at<float>(v), m.m[2], 3 * sizeof(float));
        }

        const kvl::Vector2 u = uv_offset_of(_uv, uv_offset, i, t, track);
        // Invisible particles take no vertex: the next one overwrites this.
        if ((argb >> 24) != 0) {
            const kvl::Vector2 corner(u.x + _uv.size.x, u.y + _uv.size.y);
            std::memcpy(out_uv_min.at<float>(v), &u, 2 * sizeof(float));
            std::memcpy(out_uv_max.at<float>(v), &corner, 2 * sizeof(float));
            std::memcpy(out_pivot.at<float>(v), &_origo, 2 * sizeof(float));
            ++v;
        }
    }
    range.written = static_cast<int32_t>(v - start);
}

} // namespace effects_tng
