#include "scene/saves/saved_unit_data.h"

#include "physics/bodies/body.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/script_state.h"
#include "korvelx/script/values/script_serializer.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/little_endian.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/packer/bit_packer.h"
#include "korvelx/utility/packer/value_packers.h"
#include "korvelx/utility/xml/xml_string_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace {
namespace saved_unit_detail {

// The quantisers of the packed block.
struct Packers {
    kvl::FloatPacker position{-100000.0f, 100000.0f, 1.0f};
    kvl::FloatPacker velocity{-10000.0f, 10000.0f, 10.0f};
    kvl::FloatPacker angular{-40.0f, 40.0f, 0.1f};
    kvl::RotationPacker rotation{26};
    kvl::IntPacker network_id{-1, 4094};
    kvl::IntPacker unit_id{-1, 65534};
    kvl::IntPacker count{0, 127};
    kvl::IntPacker motion{0, 3};
};

const Packers& packers() {
    static const Packers made;
    return made;
}

// The block every record packs into; saves and loads run on the main thread.
std::array<uint8_t, SavedUnitData::PACKED_CAPACITY>& shared_buffer() {
    static std::array<uint8_t, SavedUnitData::PACKED_CAPACITY> buffer;
    return buffer;
}

void write_vector(const kvl::FloatPacker& packer, kvl::BitPacker& bits, const kvl::Vector3& v) {
    packer.write(bits, v.x);
    packer.write(bits, v.y);
    packer.write(bits, v.z);
}

kvl::Vector3 read_vector(const kvl::FloatPacker& packer, kvl::BitUnpacker& bits) {
    const float x = packer.read(bits);
    const float y = packer.read(bits);
    const float z = packer.read(bits);
    return {x, y, z};
}

bool rotation_is_unit(const kvl::GQuat& q) {
    const float length = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    return std::isfinite(length) && std::fabs(length - 1.0f) <= SavedUnitData::ROTATION_TOLERANCE;
}

bool within(const kvl::Vector3& v, float limit) {
    const auto in = [limit](float f) { return std::isfinite(f) && std::fabs(f) <= limit; };
    return in(v.x) && in(v.y) && in(v.z);
}

bool table_has_entries(lua_State* L, const kvl::ScriptRef& table) {
    if (table.empty())
        return false;
    const kvl::script::StackGuard guard(L);
    const int index = table.deref(L);
    if (!lua_istable(L, index))
        return false;
    lua_pushnil(L);
    return lua_next(L, index) != 0;
}

} // namespace saved_unit_detail
} // namespace

namespace sud = saved_unit_detail;

SavedUnitData::SavedUnitData(lua_State* L) : script_table(L ? kvl::ScriptRef(L) : kvl::ScriptRef()) {}

void SavedUnitData::capture(Unit& captured) {
    unit.set(&captured);
    name = captured.type_name();
    const kvl::Matrix4 transform = captured.transform();
    position = transform.translation();
    rotation = kvl::GQuat::from_matrix(transform);
    enabled = captured.enabled();
    mass_unit = captured.mass_unit();
    network_id = captured.network_id();
    unit_id = captured.id();
    constraints.clear();
    bodies.clear();
    SceneModel* model = captured.scene_model();
    if (!model)
        return;
    if (const auto* list = model->constraints())
        for (const auto& [constraint, id] : *list) {
            (void)id;
            constraints.push_back(model->is_constraint_enabled(constraint));
        }
    for (const auto& body : model->bodies()) {
        BodyState state;
        state.position = body->position();
        state.rotation = body->rotation();
        // The body's own queries give zero without an actor and for fixed
        // and editable bodies.
        state.velocity = body->velocity();
        state.angular_velocity = body->angular_velocity();
        state.enabled = (body->enable_bits() & ps3_name_collision::Body::ENABLE_SCRIPT) != 0;
        state.awake = body->active();
        state.motion_type = body->motion();
        bodies.push_back(state);
    }
}

