#include "network/rpc_codec.h"

#include "network/rpc_packets.h"
#include "network/unit_reference.h"
#include "physics/bodies/body.h"
#include "world/world.h"
#include "physics/physiceffects/physic_effect_manager_interface.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "openal/device/device.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/binding/var.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/packer/bit_packer.h"
#include "korvelx/utility/packer/value_packers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Index fields: index + 1 over their range, -1 written as 0.
const kvl::IntPacker rpc_object_index(-1, 1022);
const kvl::IntPacker rpc_effect_index(-1, 2046);
const kvl::IntPacker rpc_bank_index(-1, 510);
const kvl::IntPacker rpc_cue_index(-1, 32766);

[[noreturn]] void rpc_fail(const char* condition, const char* message) {
    kvl::throw_check_failure("network/rpc", __LINE__, condition, message);
}

const RpcTable* rpc_table_of(const RpcParameter& parameter) {
    const RpcDeclarations* declarations = rpc_wire::declarations();
    const int32_t index = declarations ? declarations->table_index(parameter.name) : -1;
    return index < 0 ? nullptr : &declarations->table(index);
}

kvl::Vector3 rpc_vector_at(lua_State* L, int index) {
    if (kvl::script::is_value<kvl::ScriptVector3>(L, index))
        return kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, index);
    return kvl::Vector3(0.0f, 0.0f, 0.0f);
}

kvl::GQuat rpc_rotation_at(lua_State* L, int index) {
    if (kvl::script::is_value<kvl::ScriptGQuat>(L, index))
        return kvl::script::values::value_copy_of<kvl::ScriptGQuat>(L, index);
    return kvl::GQuat(0.0f, 0.0f, 0.0f, 1.0f);
}

// Clamped into the packer's range before the conversion, which is undefined
// for numbers beyond an integer's; a NaN clamps to the minimum, as a float
// parameter's does. Tables are packed outside any script call, so a number
// is held, not refused.
int64_t rpc_integer_at(lua_State* L, int index, const kvl::IntPacker& range) {
    const double number = lua_tonumber(L, index);
    if (!(number >= range.min))
        return range.min;
    return int64_t(std::min(number, double(std::max(range.min, range.max))));
}

void rpc_push_name(lua_State* L, kvl::idstring name) {
    if (name.is_null())
        lua_pushstring(L, "");
    else
        lua_pushstring(L, name.c_str());
}

kvl::idstring rpc_name_at(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER)
        return kvl::idstring();
    return kvl::idstring(lua_tostring(L, index));
}

void rpc_write_text(kvl::BitPacker& packer, lua_State* L, int index, size_t limit, int length_bytes) {
    size_t length = 0;
    const char* text = lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER
                           ? lua_tolstring(L, index, &length)
                           : "";
    length = std::min(length, limit);
    uint8_t prefix[2] = {uint8_t(length & 0xFF), uint8_t(length >> 8)};
    packer.write_bytes(prefix, size_t(length_bytes));
    packer.write_bytes(text, length);
}

std::string rpc_read_text(kvl::BitUnpacker& unpacker, int length_bytes) {
    uint8_t prefix[2] = {0, 0};
    unpacker.read_bytes(prefix, size_t(length_bytes));
    const size_t length = size_t(prefix[0]) | (size_t(prefix[1]) << 8);
    std::string text(length, '\0');
    unpacker.read_bytes(text.data(), length);
    return text;
}

Unit* rpc_unit_at(lua_State* L, int index) { return kvl::script::reference_cast<Unit>(L, index); }

int32_t rpc_body_index(const Unit& unit, const ps3_name_collision::Body* body) {
    const auto bodies = unit.body_list();
    const auto found = std::find(bodies.begin(), bodies.end(), body);
    return found == bodies.end() ? -1 : int32_t(found - bodies.begin());
}

void rpc_pack_table(kvl::BitPacker& packer, const RpcTable& table, lua_State* L, int index) {
    kvl::script::StackGuard guard(L);
    const int absolute = index > 0 ? index : lua_gettop(L) + 1 + index;
    RpcUnitContext context;
    for (const RpcParameter& var : table.vars) {
        if (lua_istable(L, absolute)) {
            rpc_push_name(L, var.name);
            lua_gettable(L, absolute);
        } else {
            lua_pushnil(L);
        }
        rpc_pack_value(packer, var, L, lua_gettop(L), context);
        lua_pop(L, 1);
    }
}

void rpc_push_unit(lua_State* L, Unit* unit) {
    if (unit)
        unit->push(L);
    else
        lua_pushnil(L);
}

} // namespace

