// Case-insensitive lookup of missing path components. Each folder's names are
// read once and kept, keyed by the folder's path; a kept listing is trusted
// while the folder's identity and modification time are unchanged. Because
// those times are coarse, a listing read soon after its folder changed is
// read again on every lookup until it has been unchanged for a while.
#include "platform/files/file.h"
#include "platform/system/ascii.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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
        auto [it, added] = listing.by_folded.emplace(lower_ascii(name), name);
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
    if (it == g_listings.end() || !it->second.settled || it->second.device != st.st_dev ||
        it->second.inode != st.st_ino || !same_time(it->second.modified, st.st_mtim)) {
        if (g_listings.size() >= max_listings)
            g_listings.clear();
        Listing listing;
        if (!read_listing(folder, st, listing))
            return {};
        it = g_listings.insert_or_assign(folder, std::move(listing)).first;
    }
    const Listing& listing = it->second;
    if (listing.names.count(name))
        return name;
    auto match = listing.by_folded.find(lower_ascii(name));
    return match == listing.by_folded.end() ? std::string() : match->second;
}

} // namespace

std::string resolve_path_case(const std::string& path) {
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> components;
    for (size_t pos = 0; pos <= path.size();) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        if (end > pos)
            components.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    const bool trailing = !components.empty() && path.back() == '/';
    auto prefix = [&](size_t count) {
        std::string text = absolute ? "/" : "";
        for (size_t i = 0; i < count; ++i)
            text += components[i] + (i + 1 < count ? "/" : "");
        return text;
    };

    // Usually only the last names are wrong: find the longest folder that
    // exists as given, then match the names below it one by one.
    size_t exact = components.empty() ? 0 : components.size() - 1;
    for (; exact > 0; --exact) {
        struct stat st;
        if (::stat(prefix(exact).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            break;
    }
    std::string result = prefix(exact);
    std::lock_guard lock(g_mutex);
    for (size_t i = exact; i < components.size(); ++i) {
        if (!result.empty() && result.back() != '/')
            result += '/';
        const std::string& component = components[i];
        std::string present;
        if (component == "." || component == "..")
            present = component;
        else
            present = find_in_folder(result.empty() ? "." : result, component);
        if (present.empty()) {
            // Nothing matches: the rest stays as given.
            for (size_t j = i; j < components.size(); ++j)
                result += components[j] + (j + 1 < components.size() ? "/" : "");
            break;
        }
        result += present;
    }
    if (trailing)
        result += '/';
    return result;
}

} // namespace platform
