#pragma once
// Stands for a machine-wide named mutex: an exclusive flock on a file named after it.
// The kernel drops the lock when the holder ends, however it ends.
#include <memory>
#include <string>

namespace platform {

class LockFile {
public:
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Claims the name without waiting; null when another holder has it or the file
    // cannot be opened (for instance another user's, or a link). Path separators in
    // the name become '_'. An empty folder means default_lock_folder(). The file is
    // opened without following a link and created mode 0600. When the claim fails
    // for any reason but another holder, refusal (when given) says why, naming
    // the folder or file; otherwise it is left empty.
    static std::unique_ptr<LockFile> try_claim(const std::string& name, const std::string& folder = {},
                                               std::string* refusal = nullptr);

    const std::string& path() const { return _path; }

private:
    LockFile(int fd, std::string path) : _fd(fd), _path(std::move(path)) {}
    int _fd;
    std::string _path;
};

// The folder lock files go to when none is given: $XDG_RUNTIME_DIR, else
// "korvelx-<uid>" under $TMPDIR (else /tmp), created 0700; empty when that
// folder is not a folder of this user's that only this user may enter.
std::string default_lock_folder();

// The same, with the reason when the folder cannot be used: it cannot be
// made, or it is unsafe (a link, not a folder, another user's, open to
// others); the reason names the folder.
struct LockFolder {
    std::string path;    // empty when refused
    std::string refusal;
};
LockFolder find_default_lock_folder();

} // namespace platform
