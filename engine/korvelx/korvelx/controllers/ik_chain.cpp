#include "korvelx/controllers/ik_chain.h"

#include "korvelx/geometry/affine_product.h"
#include "korvelx/objects/clone_mapping.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_collector.h"
#include "korvelx/objects/reference_fields.h"
#include "korvelx/objects/reference_map.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <algorithm>
#include <cmath>

namespace kvl {

namespace {

constexpr float PI = 3.1415927f;
constexpr float TWO_PI = 6.2831855f;
const Vector3 X_AXIS{1.0f, 0.0f, 0.0f};
const Vector3 Z_AXIS{0.0f, 0.0f, 1.0f};

// The checks keep the source and lines that logs know them by.
constexpr const char* CHECK_SOURCE = "blobs/../Controller";

// A rotation of unit length; a zero quaternion is no rotation.
GQuat unit(const GQuat& q) {
    const float length = q.length();
    if (length == 0.0f)
        return GQuat();
    return q * (1.0f / length);
}

bool on_x_axis(const Vector3& p) {
    return p.y > -0.0001f && p.y < 0.0001f && p.z > -0.0001f && p.z < 0.0001f;
}

// The rotation matrix of the quaternion, translation zero.
Matrix4 rotation_matrix(const GQuat& q) {
    Matrix4 m = q.to_matrix();
    m.m[3][3] = 1.0f;
    return m;
}

} // namespace

void IKChainTarget::collect_references(ReferenceCollector& collector) {
    for (Object3D* node : _nodes)
        collector.collect(node);
    collector.collect(goal);
    collector.collect(plane_target);
}

void IKChainTarget::patch_references(CloneMapping& mapping) {
    for (Object3D*& node : _nodes)
        node = mapping.lookup(node);
    remap_references(mapping, goal, plane_target);
}

void IKChainTarget::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    const uint32_t count = read_u32(archive);
    archive.check_count(count, 4);
    // Sized once: the reference map keeps the nodes' addresses until it resolves them.
    _nodes.assign(count, nullptr);
    _rotations.assign(count, Matrix4::identity());
    for (Object3D*& node : _nodes)
        references.request_ref(read_u32(archive), &node);
    read_references(archive, references, goal, plane_target);
    user_word = read_u32(archive);
    _solved_stamp = -1;
}

void IKChainTarget::save(Archive& archive, CloneMapping& references) {
    PersistentObject::save(archive, references);
    write_u32(archive, static_cast<uint32_t>(_nodes.size()));
    for (Object3D* node : _nodes)
        write_u32(archive, references.reference_id(node));
    write_references(archive, references, goal, plane_target);
    write_u32(archive, user_word);
}

void IKChainTarget::set_nodes(const std::vector<Object3D*>& joints) {
    _nodes = joints;
    _rotations.assign(joints.size(), Matrix4::identity());
}

const Matrix4& IKChainTarget::rotation_for(const Object3D* joint) {
    if (_nodes.size() != _rotations.size())
        throw_check_failure(CHECK_SOURCE, 1308, "_nodes.size() == _rotations.size()",
                            "Number of ik bones and rotations must be equal!");
    const int32_t update = TimerManager::instance()->frame_count();
    if (update != _solved_stamp) {
        solve();
        _solved_stamp = update;
    }
    const auto found = std::find(_nodes.begin(), _nodes.end(), joint);
    if (found == _nodes.end()) {
        log_err << "Bone " << (joint ? joint->name().to_string() : std::string()) << " not found in ik chain."
                << std::endl;
        throw ErrorWithCStack("Bone not found in ik chain.");
    }
    return _rotations[static_cast<size_t>(found - _nodes.begin())];
}

void IKChainTarget::measure() {
    _total_length = 0.0f;
    for (size_t i = 1; i < _nodes.size(); ++i) {
        const float length =
            (_nodes[i]->world_transform().translation() - _nodes[i - 1]->world_transform().translation()).length();
        _lengths.push_back(length);
        _total_length += length;
    }
    const Vector3 p1 = _nodes[1]->local_position();
    const Vector3 p2 = _nodes[2]->local_position();
    if (on_x_axis(p1) && on_x_axis(p2)) {
        _bind = {Matrix4::identity(), Matrix4::identity()};
        return;
    }
    const Matrix4& m1 = _nodes[1]->local_transform();
    const Vector3 d1 = normalized_or_zero(p1);
    // The second bone in the root's frame.
    const Vector3 d2 = normalized_or_zero(affine_point(p2, m1) - p1);
    const Vector3 normal = normalized_or_zero(cross(d2, d1));
    const GQuat k = unit(GQuat::from_two_pairs(d1, normal, X_AXIS, Z_AXIS));
    const Matrix4 mi = affine_inverse(m1);
    const Vector3 d1m = mi.transform_vector(d1);
    const Vector3 d2m = mi.transform_vector(d2);
    const Vector3 normal_m = mi.transform_vector(normal);
    const GQuat l = unit(GQuat::from_two_pairs(d2m, normal_m, d1m, normal_m));
    _bind = {rotation_matrix(k), rotation_matrix(l)};
}

