// Case-insensitive lookup of missing path components. Each folder's names are
// read once and kept, keyed by the folder's path; a kept listing is trusted
// while the folder's identity and modification time are unchanged. Because
// those times are coarse, a listing read soon after its folder changed is
// read again when it lacks a name.
#include "platform/file.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace platform {

namespace {

struct Listing {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    bool settled = false; // read well after its last change
    std::unordered_set<std::string> names;
    std::unordered_map<std::string, std::string> by_folded; // folded name -> smallest present name
};

constexpr size_t max_listings = 512;

std::mutex g_mutex;
std::unordered_map<std::string, Listing> g_listings;

std::string fold(const std::string& name) {
    std::string result = name;
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool read_listing(const std::string& folder, const struct stat& st, Listing& listing) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    listing = Listing{};
    listing.device = st.st_dev;
    listing.inode = st.st_ino;
    listing.modified = st.st_mtim;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    listing.settled = now.tv_sec - st.st_mtim.tv_sec >= 2;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        auto [it, added] = listing.by_folded.emplace(fold(name), name);
        if (!added && name < it->second)
            it->second = name;
        listing.names.insert(std::move(name));
    }
    ::closedir(dir);
    return true;
}

// The present name in folder that matches name, exactly or else by folded
// case; empty when there is none. Called under g_mutex.
std::string find_in_folder(const std::string& folder, const std::string& name) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    auto it = g_listings.find(folder);
    bool fresh = false;
    if (it == g_listings.end() || it->second.device != st.st_dev || it->second.inode != st.st_ino ||
        !same_time(it->second.modified, st.st_mtim)) {
        if (g_listings.size() >= max_listings)
            g_listings.clear();
        Listing listing;
        if (!read_listing(folder, st, listing))
            return {};
        it = g_listings.insert_or_assign(folder, std::move(listing)).first;
        fresh = true;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Listing& listing = it->second;
        if (listing.names.count(name))
            return name;
        auto match = listing.by_folded.find(fold(name));
        if (match != listing.by_folded.end())
            return match->second;
        if (fresh || listing.settled)
            break;
        Listing again;
        if (!read_listing(folder, st, again))
            break;
        it->second = std::move(again);
        fresh = true;
    }
    return {};
}

} // namespace

std::string resolve_path_case(const std::string& path) {
    std::string result = !path.empty() && path[0] == '/' ? "/" : "";
    std::lock_guard lock(g_mutex);
    size_t pos = 0;
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        std::string component = path.substr(pos, end - pos);
        if (!component.empty()) {
            if (component == "." || component == "..") {
                result += component;
            } else {
                std::string present = find_in_folder(result.empty() ? "." : result, component);
                if (present.empty()) {
                    // Nothing matches: the rest stays as given.
                    result += path.substr(pos);
                    return result;
                }
                result += present;
            }
            if (end < path.size())
                result += '/';
        }
        pos = end + 1;
    }
    return result;
}

} // namespace platform
