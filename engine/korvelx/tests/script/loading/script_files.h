#pragma once
// A temporary folder mounted as the virtual file system, with helpers that
// write scripts into it and compile them to their compiled twins, as the data
// compiler would.
#include "../../files/temp_folder.h"

#include "korvelx/script/loading/chunk_io.h"
#include "korvelx/utility/files/compiled_file_path.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace kvl_test {

// An in-memory archive holding bytes, positioned at the start.
inline kvl::Archive growable_archive(const std::string& bytes) {
    kvl::Archive archive("memory", new kvl::MemoryDataStore(), 0, 0, true);
    if (!bytes.empty())
        archive.checked_write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    archive.set_position(0, 0);
    return archive;
}

inline std::string archive_bytes(kvl::Archive& archive) {
    std::string bytes(archive.size(), '\0');
    archive.set_position(0, 0);
    if (!bytes.empty())
        archive.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// Byte code of a source text.
inline std::string compile_text(const std::string& source, bool production, bool swap,
                                const std::string& chunk_name = "test.lua") {
    kvl::Archive in = growable_archive(source);
    kvl::Archive out = growable_archive("");
    kvl::compile_lua_chunk(chunk_name, in, out, production, swap);
    return archive_bytes(out);
}

class ScriptFiles {
public:
    ScriptFiles() : _files(std::make_unique<kvl::DiskFileSystem>(_folder.path())) {}

    const TempFolder& folder() const { return _folder; }

    // Writes path (such as "data/lib/util.lua") and compiles it, with its path
    // as chunk name, to the compiled twin that the game loads.
    void add_compiled(const std::string& path, const std::string& source) {
        _folder.write(path, source);
        kvl::FileSystem& files = _files.top();
        kvl::Archive in = files.open(path, "r", "", 0);
        std::string compiled = kvl::compiled_file_path(path, 0);
        std::replace(compiled.begin(), compiled.end(), '\\', '/');
        _folder.make_dir(compiled.substr(0, compiled.rfind('/')));
        kvl::Archive out = files.open(compiled, "w", "", 0);
        kvl::compile_lua_chunk(path, in, out, false, false);
        in.close();
        out.close();
    }

private:
    TempFolder _folder;
    kvl::VirtualFileSystem _files;
};

} // namespace kvl_test
