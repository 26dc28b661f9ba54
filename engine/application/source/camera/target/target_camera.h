#pragma once
// The target camera: one stack of controllers places the look-at point (the
// target set), another the eye (the camera set), and a pass over the target
// set decides up. Each controller proposes a wanted value and its blend
// moves the running value towards it. Definitions come from the camera
// database, of which every camera keeps its own copy and re-copies it when
// the database's generation moves on.
#include "camera/controllers/camera_controller.h"
#include "camera/target/target_camera_info.h"
#include "camera/target/tracked_object.h"

#include "korvelx/script/binding/variant.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <cstddef>
#include <vector>

namespace kvl {
class Timer;
}

class TargetCamera : public kvl::ScriptReference<TargetCamera, CameraController> {
public:
    static constexpr uint32_t TYPE_ID = 0x876D1A7B;
    static constexpr const char* TYPE_NAME = "TargetCamera";
    static void register_script_methods(kvl::script::ClassBinding<TargetCamera>& binding);
    using TrackedObject = target_camera::TrackedObject;

    TargetCamera(const CameraCreationRecord& record, const TargetCameraInfo& definition);
    ~TargetCamera() override;

    const char* type_name() const override { return "target"; }
    void update() override;
    void cut() override { _cut_pending = true; }
    // Every controller, the camera set's first.
    void input(float x, float y, bool flag) override;
    void debug_draw() override;
    void deactivate() override;
    void activate() override;
    bool uses_last_angle() const override;
    // The timer set for the camera; null once it was cleared or is gone, when
    // the main timer serves.
    kvl::Timer* timer() const override { return _timer.get(); }

    // What the camera set and the target set follow.
    void set_camera_object(const kvl::Variant& value) { _camera_object.set_value(value); }
    void set_target_object(const kvl::Variant& value) { _target_object.set_value(value); }
    void set_both(const kvl::Variant& value);
    // Grows the list to index + 1 entries (new ones nil) when needed.
    void set_ref_object(size_t index, const kvl::Variant& value);
    const std::vector<TrackedObject>& ref_objects() const { return _ref_objects; }
    const TrackedObject& camera_object() const { return _camera_object; }
    const TrackedObject& target_object() const { return _target_object; }
    // Held weakly; null clears it.
    void set_timer(kvl::Timer* timer) { _timer.set(timer); }
    const kvl::Vector3& default_up() const { return _default_up; }
    void set_default_up(const kvl::Vector3& up) { _default_up = up; }

    // The camera's own copy of its definition.
    TargetCameraInfo& info() { return _info; }
    const TargetCameraInfo& info() const { return _info; }
    bool cut_pending() const { return _cut_pending; }

private:
    // The definition again from the database when it has changed.
    void reload_definition();
    // The frame's time step: the camera's timer's, else the main timer's.
    float time_step() const;
    // Each enabled controller's wanted value replaces the running value.
    kvl::Vector3 snap(target_camera::ControllerSet& set, const kvl::Vector3& value, const kvl::Matrix4& own,
                      const kvl::Matrix4* other, float dt);
    // Each enabled controller's blend moves the running value towards its
    // wanted value; last holds where the other frame was at the last follow.
    kvl::Vector3 follow(target_camera::ControllerSet& set, const kvl::Vector3& value, const kvl::Matrix4& own,
                        const kvl::Matrix4* other, kvl::Vector3& last, float dt);
    // The up pass of the target set, from the default up.
    kvl::Vector3 follow_up(target_camera::ControllerSet& set, const kvl::Matrix4& own, float dt);

    TargetCameraInfo _info;
    TrackedObject _camera_object;
    TrackedObject _target_object;
    std::vector<TrackedObject> _ref_objects;
    std::vector<kvl::Matrix4> _ref_matrices;
    kvl::Vector3 _default_up{0.0f, 0.0f, 1.0f};
    kvl::Vector3 _last_camera_reference{0.0f, 0.0f, 0.0f};
    kvl::Vector3 _last_target_reference{0.0f, 0.0f, 0.0f};
    bool _cut_pending = true;
    int32_t _generation;
    // Scripts may delete the timer they set: it is held weakly.
    kvl::WeakPointer<kvl::Timer> _timer;
    CameraVectors _previous_cv;
};
