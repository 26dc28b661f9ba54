#include "platform/files/file.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Runs op on the path; when the name is missing, once more on the path with
// its case resolved, provided that differs. Returns op's last result.
template <class Op>
int with_case_fallback(const std::string& path, Op op) {
    std::string native = os_path(path);
    int error = op(native);
    if (error != ENOENT)
        return error;
    std::string resolved = resolve_path_case(native);
    return resolved == native ? error : op(resolved);
}

int open_flags(unsigned access) {
    bool read = access & file_access_read;
    bool write = access & file_access_write;
    int flags = O_CLOEXEC;
    if (read && write)
        flags |= O_RDWR;
    else if (write)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    return flags;
}

int open_retrying(const std::string& path, int flags, bool& unbuffered) {
    for (;;) {
        int fd = ::open(path.c_str(), flags | (unbuffered ? O_DIRECT : 0), 0666);
        if (fd >= 0)
            return fd;
        if (errno == EINTR)
            continue;
        // Some file systems (tmpfs among them) refuse direct access.
        if (unbuffered && errno == EINVAL) {
            unbuffered = false;
            continue;
        }
        return -1;
    }
}

// Reads are issued in pieces the kernel serves whole (it caps one call near 2 GB).
constexpr uint64_t max_piece = uint64_t(1) << 30;

} // namespace

std::string os_path(const std::string& path) {
    std::string result = path;
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

int open_file(const std::string& path, unsigned access, FileCreation creation, bool unbuffered, int& error) {
    const int flags = open_flags(access);
    if (creation != FileCreation::open_existing && !(access & file_access_write)) {
        // Creating needs write access, as it does on the system we mirror.
        error = EACCES;
        return -1;
    }
    int fd = -1;
    // First as an existing file, so that a name in another case finds the
    // file that is there rather than creating a second one beside it.
    int result = with_case_fallback(path, [&](const std::string& p) {
        bool direct = unbuffered;
        fd = open_retrying(p, flags, direct);
        return fd >= 0 ? 0 : errno;
    });
    if (fd >= 0) {
        // A folder opens for reading here but is no file to read or write.
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            error = EISDIR;
            return -1;
        }
        if (creation == FileCreation::create_always && ::ftruncate(fd, 0) != 0) {
            error = errno;
            ::close(fd);
            return -1;
        }
        return fd;
    }
    if (result != ENOENT || creation == FileCreation::open_existing) {
        error = result;
        return -1;
    }
    std::string target = resolve_path_case(os_path(path));
    bool direct = unbuffered;
    fd = open_retrying(target, flags | O_CREAT, direct);
    if (fd < 0)
        error = errno;
    return fd;
}

void close_file(int fd) {
    if (fd >= 0)
        ::close(fd);
}

int64_t read_file_at(int fd, void* buffer, uint64_t size, uint64_t offset, int& error) {
    uint64_t done = 0;
    bool retried_buffered = false;
    while (done < size) {
        uint64_t want = std::min(size - done, max_piece);
        ssize_t got = ::pread(fd, static_cast<char*>(buffer) + done, want, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // A direct read the device cannot serve (alignment): read buffered.
            if (errno == EINVAL && !retried_buffered) {
                int fl = ::fcntl(fd, F_GETFL);
                if (fl >= 0 && (fl & O_DIRECT) && ::fcntl(fd, F_SETFL, fl & ~O_DIRECT) == 0) {
                    retried_buffered = true;
                    continue;
                }
            }
            error = errno;
            return -1;
        }
        done += static_cast<uint64_t>(got);
        if (static_cast<uint64_t>(got) < want)
            break; // end of file
    }
    return static_cast<int64_t>(done);
}

int64_t write_file_at(int fd, const void* buffer, uint64_t size, uint64_t offset, int& error) {
    uint64_t done = 0;
    while (done < size) {
        uint64_t want = std::min(size - done, max_piece);
        ssize_t put = ::pwrite(fd, static_cast<const char*>(buffer) + done, want, static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return -1;
        }
        done += static_cast<uint64_t>(put);
    }
    return static_cast<int64_t>(done);
}

bool file_size(int fd, uint64_t& size, int& error) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        error = errno;
        return false;
    }
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

uint64_t file_time_ticks(int64_t seconds, int64_t nanoseconds) {
    // 369 years of 100 ns ticks lie between 1601-01-01 and 1970-01-01.
    constexpr int64_t epoch_difference = 11644473600LL;
    int64_t ticks = (seconds + epoch_difference) * 10000000LL + nanoseconds / 100;
    return ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
}

int path_info(const std::string& path, PathInfo& info) {
    return with_case_fallback(path, [&](const std::string& p) {
        struct stat st;
        if (::stat(p.c_str(), &st) != 0)
            return errno;
        info.directory = S_ISDIR(st.st_mode);
        info.size = static_cast<uint64_t>(st.st_size);
        info.write_time = file_time_ticks(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        return 0;
    });
}

bool is_symbolic_link(const std::string& path) {
    return with_case_fallback(path, [](const std::string& p) {
               struct stat st;
               if (::lstat(p.c_str(), &st) != 0)
                   return errno;
               return S_ISLNK(st.st_mode) ? 0 : EINVAL;
           }) == 0;
}

int file_identity(const std::string& path, FileIdentity& identity) {
    return with_case_fallback(path, [&](const std::string& p) {
        struct stat st;
        if (::stat(p.c_str(), &st) != 0)
            return errno;
        identity.device = static_cast<uint64_t>(st.st_dev);
        identity.inode = static_cast<uint64_t>(st.st_ino);
        return 0;
    });
}

int list_directory(const std::string& path, std::vector<DirectoryEntry>& entries) {
    return with_case_fallback(path, [&](const std::string& p) {
        DIR* dir = ::opendir(p.empty() ? "." : p.c_str());
        if (!dir)
            return errno;
        int dir_fd = ::dirfd(dir);
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            bool directory = entry->d_type == DT_DIR;
            bool link = entry->d_type == DT_LNK;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st;
                link = ::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            }
            if (entry->d_type == DT_UNKNOWN || link) {
                struct stat st;
                directory = ::fstatat(dir_fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
            }
            entries.push_back({std::move(name), directory, link});
        }
        ::closedir(dir);
        return 0;
    });
}

int make_directory(const std::string& path) {
    std::string native = resolve_path_case(os_path(path));
    return ::mkdir(native.c_str(), 0777) == 0 ? 0 : errno;
}

int remove_directory(const std::string& path) {
    return with_case_fallback(path, [](const std::string& p) { return ::rmdir(p.c_str()) == 0 ? 0 : errno; });
}

int remove_file(const std::string& path) {
    return with_case_fallback(path, [](const std::string& p) { return ::unlink(p.c_str()) == 0 ? 0 : errno; });
}

int rename_path(const std::string& from, const std::string& to) {
    std::string target = resolve_path_case(os_path(to));
    return with_case_fallback(from, [&](const std::string& p) {
        return ::rename(p.c_str(), target.c_str()) == 0 ? 0 : errno;
    });
}

} // namespace platform
