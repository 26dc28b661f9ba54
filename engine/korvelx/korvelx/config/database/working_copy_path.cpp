#include "korvelx/config/database/working_copy_path.h"

#include "korvelx/config/database/database.h"
#include "korvelx/utility/files/filesystem.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kvl {

std::string working_copy_path(const Database& database, const std::string& relative) {
    std::string path = database.file_system().system_path(database.root()) + relative;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::error_code ignored;
    std::string result = std::filesystem::absolute(path, ignored).lexically_normal().string();
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

std::string database_file_path(const Database& database, const std::string& file_name) {
    return database.root().empty() ? file_name : database.root() + "/" + file_name;
}

} // namespace kvl
