#pragma once
// Saved games: the state of the world written into "saveX.sav" of the
// user's saved games, with an info value menus can read alone. A save
// happens inside the script call; a load is checked at once and carried out
// at the start of the next frame. A damaged save reads as absent.
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/script/values/script_serializer.h"
#include "korvelx/utility/singleton.h"

#include "lua.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kvl {
class Archive;
}

class SavedGame;

class Save : public kvl::ScriptReference<Save>, public kvl::Singleton<Save> {
public:
    static constexpr uint32_t TYPE_ID = 0xC9CC8CCE;
    static constexpr const char* TYPE_NAME = "Save";
    static constexpr uint32_t TRAILER_MARKER = 0xF2846B26;
    static void register_script_methods(kvl::script::ClassBinding<Save>& binding);

    Save();
    ~Save() override;
    Save(const Save&) = delete;
    Save& operator=(const Save&) = delete;

    // The one serialiser of saved games while the Save lives.
    static kvl::ScriptSerializer* serializer_instance();
    kvl::ScriptSerializer& serializer() { return _serializer; }

    // info: the stack slot of the info value (0 for nil); options: the
    // slot of a table, else 0; text and integer go to the saved games as
    // they are. False when anything failed; the old file then stays.
    bool save(lua_State* L, const std::string& path, int info, int options, const std::string& text, int32_t integer);
    bool save_info(lua_State* L, const std::string& path, int info, int options, const std::string& text,
                   int32_t integer);
    // Reads and checks the whole file (trailer, structure, values) and
    // leaves it for the next frame; false with one logged line otherwise,
    // and then nothing changes.
    bool load(lua_State* L, const std::string& path, int options);
    // Pushes the info value, or nil; returns its slot.
    int load_info(lua_State* L, const std::string& path, int options);

    // Whether the saved games hold a file of that name.
    static bool exists(const std::string& path);

    bool load_pending() const { return !_pending_load.empty(); }
    const std::string& pending_load() const { return _pending_load; }
    // The frame's step: carries out the pending load, then forgets it.
    void update(lua_State* L);

    // The world block, for saves and for the network.
    bool write_saved_game(kvl::Archive& archive, lua_State* L);
    bool read_saved_game(kvl::Archive& archive, lua_State* L);

private:
    bool write_file(lua_State* L, const std::string& path, int info, int options, const std::string& text,
                    int32_t integer, bool with_world);
    // The info offset of a file with a valid trailer, or -1.
    static int64_t check_trailer(kvl::Archive& archive);
    void load_now(lua_State* L, const std::string& path);
    // Reads the file's world block into game; false with one WRN naming the
    // file when the file is damaged.
    static bool read_checked(SavedGame& game, kvl::Archive& archive, const std::string& path);
    void apply_loaded(SavedGame& game, const kvl::Archive& archive);
    void write_unit_reference(kvl::Archive& archive, lua_State* L, int index);
    int read_unit_reference(kvl::Archive& archive, lua_State* L);

    std::string _pending_load;
    kvl::ScriptSerializer _serializer;
};
