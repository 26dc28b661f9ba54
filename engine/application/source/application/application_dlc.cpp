// Downloadable content brings compiled database indexes of its own; the
// start-up folds each into the project database.
#include "application.h"

#include "context/context.h"

#include "korvelx/config/database/database.h"
#include "korvelx/config/database/main_database.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string dlc_directory = "compiled/win32/dlc";
const std::string index_prefix = "index_";

} // namespace

void Application::merge_dlc_indexes() {
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    if (!files) return;
    std::vector<std::string> names;
    files->list(names, dlc_directory, false);
    // A listing has no order of its own here: every machine merges alike.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name.compare(0, index_prefix.size(), index_prefix) != 0) continue;
        const std::string path = dlc_directory + "/" + name;
        kvl::log_inf << "[Application] Merging compiled dlc database index " << path << std::endl;
        _dlc_databases.push_back(std::make_unique<kvl::Database>(false, files, "db"));
        kvl::Database& database = *_dlc_databases.back();
        kvl::Archive info_xml = files->open("db/info.xml", "r", "", 0);
        if (!kvl::is_valid_archive(info_xml))
            kvl::throw_check_failure("engine/application/source/application", 2139, "info_xml",
                                     "Unable to open info.xml for dlc db");
        kvl::Archive index_bdb = files->open(path, "r", "", 0);
        if (!kvl::is_valid_archive(index_bdb))
            kvl::throw_check_failure("engine/application/source/application", 2143, "index_bdb",
                                     "Cannot open " + path);
        database.load_binary(info_xml, index_bdb);
        database.set_global(kvl::idstring("platform"), kvl::idstring("win32"));
        database.set_global(kvl::idstring("localization"), _context._language);
    }
}

void Application::merge_dlc_databases() {
    for (std::unique_ptr<kvl::Database>& database : _dlc_databases) {
        _database->merge(*database);
        database.reset();
    }
    _dlc_databases.clear();
}
