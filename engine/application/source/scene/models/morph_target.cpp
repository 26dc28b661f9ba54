#include "scene/models/morph_target.h"

#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/vertex_stream.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/error.h"

#include "lua.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {
namespace morph_target_detail {

// Positions, tangents and normals of the three expression streams.
constexpr uint32_t P[3] = {kvl::CK_POSITION, kvl::CK_POSITION1, kvl::CK_POSITION2};
constexpr uint32_t D[3] = {kvl::CK_TANGENT, kvl::CK_TANGENT1, kvl::CK_TANGENT2};
constexpr uint32_t N[3] = {kvl::CK_NORMAL, kvl::CK_NORMAL1, kvl::CK_NORMAL2};

// The streams' numbered keys as the first stream's.
uint32_t unnumbered_key(uint32_t key) {
    switch (key) {
    case kvl::CK_POSITION1:
    case kvl::CK_POSITION2:
        return kvl::CK_POSITION;
    case kvl::CK_NORMAL1:
    case kvl::CK_NORMAL2:
        return kvl::CK_NORMAL;
    case kvl::CK_TANGENT1:
    case kvl::CK_TANGENT2:
        return kvl::CK_TANGENT;
    default:
        return key;
    }
}

bool morphed_usage(uint32_t key) {
    return key == kvl::CK_POSITION || key == kvl::CK_NORMAL || key == kvl::CK_BINORMAL || key == kvl::CK_TANGENT;
}

kvl::Model* model_named(const MorphTarget::ObjectLookup& objects, kvl::idstring name) {
    kvl::Object3D* object = objects ? objects(name) : nullptr;
    return object && object->is_a(kvl::Model::TYPE_ID) ? static_cast<kvl::Model*>(object) : nullptr;
}

} // namespace morph_target_detail
} // namespace

namespace mtd = morph_target_detail;

MorphTarget::Geometry::Geometry(kvl::Model& model, bool base, uint32_t stream) : _base(base), _stream(stream) {
    const kvl::Geometry* source = nullptr;
    if (!model.atoms().empty() && !model.atoms().front().geometry.empty() && model.atoms().front().geometry.front())
        source = model.atoms().front().geometry.front()->geometry();
    if (!source)
        return;
    _vertex_count = source->vertex_count();
    const kvl::vertexstream views(*source);
    for (const kvl::vertexstream::channel_base& view : views.channels()) {
        _channels.push_back(kvl::ChannelDecl{view.type, view.key});
        std::vector<unsigned char>& block = _blocks.emplace_back(size_t(view.stride) * view.count);
        for (uint32_t i = 0; i < view.count; ++i)
            std::memcpy(block.data() + size_t(i) * view.stride, view.element(i), view.stride);
    }
}

void MorphTarget::Geometry::describe(kvl::ChannelList& channels, uint32_t& vertex_count) {
    channels.clear();
    if (_base) {
        for (const kvl::ChannelDecl& decl : _channels)
            if (!mtd::morphed_usage(decl.key))
                channels.push_back(decl);
    } else {
        channels = {{kvl::CT_FLOAT3, mtd::P[_stream]}, {kvl::CT_FLOAT4, mtd::D[_stream]}, {kvl::CT_FLOAT4, mtd::N[_stream]}};
    }
    vertex_count = _vertex_count;
}