void IKChainTarget::solve() {
    // The solver reads the first three joints and the goal: a chain short of
    // them cannot bend.
    KVL_CHECK_MSG(_nodes.size() >= 3, "An ik chain needs three joints.");
    KVL_CHECK_MSG(std::find(_nodes.begin(), _nodes.end(), nullptr) == _nodes.end(), "An ik chain lacks a joint.");
    KVL_CHECK_MSG(goal != nullptr, "An ik chain lacks its goal.");
    if (_lengths.empty())
        measure();

    Object3D* root = _nodes[0];
    Object3D* root_parent = root->parent();
    if (!root_parent || goal->world_version() < root_parent->world_version()) {
        std::vector<Object3D*> ancestors;
        for (Object3D* p = goal->parent(); p; p = p->parent())
            ancestors.push_back(p);
        for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
            (*it)->apply_controllers();
        goal->apply_controllers();
    }
    const Vector3 root_position = root_parent
                                      ? affine_product(root->local_transform(), root_parent->world_transform()).translation()
                                      : root->local_position();
    if (!plane_target)
        throw ErrorWithCStack("IK solver plane without plane target has not been implemented yet.");

    const Vector3 g = goal->world_transform().translation();
    const Vector3 t = plane_target->world_transform().translation();
    const Vector3 normal = normalized_or_zero(cross(t - g, root_position - g));
    const float c = (g - root_position).length();
    const Vector3 dir = normalized_or_zero(g - root_position);

    const float a = _lengths[0];
    const float b = _lengths[1];
    float shoulder = 0.0f;
    float elbow = 0.0f;
    if (2.0f * a * c < 1e-6f) {
        elbow = TWO_PI;
    } else {
        const float cos_a = (c * c + a * a - b * b) / (2.0f * a * c);
        if (cos_a >= 1.0f) {
            elbow = PI;
        } else if (cos_a >= -1.0f) {
            shoulder = std::acos(cos_a);
            elbow = std::acos(std::clamp((b * b + a * a - c * c) / (2.0f * a * b), -1.0f, 1.0f));
        }
    }
    const Vector3 upper = GQuat::from_axis_angle(normal, shoulder).to_matrix().transform_vector(dir);

    Matrix4 s = root_parent ? root_parent->world_transform() : Matrix4::identity();
    s.set_row(3, Vector3());
    const Matrix4 s_inverse = affine_inverse(s);

    if (_rotations.size() < 2)
        throw_check_failure(CHECK_SOURCE, 1523, "_rotations.size() >= 2", "Rotation vector in ik chain is too small.");

    const GQuat q = GQuat::from_two_pairs(X_AXIS, Z_AXIS, upper, normal);
    _rotations[0] = affine_product(affine_product(_bind[0], rotation_matrix(q)), s_inverse);
    // The plane normal in the middle joint's frame.
    const Vector3 bend_axis =
        affine_inverse(affine_product(affine_product(_bind[1], _rotations[0]), s)).transform_vector(normal);
    const GQuat elbow_turn = GQuat::from_axis_angle(bend_axis, elbow - PI);
    _rotations[1] = affine_product(rotation_matrix(elbow_turn), _bind[1]);
}

void IKChainRotationController::collect_references(ReferenceCollector& collector) {
    collector.collect(joint);
    collector.collect(chain);
}

void IKChainRotationController::patch_references(CloneMapping& mapping) {
    remap_references(mapping, joint, chain);
}

void IKChainRotationController::load(Archive& archive, ReferenceMap& references) {
    RotationController::load(archive, references);
    read_references(archive, references, joint, chain);
}

void IKChainRotationController::save(Archive& archive, CloneMapping& references) {
    RotationController::save(archive, references);
    write_references(archive, references, joint, chain);
}

void IKChainRotationController::collect_dependencies(std::vector<Object3D*>& objects) {
    if (!chain)
        return;
    objects.push_back(chain->goal);
    objects.push_back(chain->plane_target);
}

void IKChainRotationController::evaluate(const float&, GQuat& value) {
    if (!joint || !chain)
        return;
    value = GQuat::from_matrix(chain->rotation_for(joint));
}

void IKChainRotationController::evaluate_matrix(const float& time, Matrix4& matrix) {
    if (!joint || !chain)
        return;
    GQuat q;
    evaluate(time, q);
    matrix = q.to_matrix();
}

} // namespace kvl
