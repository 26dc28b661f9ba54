#pragma once
// The base of every target-camera controller: a small step that proposes
// where the running value (eye, look-at point or up) should go, relative to
// a reference frame that the camera hands it just before each use. The
// kinds live in their own files and are made by "type" (controller_kinds).
#include "camera/camera_vectors.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/variant.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

#include "lua.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvl {
class LineObject3D;
class XMLNode;
} // namespace kvl

namespace target_camera {

// Degrees in files and scripts, radians when stored.
inline constexpr float DEGREES_TO_RADIANS = 0.017453292f;

class Controller {
public:
    static constexpr int32_t RECTANGULAR = 1;
    static constexpr int32_t POLAR = 0;

    Controller() = default;
    virtual ~Controller() = default;

    // A new controller of the same kind with the same members.
    virtual std::unique_ptr<Controller> clone() const = 0;
    // The common keys; kinds read their own after them.
    virtual void configure(const kvl::XMLNode& node);
    // The wanted value for the running value current.
    virtual kvl::Vector3 apply(const kvl::Vector3& current, float dt) = 0;
    // The wanted up vector; the running up unchanged unless a kind decides up.
    virtual kvl::Vector3 apply_up(const kvl::Vector3& current, float dt);
    virtual void set_input(float, float, bool) {}
    virtual void deactivate() {}
    virtual void activate() {}
    virtual kvl::idstring name() const { return _name; }
    // Reads the value at index of L; names a kind does not know are ignored.
    virtual void set_parameter(kvl::idstring, lua_State*, int) {}
    virtual kvl::Variant get_parameter(kvl::idstring) const { return kvl::Variant(); }
    virtual void debug_draw(const kvl::Matrix4&, const kvl::Matrix4&, uint32_t) {}
    virtual bool uses_last_angle() const { return false; }

    // Points the controller at the frames of this use. The matrices and
    // vectors must outlive the following apply or apply_up.
    void prepare(const kvl::Matrix4& own_frame, const kvl::Matrix4& other_frame,
                 const std::vector<kvl::Matrix4>& ref_matrices, const CameraVectors& previous,
                 const kvl::Vector3& initial);

    const kvl::Matrix4& reference() const { return *_reference; }
    const kvl::Matrix4& own_frame() const { return *_own_frame; }
    const kvl::Matrix4& other_frame() const { return *_other_frame; }
    // The reference rotation applied to v: v.x X + v.y Y + v.z Z.
    kvl::Vector3 rotate_by_reference(const kvl::Vector3& v) const;

    int32_t _interpolation = RECTANGULAR;
    bool _enabled = true;
    kvl::idstring _name;
    bool _track_target = true;
    int32_t _ref_object = -1;
    const kvl::Matrix4* _reference = nullptr;
    const kvl::Matrix4* _own_frame = nullptr;
    const kvl::Matrix4* _other_frame = nullptr;
    const CameraVectors* _previous = nullptr;
    const kvl::Vector3* _initial = nullptr;
};

// The engine's shared debug line object; null while there is no engine.
kvl::LineObject3D* debug_lines();

// The frame's rotation applied to v.
kvl::Vector3 rotate_by_frame(const kvl::Matrix4& frame, const kvl::Vector3& v);

} // namespace target_camera