void MorphTarget::Geometry::produce(void* destination, uint32_t first, uint32_t vertices) {
    if (first >= _vertex_count)
        return;
    vertices = std::min(vertices, _vertex_count - first);
    kvl::ChannelList layout;
    uint32_t count = 0;
    describe(layout, count);
    // Every stream's slot is its place in the declaration: inside the
    // vertex the morphed channels go by their first keys.
    for (kvl::ChannelDecl& decl : layout)
        decl.key = mtd::unnumbered_key(decl.key);
    const kvl::vertexstream to(layout, destination, vertices);
    size_t vertex_size = 0;
    for (const kvl::ChannelDecl& decl : layout)
        vertex_size += kvl::channel_type_size(decl.type);
    std::memset(destination, 0, vertex_size * vertices);
    if (_base) {
        for (size_t c = 0; c < _channels.size(); ++c) {
            const kvl::ChannelDecl& decl = _channels[c];
            if (mtd::morphed_usage(decl.key) || !to.has_channel(decl.key))
                continue;
            const uint32_t stride = kvl::channel_type_size(decl.type);
            kvl::vertexstream::channel_base from;
            from.type = decl.type;
            from.key = decl.key;
            from.stride = stride;
            from.count = vertices;
            from.base = _blocks[c].data() + size_t(first) * stride;
            to.find_channel(decl.key).copy_channel(from, false);
        }
        return;
    }
    const kvl::vertexstream::channel_base position = to.find_channel(kvl::CK_POSITION);
    const kvl::vertexstream::channel_base tangent = to.find_channel(kvl::CK_TANGENT);
    const kvl::vertexstream::channel_base normal = to.find_channel(kvl::CK_NORMAL);
    const int colour = source_channel(kvl::CK_COLOR0);
    for (uint32_t i = 0; i < vertices; ++i) {
        const uint32_t v = first + i;
        const kvl::Vector3 p = source_vector(kvl::CK_POSITION, v);
        const kvl::Vector3 t = source_vector(kvl::CK_TANGENT, v);
        const kvl::Vector3 b = source_vector(kvl::CK_BINORMAL, v);
        const kvl::Vector3 n = source_vector(kvl::CK_NORMAL, v);
        // The alpha byte of the vertex colour rides in the tangent's w.
        float w = 0.0f;
        if (colour >= 0 && _channels[colour].type == kvl::CT_COLOR32) {
            uint32_t packed = 0;
            std::memcpy(&packed, _blocks[colour].data() + size_t(v) * sizeof(uint32_t), sizeof(uint32_t));
            w = float(packed >> 24) / 255.0f;
        }
        // The handedness of the tangent frame rides in the normal's w.
        const kvl::Vector3 c = kvl::normalized_or_zero(kvl::cross(t, n));
        const float sign = kvl::dot(b, c) < 0.0f ? -1.0f : 1.0f;
        const float p3[3] = {p.x, p.y, p.z}, t4[4] = {t.x, t.y, t.z, w}, n4[4] = {n.x, n.y, n.z, sign};
        std::memcpy(position.element(i), p3, sizeof(p3));
        std::memcpy(tangent.element(i), t4, sizeof(t4));
        std::memcpy(normal.element(i), n4, sizeof(n4));
    }
}

int MorphTarget::Geometry::source_channel(uint32_t key) const {
    for (size_t c = 0; c < _channels.size(); ++c)
        if (_channels[c].key == key)
            return int(c);
    return -1;
}

kvl::Vector3 MorphTarget::Geometry::source_vector(uint32_t key, uint32_t vertex) const {
    const int c = source_channel(key);
    if (c < 0 || (_channels[c].type != kvl::CT_FLOAT3 && _channels[c].type != kvl::CT_FLOAT4))
        return {0.0f, 0.0f, 0.0f};
    float xyz[3];
    std::memcpy(xyz, _blocks[c].data() + size_t(vertex) * kvl::channel_type_size(_channels[c].type), sizeof(xyz));
    return {xyz[0], xyz[1], xyz[2]};
}

uint32_t MorphTarget::CustomShaderParameters::variable_type(kvl::idstring name) {
    static const kvl::idstring WEIGHTS("weights"), W0("weight0"), W1("weight1"), W2("weight2");
    if (name == WEIGHTS)
        return kvl::VARIABLE_SCALAR_LIST;
    if (name == W0 || name == W1 || name == W2)
        return kvl::VARIABLE_SCALAR;
    return kvl::VARIABLE_NONE;
}

const float* MorphTarget::CustomShaderParameters::scalar_list(kvl::idstring name, uint32_t& count) {
    if (name != kvl::idstring("weights"))
        return CustomSP::scalar_list(name, count);
    count = static_cast<uint32_t>(_owner->_weights.size());
    return _owner->_weights.data();
}

float MorphTarget::CustomShaderParameters::scalar(kvl::idstring name) {
    static const kvl::idstring names[] = {kvl::idstring("weight0"), kvl::idstring("weight1"),
                                          kvl::idstring("weight2")};
    for (size_t i = 0; i < 3; ++i)
        if (name == names[i])
            return _owner->_weights[i];
    return CustomSP::scalar(name);
}

