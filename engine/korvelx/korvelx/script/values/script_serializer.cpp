#include "korvelx/script/values/script_serializer.h"

#include "korvelx/script/binding/reference_handle.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/script/binding/script_value.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/utility/files/little_endian.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_string_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace kvl {

namespace {

std::string hex_id(uint32_t id) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        text += digits[(id >> shift) & 0xF];
    return text;
}

void write_nil(Archive& archive) { write_u32_le(archive, ScriptSerializer::NIL_TAG); }

} // namespace

bool ScriptSerializer::write_value(Archive& archive, lua_State* L, int index) {
    // A reference writer may write values of its own while a table is open:
    // they continue the current path.
    return write(archive, L, script::absolute_index(L, index));
}

bool ScriptSerializer::write(Archive& archive, lua_State* L, int index) {
    switch (lua_type(L, index)) {
    case LUA_TNIL:
        write_nil(archive);
        return true;
    case LUA_TBOOLEAN: {
        write_u32_le(archive, BOOLEAN_TAG);
        const unsigned char byte = lua_toboolean(L, index) ? 1 : 0;
        archive.checked_write(&byte, 1);
        return true;
    }
    case LUA_TNUMBER:
        write_u32_le(archive, NUMBER_TAG);
        write_float_le(archive, static_cast<float>(lua_tonumber(L, index)));
        return true;
    case LUA_TSTRING:
        return write_string(archive, L, index);
    case LUA_TUSERDATA:
        if (lua_objlen(L, index) >= script::REFERENCE_USERDATA_SIZE)
            return write_userdata(archive, L, index);
        break;
    case LUA_TTABLE:
        return write_table(archive, L, index);
    default:
        break;
    }
    write_nil(archive);
    if (lua_type(L, index) == LUA_TFUNCTION)
        log_err << "Cannot serialize function." << std::endl;
    else
        log_err << "Cannot serialize object:" << std::endl;
    log_err << "Context: " << std::endl;
    return false;
}

bool ScriptSerializer::write_string(Archive& archive, lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    write_u32_le(archive, STRING_TAG);
    if (_string_table) {
        _string_table->write_index(archive, _string_table->index_of(std::string(text, length)));
        return true;
    }
    // Inline texts end at their zero byte: a text with one inside is cut
    // there, so the stream stays readable.
    const size_t kept = std::strlen(text);
    archive.checked_write(text, static_cast<uint32_t>(kept + 1));
    if (kept == length)
        return true;
    log_err << "Cannot serialize the whole text: it holds a zero byte." << std::endl;
    return false;
}

bool ScriptSerializer::write_userdata(Archive& archive, lua_State* L, int index) {
    if (script::is_value_userdata(L, index)) {
        const std::unique_ptr<ScriptValueBase> value(script::value_from_userdata(L, index));
        if (value) {
            write_u32_le(archive, SCRIPT_VALUE_TAG);
            write_u32_le(archive, value->type_id());
            value->save(archive);
            return true;
        }
        write_nil(archive);
        log_err << "Cannot serialize object:" << std::endl;
        log_err << "Context: " << std::endl;
        return false;
    }
    ScriptReferenceBase* object = script::resolve_handle(L, index);
    if (!object) {
        write_nil(archive);
        log_err << "Cannot serialize a reference to a dead object." << std::endl;
        return false;
    }
    const uint32_t type_id = object->type_id();
    const auto writer = _writers.find(type_id);
    if (writer == _writers.end()) {
        write_nil(archive);
        log_err << "Cannot serialize object of type " << type_id << std::endl;
        return false;
    }
    write_u32_le(archive, SCRIPT_REFERENCE_TAG);
    write_u32_le(archive, type_id);
    writer->second(*this, archive, L, index);
    return true;
}

bool ScriptSerializer::write_table(Archive& archive, lua_State* L, int index) {
    const void* table = lua_topointer(L, index);
    // A table inside itself would be written for ever; one met twice on
    // different branches is written twice.
    if (std::find(_path.begin(), _path.end(), table) != _path.end()) {
        write_nil(archive);
        log_err << "Cannot serialize a table that contains itself." << std::endl;
        return false;
    }
    if (static_cast<int>(_path.size()) >= MAX_DEPTH || !lua_checkstack(L, 4)) {
        write_nil(archive);
        log_err << "Cannot serialize tables nested this deeply." << std::endl;
        return false;
    }
    const script::StackGuard guard(L);
    uint32_t count = 0;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        lua_pop(L, 1);
        ++count;
    }
    write_u32_le(archive, TABLE_TAG);
    write_u32_le(archive, count);
    _path.push_back(table);
    // Leaves the path even when the archive fails part way.
    struct PathEntry {
        std::vector<const void*>& path;
        ~PathEntry() { path.pop_back(); }
    } entry{_path};
    bool whole = true;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        const int value = lua_gettop(L);
        whole = write(archive, L, value - 1) && whole;
        whole = write(archive, L, value) && whole;
        lua_settop(L, value - 1);
    }
    return whole;
}

