#pragma once
// MainDatabase: the game's read-only database, one per process, and the
// handle that application code keeps for one of its entries.
#include "korvelx/config/database/database.h"
#include "korvelx/utility/singleton.h"

namespace kvl {

class MainDatabase : public Singleton<MainDatabase>, public Database {
public:
    // Becomes the process-wide instance; scripts see it as a "Database".
    MainDatabase(bool use_metadata, FileSystem* files, const std::string& root);
    ~MainDatabase() override;

    using Database::find;
    // lookup on the main database, which must exist.
    static const DatabaseEntry& find(idstring type, idstring name);
    static struct DatabaseEntryRef lookup_entry(idstring type, idstring name);
};

// An entry of the main database kept by copy, so that it outlives changes
// of the entry array.
struct DatabaseEntryRef {
    Database* database = nullptr;
    DatabaseEntry entry;
};

} // namespace kvl
