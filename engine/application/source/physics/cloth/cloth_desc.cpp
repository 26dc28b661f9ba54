#include "physics/cloth/cloth_desc.h"

#include "physics/physics.h"

#include "korvelx/config/node.h"
#include "korvelx/geometry/geometry_accessor.h"
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/index_producer.h"
#include "korvelx/geometry/vertex_stream.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <cmath>
#include <cstring>

namespace {
namespace cloth_desc_detail {

// Present and exactly "true".
bool is_true(const kvl::Node& node, kvl::idstring name) {
    return node.has_parameter(name) && node.parameter(name) == "true";
}
// Present and anything but "true".
bool is_false(const kvl::Node& node, kvl::idstring name) {
    return node.has_parameter(name) && node.parameter(name) != "true";
}

} // namespace cloth_desc_detail
} // namespace

ClothDesc::ClothDesc() {
    _nx.solverIterations = 1;
    _nx.wakeUpCounter = 0.4f;
    _nx.flags = NX_CLF_GRAVITY;
    if (Physics* physics = Physics::instance(); physics && physics->has_hardware())
        _nx.flags |= NX_CLF_HARDWARE;
}

ClothDesc::~ClothDesc() {
    if (!_nx.clothMesh)
        return;
    // The SDK releases its meshes itself when it goes first.
    if (Physics* physics = Physics::instance()) {
        Physics::finish_running_step();
        physics->sdk()->releaseClothMesh(*_nx.clothMesh);
    }
}