size_t SavedUnitData::pack(kvl::BitPacker& bits, bool has_script_table) const {
    const sud::Packers& p = sud::packers();
    const float raw_position[3] = {position.x, position.y, position.z};
    bits.write_bytes(raw_position, sizeof raw_position);
    const float raw_rotation[4] = {rotation.x, rotation.y, rotation.z, rotation.w};
    bits.write_bytes(raw_rotation, sizeof raw_rotation);
    bits.write_bits(enabled ? 1u : 0u, 1);
    bits.write_bits(mass_unit ? 1u : 0u, 1);
    p.network_id.write(bits, network_id);
    p.unit_id.write(bits, unit_id);
    // The states written agree with the counts written.
    const size_t num_constraints = std::min(constraints.size(), MAX_STATES);
    p.count.write(bits, static_cast<int64_t>(num_constraints));
    for (size_t i = 0; i < num_constraints; ++i)
        bits.write_bits(constraints[i] ? 1u : 0u, 1);
    const size_t num_bodies = std::min(bodies.size(), MAX_STATES);
    p.count.write(bits, static_cast<int64_t>(num_bodies));
    for (size_t i = 0; i < num_bodies; ++i) {
        const BodyState& body = bodies[i];
        bits.write_bits(body.enabled ? 1u : 0u, 1);
        bits.write_bits(body.awake ? 1u : 0u, 1);
        p.motion.write(bits, body.motion_type);
        if (body.enabled && body.motion_type == ps3_name_collision::Body::DYNAMIC) {
            sud::write_vector(p.position, bits, body.position);
            p.rotation.write(bits, body.rotation);
            sud::write_vector(p.velocity, bits, body.velocity);
            sud::write_vector(p.angular, bits, body.angular_velocity);
        }
    }
    bits.write_bits(has_script_table ? 1u : 0u, 1);
    return bits.size();
}

bool SavedUnitData::unpack(kvl::BitUnpacker& bits) {
    const sud::Packers& p = sud::packers();
    float raw_position[3];
    bits.read_bytes(raw_position, sizeof raw_position);
    position = kvl::Vector3(raw_position[0], raw_position[1], raw_position[2]);
    float raw_rotation[4];
    bits.read_bytes(raw_rotation, sizeof raw_rotation);
    rotation = kvl::GQuat(raw_rotation[0], raw_rotation[1], raw_rotation[2], raw_rotation[3]);
    enabled = bits.read_bits(1) != 0;
    mass_unit = bits.read_bits(1) != 0;
    network_id = p.network_id.read(bits);
    unit_id = p.unit_id.read(bits);
    constraints.assign(static_cast<size_t>(p.count.read(bits)), false);
    for (size_t i = 0; i < constraints.size(); ++i)
        constraints[i] = bits.read_bits(1) != 0;
    bodies.assign(static_cast<size_t>(p.count.read(bits)), BodyState());
    for (BodyState& body : bodies) {
        body.enabled = bits.read_bits(1) != 0;
        body.awake = bits.read_bits(1) != 0;
        body.motion_type = p.motion.read(bits);
        if (body.enabled && body.motion_type == ps3_name_collision::Body::DYNAMIC) {
            body.position = sud::read_vector(p.position, bits);
            body.rotation = p.rotation.read(bits);
            body.velocity = sud::read_vector(p.velocity, bits);
            body.angular_velocity = sud::read_vector(p.angular, bits);
        }
    }
    return bits.read_bits(1) != 0;
}

