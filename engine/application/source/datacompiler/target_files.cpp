#include "datacompiler/target_files.h"

#include "datacompiler/source_files.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/filesystem.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/files/whole_file.h"

namespace datacompiler {

void make_directories(kvl::FileSystem& files, const std::string& file_path) {
    const PathList components = split_path(file_path);
    std::string prefix;
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        prefix = kvl::join_path(prefix, components[i]);
        if (!files.exists(prefix))
            files.make_dir(kvl::normalize_path(prefix, false, false));
    }
}

std::string replace_extension(const std::string& path, const std::string& extension) {
    const size_t pos = path.rfind('.');
    KVL_CHECK(pos != std::string::npos);
    return path.substr(0, pos) + extension;
}

bool is_newer(kvl::FileSystem& files, const std::string& compiled, const std::string& source) {
    // A missing file has the time 0, so one question answers both.
    const uint64_t compiled_time = files.last_modified(compiled);
    return compiled_time != 0 && compiled_time > files.last_modified(source);
}

void write_compiled_file(kvl::FileSystem& files, const std::string& path, const void* data, size_t size) {
    make_directories(files, path);
    kvl::write_whole_file(files, path, data, size);
}

} // namespace datacompiler
