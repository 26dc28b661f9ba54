#include "scene/saves/save.h"

#include "scene/saves/saved_game.h"
#include "scene/saves/unit_reference.h"
#include "world/slot_mask.h"
#include "world/unit.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/files/little_endian.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/layered/savedgames_filesystem.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/matrix4.h"

#include <stdexcept>

namespace {
namespace save_detail {

kvl::ScriptSerializer* g_serializer = nullptr;

constexpr uint8_t REFERENCE_SAVED = 0;
constexpr uint8_t REFERENCE_BY_ID = 1;
constexpr uint8_t REFERENCE_NEAREST = 2;
// The trailer: info offset and marker.
constexpr uint64_t TRAILER_BYTES = 8;

// Saves live only in the saved-games folder, under its names: every save
// call goes there, whatever other folders the virtual file system mounts.
kvl::FileSystem* save_files() { return kvl::SavedGamesFileSystem::instance(); }

kvl::Archive open_save(const std::string& path, const char* mode, int options, const std::string& text,
                       int32_t integer) {
    kvl::FileSystem* files = save_files();
    if (!files)
        return kvl::Archive();
    try {
        return files->open_savegame(path, mode, 0, options, text, integer);
    } catch (const kvl::DiskError&) {
        // A file that is not there, or not readable, has no store.
        return kvl::Archive();
    }
}

} // namespace save_detail
} // namespace

namespace svd = save_detail;

Save::Save() {
    register_instance(this);
    svd::g_serializer = &_serializer;
    _serializer.register_writer(Unit::TYPE_ID, [this](kvl::ScriptSerializer&, kvl::Archive& archive, lua_State* L,
                                                      int index) { write_unit_reference(archive, L, index); });
    _serializer.register_reader(Unit::TYPE_ID, [this](kvl::ScriptSerializer&, kvl::Archive& archive, lua_State* L) {
        return read_unit_reference(archive, L);
    });
}

Save::~Save() {
    if (svd::g_serializer == &_serializer)
        svd::g_serializer = nullptr;
}

kvl::ScriptSerializer* Save::serializer_instance() { return svd::g_serializer; }

bool Save::exists(const std::string& path) {
    kvl::FileSystem* files = svd::save_files();
    return files && files->exists(path);
}

void Save::write_unit_reference(kvl::Archive& archive, lua_State* L, int index) {
    const Unit* unit = kvl::script::reference_cast<Unit>(L, index);
    uint32_t identity = 0;
    if (savegame::UnitReferenceRegistry::instance().identity_of(unit, identity)) {
        archive.checked_write(&svd::REFERENCE_SAVED, 1);
        kvl::write_u32_le(archive, identity);
    } else if (unit->id() != -1) {
        archive.checked_write(&svd::REFERENCE_BY_ID, 1);
        kvl::write_u32_le(archive, static_cast<uint32_t>(unit->id()));
    } else {
        archive.checked_write(&svd::REFERENCE_NEAREST, 1);
        kvl::write_u32_le(archive, static_cast<uint32_t>(unit->reference_word()));
        const std::string name = unit->type_name().to_string();
        archive.checked_write(name.c_str(), static_cast<uint32_t>(name.size() + 1));
        const kvl::Vector3 position = unit->transform().translation();
        kvl::write_floats_le(archive, &position.x, 3);
    }
}