int ScriptSerializer::read_value(Archive& archive, lua_State* L) {
    read(archive, L, 0);
    return lua_gettop(L);
}

void ScriptSerializer::read(Archive& archive, lua_State* L, int depth) {
    if (!lua_checkstack(L, 4))
        throw std::range_error("[ScriptSerializer] No room on the Lua stack for the value");
    const uint32_t tag = read_u32_le(archive);
    switch (tag) {
    case SCRIPT_VALUE_TAG: {
        const uint32_t type_id = read_u32_le(archive);
        const script::ValueFactory factory = script::value_factory(type_id);
        if (!factory)
            throw ErrorWithCStack("[ScriptSerializer] Cannot read script value of unknown type id " + hex_id(type_id));
        const std::unique_ptr<ScriptValueBase> value(factory());
        if (!value) {
            lua_pushnil(L);
            return;
        }
        value->load(archive);
        value->push(L);
        return;
    }
    case BOOLEAN_TAG: {
        unsigned char byte = 0;
        read_exact(archive, &byte, 1);
        lua_pushboolean(L, byte != 0);
        return;
    }
    case TABLE_TAG:
        read_table(archive, L, depth);
        return;
    case NUMBER_TAG:
        lua_pushnumber(L, read_float_le(archive));
        return;
    case STRING_TAG:
        read_string(archive, L);
        return;
    case SCRIPT_REFERENCE_TAG: {
        const uint32_t type_id = read_u32_le(archive);
        const auto reader = _readers.find(type_id);
        // The writer's bytes follow and only its reader knows their length.
        if (reader == _readers.end())
            throw ErrorWithCStack("[ScriptSerializer] No reader for script references of type id " + hex_id(type_id));
        const int top = lua_gettop(L);
        const int slot = reader->second(*this, archive, L);
        // Exactly the one value the reader returned stays.
        lua_pushvalue(L, slot);
        if (lua_gettop(L) != top + 1)
            lua_replace(L, top + 1);
        lua_settop(L, top + 1);
        return;
    }
    default:
        lua_pushnil(L);
        return;
    }
}

void ScriptSerializer::read_string(Archive& archive, lua_State* L) {
    if (_string_table) {
        const uint32_t index = _string_table->read_index(archive);
        if (index >= _string_table->size())
            throw std::range_error("[ScriptSerializer] Text index " + std::to_string(index) +
                                   " outside the string table of " + std::to_string(_string_table->size()));
        const std::string& text = _string_table->entry(index).text;
        lua_pushlstring(L, text.data(), text.size());
        return;
    }
    const uint64_t start = archive.position();
    std::string text;
    archive.read_string(text);
    if (start + text.size() + 1 > archive.size())
        throw std::range_error("Archive::checked_read() Attempt to read past end of archive '" + archive.name() + "'");
    lua_pushlstring(L, text.data(), text.size());
}

void ScriptSerializer::read_table(Archive& archive, lua_State* L, int depth) {
    if (depth >= MAX_DEPTH)
        throw std::range_error("[ScriptSerializer] Tables nested too deeply in '" + archive.name() + "'");
    const uint32_t count = read_u32_le(archive);
    lua_newtable(L);
    const int table = lua_gettop(L);
    for (uint32_t i = 0; i < count; ++i) {
        read(archive, L, depth + 1);
        // A nil or NaN key would raise a Lua error outside any protected
        // call: damage of the file, refused as such.
        if (lua_isnil(L, -1) || (lua_type(L, -1) == LUA_TNUMBER && std::isnan(lua_tonumber(L, -1))))
            throw std::range_error("[ScriptSerializer] Table key is nil or NaN in '" + archive.name() + "'");
        read(archive, L, depth + 1);
        lua_settable(L, table);
        lua_settop(L, table);
    }
}

} // namespace kvl