void rpc_pack_value(kvl::BitPacker& packer, const RpcParameter& parameter, lua_State* L, int index,
                    RpcUnitContext& context) {
    switch (parameter.type) {
    case RPC_BOOL: packer.write_bits(lua_toboolean(L, index) ? 1 : 0, 1); break;
    case RPC_INT: parameter.int_packer.write(packer, rpc_integer_at(L, index, parameter.int_packer)); break;
    case RPC_FLOAT: {
        const float value = float(lua_tonumber(L, index));
        if (parameter.quantised)
            parameter.float_packer.write(packer, value);
        else
            packer.write_bytes(&value, 4);
        break;
    }
    case RPC_VECTOR3: {
        const kvl::Vector3 v = rpc_vector_at(L, index);
        if (parameter.quantised) {
            parameter.vector_packer.write(packer, v.x);
            parameter.vector_packer.write(packer, v.y);
            parameter.vector_packer.write(packer, v.z);
        } else {
            const float raw[3] = {v.x, v.y, v.z};
            packer.write_bytes(raw, sizeof raw);
        }
        break;
    }
    case RPC_UNIT_VECTOR: {
        kvl::Vector3 v = rpc_vector_at(L, index);
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (length > 0.0f)
            v = kvl::Vector3(v.x / length, v.y / length, v.z / length);
        parameter.unit_vector_packer.write(packer, v.x);
        parameter.unit_vector_packer.write(packer, v.y);
        packer.write_bits(v.z > 0.0f ? 1 : 0, 1);
        break;
    }
    case RPC_ROTATION: parameter.rotation_packer.write(packer, rpc_rotation_at(L, index)); break;
    case RPC_STRING: rpc_write_text(packer, L, index, 255, 1); break;
    case RPC_LONGSTRING: rpc_write_text(packer, L, index, 65535, 2); break;
    case RPC_UNIT: {
        Unit* unit = rpc_unit_at(L, index);
        if (unit)
            context.unit = unit;
        UnitReference::of(unit).write(packer);
        break;
    }
    case RPC_BODY: {
        auto* body = kvl::script::reference_cast<ps3_name_collision::Body>(L, index);
        Unit* unit = body ? body->unit() : nullptr;
        UnitReference::of(unit).write(packer);
        rpc_object_index.write(packer, unit ? rpc_body_index(*unit, body) : -1);
        break;
    }
    case RPC_OBJECT3D: {
        auto* object = kvl::script::reference_cast<kvl::Object3D>(L, index);
        int32_t found = -1;
        if (object && context.unit && context.unit->scene_model())
            found = context.unit->scene_model()->object_index(object->name());
        rpc_object_index.write(packer, found);
        break;
    }
    case RPC_ANIMATION_STATE:
        // The codec looks no state up in the unit's state machine: no state has an index.
        rpc_object_index.write(packer, -1);
        break;
    case RPC_PHYSIC_EFFECT: {
        // Sent as the effect's place in the definitions, which both peers
        // read alike; an empty or unknown name is -1.
        const kvl::idstring name = rpc_name_at(L, index);
        World* world = World::instance();
        PhysicEffectManagerInterface* effects = world ? world->physic_effect_manager() : nullptr;
        const int32_t found = effects && !name.is_null() ? effects->effect_index(name) : -1;
        // The packer holds indices up to 2046: one past them is sent as unknown.
        rpc_effect_index.write(packer, found <= 2046 ? found : -1);
        break;
    }
    case RPC_SOUNDBANK: {
        openal::Device* device = openal::Device::instance();
        const kvl::idstring name = rpc_name_at(L, index);
        rpc_bank_index.write(packer, device && !name.is_null() ? device->soundbank_index(name) : -1);
        break;
    }
    case RPC_CUE: {
        openal::Device* device = openal::Device::instance();
        const kvl::idstring name = rpc_name_at(L, index);
        rpc_cue_index.write(packer, device && !name.is_null() ? device->sound_index(name) : -1);
        break;
    }
    case RPC_TABLE: {
        const RpcTable* table = rpc_table_of(parameter);
        if (!table)
            rpc_fail("table != nullptr", "No table declaration for the table parameter");
        rpc_pack_table(packer, *table, L, index);
        break;
    }
    case RPC_XUID: rpc_fail("false", "Cannot pack XUID on non-xbox platform.");
    case RPC_XNADDR: rpc_fail("false", "Cannot pack XNADDR on non-xbox platform.");
    case RPC_XSESSIONINFO: rpc_fail("false", "Cannot pack XSessionInfo on non-xbox platform.");
    default: kvl::log_err << "[RPC] Cannot pack unknown parameter type" << std::endl; break;
    }
}

