#include "camera/camera_binding.h"

#include "korvelx/scene/camera.h"
#include "korvelx/controllers/look_at_controllers.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"

#include <cmath>

namespace {

bool finite_vector(const kvl::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The rotation whose axes are x = forward × up, y = forward, z = up, with up
// made orthogonal to forward.
kvl::GQuat rotation_looking(const kvl::Vector3& forward_direction, const kvl::Vector3& up_direction) {
    const kvl::Vector3 f = kvl::normalized_or_zero(forward_direction);
    const kvl::Vector3 u = kvl::normalized_or_zero(up_direction - f * kvl::dot(up_direction, f));
    kvl::Matrix4 basis = kvl::Matrix4::identity();
    basis.set_row(0, kvl::cross(f, u));
    basis.set_row(1, f);
    basis.set_row(2, u);
    return kvl::GQuat::from_matrix(basis);
}

} // namespace

void CameraBinding::bind(kvl::Camera* bound) {
    camera.set(bound);
    target_object.reset();
    look_at = nullptr;
    if (!bound || bound->controllers().size() < 2 || !bound->controllers()[1])
        return;
    kvl::Controller* rotation = bound->controllers()[1];
    if (rotation->is_a(kvl::LookAtRotationController::TYPE_ID)) {
        look_at = static_cast<kvl::LookAtRotationController*>(rotation);
        target_object.set(look_at->target);
    } else if (rotation->is_a(kvl::LookAtConstrRotationController::TYPE_ID)) {
        target_object.set(static_cast<kvl::LookAtConstrRotationController*>(rotation)->target);
    } else {
        kvl::log_err << "[Director] Unknown controller for camera object." << std::endl;
    }
}

void CameraBinding::release() {
    camera.reset();
    target_object.reset();
    look_at = nullptr;
}

CameraVectors CameraBinding::read() const {
    CameraVectors view;
    kvl::Camera* const bound = camera.get();
    if (!bound)
        return view;
    view.camera = bound->local_position();
    if (!finite_vector(view.camera))
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "finite(cv.camera)", std::string());
    if (kvl::Object3D* target = target_object.get()) {
        view.target = target->local_position();
    } else {
        // A script may have placed the camera since its last update: look
        // along where it points now.
        if (bound->dirty())
            bound->update_world_transform();
        const auto remembered = remembered_targets.find(bound);
        view.target = remembered != remembered_targets.end() && remembered->second.camera.get() == bound
                          ? remembered->second.target
                          : bound->position() + bound->world_transform().row(1);
    }
    if (look_at)
        view.up = look_at->up;
    return view;
}

void CameraBinding::write(const CameraVectors& view) {
    kvl::Camera* const bound = camera.get();
    if (!bound)
        return;
    bound->set_local_position(view.camera);
    if (kvl::Object3D* target = target_object.get()) {
        target->set_local_position(view.target);
        if (look_at)
            look_at->up = view.up;
        target->apply_controllers();
    } else {
        RememberedTarget& remembered = remembered_targets[bound];
        remembered.camera.set(bound);
        remembered.target = view.target;
        bound->set_local_rotation(rotation_looking(view.target - view.camera, view.up));
    }
    bound->apply_controllers();
}
