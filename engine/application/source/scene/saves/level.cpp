#include "scene/saves/level.h"

#include "world/unit.h"

#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/little_endian.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/files/whole_file.h"

#include <cmath>
#include <stdexcept>

namespace level_detail {

// Placements come from outside: a coordinate that is not finite or lies far
// beyond any world (cm), or a rotation that is not a unit quaternion, would
// otherwise reach the spawn's own check, which names neither file nor unit.
constexpr float MAX_COORDINATE = 1e10f;
constexpr float ROTATION_LENGTH_TOLERANCE = 0.01f;

bool coordinate_fits(float value) { return kvl::nice(value) && std::fabs(value) <= MAX_COORDINATE; }

bool placement_fits(const kvl::Vector3& position, const float (&q)[4]) {
    if (!coordinate_fits(position.x) || !coordinate_fits(position.y) || !coordinate_fits(position.z))
        return false;
    for (float component : q)
        if (!kvl::nice(component))
            return false;
    // In double: a component near the float limit squares past it.
    const double length = std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] +
                                    double(q[3]) * q[3]);
    return std::fabs(length - 1.0) <= ROTATION_LENGTH_TOLERANCE;
}

// Each unit record holds at least its name, id, place and data length.
constexpr uint64_t UNIT_RECORD_BYTES = 4 + 4 + 3 * 4 + 4 * 4 + 4;
constexpr uint64_t LAYER_RECORD_BYTES = 4 + 4;
constexpr uint64_t DATA_RECORD_BYTES = 4 + 4;

uint32_t checked_count(kvl::Archive& archive, uint64_t record_bytes) {
    const uint32_t count = kvl::read_u32_le(archive);
    archive.check_count(count, record_bytes);
    return count;
}

kvl::idstring read_name(kvl::Archive& archive, kvl::StringTable& strings) {
    const uint32_t index = kvl::read_u32_le(archive);
    if (index >= strings.size())
        throw std::range_error("[Level] Text index " + std::to_string(index) + " outside the string table of " +
                               std::to_string(strings.size()) + " in '" + archive.name() + "'");
    return strings.idstring_at(index);
}

std::string read_bytes(kvl::Archive& archive) {
    const uint32_t length = kvl::read_u32_le(archive);
    archive.check_count(length, 1);
    std::string bytes(length, '\0');
    if (length > 0)
        kvl::read_exact(archive, bytes.data(), length);
    return bytes;
}

void write_bytes(kvl::Archive& archive, const std::string& bytes) {
    kvl::write_u32_le(archive, static_cast<uint32_t>(bytes.size()));
    if (!bytes.empty())
        archive.checked_write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

} // namespace level_detail

namespace ld = level_detail;

Level::Level() {
    _serializer.register_writer(Unit::TYPE_ID, [](kvl::ScriptSerializer&, kvl::Archive& archive, lua_State* L, int index) {
        const Unit* unit = kvl::script::reference_cast<Unit>(L, index);
        if (unit->id() == -1)
            kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "unit->editor_id() != -1", std::string());
        kvl::write_u32_le(archive, static_cast<uint32_t>(unit->id()));
    });
    _serializer.register_reader(Unit::TYPE_ID, [](kvl::ScriptSerializer&, kvl::Archive& archive, lua_State* L) {
        const int32_t id = static_cast<int32_t>(kvl::read_u32_le(archive));
        if (Unit* unit = Unit::find_by_id(id))
            unit->push(L);
        else
            lua_pushnil(L);
        return lua_gettop(L);
    });
}

Level::~Level() = default;

std::unique_ptr<Level> Level::load(const std::string& path) {
    auto level = std::make_unique<Level>();
    level->_file_name = path;
    kvl::Archive archive = kvl::VirtualFileSystem::instance()->open(path, "r", "", 0);
    level->read(archive);
    return level;
}

void Level::read(kvl::Archive& archive) {
    const uint32_t version = kvl::read_u32_le(archive);
    KVL_CHECK_MSG(version == FILE_VERSION, "Unknown level file version.");
    _strings.read(archive);
    const uint32_t layer_count = ld::checked_count(archive, ld::LAYER_RECORD_BYTES);
    _layers.resize(layer_count);
    for (LevelLayer& layer : _layers) {
        layer.name = ld::read_name(archive, _strings);
        const uint32_t unit_count = ld::checked_count(archive, ld::UNIT_RECORD_BYTES);
        layer.units.resize(unit_count);
        for (size_t index = 0; index < layer.units.size(); ++index) {
            LevelUnit& unit = layer.units[index];
            unit.name = ld::read_name(archive, _strings);
            unit.editor_id = static_cast<int32_t>(kvl::read_u32_le(archive));
            kvl::read_floats_le(archive, &unit.position.x, 3);
            float q[4];
            kvl::read_floats_le(archive, q, 4);
            if (!ld::placement_fits(unit.position, q))
                throw std::range_error("[Level] Unit " + std::to_string(index) + " ('" + unit.name.to_string() +
                                       "', editor id " + std::to_string(unit.editor_id) + ") of layer '" +
                                       layer.name.to_string() + "' in '" + archive.name() +
                                       "' has a position that is not finite or beyond 1e10, or a rotation "
                                       "that is not of unit length");
            unit.rotation = kvl::GQuat(q[0], q[1], q[2], q[3]);
            unit.data = ld::read_bytes(archive);
        }
    }
    const uint32_t data_count = ld::checked_count(archive, ld::DATA_RECORD_BYTES);
    for (uint32_t i = 0; i < data_count; ++i) {
        const kvl::idstring key = ld::read_name(archive, _strings);
        _data[key] = ld::read_bytes(archive);
    }
}

