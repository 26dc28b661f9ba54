#include "platform/steam/steam_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/files/whole_file.h"
#include "platform/steam/steam_log.h"

namespace platform::steam {

namespace {

constexpr int kRootLockWaitMs = 5000;

std::unique_ptr<HeldLock> lock_steam_root(const std::string& root, bool exclusive) {
    return HeldLock::take(root + "/root.lock", exclusive, kRootLockWaitMs);
}

// A folder of ours that only we may enter, made when missing.
bool ensure_steam_folder(const std::string& path, std::string& refusal) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        refusal = "cannot make " + path;
        return false;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        refusal = path + " is not a folder";
        return false;
    }
    if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        refusal = path + " is another user's or open to others";
        return false;
    }
    return true;
}

std::optional<std::vector<uint8_t>> read_steam_bytes(const std::string& path, size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t block[512];
    for (;;) {
        ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), block, block + n);
        if (bytes.size() > limit)
            break;
    }
    ::close(fd);
    return bytes;
}

} // namespace

HeldLock::~HeldLock() { ::close(_fd); }

bool HeldLock::still_at(const std::string& path) const {
    struct stat held {}, named {};
    return fstat(_fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

std::unique_ptr<HeldLock> HeldLock::try_take(const std::string& path, bool exclusive) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    return std::unique_ptr<HeldLock>(new HeldLock(fd));
}

std::unique_ptr<HeldLock> HeldLock::take(const std::string& path, bool exclusive, int wait_ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        if (auto lock = try_take(path, exclusive))
            return lock;
        // Only a lock held by another is worth waiting for; a removed root is not.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return nullptr;
        if (std::chrono::steady_clock::now() >= until)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::unique_ptr<Root> Root::open(const std::string& path, std::string& refusal) {
    if (path.empty()) {
        refusal = "no root";
        return nullptr;
    }
    for (const char* sub : {"", "/live", "/live/procs", "/users"})
        if (!ensure_steam_folder(path + sub, refusal))
            return nullptr;
    std::unique_ptr<Root> root(new Root(path));
    auto hold = lock_steam_root(path, true);
    if (!hold) {
        refusal = "cannot lock " + path;
        return nullptr;
    }
    const std::string secret_path = path + "/secret";
    struct stat st {};
    if (lstat(secret_path.c_str(), &st) != 0) {
        // Made once; the root's lock keeps a second process from racing us.
        if (getrandom(root->_secret.data(), root->_secret.size(), 0) != ssize_t(root->_secret.size()) ||
            !root->write_locked("secret", std::vector<uint8_t>(root->_secret.begin(), root->_secret.end()))) {
            refusal = "cannot make " + secret_path;
            return nullptr;
        }
        return root;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 07777) != 0600 ||
        st.st_size != off_t(root->_secret.size())) {
        refusal = secret_path + " must be 32 bytes, this user's, mode 0600";
        return nullptr;
    }
    auto bytes = read_steam_bytes(secret_path, 64);
    if (!bytes || bytes->size() != root->_secret.size()) {
        refusal = "cannot read " + secret_path;
        return nullptr;
    }
    std::copy(bytes->begin(), bytes->end(), root->_secret.begin());
    return root;
}

bool Root::write_locked(const std::string& relative, const std::vector<uint8_t>& bytes) const {
    WholeFile file;
    if (begin_whole_file(_path + "/" + relative, file, 0600) != 0)
        return false;
    if (write_whole_file(file, bytes.data(), bytes.size(), 0) != 0) {
        abandon_whole_file(file);
        return false;
    }
    return commit_whole_file(file) == 0;
}

std::optional<std::vector<uint8_t>> Root::read_locked(const std::string& relative) const {
    return read_steam_bytes(_path + "/" + relative, 1 << 20);
}

bool Root::write_file(const std::string& relative, const std::vector<uint8_t>& bytes) const {
    auto hold = lock_steam_root(_path, true);
    return hold && write_locked(relative, bytes);
}

std::optional<std::vector<uint8_t>> Root::read_file(const std::string& relative, bool* failed) const {
    if (failed)
        *failed = false;
    auto hold = lock_steam_root(_path, false);
    if (!hold) {
        if (failed)
            *failed = true;
        return std::nullopt;
    }
    auto bytes = read_locked(relative);
    if (!bytes && failed && errno != ENOENT)
        *failed = true;
    return bytes;
}

bool Root::update_file(const std::string& relative, const FileChange& change) const {
    return edit_file(relative, [&](std::optional<std::vector<uint8_t>> old, bool&) { return change(std::move(old)); });
}

bool Root::edit_file(const std::string& relative, const FileEdit& change) const {
    auto hold = lock_steam_root(_path, true);
    if (!hold)
        return false;
    auto old = read_locked(relative);
    if (!old && errno != ENOENT)
        return false;
    bool remove = false;
    auto bytes = change(std::move(old), remove);
    if (remove)
        return ::unlink((_path + "/" + relative).c_str()) == 0 || errno == ENOENT;
    return bytes && write_locked(relative, *bytes);
}

std::vector<Root::NamedFile> Root::read_folder(const std::string& relative, const std::string& suffix,
                                              bool* failed) const {
    std::vector<NamedFile> files;
    if (failed)
        *failed = false;
    auto hold = lock_steam_root(_path, false);
    if (!hold) {
        if (failed)
            *failed = true;
        return files;
    }
    DIR* dir = opendir((_path + "/" + relative).c_str());
    if (!dir) {
        if (failed && errno != ENOENT)
            *failed = true;
        return files;
    }
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() <= suffix.size() || name[0] == '.' ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        // A file that went between the listing and the read is not there.
        if (auto bytes = read_locked(relative + "/" + name))
            files.emplace_back(std::move(name), std::move(*bytes));
    }
    closedir(dir);
    return files;
}

