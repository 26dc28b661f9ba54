#include "animation/blending/animator.h"
#include "animation/blending/blended_controllers.h"
#include "animation/definitions/animatable_set.h"
#include "animation/definitions/animation_set.h"
#include "scene/models/scene_model.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/log.h"

#include <cmath>

namespace animation {

SceneModelAnimator::SceneModelAnimator(AnimationSet* animation_set, SceneModel* scene_model)
    : Animator(animation_set), _animatable_set(animation_set->animatable_set()), _scene_model(scene_model) {
    bind_all();
}

SceneModelAnimator::~SceneModelAnimator() {
    // Bound by name while unbound overall still holds controllers: every
    // index lets go of what it installed.
    for (int32_t i = 0; i < _animatable_set->count(); ++i)
        unbind_animatable(i);
}

void SceneModelAnimator::update(float step) {
    _updated = true;
    if (_bound)
        _blender.update(step);
}

void SceneModelAnimator::add_pending_time(float step) {
    if (_bound)
        _blender.add_pending_time(step);
}

void SceneModelAnimator::bind_all() {
    if (_bound)
        return;
    for (int32_t i = 0; i < _animatable_set->count(); ++i)
        bind_animatable(i);
    _bound = true;
}

void SceneModelAnimator::unbind_all() {
    if (!_bound)
        return;
    for (int32_t i = 0; i < _animatable_set->count(); ++i)
        unbind_animatable(i);
    _bound = false;
}

const std::vector<int32_t>* SceneModelAnimator::listed(kvl::idstring name) const {
    const std::vector<int32_t>& list = _animatable_set->indices(name);
    if (list.empty()) {
        // The set's own lookup writes its line for the unknown name.
        _animatable_set->index(name);
        return nullptr;
    }
    return &list;
}

void SceneModelAnimator::bind_named(kvl::idstring name) {
    if (const std::vector<int32_t>* list = listed(name))
        for (int32_t i : *list)
            bind_animatable(i);
}

void SceneModelAnimator::unbind_named(kvl::idstring name) {
    if (const std::vector<int32_t>* list = listed(name))
        for (int32_t i : *list)
            unbind_animatable(i);
}

kvl::Object3D* SceneModelAnimator::object_of(int32_t index) const {
    const int32_t at = _scene_model->object_index(_animatable_set->name(index));
    if (at < 0 || static_cast<size_t>(at) >= _scene_model->objects().size())
        return nullptr;
    return _scene_model->objects()[static_cast<size_t>(at)];
}

void SceneModelAnimator::bind_animatable(int32_t index) {
    kvl::Object3D* object = object_of(index);
    if (!object)
        return;
    const auto& channels = object->controllers();
    if (!channels.empty() && channels[0]) {
        kvl::log_wrn << "[AnimationManager] Object " << _animatable_set->name(index)
                     << " is animated but also has controllers in korvel scene." << std::endl;
        return;
    }
    if (index == _animatable_set->alignment()) {
        _alignment_object = object;
        _alignment_animatable = object;
    }
    object->set_controller(0, new BlendedVector3Controller(&_blender, index));
    object->set_controller(1, new BlendedRotationController(&_blender, index));
}

void SceneModelAnimator::unbind_animatable(int32_t index) {
    kvl::Object3D* object = object_of(index);
    if (!object)
        return;
    const auto& channels = object->controllers();
    if (channels.empty() || !channels[0] || !channels[0]->is_a(BlendedVector3Controller::TYPE_ID))
        return;
    if (object == _alignment_animatable)
        _alignment_animatable = nullptr;
    kvl::Controller* position = channels[0];
    kvl::Controller* rotation = channels.size() > 1 ? channels[1] : nullptr;
    object->set_controller(0, nullptr);
    object->set_controller(1, nullptr);
    delete position;
    delete rotation;
}

kvl::Vector3 SceneModelAnimator::position() {
    if (!_updated) {
        _blender.sync_root();
        return _blender.root().translation();
    }
    if (_alignment_animatable) {
        kvl::Vector3 value = _alignment_object->position();
        _alignment_animatable->evaluate_vector3(0, value);
        return value;
    }
    if (_alignment_object)
        return _alignment_object->position();
    kvl::log_err << "[SceneModelAnimator] Position is not well defined without alignment bone." << std::endl;
    return kvl::Vector3(0.0f, 0.0f, 0.0f);
}

kvl::GQuat SceneModelAnimator::rotation() {
    if (!_updated) {
        _blender.sync_root();
        return kvl::GQuat::from_matrix(_blender.root());
    }
    if (_alignment_animatable) {
        kvl::GQuat value = kvl::GQuat::from_matrix(_alignment_object->world_transform());
        _alignment_animatable->evaluate_rotation(1, value);
        return value;
    }
    if (_alignment_object)
        return kvl::GQuat::from_matrix(_alignment_object->world_transform());
    kvl::log_err << "[SceneModelAnimator] Rotation is not well defined without alignment bone." << std::endl;
    return kvl::GQuat(0.0f, 0.0f, 0.0f, 1.0f);
}

void SceneModelAnimator::set_rotation(const kvl::GQuat& rotation) {
    _blender.set_root(kvl::Matrix4::from_rotation_position(rotation, position()));
    _blender.apply_root();
}

void SceneModelAnimator::update_animated_flags() {
    std::vector<PoseEntry>& pose = _blender.pose();
    for (int32_t i = 0; i < _animatable_set->count(); ++i)
        pose[static_cast<size_t>(i)].animated = _scene_model->shown_at_lod(_animatable_set->name(i)) ? 1 : 0;
}

} // namespace animation
