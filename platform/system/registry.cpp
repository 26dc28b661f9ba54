#include "platform/system/registry.h"

#include "platform/files/handle.h"
#include "platform/files/whole_file.h"
#include "platform/system/ascii.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Store file layout: the header line, then one record per value:
//   "<key bytes> <name bytes> <value bytes>\n" followed by the key path, the value
//   name and the value text, and a closing "\n".
// Lengths make every byte legal in names and values.
constexpr std::string_view kHeader = "korvelx registry 1\n";
// A registry holds small settings; anything larger is not ours.
constexpr std::size_t kMaxStoreBytes = std::size_t(64) << 20;

struct Entry {
    std::string key;
    std::string name;
    std::string value;
};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
}

const char* store_file_name(RegistryRoot root) {
    return root == RegistryRoot::local_machine ? "local_machine.reg" : "current_user.reg";
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string home_folder() {
    std::string home = environment("HOME");
    if (!home.empty() && home.front() == '/') {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/') {
        return result->pw_dir;
    }
    return {};
}

// Creates every missing folder of an absolute path with owner-only access.
bool make_folders(const std::string& path) {
    for (std::size_t end = 1; end <= path.size(); ++end) {
        if (end != path.size() && path[end] != '/') {
            continue;
        }
        const std::string part = path.substr(0, end);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

enum class ReadResult { ok, absent, failed };

ReadResult read_store(const std::string& path, std::string& bytes) {
    OwnedHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0) {
        return errno == ENOENT ? ReadResult::absent : ReadResult::failed;
    }
    struct stat info {};
    if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || std::size_t(info.st_size) > kMaxStoreBytes) {
        return ReadResult::failed;
    }
    bytes.clear();
    char chunk[8192];
    for (;;) {
        const ssize_t got = read(file.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return ReadResult::failed;
        }
        if (got == 0) {
            return ReadResult::ok;
        }
        bytes.append(chunk, std::size_t(got));
        if (bytes.size() > kMaxStoreBytes) {
            return ReadResult::failed;
        }
    }
}

bool parse_length(std::string_view text, std::size_t& pos, char terminator, std::size_t& out) {
    const std::size_t start = pos;
    std::size_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 10) {
        value = value * 10 + std::size_t(text[pos] - '0');
        ++pos;
    }
    if (pos == start || pos >= text.size() || text[pos] != terminator) {
        return false;
    }
    ++pos;
    out = value;
    return true;
}

bool parse_store(std::string_view text, std::vector<Entry>& entries) {
    if (text.substr(0, kHeader.size()) != kHeader) {
        return false;
    }
    std::size_t pos = kHeader.size();
    while (pos < text.size()) {
        std::size_t key_size = 0, name_size = 0, value_size = 0;
        if (!parse_length(text, pos, ' ', key_size) || !parse_length(text, pos, ' ', name_size) ||
            !parse_length(text, pos, '\n', value_size)) {
            return false;
        }
        const std::size_t remaining = text.size() - pos;
        if (key_size > remaining || name_size > remaining - key_size ||
            value_size > remaining - key_size - name_size ||
            key_size + name_size + value_size == remaining || text[pos + key_size + name_size + value_size] != '\n') {
            return false;
        }
        Entry entry;
        entry.key = text.substr(pos, key_size);
        entry.name = text.substr(pos + key_size, name_size);
        entry.value = text.substr(pos + key_size + name_size, value_size);
        entries.push_back(std::move(entry));
        pos += key_size + name_size + value_size + 1;
    }
    return true;
}

std::string format_store(const std::vector<Entry>& entries) {
    std::string text(kHeader);
    for (const Entry& entry : entries) {
        text += std::to_string(entry.key.size()) + ' ' + std::to_string(entry.name.size()) + ' ' +
                std::to_string(entry.value.size()) + '\n';
        text += entry.key;
        text += entry.name;
        text += entry.value;
        text += '\n';
    }
    return text;
}

Entry* find_entry(std::vector<Entry>& entries, std::string_view key_path, std::string_view value_name) {
    // The last record wins should a store ever hold the same value twice.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (equal_ignoring_case(it->key, key_path) && equal_ignoring_case(it->name, value_name)) {
            return &*it;
        }
    }
    return nullptr;
}

// Writes a temporary file beside the store and renames it over the store, so
// readers see either the old or the new store, never a part of one.
// The store is private to its user: a new one is made 0600, and a rewrite
// keeps what the file has.
bool replace_store(const std::string& path, const std::string& bytes) {
    WholeFile file;
    if (begin_whole_file(path, file, 0600) != 0)
        return false;
    if (write_whole_file(file, bytes.data(), bytes.size(), 0) != 0) {
        abandon_whole_file(file);
        return false;
    }
    return commit_whole_file(file) == 0;
}

} // namespace

std::string registry_folder() {
    std::string base = environment("XDG_CONFIG_HOME");
    // The XDG rules ignore a relative setting.
    if (base.empty() || base.front() != '/') {
        const std::string home = home_folder();
        if (home.empty()) {
            return {};
        }
        base = home + "/.config";
    }
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    return base + "/korvelx/registry";
}

bool registry_query_value(RegistryRoot root, std::string_view key_path, std::string_view value_name, char* buffer,
                          std::size_t capacity, std::size_t& length, std::string* damaged) {
    length = 0;
    const std::string folder = registry_folder();
    if (folder.empty()) {
        return false;
    }
    std::string bytes;
    std::vector<Entry> entries;
    const std::string path = folder + "/" + store_file_name(root);
    if (read_store(path, bytes) != ReadResult::ok) {
        return false;
    }
    if (!parse_store(bytes, entries)) {
        if (damaged) {
            *damaged = path;
        }
        return false;
    }
    const Entry* entry = find_entry(entries, key_path, value_name);
    if (!entry) {
        return false;
    }
    // String data is stored with its terminating zero, as the value's size counts it.
    const std::size_t data_size = entry->value.size() + 1;
    length = std::min(capacity, data_size);
    const std::size_t text_bytes = std::min(length, entry->value.size());
    std::memcpy(buffer, entry->value.data(), text_bytes);
    if (length > text_bytes) {
        buffer[text_bytes] = '\0';
    }
    return true;
}

bool registry_set_value(RegistryRoot root, std::string_view key_path, std::string_view value_name,
                        std::string_view value, std::string* damaged) {
    const std::string folder = registry_folder();
    if (folder.empty() || !make_folders(folder)) {
        return false;
    }
    const std::string path = folder + "/" + store_file_name(root);

    // Writers of every process take the lock file in turn, so no update is lost.
    const std::string lock_path = path + ".lock";
    OwnedHandle lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) {
        return false;
    }
    int locked;
    while ((locked = flock(lock.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        return false;
    }

    std::string bytes;
    std::vector<Entry> entries;
    const ReadResult read = read_store(path, bytes);
    if (read == ReadResult::failed) {
        return false;
    }
    // A malformed store cannot be read by anyone; it is kept aside, so the
    // values it still holds can be recovered by hand, and a fresh one begins.
    if (read == ReadResult::ok && !parse_store(bytes, entries)) {
        entries.clear();
        const std::string aside = path + ".damaged";
        if (rename(path.c_str(), aside.c_str()) != 0) {
            return false;
        }
        if (damaged) {
            *damaged = path;
        }
    }
    if (Entry* entry = find_entry(entries, key_path, value_name)) {
        entry->value = value;
    } else {
        entries.push_back(Entry{std::string(key_path), std::string(value_name), std::string(value)});
    }
    return replace_store(path, format_store(entries));
}

} // namespace platform
