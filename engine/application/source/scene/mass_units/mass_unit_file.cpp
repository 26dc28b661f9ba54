// Mass unit files: the placed units of the pool types, block by block (name,
// the pool size the type needs, then position and rotation per unit),
// little-endian after the magic and the version.
#include "scene/mass_units/mass_unit_manager.h"

#include "world/unit_factory.h"
#include "world/world.h"

#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/files/whole_file.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/shared_random.h"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace mass_unit_file {

constexpr uint32_t MAGIC = 0xABCDEF00u;
constexpr uint32_t VERSION = 3;
constexpr size_t UNIT_BYTES = 28;

void append_u32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFFu));
}

void append_float(std::string& out, float value) { append_u32(out, std::bit_cast<uint32_t>(value)); }

// Reads the file's bytes and never past them: each read says whether the
// data held it.
class Reader {
public:
    explicit Reader(std::string data) : _data(std::move(data)) {}

    bool at_end() const { return _position >= _data.size(); }
    size_t size() const { return _data.size(); }
    size_t left() const { return _data.size() - _position; }
    void restart() { _position = 0; }

    bool u32(uint32_t& value) {
        if (left() < 4)
            return false;
        const auto* bytes = reinterpret_cast<const unsigned char*>(_data.data() + _position);
        value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        _position += 4;
        return true;
    }
    bool f32(float& value) {
        uint32_t bits = 0;
        if (!u32(bits))
            return false;
        value = std::bit_cast<float>(bits);
        return true;
    }
    // A NUL-terminated text; false when the data ends first.
    bool text(std::string& value) {
        const size_t nul = _data.find('\0', _position);
        if (nul == std::string::npos)
            return false;
        value.assign(_data, _position, nul - _position);
        _position = nul + 1;
        return true;
    }
    bool skip(size_t bytes) {
        if (left() < bytes)
            return false;
        _position += bytes;
        return true;
    }

private:
    std::string _data;
    size_t _position = 0;
};

// The whole file, or nothing when it cannot be read.
std::string read_file(const std::string& path) {
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    if (!files)
        return {};
    try {
        kvl::Archive archive = files->open(path, "r", "", 0);
        if (!kvl::is_valid_archive(archive))
            return {};
        return kvl::read_rest(archive);
    } catch (const std::exception& error) {
        kvl::log_err << "[MassUnitManager] Cannot read " << path << ": " << error.what() << std::endl;
        return {};
    }
}

// The magic and the version; a file without the magic is version 0 from its
// first byte.
uint32_t read_header(Reader& reader) {
    uint32_t word = 0;
    if (reader.size() > 7 && reader.u32(word) && word == MAGIC) {
        uint32_t version = 0;
        reader.u32(version);
        return version;
    }
    reader.restart();
    return 0;
}

void report_cut(const std::string& path) {
    kvl::log_wrn << "[MassUnitManager] " << path << " ends inside a block; the rest is not read" << std::endl;
}

} // namespace mass_unit_file

namespace muf = mass_unit_file;

void MassUnitManager::save(const std::string& path) {
    std::string bytes;
    muf::append_u32(bytes, muf::MAGIC);
    muf::append_u32(bytes, muf::VERSION);
    for (const auto& [name, type] : _pool_container.types()) {
        std::vector<MassUnit> records;
        gather(name, records);
        if (records.empty())
            continue;
        std::vector<kvl::Vector3> positions;
        positions.reserve(records.size());
        for (const MassUnit& record : records)
            positions.push_back(record._pos);
        bytes.append(name.c_str(), std::strlen(name.c_str()) + 1);
        muf::append_u32(bytes, estimate_pool_size(positions, type.out));
        muf::append_u32(bytes, static_cast<uint32_t>(records.size()));
        for (const MassUnit& record : records) {
            const kvl::GQuat rotation = unpack_rotation(record._rotation);
            for (float value : {record._pos.x, record._pos.y, record._pos.z, rotation.x, rotation.y, rotation.z,
                                rotation.w})
                muf::append_float(bytes, value);
        }
    }
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    if (!files)
        throw std::runtime_error("[MassUnitManager] No file system to save " + path);
    kvl::write_whole_file(*files, path, bytes);
}

void MassUnitManager::load(lua_State* L, const std::string& path, const kvl::Vector3* offset,
                           const Renames* renames) {
    muf::Reader reader(muf::read_file(path));
    const uint32_t version = muf::read_header(reader);
    const kvl::Vector3 shift = offset ? *offset : kvl::Vector3();
    World* world = World::instance();
    kvl::set_random_state(0);
    while (!reader.at_end()) {
        std::string text;
        if (!reader.text(text)) {
            muf::report_cut(path);
            break;
        }
        kvl::idstring name = kvl::idstring::from_string(text);
        if (renames) {
            const auto found = renames->find(name);
            if (found != renames->end())
                name = found->second;
        }
        const bool named = !name.empty() && !name.is_null();
        const float freq = frequency(name);
        uint32_t pool_count = 1;
        if (version >= 3) {
            if (!reader.u32(pool_count)) {
                muf::report_cut(path);
                break;
            }
            pool_count = static_cast<uint32_t>(static_cast<float>(pool_count) * freq * 0.01f);
        }
        if (named) {
            if (world)
                world->unit_factory().preload(name);
            if (_pool_container.has_type(name))
                _pool_container.preload_pool(L, name, static_cast<int32_t>(pool_count));
        }
        uint32_t unit_count = 0;
        if (!reader.u32(unit_count)) {
            muf::report_cut(path);
            break;
        }
        bool cut = false;
        for (uint32_t i = 0; i < unit_count; ++i) {
            // A count that promises more than the data holds stops here.
            if (reader.left() < muf::UNIT_BYTES) {
                cut = true;
                break;
            }
            kvl::Vector3 position;
            kvl::GQuat rotation;
            reader.f32(position.x);
            reader.f32(position.y);
            reader.f32(position.z);
            reader.f32(rotation.x);
            reader.f32(rotation.y);
            reader.f32(rotation.z);
            reader.f32(rotation.w);
            const uint32_t state = kvl::random_state() * 1664525u + 1013904223u;
            kvl::set_random_state(state);
            if (freq >= static_cast<float>(state) * 2.3283064e-8f && named)
                spawn_unit(L, name, position + shift, rotation);
        }
        if (cut) {
            muf::report_cut(path);
            break;
        }
    }
    _enable_container.trim();
    _pool_container.trim();
}

std::vector<std::string> MassUnitManager::list(const std::string& path) {
    muf::Reader reader(muf::read_file(path));
    const uint32_t version = muf::read_header(reader);
    std::vector<std::string> names;
    while (!reader.at_end()) {
        std::string name;
        uint32_t unit_count = 0;
        if (!reader.text(name) || (version > 2 && !reader.skip(4)) || !reader.u32(unit_count)) {
            muf::report_cut(path);
            break;
        }
        names.push_back(name);
        if (reader.left() / muf::UNIT_BYTES < unit_count) {
            muf::report_cut(path);
            break;
        }
        reader.skip(unit_count * muf::UNIT_BYTES);
    }
    return names;
}
