#include "datacompiler/directory_paths.h"

namespace datacompiler {

std::string directory_part(const std::string& path) {
    const size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

std::string join_backslash(const std::string& directory, const std::string& name) {
    return directory.empty() ? name : directory + "\\" + name;
}

} // namespace datacompiler
