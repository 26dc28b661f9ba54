#include "camera/target/target_camera.h"

#include "camera/camera_database.h"

#include "korvelx/utility/timers/timer_manager.h"

namespace {
namespace target_camera_update {

// The up pass blends through any angle.
constexpr float UP_PASS_DISTANCE = 1000000000.0f;

template <class Action>
void each_controller(TargetCameraInfo& info, Action action) {
    for (auto& controller : info.camera.controllers)
        action(*controller);
    for (auto& controller : info.target.controllers)
        action(*controller);
}

} // namespace target_camera_update
} // namespace

TargetCamera::TargetCamera(const CameraCreationRecord& record, const TargetCameraInfo& definition)
    : ScriptReference(record), _info(definition), _generation(camera_database().generation()) {
    _timer.set(&kvl::TimerManager::instance()->main());
}

TargetCamera::~TargetCamera() = default;

void TargetCamera::set_both(const kvl::Variant& value) {
    _camera_object.set_value(value);
    _target_object.set_value(value);
}

void TargetCamera::set_ref_object(size_t index, const kvl::Variant& value) {
    if (_ref_objects.size() <= index)
        _ref_objects.resize(index + 1);
    _ref_objects[index].set_value(value);
}

void TargetCamera::input(float x, float y, bool flag) {
    target_camera_update::each_controller(_info, [&](target_camera::Controller& c) { c.set_input(x, y, flag); });
}

void TargetCamera::deactivate() {
    target_camera_update::each_controller(_info, [](target_camera::Controller& c) { c.deactivate(); });
}

void TargetCamera::activate() {
    target_camera_update::each_controller(_info, [](target_camera::Controller& c) { c.activate(); });
}

bool TargetCamera::uses_last_angle() const { return _info.camera.uses_last_angle() || _info.target.uses_last_angle(); }

void TargetCamera::reload_definition() {
    const int32_t generation = camera_database().generation();
    if (generation == _generation)
        return;
    // A definition that is no longer stored leaves the camera its copy.
    if (camera_database().type_of(_info.name) == TYPE_ID)
        if (const auto* stored = dynamic_cast<const TargetCameraInfo*>(camera_database().find(_info.name)))
            _info = *stored;
    _generation = generation;
}

float TargetCamera::time_step() const {
    const kvl::Timer* timer = _timer.get();
    return timer ? timer->delta() : kvl::TimerManager::instance()->main().delta();
}

void TargetCamera::update() {
    reload_definition();
    const kvl::Matrix4 target_transform = _target_object.transform();
    const kvl::Matrix4 camera_transform = _camera_object.transform();
    _ref_matrices.resize(_ref_objects.size());
    for (size_t i = 0; i < _ref_objects.size(); ++i)
        _ref_matrices[i] = _ref_objects[i].transform();
    _previous_cv = _cv;
    const float dt = time_step();

    // _cv keeps last frame's view until the end: the camera set does not see
    // this frame's target.
    kvl::Vector3 target, camera;
    if (_cut_pending) {
        target = snap(_info.target, _cv.target, target_transform, nullptr, dt);
        camera = snap(_info.camera, _cv.camera, camera_transform, &target_transform, dt);
        _cut_pending = false;
    } else {
        target = follow(_info.target, _cv.target, target_transform, nullptr, _last_target_reference, dt);
        camera = follow(_info.camera, _cv.camera, camera_transform, &target_transform, _last_camera_reference, dt);
    }
    const kvl::Vector3 up = follow_up(_info.target, target_transform, dt);
    _cv.camera = camera;
    _cv.target = target;
    _cv.up = up;
}

kvl::Vector3 TargetCamera::snap(target_camera::ControllerSet& set, const kvl::Vector3& value, const kvl::Matrix4& own,
                                const kvl::Matrix4* other, float dt) {
    const kvl::Matrix4 own_frame = set.own_frame(own);
    const kvl::Matrix4& other_frame = other ? *other : own_frame;
    kvl::Vector3 running = value;
    for (auto& controller : set.controllers) {
        if (!controller->_enabled)
            continue;
        controller->prepare(own_frame, other_frame, _ref_matrices, _previous_cv, value);
        running = controller->apply(running, dt);
    }
    return running;
}

kvl::Vector3 TargetCamera::follow(target_camera::ControllerSet& set, const kvl::Vector3& value,
                                  const kvl::Matrix4& own, const kvl::Matrix4* other, kvl::Vector3& last, float dt) {
    const kvl::Matrix4 own_frame = set.own_frame(own);
    const kvl::Matrix4& other_frame = other ? *other : own_frame;
    // How far the followed reference moved since the last follow.
    const float d = (other_frame.translation() - last).length();
    last = other_frame.translation();
    kvl::Vector3 running = value;
    for (size_t i = 0; i < set.controllers.size(); ++i) {
        target_camera::Controller& controller = *set.controllers[i];
        if (!controller._enabled)
            continue;
        controller.prepare(own_frame, other_frame, _ref_matrices, _previous_cv, value);
        const kvl::Vector3 wanted = controller.apply(running, dt);
        const target_camera::Blend& blend = *set.blends[i];
        running = controller._interpolation == target_camera::Controller::RECTANGULAR
                      ? blend.rectangular(running, wanted, d, dt)
                      : blend.polar(running, wanted, controller.reference().translation(), d, dt);
    }
    return running;
}

kvl::Vector3 TargetCamera::follow_up(target_camera::ControllerSet& set, const kvl::Matrix4& own, float dt) {
    const kvl::Matrix4 own_frame = set.own_frame(own);
    kvl::Vector3 running = _default_up;
    for (size_t i = 0; i < set.controllers.size(); ++i) {
        target_camera::Controller& controller = *set.controllers[i];
        if (!controller._enabled)
            continue;
        controller.prepare(own_frame, own_frame, _ref_matrices, _previous_cv, _cv.up);
        const kvl::Vector3 wanted = controller.apply_up(running, dt);
        running = set.blends[i]->polar(running, wanted, kvl::Vector3(), target_camera_update::UP_PASS_DISTANCE, dt);
    }
    return running;
}
