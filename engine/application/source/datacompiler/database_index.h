#pragma once
// The database index step: keeps the binary indexes of the game's database
// "db" and the engine's "core/coredb" current, and the binary index of their
// merge, which the game loads with "db/info.xml".
#include <string>

namespace kvl {
class Database;
}

namespace datacompiler {

class Context;

// Compiles the database's text index (with its local changes) into its
// binary index unless that is strictly newer than both; true when it did,
// and the database is then loaded from text, else it is still empty.
bool compile_database(kvl::Database& database, Context& context);

// Both databases, then their merge when either changed or the merge is
// missing; reports the merged index with its four sources on every run.
void compile_database_index(Context& context);

} // namespace datacompiler