int Save::read_unit_reference(kvl::Archive& archive, lua_State* L) {
    uint8_t kind = 0;
    kvl::read_exact(archive, &kind, 1);
    switch (kind) {
    case svd::REFERENCE_SAVED: {
        const uint32_t identity = kvl::read_u32_le(archive);
        (new savegame::UnitReference(identity))->push(L);
        savegame::UnitReferenceRegistry::instance().add_pending(identity);
        break;
    }
    case svd::REFERENCE_BY_ID: {
        const int32_t id = static_cast<int32_t>(kvl::read_u32_le(archive));
        if (Unit* unit = Unit::find_by_id(id))
            unit->push(L);
        else
            lua_pushnil(L);
        break;
    }
    case svd::REFERENCE_NEAREST: {
        kvl::read_u32_le(archive);
        const uint64_t start = archive.position();
        std::string name;
        archive.read_string(name);
        if (start + name.size() + 1 > archive.size())
            throw std::range_error("[Save] Unit reference cut short in '" + archive.name() + "'");
        kvl::Vector3 position;
        kvl::read_floats_le(archive, &position.x, 3);
        FindUnitCollector nearest(kvl::idstring(name.c_str()), position);
        if (World* world = World::instance())
            world->unit_manager().get_enabled_units(nearest, SlotMask(1));
        if (Unit* unit = nearest.found())
            unit->push(L);
        else
            lua_pushnil(L);
        break;
    }
    default:
        throw std::range_error("[Save] Unknown unit reference kind " + std::to_string(kind) + " in '" +
                               archive.name() + "'");
    }
    return lua_gettop(L);
}

bool Save::write_saved_game(kvl::Archive& archive, lua_State* L) {
    savegame::UnitReferenceRegistry::instance().clear();
    SavedGame game(L, _serializer);
    if (World* world = World::instance())
        game.collect_units(*world);
    game.save(archive);
    kvl::log_inf << "[Save] '" << archive.name() << "' saved." << std::endl;
    return true;
}

bool Save::read_saved_game(kvl::Archive& archive, lua_State* L) {
    savegame::UnitReferenceRegistry::instance().clear();
    SavedGame game(L, _serializer);
    // Read whole before anything in the world changes; the block is all
    // the archive holds.
    game.load(archive, archive.size());
    apply_loaded(game, archive);
    return true;
}

void Save::apply_loaded(SavedGame& game, const kvl::Archive& archive) {
    if (World* world = World::instance())
        game.apply(*world);
    kvl::log_inf << "[Save] '" << archive.name() << "' loaded." << std::endl;
}

bool Save::write_file(lua_State* L, const std::string& path, int info, int options, const std::string& text,
                      int32_t integer, bool with_world) {
    kvl::Archive archive = svd::open_save(path, "w", options, text, integer);
    if (!kvl::is_valid_archive(archive)) {
        kvl::log_err << "[Save] Save error to " << path << std::endl;
        return false;
    }
    // The save is made in memory under the file's name and handed over only
    // when whole: a save that fails part way writes nothing, and the store,
    // given no bytes, leaves the old file as it was.
    kvl::Archive made(archive.name(), new kvl::MemoryDataStore, 0, 0, true);
    try {
        if (with_world)
            write_saved_game(made, L);
        const uint64_t info_offset = made.size();
        made.set_position(static_cast<int64_t>(info_offset), 0);
        const kvl::script::StackGuard guard(L);
        if (info == 0)
            lua_pushnil(L);
        else
            lua_pushvalue(L, info);
        _serializer.write_value(made, L, lua_gettop(L));
        kvl::write_u32_le(made, with_world ? static_cast<uint32_t>(info_offset) : 0u);
        kvl::write_u32_le(made, TRAILER_MARKER);
    } catch (const std::exception& error) {
        kvl::log_err << (with_world ? "[Save] Serialisation error when writing data in function Save::save\n"
                                    : "[Save] Serialisation error when writing data in function Save::save_info")
                     << error.what() << std::endl;
        kvl::log_err << "[Save] Save error to " << path << std::endl;
        return false;
    }
    // The file lands only when the close puts it in place whole.
    bool closed = false;
    try {
        made.set_position(0, 0);
        const std::string bytes = kvl::read_rest(made);
        archive.checked_write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        closed = archive.close();
    } catch (const std::exception& error) {
        kvl::log_err << error.what() << std::endl;
    }
    if (!closed)
        kvl::log_err << "[Save] Save error to " << path << std::endl;
    return closed;
}

bool Save::save(lua_State* L, const std::string& path, int info, int options, const std::string& text,
                int32_t integer) {
    return write_file(L, path, info, options, text, integer, true);
}

