// The binary database index, read after the project's "info.xml" (fixed) as
// the game loads it. An index that reads is looked through: every entry
// found again by its key and the entries of its type listed.
#include "fuzz_target.h"
#include "memory_filesystem.h"

#include "korvelx/config/database/database.h"
#include "korvelx/materials/texture_properties.h"

#include <string>
#include <vector>

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view database_sources[] = {"config/database/", "materials/texture_properties.cpp",
                                                  "Damaged binary database index "};

const char* const info_xml = R"x(<database name="project">
    <declare_property name="platform" values="win32,ps3"/>
    <declare_property name="localization" values="en,de,fr"/>
    <resolution_order property0="platform" property1="localization"/>
    <default uses_properties="platform"/>
    <type name="string" uses_properties="localization"/>
</database>)x";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // "texture" entries carry their record, as in the game.
    kvl::TextureProperties::register_for_textures();
    kvl_fuzz::MemoryFileSystem files;
    files.put("info.xml", info_xml);
    files.put("index.bin", std::string(reinterpret_cast<const char*>(data), size));
    kvl::Database database(false, &files, "");
    kvl_fuzz::expect_error_or_success({database_sources, kvl_fuzz::xml_sources, kvl_fuzz::archive_sources}, [&] {
        kvl::Archive info = files.open("info.xml", "r", "", 0);
        kvl::Archive index = files.open("index.bin", "r", "", 0);
        database.load_binary(info, index);
    });
    std::vector<const kvl::DatabaseEntry*> found;
    for (const kvl::DatabaseEntry& entry : database.entries()) {
        (void)database.find(entry.type(), entry.name(), entry.properties());
        found.clear();
        database.find_entries(entry.type(), found, true);
    }
    return 0;
}