MorphTarget::MorphTarget(const MorphTargetDescription& description, const ObjectLookup& objects) {
    _base_model = mtd::model_named(objects, description.base);
    if (!_base_model)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "base_model",
                                 std::string("Could not find base model to use for morph target: ") +
                                     description.base.c_str());
    std::vector<std::unique_ptr<Geometry>> made;
    for (const MorphTargetDescription::Expression& each : description.expressions) {
        kvl::Model* model = mtd::model_named(objects, each.object);
        if (!model)
            kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "model",
                                     std::string("Could not find object: ") + each.object.c_str() +
                                         " for expression: " + each.name.c_str());
        if (model == _base_model && !_spares[0]) {
            _base_expression = each.name;
            _spares[0] = std::make_unique<Geometry>(*model, false, 1);
            _spares[1] = std::make_unique<Geometry>(*model, false, 2);
        }
        _expressions[each.name] = std::make_unique<Geometry>(*model, false, 0);
    }
    // Without the base among the expressions fewer than three active ones
    // would leave streams without a geometry.
    if (!_spares[0])
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "base_expression",
                                 std::string("No expression of morph target ") + description.name.c_str() +
                                     " shows its base model: " + description.base.c_str());
    _base_geometry = std::make_unique<Geometry>(*_base_model, true, 0);
    _base_model->add_shader_parameter_source(&_parameters, kvl::idstring(""));
    set_expressions({});
}

MorphTarget::~MorphTarget() = default;

MorphTarget::Geometry* MorphTarget::expression_geometry(kvl::idstring name) const {
    const auto found = _expressions.find(name);
    return found == _expressions.end() ? nullptr : found->second.get();
}

void MorphTarget::set_expressions(const MorphExpressions& expressions) {
    KVL_CHECK_MSG(expressions.size() <= MAX_SIMULTANEOUS_BLENDS,
                  "Exceeding max number of simultaneous expressions supported (3)");
    for (const auto& [name, weight] : expressions) {
        const auto eit = _expressions.find(name);
        KVL_CHECK_MSG(eit != _expressions.end(),
                      std::string("Could not find expression: ") + name.c_str() + " in expression db. ");
    }
    _active = expressions.empty() ? MorphExpressions{{_base_expression, 1.0f}} : expressions;
    if (kvl::RenderStateObject::threaded_rendering())
        schedule_render_state(FREEZE_EXPRESSIONS);
    else
        apply();
}

void MorphTarget::set_expressions_from_script(lua_State* L, int first, int last) {
    MorphExpressions expressions;
    float sum = 0.0f;
    for (int i = first + 1; i + 1 <= last; i += 2) {
        const kvl::idstring name(lua_type(L, i) == LUA_TSTRING ? lua_tostring(L, i) : "");
        const double weight = lua_tonumber(L, i + 1);
        KVL_CHECK_MSG(lua_isnumber(L, i + 1) && std::isfinite(weight), "Expression weight is not a finite number");
        expressions.emplace_back(name, static_cast<float>(weight));
        sum += static_cast<float>(weight);
    }
    if (expressions.empty() || sum == 0.0f)
        expressions = {{_base_expression, 1.0f}};
    KVL_CHECK_MSG(expressions.size() <= MAX_SIMULTANEOUS_BLENDS,
                  "Exceeding max number of simultaneous expressions supported (3)");
    set_expressions(expressions);
}

void MorphTarget::freeze(uint32_t flags) {
    if (flags & FREEZE_EXPRESSIONS)
        apply();
}

void MorphTarget::apply() {
    std::vector<kvl::GeometryProducer*> streams{_base_geometry.get()};
    for (size_t i = 0; i < _active.size(); ++i) {
        Geometry* geometry = _expressions.at(_active[i].first).get();
        geometry->set_stream(static_cast<uint32_t>(i));
        streams.push_back(geometry);
        _weights[i] = _active[i].second;
    }
    for (size_t i = _active.size(); i < MAX_SIMULTANEOUS_BLENDS; ++i) {
        streams.push_back(_spares[i - 1].get());
        _weights[i] = 0.0f;
    }
    std::vector<kvl::RenderAtom>& atoms = _base_model->atoms();
    if (!atoms.empty() && atoms.front().geometry == streams)
        return;
    for (kvl::GeometryProducer* each : streams)
        each->increment_version();
    _base_model->set_geometry_producers(streams);
}
