#pragma once
// The director's link to the engine camera it writes: the camera, and when
// the camera's rotation is a look-at controller, the object it looks at and
// (for the plain look-at kind) the controller whose up vector is the view's.
// A camera without a look-at object keeps its last look-at point here, so
// reading the view back gives what was written.
#include "camera/camera_vectors.h"

#include "korvelx/scene/camera.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <map>

namespace kvl {
class LookAtRotationController;
}

// Scripts may delete the camera or its look-at object at any time: the
// binding holds them weakly and a dead one counts as none.
struct CameraBinding {
    kvl::WeakPointer<kvl::Camera> camera;
    kvl::WeakPointer<kvl::Object3D> target_object;
    // Lives as long as the camera, whose rotation channel holds it.
    kvl::LookAtRotationController* look_at = nullptr;
    // Each entry holds its camera weakly: a camera made where a deleted one
    // was must not inherit its look-at point.
    struct RememberedTarget {
        kvl::WeakPointer<kvl::Camera> camera;
        kvl::Vector3 target;
    };
    std::map<kvl::Camera*, RememberedTarget> remembered_targets;

    // Binds the camera (or nothing for null) and finds its look-at object.
    void bind(kvl::Camera* camera);
    void release();
    // The bound camera's view; the default view without a camera.
    CameraVectors read() const;
    // Moves and turns the bound camera to the view; nothing without one.
    void write(const CameraVectors& view);
};
