#pragma once
// What the World holds of its physical-effect service: starting, steering,
// querying and stopping effects by name or id, and the per-step update.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/vector3.h"

#include "lua.h"

#include <cstdint>
#include <string>

class Unit;

namespace ps3_name_collision {
class Body;
}

// Values a command left on the script stack: first to last; empty when last
// is below first.
struct PhysicEffectResults {
    lua_State* L = nullptr;
    int first = 1;
    int last = 0;
};

class PhysicEffectManagerInterface {
public:
    virtual ~PhysicEffectManagerInterface() = default;

    virtual void load_definitions(const std::string& directory) = 0;
    // The target at target_index, an optional function and parameter values
    // from first to last: the new id, or -1 for an unknown name.
    virtual int32_t play(const std::string& name, lua_State* L, int target_index, int first, int last) = 0;
    virtual void set_parameter(const std::string& name, int32_t index, ps3_name_collision::Body* body, bool flag,
                               const kvl::Vector3& offset) = 0;
    virtual void set_parameter(int32_t id, int32_t index, ps3_name_collision::Body* body, bool flag,
                               const kvl::Vector3& offset) = 0;
    virtual void set_parameter(const std::string& name, int32_t index, lua_State* L, int stack_index) = 0;
    virtual void set_parameter(int32_t id, int32_t index, lua_State* L, int stack_index) = 0;
    virtual bool is_playing(Unit* unit, const std::string& name) const = 0;
    virtual bool is_playing(Unit* unit) const = 0;
    virtual bool is_playing(const std::string& name) const = 0;
    virtual bool is_playing(int32_t id) const = 0;
    virtual void stop(const std::string& name) = 0;
    virtual void stop(int32_t id) = 0;
    virtual void stop_unit(Unit* unit) = 0;
    virtual void stop_all() = 0;
    virtual void update(float dt) = 0;
    virtual void unload_definitions() = 0;
    virtual int32_t effect_index(kvl::idstring name) const = 0;
    virtual kvl::idstring effect_name(int32_t index) const = 0;
    virtual bool in_effect(const std::string& name, const kvl::Vector3& position) = 0;
    virtual bool in_effect(int32_t id, const kvl::Vector3& position) = 0;
    virtual PhysicEffectResults command(const std::string& name, const std::string& text, lua_State* L, int first,
                                        int last) = 0;
    virtual PhysicEffectResults command(int32_t id, const std::string& text, lua_State* L, int first, int last) = 0;
    virtual void set_point_of_culling(const kvl::Vector3& position) = 0;
    virtual void unset_point_of_culling() = 0;
    virtual kvl::Vector3 point_of_culling() const = 0;
};
