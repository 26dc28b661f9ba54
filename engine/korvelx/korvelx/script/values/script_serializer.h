#pragma once
// ScriptSerializer: Lua values (usually whole tables of script state) as a
// tagged little-endian stream inside saved games and level data. Plain values
// are handled here, script values write their own archive forms, and script
// references go through writers and readers that their owners register per
// class. Texts go inline, or into a string table that the owner attaches for
// one save or load and writes itself.
#include "lua.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace kvl {

class Archive;
class StringTable;

class ScriptSerializer {
public:
    static constexpr uint32_t NIL_TAG = 0x852438D0;
    static constexpr uint32_t BOOLEAN_TAG = 0x84E2C64F;
    static constexpr uint32_t NUMBER_TAG = 0xB1BC248A;
    static constexpr uint32_t STRING_TAG = 0xB45CFFE0;
    static constexpr uint32_t SCRIPT_VALUE_TAG = 0x2063C160;
    static constexpr uint32_t SCRIPT_REFERENCE_TAG = 0xB8AF13EA;
    static constexpr uint32_t TABLE_TAG = 0xAAB9E1DE;

    // Tables nested deeper than this are not written (nil instead) and not read.
    static constexpr int MAX_DEPTH = 1000;

    // Writes the reference at the stack index after its tag and type id.
    using Writer = std::function<void(ScriptSerializer&, Archive&, lua_State*, int)>;
    // Reads one reference, pushes it and returns its stack slot.
    using Reader = std::function<int(ScriptSerializer&, Archive&, lua_State*)>;

    ScriptSerializer() = default;

    void set_string_table(StringTable* table) { _string_table = table; }
    StringTable* string_table() const { return _string_table; }

    void register_writer(uint32_t type_id, Writer writer) { _writers[type_id] = std::move(writer); }
    void register_reader(uint32_t type_id, Reader reader) { _readers[type_id] = std::move(reader); }

    // Writes the value at index; true when everything was written as itself.
    // What cannot be written becomes nil in the stream, which stays readable.
    bool write_value(Archive& archive, lua_State* L, int index);
    // Reads one value, pushes it and returns its slot. A damaged or truncated
    // stream, or an id that this side cannot read, raises an error.
    int read_value(Archive& archive, lua_State* L);

private:
    bool write(Archive& archive, lua_State* L, int index);
    bool write_string(Archive& archive, lua_State* L, int index);
    bool write_userdata(Archive& archive, lua_State* L, int index);
    bool write_table(Archive& archive, lua_State* L, int index);
    void read(Archive& archive, lua_State* L, int depth);
    void read_string(Archive& archive, lua_State* L);
    void read_table(Archive& archive, lua_State* L, int depth);

    StringTable* _string_table = nullptr;
    std::unordered_map<uint32_t, Writer> _writers;
    std::unordered_map<uint32_t, Reader> _readers;
    // The tables being written, outermost first.
    std::vector<const void*> _path;
};

} // namespace kvl