void ClothDesc::parse(const kvl::Node& node, const ObjectMap& objects, const std::string& file) {
    namespace detail = cloth_desc_detail;
    _file = file;
    static const kvl::idstring NAME("name"), MESH("mesh"), OBJECT("object"), OFFSET("offset"), WIDTH("width"),
        HEIGHT("height"), DISTANCE("distance"), VERTEX_GROUP("vertex_group"), ATTACH("attach"), COLOR("color"),
        BODY("body"), GROUP("group"), VERTEX("vertex"), TWO_WAY("two_way"), TEARABLE("tearable"),
        TRANSFORM("transform");
    node.get_parameter(NAME, _name);

    // A number that is not finite keeps the default, with a line naming it.
    const auto number = [&](const char* key, float& into, float scale, uint32_t flag) {
        float value = 0.0f;
        if (!node.get_parameter(kvl::idstring(key), value))
            return;
        if (!std::isfinite(value)) {
            kvl::log_err << "[ClothDesc] " << key << " is not a finite number in " << _file << std::endl;
            return;
        }
        into = value * scale;
        _nx.flags |= flag;
    };
    number("attachment_response", _nx.attachmentResponseCoefficient, 1.0f, 0);
    number("attachment_tear", _nx.attachmentTearFactor, 1.0f, 0);
    number("bending_stiffness", _nx.bendingStiffness, 1.0f, NX_CLF_BENDING);
    number("collision_response", _nx.collisionResponseCoefficient, 1.0f, NX_CLF_COLLISION_TWOWAY);
    number("damping", _nx.dampingCoefficient, 1.0f, NX_CLF_DAMPING);
    number("density", _nx.density, 1.0f, 0);
    if (kvl::Vector3 a; node.get_parameter(kvl::idstring("external_acceleration"), a)) {
        if (kvl::nice(a))
            _nx.externalAcceleration = NxVec3(a.x * 0.01f, a.y * 0.01f, a.z * 0.01f);
        else
            kvl::log_err << "[ClothDesc] external_acceleration is not finite in " << _file << std::endl;
    }
    number("friction", _nx.friction, 1.0f, 0);
    number("pressure", _nx.pressure, 1.0f, NX_CLF_PRESSURE);
    number("sleep_velocity", _nx.sleepLinearVelocity, 0.01f, 0);
    if (int iterations = 0; node.get_parameter(kvl::idstring("solver_iterations"), iterations)) {
        // The simulation does at least one pass; a thousand is far past use.
        if (iterations >= 1 && iterations <= 1000)
            _nx.solverIterations = static_cast<NxU32>(iterations);
        else
            kvl::log_err << "[ClothDesc] solver_iterations " << iterations << " outside 1 to 1000 in " << _file
                         << std::endl;
    }
    number("stretching_stiffness", _nx.stretchingStiffness, 1.0f, 0);
    number("tear_factor", _nx.tearFactor, 1.0f, NX_CLF_TEARABLE);
    number("thickness", _nx.thickness, 0.01f, 0);

    if (detail::is_true(node, kvl::idstring("no_collision")))
        _nx.flags |= NX_CLF_DISABLE_COLLISION;
    if (detail::is_true(node, kvl::idstring("self_collision")))
        _nx.flags |= NX_CLF_SELFCOLLISION;
    if (detail::is_false(node, kvl::idstring("gravity")))
        _nx.flags &= ~NxU32(NX_CLF_GRAVITY);
    if (detail::is_true(node, kvl::idstring("orthogonal_bending")))
        _nx.flags |= NX_CLF_BENDING_ORTHO;
    if (detail::is_true(node, kvl::idstring("triangle_collision")))
        _nx.flags |= NX_CLF_TRIANGLE_COLLISION;
    if (detail::is_true(node, kvl::idstring("com_damping")))
        _nx.flags |= NX_CLF_COMDAMPING;
    if (detail::is_true(node, kvl::idstring("software")))
        _nx.flags &= ~NxU32(NX_CLF_HARDWARE);

    for (const kvl::Node& child : node.children()) {
        if (child.name() == VERTEX_GROUP) {
            ClothVertexGroup group;
            group.name = child.has_parameter(NAME) ? child.parameter_id(NAME) : kvl::idstring("");
            kvl::Vector3 color;
            child.get_parameter(COLOR, color);
            // Truncated, not rounded, and not clamped; a component past the
            // integers is taken as 0.
            const auto channel = [](float v) -> uint32_t {
                return std::isfinite(v) && std::fabs(v) < 2147483648.0f
                           ? static_cast<uint32_t>(static_cast<int32_t>(v))
                           : 0u;
            };
            group.color = 0xFF000000u + channel(color.x) * 0x10000u + channel(color.y) * 0x100u + channel(color.z);
            _vertex_groups.push_back(std::move(group));
        } else if (child.name() == ATTACH) {
            ClothAttachment attachment;
            child.get_parameter(BODY, attachment.body);
            if (kvl::idstring group; child.get_parameter(GROUP, group))
                for (size_t i = 0; i < _vertex_groups.size(); ++i)
                    if (_vertex_groups[i].name == group) {
                        attachment.group = static_cast<int32_t>(i);
                        break;
                    }
            child.get_parameter(VERTEX, attachment.vertex);
            child.get_parameter(TWO_WAY, attachment.two_way);
            child.get_parameter(TEARABLE, attachment.tearable);
            child.get_parameter(TRANSFORM, attachment.transform);
            _attachments.push_back(attachment);
        }
    }

    kvl::Vector3 offset;
    if (node.has_parameter(MESH)) {
        _object = node.parameter_id(MESH);
        const auto found = objects.find(_object);
        if (found == objects.end() || !found->second || !found->second->is_a(kvl::Model::TYPE_ID))
            kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "mesh",
                                     std::string("Could not find cloth mesh ") + _object.c_str());
        node.get_parameter(OFFSET, offset);
        if (!kvl::nice(offset)) {
            kvl::log_err << "[ClothDesc] offset is not finite in " << _file << std::endl;
            offset = {};
        }
        make_mesh_cloth(*static_cast<kvl::Model*>(found->second), offset);
    } else {
        node.get_parameter(OBJECT, _object);
        float height = 100.0f, width = 100.0f, distance = 10.0f;
        node.get_parameter(HEIGHT, height);
        node.get_parameter(WIDTH, width);
        node.get_parameter(DISTANCE, distance);
        node.get_parameter(OFFSET, offset);
        make_patch_cloth(width, height, distance, offset);
    }
    _name_text = _name.is_null() ? std::string() : std::string(_name.c_str());
    _nx.name = _name_text.c_str();

    node.get_parameter(kvl::idstring("wind_coefficient"), _wind_coefficient);
    if (!std::isfinite(_wind_coefficient)) {
        kvl::log_err << "[ClothDesc] wind_coefficient is not a finite number in " << _file << std::endl;
        _wind_coefficient = 1.0f;
    }
    node.get_parameter(kvl::idstring("scale_bounds"), _scale_bounds);
    if (!std::isfinite(_scale_bounds) || _scale_bounds < 0.0f) {
        kvl::log_err << "[ClothDesc] scale_bounds needs a finite number of at least 0 in " << _file << std::endl;
        _scale_bounds = 2.0f;
    }
    node.get_parameter(kvl::idstring("in_master_scene"), _in_master_scene);
    node.get_parameter(kvl::idstring("only_explicit_collisions"), _only_explicit_collisions);
    node.get_parameter(kvl::idstring("cannot_freeze"), _cannot_freeze);

    _nx.groupsMask.bits0 = _only_explicit_collisions ? 0x80u : 0x81u;
    _nx.groupsMask.bits1 = 0;
    _nx.groupsMask.bits2 = _only_explicit_collisions ? 0u : 1u;
    _nx.groupsMask.bits3 = 0;
    _nx.collisionGroup = 0;
}

void ClothDesc::refuse_mesh(const std::string& why) {
    kvl::log_err << "[ClothDesc::make_mesh_cloth] " << why << " in " << (_file.empty() ? "?" : _file) << std::endl;
    _vertices.clear();
    _indices.clear();
}

