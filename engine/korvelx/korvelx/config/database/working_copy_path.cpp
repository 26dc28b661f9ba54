#include "korvelx/config/database/working_copy_path.h"

#include "korvelx/config/database/database.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/filesystem.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kvl {

namespace {

std::string normal_absolute(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    std::error_code ignored;
    std::string result = std::filesystem::absolute(path, ignored).lexically_normal().string();
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

} // namespace

std::string working_copy_path(const Database& database, const std::string& relative) {
    const std::string root = normal_absolute(database.file_system().system_path(database.root()));
    const std::string result = normal_absolute(database.file_system().system_path(database.root()) + relative);
    // Names come from the database's own files: one that climbs out of the
    // working copy must never reach a move, copy or delete.
    const bool inside = result == root || (result.size() > root.size() &&
                                           result.compare(0, root.size(), root) == 0 &&
                                           (root == "/" || result[root.size()] == '/'));
    if (!inside)
        throw ErrorWithCStack("Database path " + relative + " lies outside the working copy " + root);
    return result;
}

std::string database_file_path(const Database& database, const std::string& file_name) {
    return database.root().empty() ? file_name : database.root() + "/" + file_name;
}

} // namespace kvl
