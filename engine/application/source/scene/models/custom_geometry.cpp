#include "scene/models/custom_geometry.h"

#include "korvelx/geometry/primitive_type.h"
#include "korvelx/geometry/vertex_stream.h"
#include "korvelx/render/render_device.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/utility/error.h"

#include <cstring>
#include <string>

namespace {
namespace custom_geometry_detail {

const std::map<kvl::idstring, int32_t>& usage_table() {
    static const std::map<kvl::idstring, int32_t> table = {
        {kvl::idstring("position"), 1},   {kvl::idstring("normal"), 2},        {kvl::idstring("position1"), 3},
        {kvl::idstring("normal1"), 4},    {kvl::idstring("position2"), 33},    {kvl::idstring("normal2"), 34},
        {kvl::idstring("uv0"), 7},        {kvl::idstring("uv1"), 8},           {kvl::idstring("uv2"), 9},
        {kvl::idstring("uv3"), 10},       {kvl::idstring("uv4"), 11},          {kvl::idstring("uv5"), 12},
        {kvl::idstring("uv6"), 13},       {kvl::idstring("uv7"), 14},          {kvl::idstring("bone_indices"), 15},
        {kvl::idstring("bone_weights"), 17}, {kvl::idstring("binormal"), 20}, {kvl::idstring("tangent"), 21}};
    return table;
}

const std::map<kvl::idstring, int32_t>& type_table() {
    static const std::map<kvl::idstring, int32_t> table = {{kvl::idstring("float"), kvl::CT_FLOAT1},
                                                           {kvl::idstring("float2"), kvl::CT_FLOAT2},
                                                           {kvl::idstring("float3"), kvl::CT_FLOAT3},
                                                           {kvl::idstring("float4"), kvl::CT_FLOAT4}};
    return table;
}

int32_t look_up(const std::map<kvl::idstring, int32_t>& table, kvl::idstring name) {
    const auto found = table.find(name);
    return found == table.end() ? -1 : found->second;
}

// The failed type check of set_float to set_float4, by the number of values.
[[noreturn]] void wrong_type(size_t floats) {
    static const char* const expressions[] = {"base->type == kvl::CT_FLOAT1", "base->type == kvl::CT_FLOAT2",
                                              "base->type == kvl::CT_FLOAT3", "base->type == kvl::CT_FLOAT4"};
    static const char* const messages[] = {"Channel not of type CT_FLOAT1", "Channel not of type CT_FLOAT2",
                                           "Channel not of type CT_FLOAT3", "Channel not of type CT_FLOAT4"};
    kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, expressions[floats - 1], messages[floats - 1]);
}

} // namespace custom_geometry_detail
} // namespace

CustomGeometry::CustomGeometry(kvl::idstring name, kvl::Material* material)
    : _material(material), _parameters(*this, material) {
    set_name(name);
    _read = kvl::RenderStateObject::threaded_rendering() ? &_render : &_main;
    _atom.primitive_kind = kvl::TRIANGLE_LIST;
    _atom.parameters = &_parameters;
    _atom.geometry = {&_producer};
}

CustomGeometry::~CustomGeometry() = default;

int32_t CustomGeometry::usage_id(kvl::idstring name) {
    return custom_geometry_detail::look_up(custom_geometry_detail::usage_table(), name);
}

int32_t CustomGeometry::type_of(kvl::idstring name) {
    return custom_geometry_detail::look_up(custom_geometry_detail::type_table(), name);
}

int32_t CustomGeometry::add_channel(int32_t usage, int32_t type) {
    KVL_CHECK_MSG(type >= int32_t(kvl::CT_FLOAT1) && type <= int32_t(kvl::CT_FLOAT4), "Channel type not CT_FLOAT1 to CT_FLOAT4");
    if (_main.by_id.count(usage))
        return usage;
    _main.by_id[usage].type = type;
    _main.list.push_back(kvl::ChannelDecl{static_cast<uint32_t>(type), static_cast<uint32_t>(usage)});
    channels_changed();
    return usage;
}

void CustomGeometry::set_floats(int32_t channel, int64_t index, const std::vector<float>& values) {
    const auto found = _main.by_id.find(channel);
    KVL_CHECK_MSG(found != _main.by_id.end(), "Channel not found");
    Channel* base = &found->second;
    KVL_CHECK(!values.empty() && values.size() <= 4);
    if (static_cast<size_t>(base->type) != values.size())
        custom_geometry_detail::wrong_type(values.size());
    KVL_CHECK_MSG(index >= 0, "Negative index");
    KVL_CHECK_MSG(index < INT32_MAX, "Index out of range");
    const auto i = static_cast<size_t>(index);
    if (base->count() < i + 1) {
        base->elements.resize((i + 1) * values.size(), 0.0f);
        _main.vertex_count = std::max(_main.vertex_count, static_cast<int32_t>(i + 1));
    }
    std::memcpy(base->elements.data() + i * values.size(), values.data(), values.size() * sizeof(float));
    channels_changed();
}

void CustomGeometry::channels_changed() {
    if (_read == &_main)
        _dirty = true;
    else
        schedule_render_state(FREEZE_CHANNELS);
}

void CustomGeometry::freeze(uint32_t flags) {
    RenderableObject3D::freeze(flags);
    if ((flags & FREEZE_CHANNELS) && _read == &_render) {
        _render = _main;
        _dirty = true;
    }
}

void CustomGeometry::render(kvl::RenderDevice& device) {
    kvl::ModelTemplateSource* templates = kvl::model_render_context().templates;
    const uint32_t generation = templates ? templates->generation() : 0;
    if (generation != _template_generation) {
        _atom.render_template = kvl::material_render_template(_material, templates);
        _template_generation = generation;
    }
    if (_dirty) {
        _producer.increment_version();
        _dirty = false;
    }
    _atom.primitive_count = static_cast<uint32_t>(_read->vertex_count / 3);
    if (_atom.primitive_count > 0 && _atom.render_template)
        device.submit_atom(_atom);
}

void CustomGeometry::produce_vertices(void* destination, uint32_t first, uint32_t count) const {
    const Channels& source = *_read;
    const kvl::vertexstream to(source.list, destination, count);
    // What a short channel lacks stays zero.
    size_t bytes = 0;
    for (const kvl::ChannelDecl& decl : source.list)
        bytes += kvl::channel_type_size(decl.type);
    std::memset(destination, 0, bytes * count);
    for (const auto& [id, channel] : source.by_id) {
        if (channel.count() <= first)
            continue;
        kvl::vertexstream::channel_base from;
        from.type = static_cast<uint32_t>(channel.type);
        from.key = static_cast<uint32_t>(id);
        from.stride = kvl::channel_type_size(from.type);
        from.count = channel.count() - first;
        from.base = reinterpret_cast<unsigned char*>(const_cast<float*>(channel.elements.data())) +
                    static_cast<size_t>(first) * from.stride;
        to.find_channel(from.key).copy_channel(from, false);
    }
}

void CustomGeometry::Geometry::describe(kvl::ChannelList& channels, uint32_t& vertex_count) {
    channels = _owner->_read->list;
    vertex_count = static_cast<uint32_t>(_owner->_read->vertex_count);
}

void CustomGeometry::Geometry::produce(void* destination, uint32_t first, uint32_t vertices) {
    _owner->produce_vertices(destination, first, vertices);
}
