#include "korvelx/script/classes/script_file.h"

#include "korvelx/script/binding/reference_class.h"
#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/files/filesystem.h"
#include "korvelx/utility/files/whole_file.h"
#include "korvelx/utility/log.h"

#include <memory>
#include <string>

namespace kvl {

namespace {

bool script_file_written_anew(const std::string& flags) {
    return flags.find('w') != std::string::npos && flags.find('r') == std::string::npos &&
           flags.find('a') == std::string::npos;
}

} // namespace

ScriptFile::ScriptFile(const std::string& path, const std::string& flags, FileSystem& file_system)
    : _whole(script_file_written_anew(flags)) {
    _archive = _whole ? file_system.open_whole(path) : file_system.open(path, flags, std::string(), 0);
}

ScriptFile::~ScriptFile() {
    try {
        finish();
    } catch (const DiskError& error) {
        log_err << error.what() << std::endl;
    }
}

void ScriptFile::finish() {
    if (!_whole || !is_valid_archive(_archive) || _archive.closed())
        return;
    _whole = false;
    commit_whole_file(_archive);
}

void ScriptFile::puts(const std::string& text) { _archive.write_line(text); }

std::string ScriptFile::gets() {
    std::string line;
    _archive.read_line(line);
    return line;
}

bool ScriptFile::at_end() const { return _archive.position() >= _archive.size(); }

std::string ScriptFile::read() {
    const uint64_t size = _archive.size();
    const uint64_t position = _archive.position();
    std::string bytes(size > position ? size - position : 0, '\0');
    if (!bytes.empty())
        _archive.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

void ScriptFile::write(const std::string& text) {
    if (!text.empty())
        _archive.checked_write(text.data(), static_cast<uint32_t>(text.size()));
}

namespace {

ScriptFile* self(lua_State* L, const char* method) { return script::stub_object<ScriptFile>(L, method); }

int file_close(lua_State* L) {
    std::unique_ptr<ScriptFile> file(self(L, "close"));
    file->finish();
    return 0;
}

// Strings and numbers give their text, anything else the empty text.
int file_print(lua_State* L) {
    ScriptFile* file = self(L, "print");
    std::string text;
    for (int i = 2, top = lua_gettop(L); i <= top; ++i) {
        const int type = lua_type(L, i);
        if (type != LUA_TSTRING && type != LUA_TNUMBER)
            continue;
        size_t length = 0;
        const char* part = lua_tolstring(L, i, &length);
        text.append(part, length);
    }
    file->write(text);
    return 0;
}

// The script environment's own string.format does the formatting.
int file_printf(lua_State* L) {
    ScriptFile* file = self(L, "printf");
    const int arguments = lua_gettop(L) - 1;
    lua_getfield(L, LUA_GLOBALSINDEX, "string");
    lua_getfield(L, -1, "format");
    lua_remove(L, -2);
    for (int i = 2; i <= arguments + 1; ++i)
        lua_pushvalue(L, i);
    lua_call(L, arguments, 1);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    file->write(text ? std::string(text, length) : std::string());
    return 0;
}

} // namespace

void ScriptFile::register_script_methods(script::ClassBinding<ScriptFile>& binding) {
    binding.function("close", lua_guarded<&file_close>);
    binding.method<&ScriptFile::puts>("puts");
    binding.method<&ScriptFile::gets>("gets");
    binding.method<&ScriptFile::at_end>("at_end");
    binding.method<&ScriptFile::read>("read");
    binding.method<&ScriptFile::write>("write");
    binding.function("print", lua_guarded<&file_print>);
    binding.function("printf", lua_guarded<&file_printf>);
}

} // namespace kvl
