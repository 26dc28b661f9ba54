#include "platform/files/whole_file.h"

#include "platform/files/file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace platform {

namespace {

std::atomic<unsigned> g_sequence{0};

// The seam is for tests only; the engine's writes pay one relaxed load.
std::atomic<bool> g_seam_set{false};
std::mutex g_seam_lock;
WholeFileSeam g_seam;
int g_seam_writes = 0;

bool counted(const std::string& target) {
    return target.size() >= g_seam.only.size() &&
           target.compare(target.size() - g_seam.only.size(), g_seam.only.size(), g_seam.only) == 0;
}

bool seam_fails_write(const std::string& target) {
    if (!g_seam_set.load(std::memory_order_relaxed))
        return false;
    std::lock_guard<std::mutex> hold(g_seam_lock);
    if (!counted(target))
        return false;
    return ++g_seam_writes == g_seam.fail_write;
}

bool seam_fails_rename(const std::string& target) {
    if (!g_seam_set.load(std::memory_order_relaxed))
        return false;
    std::lock_guard<std::mutex> hold(g_seam_lock);
    if (!counted(target) || !g_seam.fail_rename)
        return false;
    g_seam.fail_rename = false;
    return true;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int sync_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot sync a folder; the rename itself has happened.
    return error == EINVAL ? 0 : error;
}

// The process id inside a temporary file's name, or 0 when the name is not one.
long whole_file_temp_owner(const std::string& name) {
    static const std::string suffix = ".tmp";
    if (name.size() < 1 + 1 + 1 + 3 + suffix.size() || name[0] != '.' ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const size_t end = name.size() - suffix.size();
    size_t dash = end;
    while (dash > 0 && name[dash - 1] >= '0' && name[dash - 1] <= '9')
        --dash;
    if (dash == end || dash == 0 || name[dash - 1] != '-')
        return 0;
    size_t dot = dash - 1;
    size_t digits = dot;
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    if (digits == dot || digits < 3 || name[digits - 1] != '.' || dot - digits > 9)
        return 0;
    return std::stol(name.substr(digits, dot - digits));
}

bool whole_file_writer_alive(long pid) {
    if (pid == static_cast<long>(::getpid()))
        return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

} // namespace

bool is_whole_file_temp(const std::string& name) { return whole_file_temp_owner(name) > 0; }

int sweep_whole_file_temps(const std::string& folder, bool recursive) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return 0;
    const std::string prefix = folder.empty() ? "" : (folder.back() == '/' ? folder : folder + "/");
    std::vector<std::string> below;
    int removed = 0;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (recursive)
                below.push_back(prefix + name);
            continue;
        }
        const long owner = whole_file_temp_owner(name);
        if (S_ISREG(st.st_mode) && owner > 0 && !whole_file_writer_alive(owner) &&
            ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    for (const std::string& sub : below)
        removed += sweep_whole_file_temps(sub, true);
    return removed;
}

namespace {

// The mode and owner of the file a write replaces are kept; a new file gets
// the mode asked for. The temporary file is made private first so that it
// never shows its bytes to more readers than the target does.
void whole_file_take_mode(int fd, const std::string& target, unsigned new_mode) {
    struct stat st;
    // A link is replaced, not written through: what it leads to lends nothing.
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // Changing the owner may clear set-id bits, so the mode comes last.
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            (void)::fchown(fd, st.st_uid, st.st_gid);
        ::fchmod(fd, st.st_mode & 07777);
        return;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, static_cast<mode_t>(new_mode) & ~mask & 07777);
}

} // namespace

int begin_whole_file(const std::string& path, WholeFile& file, unsigned new_mode) {
    abandon_whole_file(file);
    file.target = resolve_path_case(os_path(path));
    // Unique within the process and across processes, and named after the
    // target so that a leftover shows what it was for.
    const unsigned n = g_sequence.fetch_add(1, std::memory_order_relaxed);
    const size_t slash = file.target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : file.target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? file.target : file.target.substr(slash + 1);
    file.temp = folder + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp";
    for (;;) {
        file.fd = ::open(file.temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (file.fd >= 0) {
            whole_file_take_mode(file.fd, file.target, new_mode);
            return 0;
        }
        if (errno != EINTR)
            break;
    }
    const int error = errno;
    file.temp.clear();
    return error;
}

int write_whole_file(WholeFile& file, const void* data, uint64_t size, uint64_t offset) {
    if (file.fd < 0)
        return EBADF;
    if (seam_fails_write(file.target))
        return EIO;
    int error = 0;
    return write_file_at(file.fd, data, size, offset, error) < 0 ? error : 0;
}

int64_t read_whole_file(WholeFile& file, void* data, uint64_t size, uint64_t offset, int& error) {
    if (file.fd < 0) {
        error = EBADF;
        return -1;
    }
    return read_file_at(file.fd, data, size, offset, error);
}

int commit_whole_file(WholeFile& file) {
    if (file.fd < 0)
        return EBADF;
    int error = ::fsync(file.fd) == 0 ? 0 : errno;
    if (::close(file.fd) != 0 && error == 0)
        error = errno;
    file.fd = -1;
    if (error == 0 && seam_fails_rename(file.target))
        error = EIO;
    if (error == 0 && ::rename(file.temp.c_str(), file.target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        abandon_whole_file(file);
        return error;
    }
    file.temp.clear();
    return sync_folder(folder_of(file.target));
}

std::FILE* begin_whole_stream(const char* target, char* temp, size_t capacity) {
    const char* slash = std::strrchr(target, '/');
    const int folder = slash ? static_cast<int>(slash - target + 1) : 0;
    const unsigned n = g_sequence.fetch_add(1, std::memory_order_relaxed);
    const int length = std::snprintf(temp, capacity, "%.*s.%s.%ld-%u.tmp", folder, target, target + folder,
                                     static_cast<long>(::getpid()), n);
    if (length < 0 || static_cast<size_t>(length) >= capacity) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    int fd = -1;
    do {
        fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = ::fdopen(fd, "w");
    if (!stream) {
        const int error = errno;
        ::close(fd);
        ::unlink(temp);
        errno = error;
    }
    return stream;
}

int commit_whole_stream(std::FILE* stream, const char* temp, const char* target) {
    int error = std::fflush(stream) == 0 && ::fsync(::fileno(stream)) == 0 ? 0 : errno;
    if (std::fclose(stream) != 0 && error == 0)
        error = errno;
    // The stream's bytes reach the file here: the seam counts this as its write.
    if (error == 0 && g_seam_set.load(std::memory_order_relaxed) &&
        (seam_fails_write(target) || seam_fails_rename(target)))
        error = EIO;
    if (error == 0 && ::rename(temp, target) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temp);
    return error;
}

void abandon_whole_file(WholeFile& file) {
    if (file.fd >= 0)
        ::close(file.fd);
    file.fd = -1;
    if (!file.temp.empty())
        ::unlink(file.temp.c_str());
    file.temp.clear();
}

void set_whole_file_seam(const WholeFileSeam& seam) {
    std::lock_guard<std::mutex> hold(g_seam_lock);
    g_seam = seam;
    g_seam_writes = 0;
    g_seam_set.store(true, std::memory_order_relaxed);
}

int whole_file_seam_writes() {
    std::lock_guard<std::mutex> hold(g_seam_lock);
    return g_seam_writes;
}

} // namespace platform