bool Root::make_folders(const std::string& relative) const {
    std::string refusal;
    for (size_t at = relative.find('/'); at != std::string::npos; at = relative.find('/', at + 1))
        if (!ensure_steam_folder(_path + "/" + relative.substr(0, at), refusal))
            return false;
    return ensure_steam_folder(_path + "/" + relative, refusal);
}

bool Root::usable() const {
    struct stat st {};
    return lstat(_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

std::unique_ptr<HeldLock> Root::claim_user(uint32_t account) const {
    std::string refusal;
    const std::string folder = _path + "/users/" + std::to_string(account);
    if (!ensure_steam_folder(folder, refusal)) {
        warn("platform::steam::Root::claim_user " + refusal);
        return nullptr;
    }
    return HeldLock::try_take(folder + "/user.lock", true);
}

std::unique_ptr<HeldLock> Root::register_process(const std::string& name, const ProcessRecord& record) const {
    auto life = HeldLock::try_take(_path + "/live/procs/" + name + ".lock", true);
    if (!life || !update_process(name, record))
        return nullptr;
    return life;
}

bool Root::update_process(const std::string& name, const ProcessRecord& record) const {
    return write_file("live/procs/" + name + ".rec", encode_record(record));
}

void Root::remove_process(const std::string& name) const {
    auto hold = lock_steam_root(_path, true);
    ::unlink((_path + "/live/procs/" + name + ".rec").c_str());
}

std::vector<LiveProcess> Root::live_processes() const {
    std::vector<LiveProcess> found;
    const std::string folder = _path + "/live/procs";
    auto hold = lock_steam_root(_path, false);
    if (!hold)
        return found;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return found;
    while (dirent* entry = readdir(dir)) {
        std::string file = entry->d_name;
        if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".rec") != 0 || file[0] == '.')
            continue;
        std::string name = file.substr(0, file.size() - 4);
        // A shared lock that is had at once means no process holds its life lock.
        if (auto dead = HeldLock::try_take(folder + "/" + name + ".lock", false))
            continue;
        auto bytes = read_locked("live/procs/" + file);
        auto record = bytes ? parse_process_record(bytes->data(), bytes->size()) : std::nullopt;
        if (!record) {
            warn("platform::steam::Root::live_processes skips a bad record: " + file);
            continue;
        }
        found.push_back({name, *record});
    }
    closedir(dir);
    return found;
}

std::optional<LiveProcess> Root::find_live(uint64_t id) const {
    if (id == 0)
        return std::nullopt;
    for (auto& process : live_processes())
        if (process.record.user_id == id || process.record.game_server_id == id)
            return process;
    return std::nullopt;
}

uint32_t Root::next_game_server_number() const { return next_counter(&CountersRecord::game_servers); }

uint32_t Root::next_lobby_number() const { return next_counter(&CountersRecord::lobbies); }

uint32_t Root::next_counter(uint32_t CountersRecord::*counter) const {
    auto hold = lock_steam_root(_path, true);
    if (!hold)
        return 0;
    CountersRecord counters;
    if (auto bytes = read_locked("live/counters")) {
        if (auto parsed = parse_counters_record(bytes->data(), bytes->size()))
            counters = *parsed;
        else
            warn("platform::steam::Root::next_counter skips a bad record: live/counters");
    }
    if (++(counters.*counter) == 0)
        return 0; // all numbers are spent
    if (!write_locked("live/counters", encode_record(counters)))
        return 0;
    return counters.*counter;
}

} // namespace platform::steam
