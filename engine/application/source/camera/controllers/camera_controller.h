#pragma once
// A camera controller computes its own view every frame; the director that
// owns it blends the views and writes the result into the engine camera the
// controller was made for.
#include "camera/camera_vectors.h"

#include "korvelx/scene/camera.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <cstdint>
#include <string>

namespace kvl {
class Timer;
class XMLNode;
} // namespace kvl

class Director;

// What "make_camera" hands the camera database: the director that will own
// the camera and the engine camera it drives.
struct CameraCreationRecord {
    Director* director = nullptr;
    kvl::Camera* camera = nullptr;
};

class CameraController : public kvl::ScriptReference<CameraController> {
public:
    static constexpr uint32_t TYPE_ID = 0xB0F88E39;
    static constexpr const char* TYPE_NAME = "CameraController";
    static void register_script_methods(kvl::script::ClassBinding<CameraController>& binding);

    explicit CameraController(const CameraCreationRecord& record) : _director(record.director) {
        _camera.set(record.camera);
    }
    ~CameraController() override = default;

    virtual const char* type_name() const = 0;
    // Reads the name from the node's "name" attribute.
    virtual void configure(const kvl::XMLNode& node);
    virtual void update() {}
    virtual void cut() {}
    virtual void input(float, float, bool) {}
    virtual void debug_draw() {}
    virtual void deactivate() {}
    virtual void activate() {}
    virtual bool uses_last_angle() const { return false; }
    // target - camera normalised; zero when shorter than 0.0001.
    virtual kvl::Vector3 forward() const;
    // forward × up, not normalised.
    virtual kvl::Vector3 right() const;
    // The time source of the director's blends; none here.
    virtual kvl::Timer* timer() const { return nullptr; }

    Director* _director;
    // Held weakly: scripts may delete the engine camera before the controller.
    kvl::WeakPointer<kvl::Camera> _camera;
    std::string _name;
    CameraVectors _cv;
};
