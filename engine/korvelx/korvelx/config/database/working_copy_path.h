#pragma once
// Paths of a database's files as the version-control client and the
// commit's file operations see them.
#include <string>

namespace kvl {

class Database;

// The native path of the database root followed by relative ("/index.xml",
// "/" and an entry's file name, or "" for the root itself): absolute, "/"
// separators, no repeated or trailing separator. A relative path that leads
// outside the root raises ErrorWithCStack.
std::string working_copy_path(const Database& database, const std::string& relative);

// The path of a file below the root in the database's file system.
std::string database_file_path(const Database& database, const std::string& file_name);

} // namespace kvl