void rpc_decode_value(kvl::BitUnpacker& unpacker, const RpcParameter& parameter, lua_State* L,
                      RpcUnitContext& context, Connection* sender) {
    (void)sender;
    switch (parameter.type) {
    case RPC_BOOL: lua_pushboolean(L, unpacker.read_bits(1) != 0); break;
    case RPC_INT: lua_pushnumber(L, lua_Number(parameter.int_packer.read(unpacker))); break;
    case RPC_FLOAT: {
        float value = 0.0f;
        if (parameter.quantised)
            value = parameter.float_packer.read(unpacker);
        else
            unpacker.read_bytes(&value, 4);
        lua_pushnumber(L, value);
        break;
    }
    case RPC_VECTOR3: {
        kvl::Vector3 v;
        if (parameter.quantised) {
            v.x = parameter.vector_packer.read(unpacker);
            v.y = parameter.vector_packer.read(unpacker);
            v.z = parameter.vector_packer.read(unpacker);
        } else {
            float raw[3];
            unpacker.read_bytes(raw, sizeof raw);
            v = kvl::Vector3(raw[0], raw[1], raw[2]);
        }
        kvl::ScriptVector3::push_value(L, v);
        break;
    }
    case RPC_UNIT_VECTOR: {
        const float x = parameter.unit_vector_packer.read(unpacker);
        const float y = parameter.unit_vector_packer.read(unpacker);
        const bool positive = unpacker.read_bits(1) != 0;
        float z = std::clamp(std::sqrt(std::max(0.0f, 1.0f - x * x - y * y)), 0.0f, 1.0f);
        if (!positive)
            z = -z;
        kvl::ScriptVector3::push_value(L, kvl::Vector3(x, y, z));
        break;
    }
    case RPC_ROTATION: kvl::ScriptGQuat::push_value(L, parameter.rotation_packer.read(unpacker)); break;
    case RPC_STRING:
    case RPC_LONGSTRING: {
        const std::string text = rpc_read_text(unpacker, parameter.type == RPC_STRING ? 1 : 2);
        lua_pushlstring(L, text.data(), text.size());
        break;
    }
    case RPC_UNIT: {
        Unit* unit = UnitReference::read(unpacker).resolve(sender);
        context.unit = unit;
        rpc_push_unit(L, unit);
        break;
    }
    case RPC_BODY: {
        Unit* unit = UnitReference::read(unpacker).resolve(sender);
        const int32_t index = rpc_object_index.read(unpacker);
        // A received index is checked against the unit's bodies.
        ps3_name_collision::Body* body =
            unit && index >= 0 && size_t(index) < unit->num_bodies() ? unit->object_at(size_t(index)) : nullptr;
        if (body)
            body->push(L);
        else
            lua_pushnil(L);
        break;
    }
    case RPC_OBJECT3D: {
        const int32_t index = rpc_object_index.read(unpacker);
        const SceneModel* model = context.unit ? context.unit->scene_model() : nullptr;
        // A received index is checked against the model's objects.
        kvl::Object3D* object =
            model && index >= 0 && size_t(index) < model->objects().size() ? model->objects()[size_t(index)] : nullptr;
        if (object)
            object->push(L);
        else
            lua_pushnil(L);
        break;
    }
    case RPC_ANIMATION_STATE:
        // Without a state machine instance no received index names a state.
        (void)rpc_object_index.read(unpacker);
        lua_pushstring(L, "");
        break;
    case RPC_PHYSIC_EFFECT: {
        // An index outside the definitions names no effect.
        const int32_t received = rpc_effect_index.read(unpacker);
        World* world = World::instance();
        PhysicEffectManagerInterface* effects = world ? world->physic_effect_manager() : nullptr;
        lua_pushstring(L, effects ? effects->effect_name(received).c_str() : "");
        break;
    }
    case RPC_SOUNDBANK:
    case RPC_CUE: {
        const bool bank = parameter.type == RPC_SOUNDBANK;
        const int32_t index = (bank ? rpc_bank_index : rpc_cue_index).read(unpacker);
        openal::Device* device = openal::Device::instance();
        kvl::idstring name;
        if (device && index >= 0)
            name = bank ? device->soundbank_name(index) : device->sound_name(index);
        rpc_push_name(L, name);
        break;
    }
    case RPC_TABLE: {
        lua_newtable(L);
        if (const RpcTable* table = rpc_table_of(parameter)) {
            RpcUnitContext table_context;
            for (const RpcParameter& var : table->vars) {
                rpc_push_name(L, var.name);
                rpc_decode_value(unpacker, var, L, table_context, sender);
                lua_settable(L, -3);
            }
        }
        break;
    }
    case RPC_XUID: rpc_fail("false", "Cannot unpack XUID on non-Xbox computer.");
    case RPC_XNADDR: rpc_fail("false", "Cannot unpack XNADDR on non-Xbox computer.");
    case RPC_XSESSIONINFO: rpc_fail("false", "Cannot unpack XSessionInfo on non-Xbox computer.");
    default:
        kvl::log_err << "[RPC] Cannot unpack unknown parameter type" << std::endl;
        lua_pushnil(L);
        break;
    }
}

