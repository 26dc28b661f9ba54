#include "platform/files/lock_file.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

std::string default_lock_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return runtime;
    return "/tmp";
}

LockFile::~LockFile() { close(_fd); }

std::unique_ptr<LockFile> LockFile::try_claim(const std::string& name, const std::string& folder) {
    std::string file = name;
    for (char& c : file)
        if (c == '\\' || c == '/')
            c = '_';
    const std::string path = (folder.empty() ? default_lock_folder() : folder) + "/" + file + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<LockFile>(new LockFile(fd, path));
}

} // namespace platform
