#include "particlesystem/model_light_visualizers.h"

#include "particlesystem/effect_manager.h"
#include "particlesystem/initializers.h"
#include "particlesystem/light_pool.h"
#include "particlesystem/model_groups.h"
#include "particlesystem/vec4_maths.h"

#include "korvelx/config/node.h"
#include "korvelx/script/values/color_script.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/gquat.h"

#include <algorithm>
#include <string>

namespace effects_tng {

using namespace vec4;

// ------------------------------------------------------------ Models

ModelVisualizer::~ModelVisualizer() {
    if (_manager && !_groups.empty())
        _manager->unref_models(_model, _object, _material_config);
}

void ModelVisualizer::declare_access(AccessPattern& pattern) const {
    pattern.push_back({Accessor::READ, POSITION});
    pattern.push_back({Accessor::READ, WORLD_ROTATION});
}

void ModelVisualizer::configure(NodeCursor& cursor, CreationContext& context) {
    const kvl::Node& node = cursor.node();
    node.get_parameter(kvl::idstring("model"), _model);
    node.get_parameter(kvl::idstring("object"), _object);
    node.get_parameter(kvl::idstring("material_config"), _material_config);
    _manager = context.manager;
    if (_manager)
        _groups = _manager->ref_models(_model, _object, _material_config);
    cursor.advance();
}

ModelGroup& ModelVisualizer::group_of(int32_t set_index) const {
    KVL_CHECK_MSG(set_index >= 0 && set_index < static_cast<int>(_groups.size()),
                  "params.set_index < (int)_model_group_refs.size()");
    return *_groups[static_cast<size_t>(set_index)];
}

void ModelVisualizer::reserve_ranges(ReserveArgs& args) const {
    ModelGroup& group = group_of(args.set_index);
    args.model_ranges->push_back(group.reserve(args.particle_count));
}

void ModelVisualizer::process(VisualizerArgs& args) const {
    ModelGroup& group = group_of(args.set_index);
    const int32_t first = *(*args.model_range)++;
    ParticleBlock& block = *args.block;
    unsigned char* position = take_channel(block, *args.cursor);
    unsigned char* rotation = take_channel(block, *args.cursor);
    for (int32_t i = 0; i < block.count; ++i) {
        const Vec4& q = vec_at(rotation, i, block.stride);
        const Vec4& at = vec_at(position, i, block.stride);
        kvl::Matrix4 m = kvl::GQuat(q.x, q.y, q.z, q.w).to_matrix();
        m.m[3][0] = at.x;
        m.m[3][1] = at.y;
        m.m[3][2] = at.z;
        m.m[3][3] = 1.0f;
        group.instance(first + i) = m;
    }
}

// ------------------------------------------------------------ Lights

namespace {

InputMode read_light_input_mode(const kvl::Node& node, const char* name) {
    kvl::idstring text;
    node.get_parameter(kvl::idstring(name), text);
    return parse_input_mode(text);
}

// The largest of the four key values.
float largest_key(const FloatLinearController& keys) {
    float most = keys.key(0).value;
    for (size_t i = 1; i < FloatLinearController::S; ++i)
        most = std::max(most, keys.key(i).value);
    return most;
}

} // namespace

void LightVisualizer::declare_access(AccessPattern& pattern) const {
    pattern.push_back({Accessor::READ, POSITION});
    if (_per_particle_age)
        pattern.push_back({Accessor::READ, AGE});
    if (_color_mode == INPUT_CHANNEL)
        pattern.push_back({Accessor::READ, COLOR});
    if (_multiplier_mode == INPUT_CHANNEL)
        pattern.push_back({Accessor::READ, MULTIPLIER});
    if (_far_range_mode == INPUT_CHANNEL)
        pattern.push_back({Accessor::READ, FAR_RANGE});
}

void LightVisualizer::configure(NodeCursor& cursor, CreationContext&) {
    const kvl::Node& node = cursor.node();
    bool flag = false;
    bool had = node.get_parameter(kvl::idstring("specular"), flag);
    KVL_CHECK_MSG(had, "Missing specular parameter for lightvisualizer");
    if (flag)
        _flags += 8;
    had = node.get_parameter(kvl::idstring("shadow_caster"), flag);
    KVL_CHECK_MSG(had, "Missing shadow caster parameter for lightvisualizer");
    if (flag)
        _flags += 2;
    had = node.get_parameter(kvl::idstring("per_particle_age"), _per_particle_age);
    KVL_CHECK_MSG(had, "Missing per particle age parameter for lightvisualizer");

    _color_mode = read_light_input_mode(node, "color_input");
    if (_color_mode == INPUT_CONSTANT) {
        std::string text;
        had = node.get_parameter(kvl::idstring("color"), text);
        KVL_CHECK_MSG(had, "No color constant passed to light visualizer");
        const kvl::Color c = kvl::parse_color_text(text, false);
        _color[0] = c.r;
        _color[1] = c.g;
        _color[2] = c.b;
        _color[3] = c.a;
    } else if (_color_mode == INPUT_KEYS) {
        read_vector3_keys(_color_keys, node, kvl::idstring("color_keys"));
    }

    _multiplier_mode = read_light_input_mode(node, "multiplier_input");
    if (_multiplier_mode == INPUT_CONSTANT)
        require_parameter(node, kvl::idstring("multiplier"), _multiplier, "Missing multiplier constant in light visualizer");
    else if (_multiplier_mode == INPUT_KEYS)
        read_keys(_multiplier_keys, node, kvl::idstring("multiplier_keys"));

    _far_range_mode = read_light_input_mode(node, "far_range_input");
    if (_far_range_mode == INPUT_CONSTANT)
        require_parameter(node, kvl::idstring("far_range"), _far_range, "Missing far_range constant in light visualizer");
    else if (_far_range_mode == INPUT_KEYS)
        read_keys(_far_range_keys, node, kvl::idstring("far_range_keys"));

    // A light reaches as far as its range; a range from a scaled channel is
    // unknown here and counts as one from the channel.
    if (_far_range_mode == INPUT_CONSTANT)
        _margin = _far_range;
    else if (_far_range_mode == INPUT_KEYS)
        _margin = largest_key(_far_range_keys);
    else
        _margin = 100.0f;
    cursor.advance();
}

void LightVisualizer::reserve_ranges(ReserveArgs& args) const {
    args.light_ranges->push_back(args.light_pool->reserve(args.particle_count));
}

void LightVisualizer::process(VisualizerArgs& args) const {
    const int32_t first = *(*args.light_range)++;
    ParticleBlock& block = *args.block;
    unsigned char* position = take_channel(block, *args.cursor);
    unsigned char* age = _per_particle_age ? take_channel(block, *args.cursor) : nullptr;
    unsigned char* color = _color_mode == INPUT_CHANNEL ? take_channel(block, *args.cursor) : nullptr;
    unsigned char* multiplier = _multiplier_mode == INPUT_CHANNEL ? take_channel(block, *args.cursor) : nullptr;
    unsigned char* far_range = _far_range_mode == INPUT_CHANNEL ? take_channel(block, *args.cursor) : nullptr;
    LightPool& pool = *args.light_pool;
    const int32_t lights = static_cast<int32_t>(pool.size());

    // One record updated in place: what a mode does not set keeps the
    // default of the light values.
    LightRequest record;
    record.flags = _flags;
    for (int32_t i = 0; i < block.count; ++i) {
        const int32_t e = first + i;
        if (e < 0 || e >= lights)
            break;
        const float t = age ? scalar_at(age, i, block.stride) : args.local_time;
        kvl::LightValues& v = record.values;
        if (_color_mode == INPUT_CHANNEL || _color_mode == INPUT_KEYS) {
            const float* rgb = color ? &scalar_at(color, i, block.stride) : nullptr;
            const kvl::Vector3 c = rgb ? kvl::Vector3(rgb[0], rgb[1], rgb[2]) : _color_keys.evaluate(t);
            v.color[0] = c.x * (1.0f / 255.0f);
            v.color[1] = c.y * (1.0f / 255.0f);
            v.color[2] = c.z * (1.0f / 255.0f);
            v.color[3] = 1.0f;
        } else if (_color_mode == INPUT_CONSTANT) {
            std::copy(_color, _color + 4, v.color);
        }
        float m = v.multiplier;
        if (_multiplier_mode == INPUT_CHANNEL)
            m = scalar_at(multiplier, i, block.stride);
        else if (_multiplier_mode == INPUT_CONSTANT)
            m = _multiplier;
        else if (_multiplier_mode == INPUT_KEYS)
            m = _multiplier_keys.evaluate(t);
        v.multiplier = m;
        v.specular_multiplier = m;
        if (_far_range_mode == INPUT_CHANNEL)
            v.far_range = scalar_at(far_range, i, block.stride);
        else if (_far_range_mode == INPUT_CONSTANT)
            v.far_range = _far_range;
        else if (_far_range_mode == INPUT_KEYS)
            v.far_range = _far_range_keys.evaluate(t);
        const Vec4& at = vec_at(position, i, block.stride);
        record.position[0] = at.x;
        record.position[1] = at.y;
        record.position[2] = at.z;
        pool.request(static_cast<size_t>(e)) = record;
    }
}

} // namespace effects_tng
