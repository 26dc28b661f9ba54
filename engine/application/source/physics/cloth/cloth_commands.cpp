// Changes to a simulating cloth: switching simulation on and off, freezing
// and waking, attachments, velocity changes and tearing. All but the
// creation and release go through the physics command queue, and none is
// queued while the cloth has no physics cloth.
#include "physics/cloth/cloth.h"

#include "application/utility_script_classes.h"
#include "physics/bodies/body.h"
#include "physics/physics_queue.h"
#include "physics/physicssettings.h"
#include "physics/scene.h"
#include "physics/shapes/shape_builder.h"
#include "scene/models/scene_model.h"

#include <algorithm>
#include <cmath>

namespace {
namespace cloth_commands_detail {

int32_t attachment_flags(bool two_way, bool tearable) {
    return (two_way ? NX_CLOTH_ATTACHMENT_TWOWAY : 0) | (tearable ? NX_CLOTH_ATTACHMENT_TEARABLE : 0);
}

NxVec3 to_nx(const kvl::Vector3& v, float scale) { return NxVec3(v.x * scale, v.y * scale, v.z * scale); }

} // namespace cloth_commands_detail
} // namespace

namespace ps3_name_collision {

namespace cloth_commands = cloth_commands_detail;

void Cloth::set_enabled(bool on) {
    if (on == (_cloth != nullptr) || !_scene || !_scene->scene())
        return;
    if (on && !_desc->mesh())
        return;
    _scene->fetch_results();
    if (on) {
        NxClothDesc desc = _desc->nx();
        desc.compartment = _desc->_in_master_scene ? nullptr : _scene->cloth_compartment();
        desc.globalPose = nx_mat34_from_matrix4(_source->world_transform());
        desc.meshData = _mesh_data;
        const float multiplier =
            PhysicsSettings::instance()
                ? PhysicsSettings::instance()->tweak(kvl::idstring("cloth_iterations_multiplier"), 1.0f)
                : 1.0f;
        const double wanted = std::trunc(double(multiplier) * double(_desc->nx().solverIterations) + 0.5);
        // A tweak past sense (not finite, or thousands of passes) keeps to 1 to 1000.
        desc.solverIterations = std::isfinite(wanted) ? static_cast<NxU32>(std::clamp(wanted, 1.0, 1000.0)) : 1u;
        desc.userData = this;
        _cloth = _scene->scene()->createCloth(desc);
        if (!_cloth)
            return;
        _cloth->userData = this;
        _static_wanted = (_cloth->getFlags() & NX_CLF_STATIC) != 0;
        apply_attachments();
        ClothManagerTovo::instance()->add(this);
        if (_scene_model)
            _scene_model->keep_awake(10);
        freeze_simulation();
    } else {
        _scene->scene()->releaseCloth(*_cloth);
        _cloth = nullptr;
        _buffers.vertex_count = 0;
        _buffers.index_count = 0;
        _buffers.parent_count = 0;
        _last_vertex_count = 0;
        ClothManagerTovo::instance()->remove(this);
        schedule_buffers();
        if (_scene_model)
            _scene_model->refresh_awake_state();
    }
}

bool Cloth::freeze_simulation() {
    if (!_cloth)
        return false;
    const bool was_static = _static_wanted;
    // A change already queued counts: freezing twice in a step queues once.
    if (!_static_wanted) {
        PhysicsQueue::instance().raise_cloth_flags(_cloth, NX_CLF_STATIC);
        _static_wanted = true;
    }
    return was_static;
}

void Cloth::wake() {
    if (_cloth && _static_wanted) {
        PhysicsQueue::instance().clear_cloth_flags(_cloth, NX_CLF_STATIC);
        _static_wanted = false;
    }
    if (_scene_model)
        _scene_model->keep_awake(10);
}

void Cloth::wake_up(float counter) {
    if (_cloth && std::isfinite(counter))
        PhysicsQueue::instance().cloth_wake_up(_cloth, counter);
}

void Cloth::apply_attachments() {
    const std::vector<ClothAttachment>& attachments = _desc->attachments();
    const std::vector<ClothVertexGroup>& groups = _desc->vertex_groups();
    const kvl::Matrix4& world = _source->world_transform();
    for (const ClothAttachment& each : attachments) {
        Body* body = each.body.empty() || !_scene_model ? nullptr : _scene_model->body(each.body);
        if (each.vertex < 0 && each.group < 0) {
            // The whole cloth, and nothing after it.
            if (body)
                attach_to_body(body, each.two_way, each.tearable);
            return;
        }
        if (!each.body.empty() && !body)
            continue;
        std::vector<uint32_t> single;
        if (each.group < 0)
            single.push_back(static_cast<uint32_t>(each.vertex));
        const std::vector<uint32_t>& vertices =
            each.group < 0 ? single : groups[static_cast<size_t>(each.group)].vertices;
        for (uint32_t vertex : vertices) {
            if (vertex >= vertex_limit())
                continue;
            const kvl::Vector3 at = world.transform_point(_desc->vertices()[vertex] * 100.0f);
            if (!body)
                attach_vertex_to_position(static_cast<int32_t>(vertex), at);
            else
                attach_vertex_to_body(static_cast<int32_t>(vertex), body, at, each.two_way, each.tearable,
                                      each.transform);
        }
    }
}

void Cloth::attach_vertex_to_position(int32_t vertex, const kvl::Vector3& position) {
    if (_cloth && vertex_inside(vertex) && kvl::nice(position))
        PhysicsQueue::instance().cloth_attach_vertex_to_position(_cloth, vertex, cloth_commands::to_nx(position, 0.01f));
}

void Cloth::attach_to_body(Body* body, bool two_way, bool tearable) {
    if (!_cloth || !body || !body->actor())
        return;
    NxActor* actor = body->actor();
    for (NxU32 s = 0; s < actor->getNbShapes(); ++s)
        PhysicsQueue::instance().cloth_attach_to_shape(_cloth, actor->getShapes()[s],
                                                       cloth_commands::attachment_flags(two_way, tearable));
}

void Cloth::attach_to_colliding_bodies(bool two_way, bool tearable) {
    if (_cloth)
        PhysicsQueue::instance().cloth_attach_to_colliding_shapes(_cloth, cloth_commands::attachment_flags(two_way, tearable));
}

void Cloth::attach_vertex(int32_t vertex) {
    if (!_cloth || vertex < 0 || static_cast<uint32_t>(vertex) >= _buffers.vertex_count)
        return;
    const kvl::Vector3& at = _buffers.vertices[static_cast<size_t>(vertex)].position;
    PhysicsQueue::instance().cloth_attach_vertex_to_position(_cloth, vertex, cloth_commands::to_nx(at, 1.0f));
}

void Cloth::attach_vertex_to_body(int32_t vertex, Body* body, const kvl::Vector3& position, bool two_way,
                                  bool tearable, bool anchor) {
    if (!_cloth || !body || !body->actor() || body->actor()->getNbShapes() == 0 || !vertex_inside(vertex) ||
        !kvl::nice(position))
        return;
    NxShape* shape = body->actor()->getShapes()[0];
    const NxVec3 local = shape->getGlobalPose().inverseRT() * cloth_commands::to_nx(position, 0.01f);
    PhysicsQueue::instance().cloth_attach_vertex_to_shape(_cloth, vertex, shape, local,
                                                          cloth_commands::attachment_flags(two_way, tearable));
    if (anchor) {
        _anchor_vertex = vertex;
        _anchor_body.set(body);
    }
}

void Cloth::detach_vertex(int32_t vertex) {
    if (vertex == _anchor_vertex) {
        _anchor_vertex = -1;
        _anchor_body.set(nullptr);
    }
    if (_cloth && vertex_inside(vertex))
        PhysicsQueue::instance().cloth_free_vertex(_cloth, vertex);
}

void Cloth::detach_from_body(Body* body) {
    if (!_cloth || !body || !body->actor())
        return;
    if (body == _anchor_body.get()) {
        _anchor_vertex = -1;
        _anchor_body.set(nullptr);
    }
    NxActor* actor = body->actor();
    for (NxU32 s = 0; s < actor->getNbShapes(); ++s)
        PhysicsQueue::instance().cloth_detach_from_shape(_cloth, actor->getShapes()[s]);
}

void Cloth::add_velocity_change_at_vertex(int32_t vertex, const kvl::Vector3& velocity) {
    if (_cloth && vertex_inside(vertex) && kvl::nice(velocity))
        PhysicsQueue::instance().cloth_add_force_at_vertex(_cloth, cloth_commands::to_nx(velocity, 0.01f), vertex,
                                                           NX_VELOCITY_CHANGE);
}

void Cloth::add_radial_velocity_change(const kvl::Vector3& position, float magnitude, float radius) {
    if (_cloth && kvl::nice(position) && std::isfinite(magnitude) && std::isfinite(radius))
        PhysicsQueue::instance().cloth_add_force_at_pos(_cloth, cloth_commands::to_nx(position, 0.01f), magnitude * 0.01f,
                                                        radius * 0.01f, NX_VELOCITY_CHANGE);
}

void Cloth::tear_vertex(int32_t vertex, const kvl::Vector3& normal) {
    if (_cloth && vertex_inside(vertex) && kvl::nice(normal))
        PhysicsQueue::instance().cloth_tear_vertex(_cloth, vertex, cloth_commands::to_nx(normal, 1.0f));
}

void Cloth::attach_group(kvl::idstring group) {
    for (uint32_t vertex : _desc->group_vertices(group))
        attach_vertex(static_cast<int32_t>(vertex));
}

void Cloth::detach_group(kvl::idstring group) {
    for (uint32_t vertex : _desc->group_vertices(group))
        detach_vertex(static_cast<int32_t>(vertex));
}

void Cloth::add_velocity_change_to_group(kvl::idstring group, const kvl::Vector3& velocity) {
    for (uint32_t vertex : _desc->group_vertices(group))
        add_velocity_change_at_vertex(static_cast<int32_t>(vertex), velocity);
}

void Cloth::tear_group(kvl::idstring group, const kvl::Vector3& normal) {
    for (uint32_t vertex : _desc->group_vertices(group))
        tear_vertex(static_cast<int32_t>(vertex), normal);
}

Body* Cloth::anchor_body() const { return _anchor_body.get(); }

kvl::Vector3 Cloth::anchor_offset() const {
    Body* body = _anchor_body.get();
    if (_anchor_vertex < 0 || !body || !body->actor() || !body->object() ||
        static_cast<uint32_t>(_anchor_vertex) >= _buffers.vertex_count)
        return {};
    const kvl::Vector3 v = _buffers.vertices[static_cast<size_t>(_anchor_vertex)].position * 100.0f;
    const kvl::Matrix4 simulated = body->global_pose_matrix().rigid_inverse();
    return body->object()->world_transform().transform_point(simulated.transform_point(v)) - v;
}

} // namespace ps3_name_collision
