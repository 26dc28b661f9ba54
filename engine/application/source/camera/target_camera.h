#pragma once
// The target camera: one stack of controllers places the look-at point (the
// target set), another the eye (the camera set). The controller kinds are
// not part of the engine yet, so a set holds its offsets only and both passes
// keep the view the director handed the camera; the up pass gives the default
// up. Definitions come from the camera database, of which every camera keeps
// its own copy and re-copies it when the database's generation moves on.
#include "camera/camera_controller.h"

#include "korvelx/collections/idstring.h"

namespace kvl {
class Timer;
}

namespace target_camera {

// One side of a definition.
struct ControllerSet {
    kvl::Vector3 local_offset{0.0f, 0.0f, 0.0f};
    kvl::Vector3 world_offset{0.0f, 0.0f, 0.0f};

    // Reads the offsets; every "controller" child is reported as unknown and
    // skipped until the kinds exist.
    void configure(const kvl::XMLNode& node);
};

} // namespace target_camera

// A definition of the camera database.
class CameraControllerInfo {
public:
    virtual ~CameraControllerInfo() = default;
    virtual void configure(const kvl::XMLNode& node) = 0;

    target_camera::ControllerSet camera;
    target_camera::ControllerSet target;
};

class TargetCameraInfo : public CameraControllerInfo {
public:
    // Reads a "camera" element of the cameras file.
    void configure(const kvl::XMLNode& node) override;

    kvl::idstring name;
};

class TargetCamera : public kvl::ScriptReference<TargetCamera, CameraController> {
public:
    static constexpr uint32_t TYPE_ID = 0x876D1A7B;
    static constexpr const char* TYPE_NAME = "TargetCamera";

    TargetCamera(const CameraCreationRecord& record, const TargetCameraInfo& definition);

    const char* type_name() const override { return "target"; }
    void update() override;
    void cut() override { _cut_pending = true; }
    kvl::Timer* timer() const override { return _timer; }

    const TargetCameraInfo& info() const { return _info; }
    bool cut_pending() const { return _cut_pending; }

private:
    // The definition again from the database when it has changed.
    void reload_definition();

    TargetCameraInfo _info;
    kvl::Vector3 _default_up{0.0f, 0.0f, 1.0f};
    bool _cut_pending = true;
    int32_t _generation;
    kvl::Timer* _timer;
    CameraVectors _previous_cv;
};