std::string SavedUnitData::value_fault() const {
    const sud::Packers& p = sud::packers();
    if (!sud::within(position, MAX_COORDINATE))
        return "position out of range";
    if (!sud::rotation_is_unit(rotation))
        return "rotation not a unit quaternion";
    for (size_t i = 0; i < bodies.size(); ++i) {
        const BodyState& body = bodies[i];
        if (!(body.enabled && body.motion_type == ps3_name_collision::Body::DYNAMIC))
            continue;
        // A quantised field has more codes than steps: a code past the last
        // step (half a step beyond the range's end) is damage.
        const std::string which = "body " + std::to_string(i) + " ";
        if (!sud::within(body.position, p.position.max + 0.5f * p.position.step))
            return which + "position out of range";
        if (!sud::rotation_is_unit(body.rotation))
            return which + "rotation not a unit quaternion";
        if (!sud::within(body.velocity, p.velocity.max + 0.5f * p.velocity.step))
            return which + "velocity out of range";
        if (!sud::within(body.angular_velocity, p.angular.max + 0.5f * p.angular.step))
            return which + "angular velocity out of range";
    }
    return std::string();
}

void SavedUnitData::save(kvl::Archive& archive, kvl::ScriptSerializer& serializer, kvl::StringTable& strings,
                         lua_State* L) {
    kvl::write_u32_le(archive, identity);
    strings.write_index(archive, strings.index_of(name));
    const bool has_table = sud::table_has_entries(L, script_table);
    auto& buffer = sud::shared_buffer();
    kvl::BitPacker bits(buffer.data(), buffer.size());
    const size_t size = pack(bits, has_table);
    archive.checked_write(buffer.data(), static_cast<uint32_t>(size));
    if (!has_table)
        return;
    const kvl::script::StackGuard guard(L);
    try {
        serializer.write_value(archive, L, script_table.deref(L));
    } catch (const std::exception&) {
        kvl::log_err << "[Save] Serialisation error when writing data in function SavedUnitData::save\n" << std::flush;
        throw;
    }
}

void SavedUnitData::load(kvl::Archive& archive, kvl::ScriptSerializer& serializer, kvl::StringTable* strings,
                         lua_State* L, uint64_t end) {
    identity = kvl::read_u32_le(archive);
    unit.reset();
    if (strings) {
        const uint32_t index = strings->read_index(archive);
        if (index >= strings->size())
            throw std::range_error("[Save] Unit name index " + std::to_string(index) + " outside the string table of " +
                                   std::to_string(strings->size()));
        name = strings->idstring_at(index);
    } else {
        name = archive.read_idstring();
    }
    kvl::log_inf << name.c_str() << "\n" << std::flush;
    auto& buffer = sud::shared_buffer();
    const uint64_t start = archive.position();
    const uint64_t limit = std::min<uint64_t>(end, archive.size());
    if (start >= limit)
        throw std::range_error("[Save] Unit record past its block in '" + archive.name() + "'");
    const uint32_t available = static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), limit - start));
    kvl::read_exact(archive, buffer.data(), available);
    kvl::BitUnpacker bits(buffer.data(), available);
    const bool has_table = unpack(bits);
    archive.set_position(static_cast<int64_t>(start + bits.size()), 0);
    if (!has_table)
        return;
    const kvl::script::StackGuard guard(L);
    const int slot = serializer.read_value(archive, L);
    script_table = kvl::ScriptRef(L, slot);
}

void SavedUnitData::call_callbacks(lua_State* L, const char* function) {
    // A callback may delete this unit or add extensions: the walk checks the
    // unit before each call and reads the list afresh by position.
    for (size_t i = 0;; ++i) {
        const Unit* live = unit.get();
        if (!live || live->pending_deletion() || i >= live->extensions().size())
            return;
        const kvl::script::StackGuard guard(L);
        const int object = live->extensions()[i].second.deref(L);
        if (!lua_istable(L, object))
            continue;
        lua_getfield(L, object, function);
        if (!lua_isfunction(L, -1))
            continue;
        const kvl::script::StackValue callee(L, lua_gettop(L));
        lua_pushvalue(L, object);
        script_table.deref(L);
        kvl::script::call(callee, kvl::script::Stack(L, callee.index() + 1));
    }
}

void SavedUnitData::call_save_callbacks(lua_State* L) { call_callbacks(L, "save"); }

void SavedUnitData::call_load_callbacks(lua_State* L) { call_callbacks(L, "load"); }