void rpc_skip_value(kvl::BitUnpacker& unpacker, const RpcParameter& parameter) {
    switch (parameter.type) {
    case RPC_BOOL: unpacker.read_bits(1); break;
    case RPC_INT: parameter.int_packer.read(unpacker); break;
    case RPC_FLOAT:
        if (parameter.quantised)
            parameter.float_packer.read(unpacker);
        else
            unpacker.read_u32();
        break;
    case RPC_VECTOR3:
        for (int i = 0; i < 3; ++i) {
            if (parameter.quantised)
                parameter.vector_packer.read(unpacker);
            else
                unpacker.read_u32();
        }
        break;
    case RPC_UNIT_VECTOR:
        parameter.unit_vector_packer.read(unpacker);
        parameter.unit_vector_packer.read(unpacker);
        unpacker.read_bits(1);
        break;
    case RPC_ROTATION: parameter.rotation_packer.read(unpacker); break;
    case RPC_STRING:
    case RPC_LONGSTRING: rpc_read_text(unpacker, parameter.type == RPC_STRING ? 1 : 2); break;
    case RPC_UNIT: UnitReference::read(unpacker); break;
    case RPC_BODY:
        UnitReference::read(unpacker);
        rpc_object_index.read(unpacker);
        break;
    case RPC_OBJECT3D:
    case RPC_ANIMATION_STATE: rpc_object_index.read(unpacker); break;
    case RPC_PHYSIC_EFFECT: rpc_effect_index.read(unpacker); break;
    case RPC_SOUNDBANK: rpc_bank_index.read(unpacker); break;
    case RPC_CUE: rpc_cue_index.read(unpacker); break;
    case RPC_TABLE:
        if (const RpcTable* table = rpc_table_of(parameter))
            for (const RpcParameter& var : table->vars)
                rpc_skip_value(unpacker, var);
        break;
    case RPC_XUID: rpc_fail("false", "Cannot unpack XUID on non-xbox computer.");
    case RPC_XNADDR: rpc_fail("false", "Cannot unpack XNADDR on non-xbox computer.");
    case RPC_XSESSIONINFO: rpc_fail("false", "Cannot unpack XSessionInfo on non-Xbox computer.");
    default: break;
    }
}

size_t rpc_measure_block(const std::vector<RpcParameter>& parameters, const uint8_t* bytes, size_t size) {
    kvl::BitUnpacker unpacker(bytes, size);
    for (const RpcParameter& parameter : parameters)
        rpc_skip_value(unpacker, parameter);
    return unpacker.size();
}

std::vector<uint8_t> rpc_pack_block(const std::vector<RpcParameter>& parameters, lua_State* L, int first,
                                    int count) {
    static uint8_t block[1500];
    kvl::BitPacker packer(block, sizeof block);
    RpcUnitContext context;
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (int(i) < count) {
            rpc_pack_value(packer, parameters[i], L, first + int(i), context);
        } else {
            lua_pushnil(L);
            rpc_pack_value(packer, parameters[i], L, lua_gettop(L), context);
            lua_pop(L, 1);
        }
    }
    return std::vector<uint8_t>(packer.data(), packer.data() + packer.size());
}

std::vector<uint8_t> rpc_pack_table_fields(const RpcTable& table, lua_State* L, int index) {
    static uint8_t block[1500];
    kvl::BitPacker packer(block, sizeof block);
    rpc_pack_table(packer, table, L, index);
    return std::vector<uint8_t>(packer.data(), packer.data() + packer.size());
}

void rpc_copy_table_fields(const RpcTable& table, const uint8_t* bytes, size_t size, lua_State* L, int index,
                           Connection* sender) {
    kvl::script::StackGuard guard(L);
    const int absolute = index > 0 ? index : lua_gettop(L) + 1 + index;
    kvl::BitUnpacker unpacker(bytes, size);
    RpcUnitContext context;
    for (const RpcParameter& var : table.vars) {
        rpc_decode_value(unpacker, var, L, context, sender);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        rpc_push_name(L, var.name);
        lua_insert(L, -2);
        lua_settable(L, absolute);
    }
}

int rpc_decode_block(const std::vector<RpcParameter>& parameters, const uint8_t* bytes, size_t size, lua_State* L,
                     Connection* sender) {
    kvl::BitUnpacker unpacker(bytes, size);
    RpcUnitContext context;
    for (const RpcParameter& parameter : parameters)
        rpc_decode_value(unpacker, parameter, L, context, sender);
    return int(parameters.size());
}