bool Save::save_info(lua_State* L, const std::string& path, int info, int options, const std::string& text,
                     int32_t integer) {
    return write_file(L, path, info, options, text, integer, false);
}

int64_t Save::check_trailer(kvl::Archive& archive) {
    const uint64_t size = archive.size();
    if (size < svd::TRAILER_BYTES)
        return -1;
    archive.set_position(static_cast<int64_t>(size - svd::TRAILER_BYTES), 0);
    const uint32_t offset = kvl::read_u32_le(archive);
    const uint32_t marker = kvl::read_u32_le(archive);
    archive.set_position(0, 0);
    if (marker != TRAILER_MARKER || offset > size - svd::TRAILER_BYTES)
        return -1;
    return offset;
}

bool Save::load(lua_State* L, const std::string& path, int options) {
    if (!Save::exists(path)) {
        kvl::log_err << "[Save] Could not find " << path << std::endl;
        return false;
    }
    kvl::Archive archive = svd::open_save(path, "r", options, std::string(), 0);
    if (!kvl::is_valid_archive(archive)) {
        kvl::log_err << "[Save] Load error from " << path << std::endl;
        return false;
    }
    // A file the next frame could not put into the world whole is refused
    // now: the block is read and checked here, and again when it is loaded.
    const kvl::script::StackGuard guard(L);
    savegame::UnitReferenceRegistry::instance().clear();
    {
        SavedGame game(L, _serializer);
        if (!read_checked(game, archive, path))
            return false;
    }
    savegame::UnitReferenceRegistry::instance().clear();
    _pending_load = path;
    return true;
}

bool Save::read_checked(SavedGame& game, kvl::Archive& archive, const std::string& path) {
    const int64_t block_end = check_trailer(archive);
    std::string why = "no trailer";
    if (block_end >= 0) {
        try {
            game.load(archive, static_cast<uint64_t>(block_end));
            return true;
        } catch (const std::exception& error) {
            why = error.what();
        }
    }
    kvl::log_wrn << "[Save] File is corrupt " << path << " (" << why << ")" << std::endl;
    return false;
}

int Save::load_info(lua_State* L, const std::string& path, int options) {
    kvl::Archive archive = svd::open_save(path, "r", options, std::string(), 0);
    if (!kvl::is_valid_archive(archive)) {
        kvl::log_err << "[Save] Load info error from " << path << std::endl;
        lua_pushnil(L);
        return lua_gettop(L);
    }
    const int64_t offset = check_trailer(archive);
    if (offset < 0) {
        kvl::log_wrn << "[Save] File is corrupt " << path << std::endl;
        lua_pushnil(L);
        return lua_gettop(L);
    }
    const int top = lua_gettop(L);
    try {
        archive.set_position(offset, 0);
        _serializer.set_string_table(nullptr);
        const int slot = _serializer.read_value(archive, L);
        lua_pushvalue(L, slot);
        lua_replace(L, top + 1);
        lua_settop(L, top + 1);
    } catch (const std::exception&) {
        lua_settop(L, top);
        kvl::log_err << "[Save] Serialisation error when reading data in function Save::load_info\n" << std::flush;
        lua_pushnil(L);
    }
    return lua_gettop(L);
}

void Save::load_now(lua_State* L, const std::string& path) {
    if (!Save::exists(path)) {
        kvl::log_err << "[Save] Could not find " << path << std::endl;
        return;
    }
    kvl::Archive archive = svd::open_save(path, "r", 0, std::string(), 0);
    if (!kvl::is_valid_archive(archive)) {
        kvl::log_err << "[Save] Load error from " << path << std::endl;
        return;
    }
    savegame::UnitReferenceRegistry::instance().clear();
    SavedGame game(L, _serializer);
    // The block is read whole before the world changes: a damaged one
    // leaves the world as it was.
    if (read_checked(game, archive, path))
        apply_loaded(game, archive);
}

void Save::update(lua_State* L) {
    const std::string path = _pending_load;
    _pending_load.clear();
    if (path.empty())
        return;
    const kvl::script::StackGuard guard(L);
    load_now(L, path);
}