void Level::save(const std::string& path) {
    kvl::Archive archive = kvl::VirtualFileSystem::instance()->open_whole(path);
    write(archive);
    kvl::commit_whole_file(archive);
}

void Level::write(kvl::Archive& archive) {
    // The texts of a loaded file come first, each once, then those added since.
    kvl::StringTable strings(4);
    for (uint32_t i = 0; i < _strings.size(); ++i)
        strings.index_of(_strings.entry(i).text);
    for (const LevelLayer& layer : _layers) {
        strings.index_of(layer.name);
        for (const LevelUnit& unit : layer.units)
            strings.index_of(unit.name);
    }
    for (const auto& entry : _data)
        strings.index_of(entry.first);
    _strings = strings;

    kvl::write_u32_le(archive, FILE_VERSION);
    _strings.write(archive);
    kvl::write_u32_le(archive, static_cast<uint32_t>(_layers.size()));
    for (const LevelLayer& layer : _layers) {
        kvl::write_u32_le(archive, _strings.index_of(layer.name));
        kvl::write_u32_le(archive, static_cast<uint32_t>(layer.units.size()));
        for (const LevelUnit& unit : layer.units) {
            kvl::write_u32_le(archive, _strings.index_of(unit.name));
            kvl::write_u32_le(archive, static_cast<uint32_t>(unit.editor_id));
            kvl::write_floats_le(archive, &unit.position.x, 3);
            const float q[4] = {unit.rotation.x, unit.rotation.y, unit.rotation.z, unit.rotation.w};
            kvl::write_floats_le(archive, q, 4);
            ld::write_bytes(archive, unit.data);
        }
    }
    kvl::write_u32_le(archive, static_cast<uint32_t>(_data.size()));
    for (const auto& [key, bytes] : _data) {
        kvl::write_u32_le(archive, _strings.index_of(key));
        ld::write_bytes(archive, bytes);
    }
}

void Level::set_layer(kvl::idstring name) {
    for (size_t i = 0; i < _layers.size(); ++i) {
        if (_layers[i].name == name) {
            _current_layer = static_cast<int32_t>(i);
            return;
        }
    }
    _layers.push_back(LevelLayer{name, {}});
    _current_layer = static_cast<int32_t>(_layers.size() - 1);
}

void Level::add_unit(lua_State* L, const Unit& unit, int value_index) {
    // Signed against the count: a layer of -1 is no layer.
    if (_current_layer < 0 || static_cast<size_t>(_current_layer) >= _layers.size())
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "_current_layer < _layers.size()",
                                 "must set_layer before add_unit");
    LevelUnit added;
    added.name = unit.type_name();
    added.editor_id = unit.id();
    added.position = unit.position();
    added.rotation = unit.rotation();
    added.data = serialise(L, value_index);
    _layers[static_cast<size_t>(_current_layer)].units.push_back(std::move(added));
}

void Level::add_data(lua_State* L, kvl::idstring key, int value_index) { _data[key] = serialise(L, value_index); }

void Level::push_data(lua_State* L, kvl::idstring key) { push_value(L, _data[key]); }

std::string Level::serialise(lua_State* L, int index) {
    const int absolute = index > 0 ? index : lua_gettop(L) + index + 1;
    kvl::Archive archive("memory", new kvl::MemoryDataStore, 0, 0, true);
    _serializer.write_value(archive, L, absolute);
    archive.set_position(0, 0);
    return kvl::read_rest(archive);
}

void Level::push_value(lua_State* L, const std::string& bytes) {
    if (bytes.empty()) {
        lua_pushnil(L);
        return;
    }
    const int top = lua_gettop(L);
    kvl::Archive archive("memory", new kvl::ConstMemoryDataStore(bytes.data(), static_cast<uint32_t>(bytes.size()), false),
                         0, bytes.size(), false);
    try {
        const int slot = _serializer.read_value(archive, L);
        lua_pushvalue(L, slot);
        lua_replace(L, top + 1);
        lua_settop(L, top + 1);
    } catch (...) {
        lua_settop(L, top);
        throw;
    }
}
