#include "datacompiler/database_index.h"

#include "datacompiler/context.h"
#include "datacompiler/report.h"
#include "datacompiler/target_files.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/config/database/database.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/layered/priority_filesystem.h"

#include <vector>

namespace datacompiler {

namespace {

// The database's files, relative to the compiler's root.
struct DatabasePaths {
    std::string text_index;
    std::string local_changes;
    std::string binary_index;
};

DatabasePaths paths_of(const std::string& root, int32_t platform) {
    const std::string folder = kvl::normalize_path(root, false, false);
    DatabasePaths paths;
    paths.text_index = folder + "/index.xml";
    paths.local_changes = folder + "/local.xml";
    paths.binary_index = kvl::inplace::compiled_xml_file_name(paths.text_index, platform);
    return paths;
}

// The binary form is made in memory first: a failure while it is made must
// not leave a part of it on disk that is newer than its sources.
void save_binary(const kvl::Database& database, kvl::FileSystem& files, const std::string& path) {
    kvl::Archive memory("memory", new kvl::MemoryDataStore(), 0, 0, true);
    database.save_binary(memory);
    std::vector<char> bytes(memory.size());
    memory.set_position(0, 0);
    if (!bytes.empty())
        memory.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));

    write_compiled_file(files, path, bytes.data(), bytes.size());
}

kvl::Archive open_for_reading(kvl::FileSystem& files, const std::string& path) {
    kvl::Archive in = files.open(path, "r", "", 0);
    if (!kvl::is_valid_archive(in))
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "in", "Could not open in file " + path);
    return in;
}

// Fills a database whose binary index was current from that index.
void load_compiled(kvl::Database& database, Context& context) {
    kvl::FileSystem& files = *context.file_system;
    const DatabasePaths paths = paths_of(database.root(), context.settings->target_platform);
    kvl::Archive info = open_for_reading(files, kvl::normalize_path(database.root(), false, false) + "/info.xml");
    kvl::Archive index = open_for_reading(files, paths.binary_index);
    database.load_binary(info, index);
}

} // namespace

bool compile_database(kvl::Database& database, Context& context) {
    kvl::FileSystem& files = *context.file_system;
    const DatabasePaths paths = paths_of(database.root(), context.settings->target_platform);
    make_directories(files, paths.binary_index);
    if (!context.rebuild_all(&Versions::database) && is_newer(files, paths.binary_index, paths.text_index) &&
        (!files.exists(paths.local_changes) || is_newer(files, paths.binary_index, paths.local_changes)))
        return false;

    *context.log << ("Compiling database " + paths.text_index + "\n") << std::flush;
    if (!database.load())
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "loaded",
                                 "Failed to load database " + database.root() + "  for compile");
    save_binary(database, files, paths.binary_index);
    return true;
}

void compile_database_index(Context& context) {
    kvl::FileSystem& files = *context.file_system;
    const int32_t platform = context.settings->target_platform;
    kvl::Database game(false, context.file_system, "db");
    const bool game_compiled = compile_database(game, context);
    kvl::Database core(false, context.file_system, "core/coredb");
    const bool core_compiled = compile_database(core, context);

    const std::string merged = kvl::inplace::compiled_xml_file_name("index.xml", platform);
    if (game_compiled || core_compiled || !files.exists(merged)) {
        if (!game_compiled)
            load_compiled(game, context);
        if (!core_compiled)
            load_compiled(core, context);
        // Entries of "db" win over those of "core/coredb" with the same key.
        const kvl::Database merge(false, context.file_system, game, core);
        save_binary(merge, files, merged);
    }

    const DatabasePaths game_paths = paths_of("db", platform);
    const DatabasePaths core_paths = paths_of("core/coredb", platform);
    write_report_target(context, merged,
                        {kvl::normalize_path(game_paths.text_index, false, false), game_paths.binary_index,
                         kvl::normalize_path(core_paths.text_index, false, false), core_paths.binary_index});
}

} // namespace datacompiler
