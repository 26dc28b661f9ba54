#pragma once
// The format version of each kind of compiled blob. The version file keeps
// the versions the compiled files on disk were made with; when this
// compiler's version of a kind differs, every file of that kind is compiled
// again, whatever its time.
#include <cstdint>
#include <string>

namespace kvl {
class FileSystem;
}

namespace datacompiler {

struct Versions {
    int32_t font = 0;
    int32_t lua = 0;
    int32_t animation = 0;
    int32_t xmb = 0;
    int32_t ogg_info = 0;
    int32_t database = 0;
    int32_t physx_cooking = 0;

    // This compiler's versions; production Lua (lua_mode 1) is lua -1, so
    // that switching the mode compiles every Lua file again.
    static Versions current(int32_t lua_mode);

    // The stored versions: all 0 when the file is missing, empty or
    // malformed (the last two with a WRN line), 0 for each attribute it
    // lacks. The root element's name is not checked.
    static Versions read(kvl::FileSystem& files, const std::string& path);
    // One "compile_version" element with the seven attributes, written
    // without indentation as the file's whole content.
    void write(kvl::FileSystem& files, const std::string& path) const;

    bool operator==(const Versions&) const = default;
};

} // namespace datacompiler