void ClothDesc::make_mesh_cloth(kvl::Model& model, const kvl::Vector3& offset) {
    const std::string mesh_name = model.name().is_null() ? std::string() : model.name().c_str();
    if (model.atoms().empty() || model.atoms().front().geometry.empty() || !model.atoms().front().geometry.front()) {
        refuse_mesh("The cloth mesh " + mesh_name + " has no render atom with geometry");
        return;
    }
    const kvl::RenderAtom& atom = model.atoms().front();
    kvl::RenderDeviceResourceInterface* resources = kvl::RenderDeviceResourceInterface::instance();
    kvl::GeometryAccessor* ga = resources ? resources->geometry_accessor(atom.geometry.front(), atom.indices) : nullptr;
    KVL_CHECK_MSG(ga, "[ClothDesc::make_mesh_cloth] Failed getting access to vertex and index data from model.");
    if (ga->has_indices())
        KVL_CHECK(ga->indices().primitive_type == kvl::TRIANGLE_LIST);
    if (!ga->has_vertices() || !ga->vertices().has_channel(kvl::CK_POSITION)) {
        refuse_mesh("The cloth mesh " + mesh_name + " has no positions");
        return;
    }
    const kvl::vertexstream::channel_base positions = ga->vertices().find_channel(kvl::CK_POSITION);
    if (positions.count > MAX_VERTICES) {
        refuse_mesh("The cloth mesh " + mesh_name + " has " + std::to_string(positions.count) +
                    " vertices, more than 16-bit indices reach");
        return;
    }
    _vertices.reserve(positions.count);
    for (uint32_t i = 0; i < positions.count; ++i) {
        kvl::Vector3 p;
        std::memcpy(&p, positions.element(i), sizeof p);
        _vertices.push_back((p + offset) * 0.01f);
    }
    if (ga->has_indices()) {
        const kvl::GeometryAccessor::IndexView& view = ga->indices();
        _indices.reserve(view.count);
        for (uint32_t i = 0; i < view.count; ++i) {
            if (view.indices[i] >= positions.count) {
                refuse_mesh("The cloth mesh " + mesh_name + " has index " + std::to_string(view.indices[i]) +
                            " past its " + std::to_string(positions.count) + " vertices");
                return;
            }
            _indices.push_back(view.indices[i]);
        }
    } else {
        // Without index data the vertices in order are the triangles.
        for (uint32_t i = 0; i < positions.count; ++i)
            _indices.push_back(static_cast<uint16_t>(i));
    }
    _indices.resize(_indices.size() / 3 * 3);
    cook(mesh_name);
    if (!_vertex_groups.empty() && ga->vertices().has_channel(kvl::CK_COLOR0)) {
        const kvl::vertexstream::channel_base tags = ga->vertices().find_channel(kvl::CK_COLOR0);
        for (uint32_t i = 0; i < tags.count && i < positions.count; ++i) {
            uint32_t tag = 0;
            std::memcpy(&tag, tags.element(i), sizeof tag);
            for (ClothVertexGroup& group : _vertex_groups)
                if (group.color == tag)
                    group.vertices.push_back(i);
        }
    }
}

void ClothDesc::make_patch_cloth(float width, float height, float spacing, const kvl::Vector3& origin) {
    if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(spacing) || !(spacing > 0.0f) ||
        width < 0.0f || height < 0.0f || !kvl::nice(origin)) {
        refuse_mesh("The cloth patch needs finite sizes and a spacing above 0");
        return;
    }
    const double cells_x = 1.0 - std::trunc(-static_cast<double>(width) / spacing);
    const double cells_y = 1.0 - std::trunc(-static_cast<double>(height) / spacing);
    if ((cells_x + 1.0) * (cells_y + 1.0) > static_cast<double>(MAX_VERTICES)) {
        refuse_mesh("The cloth patch has more vertices than 16-bit indices reach");
        return;
    }
    const auto nx = static_cast<uint32_t>(cells_x);
    const auto ny = static_cast<uint32_t>(cells_y);
    for (uint32_t i = 0; i <= ny; ++i)
        for (uint32_t j = 0; j <= nx; ++j)
            _vertices.push_back({(origin.x + static_cast<float>(j) * spacing) * 0.01f, origin.y * 0.01f,
                                 (origin.z + static_cast<float>(i) * spacing) * 0.01f});
    for (uint32_t i = 0; i < ny; ++i)
        for (uint32_t j = 0; j < nx; ++j) {
            const auto a = static_cast<uint16_t>(j + i * (nx + 1));
            const auto b = static_cast<uint16_t>(a + 1);
            const auto c = static_cast<uint16_t>(a + nx + 1);
            const auto d = static_cast<uint16_t>(c + 1);
            if ((i + j) % 2 == 0)
                _indices.insert(_indices.end(), {a, c, d, a, d, b});
            else
                _indices.insert(_indices.end(), {a, c, b, b, c, d});
        }
    cook("patch");
}

void ClothDesc::cook(const std::string& owner) {
    Physics* physics = Physics::instance();
    if (!physics || _vertices.empty() || _indices.empty())
        return;
    _nx.clothMesh = physics->cook_cloth_mesh(_vertices, _indices, (_nx.flags & NX_CLF_TEARABLE) != 0);
    if (!_nx.clothMesh)
        kvl::log_err << "[ClothDesc] Cooking the cloth mesh " << owner << " gave nothing in " << _file << std::endl;
}

const std::vector<uint32_t>& ClothDesc::group_vertices(kvl::idstring name) const {
    static const std::vector<uint32_t> none;
    for (const ClothVertexGroup& group : _vertex_groups)
        if (group.name == name)
            return group.vertices;
    return none;
}
