// The project database's own files: the input holds "info.xml",
// "index.xml" and "local.xml", separated by the byte 0x1e (without a third
// piece there is no "local.xml"), in the folder "project" of a memory file
// system. A database that loads is looked through: every entry found again
// by its key and every type listed.
#include "fuzz_target.h"
#include "memory_filesystem.h"

#include "korvelx/config/database/database.h"
#include "korvelx/materials/texture_properties.h"

#include <string>
#include <vector>

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view database_sources[] = {"config/database/", "materials/texture_properties.cpp",
                                                  "Error in local changes", "Undeclared property "};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // "texture" entries carry their record, as in the game.
    kvl::TextureProperties::register_for_textures();
    const std::vector<std::string> pieces = kvl_fuzz::split_files(data, size, 3);
    kvl_fuzz::MemoryFileSystem files;
    static const char* const names[] = {"project/info.xml", "project/index.xml", "project/local.xml"};
    for (size_t i = 0; i < pieces.size(); ++i)
        files.put(names[i], pieces[i]);
    if (pieces.size() == 1)
        files.put(names[1], "<database/>");

    kvl::Database database(false, &files, "project");
    bool loaded = false;
    kvl_fuzz::expect_error_or_success({database_sources, kvl_fuzz::xml_sources, kvl_fuzz::archive_sources},
                                      [&] { loaded = database.load(); });
    if (!loaded)
        return 0;
    std::vector<const kvl::DatabaseEntry*> found;
    for (const kvl::DatabaseEntry& entry : database.entries()) {
        (void)database.find(entry.type(), entry.name(), entry.properties());
        found.clear();
        database.find_entries(entry.type(), found, true);
    }
    return 0;
}
