#pragma once
// Pop controllers for scripts that place cameras themselves: each turns a
// look-at point and a wanted camera position into a position (or a usable
// fraction of the distance) that does not look through walls. Scripts make
// them by calling the class table and own them.
#include "physics/queries/raycast_query.h"

#include "korvelx/script/binding/stiff_object.h"
#include "korvelx/script/classes/owned_script_reference.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include "lua.h"

#include <cstdint>
#include <vector>

class Unit;

namespace cameratools {

// Units the casts ignore, held weakly: dead ones are dropped before a cast.
class IgnoredUnits {
public:
    // The units of the table at index in order; an element that is no live
    // unit gives an empty handle.
    void set(lua_State* L, int index);
    // Drops the handles whose unit is gone and hands the rest to the query.
    void clean_into(RaycastQuery& query);
    size_t size() const { return _handles.size(); }

private:
    std::vector<kvl::WeakPointer<Unit>> _handles;
};

class SmoothPopController : public kvl::OwnedScriptReference<SmoothPopController>, public kvl::StiffObject {
public:
    static constexpr uint32_t TYPE_ID = 0x8E43368B;
    static constexpr const char* TYPE_NAME = "SmoothPopController";

    void on_script_release() override { delete this; }
    kvl::Vector3 wanted_position(const kvl::Vector3& centre, const kvl::Vector3& position) const;

    static void register_script_methods(kvl::script::ClassBinding<SmoothPopController>& binding);

    float extra_cast = 4.0f;
    float indent = 1.0f;
    int32_t heading_rays = 32;
    int32_t pitch_rays = 16;
    float min_r = 100.0f;
};

// Shrinks a swept sphere step by step and slides the camera in along the
// line of sight, easing in as obstacles come nearer to the line.
class SmootherPopController : public kvl::OwnedScriptReference<SmootherPopController>, public kvl::StiffObject {
public:
    static constexpr uint32_t TYPE_ID = 0x8E43368C;
    static constexpr const char* TYPE_NAME = "SmootherPopController";

    void on_script_release() override { delete this; }
    kvl::Vector3 wanted_position(const kvl::Vector3& centre, const kvl::Vector3& position);

    static void register_script_methods(kvl::script::ClassBinding<SmootherPopController>& binding);

    float smooth_radius = 20.0f;
    float near_radius = 10.0f;
    IgnoredUnits ignored;
};

// One all-hits sphere cast, then per obstacle a bisection on the largest free
// radius around the line of sight; answers the usable fraction.
class FastSmootherPopController : public kvl::OwnedScriptReference<FastSmootherPopController>,
                                  public kvl::StiffObject {
public:
    static constexpr uint32_t TYPE_ID = 0x8E43368D;
    static constexpr const char* TYPE_NAME = "FastSmootherPopController";
    // A precision of 0 or less would never end the bisection.
    static constexpr float MIN_PRECISION = 0.001f;
    static constexpr int32_t MAX_BISECTION_STEPS = 32;

    void on_script_release() override { delete this; }
    float wanted_position(const kvl::Vector3& centre, const kvl::Vector3& position);

    static void register_script_methods(kvl::script::ClassBinding<FastSmootherPopController>& binding);

    float smooth_radius = 20.0f;
    float near_radius = 10.0f;
    float precision = 2.0f;
    bool cull = true;
    IgnoredUnits ignored;
};

} // namespace cameratools
