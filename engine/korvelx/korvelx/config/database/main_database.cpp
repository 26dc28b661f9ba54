#include "korvelx/config/database/main_database.h"

#include "korvelx/utility/error.h"

namespace kvl {

MainDatabase::MainDatabase(bool use_metadata, FileSystem* files, const std::string& root)
    : Database(use_metadata, files, root) {
    register_instance(this);
}

MainDatabase::~MainDatabase() = default;

const DatabaseEntry& MainDatabase::find(idstring type, idstring name) {
    MainDatabase* main = instance();
    KVL_CHECK_MSG(main != nullptr, "The main database does not exist");
    return main->lookup(type, name);
}

DatabaseEntryRef MainDatabase::lookup_entry(idstring type, idstring name) {
    const DatabaseEntry& entry = find(type, name);
    return DatabaseEntryRef{instance(), entry};
}

} // namespace kvl
