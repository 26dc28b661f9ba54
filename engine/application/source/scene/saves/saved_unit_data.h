#pragma once
// One unit of a saved game: what a save captures of it and what a load puts
// back. The fixed-size part goes into a packed bit block: poses and
// velocities of dynamic bodies quantised, rotations as their smallest three
// components.
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include "lua.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvl {
class Archive;
class BitPacker;
class BitUnpacker;
class ScriptSerializer;
class StringTable;
} // namespace kvl

class Unit;

class SavedUnitData {
public:
    // The largest packed block.
    static constexpr size_t PACKED_CAPACITY = 8000;
    // Count fields are 7 bits wide.
    static constexpr size_t MAX_STATES = 127;
    // The farthest a saved unit may stand from the origin on any axis
    // (centimetres): beyond it a float no longer places to the centimetre.
    static constexpr float MAX_COORDINATE = 1.0e7f;
    // How far a rotation's squared length may be from 1.
    static constexpr float ROTATION_TOLERANCE = 1.0e-3f;

    struct BodyState {
        kvl::Vector3 position;
        kvl::GQuat rotation;
        kvl::Vector3 velocity;
        kvl::Vector3 angular_velocity;
        bool enabled = false;
        bool awake = false;
        int32_t motion_type = 0;
    };

    // A new empty script table in L (none without a state).
    explicit SavedUnitData(lua_State* L);

    void capture(Unit& unit);
    // The record: identity, name index, packed block, script table.
    void save(kvl::Archive& archive, kvl::ScriptSerializer& serializer, kvl::StringTable& strings, lua_State* L);
    // Raises on a damaged or cut record; the packed block may not reach
    // past end (an archive position).
    void load(kvl::Archive& archive, kvl::ScriptSerializer& serializer, kvl::StringTable* strings, lua_State* L,
              uint64_t end);

    // The packed block; pack answers the bytes written.
    size_t pack(kvl::BitPacker& packer, bool has_script_table) const;
    // Answers the has-script-table bit.
    bool unpack(kvl::BitUnpacker& unpacker);
    // What is wrong with the values read (a pose that is not finite or too
    // far out, a rotation that is not a unit, a quantised value past its
    // range), or empty when they can go into the world.
    std::string value_fault() const;

    // Each extension's "save" or "load" (extension, script table); nothing
    // without a live unit, and nothing more once a callback deleted it.
    void call_save_callbacks(lua_State* L);
    void call_load_callbacks(lua_State* L);

    uint32_t identity = 0;
    // Held weakly: a callback may delete any saved unit.
    kvl::WeakPointer<Unit> unit;
    kvl::idstring name;
    kvl::Vector3 position;
    kvl::GQuat rotation;
    bool enabled = true;
    bool mass_unit = false;
    int32_t network_id = -1;
    int32_t unit_id = -1;
    std::vector<BodyState> bodies;
    std::vector<bool> constraints;
    kvl::ScriptRef script_table;

private:
    void call_callbacks(lua_State* L, const char* function);
};
