// Containment of paths below a root. Paths name places inside a root, but a
// symbolic link anywhere on the way may lead out of it: each link met (and
// each "..", which the system takes after links) is resolved and compared
// with the resolved root.
#include "platform/files/file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace platform {

namespace {

// The fully resolved path, or empty when it leads nowhere.
std::string inside_root_resolved(const std::string& path) {
    char* real = ::realpath(path.empty() ? "." : path.c_str(), nullptr);
    if (!real)
        return {};
    std::string result = real;
    std::free(real);
    return result;
}

bool inside_root_below(const std::string& place, const std::string& root) {
    if (root == "/")
        return true;
    return place.size() >= root.size() && place.compare(0, root.size(), root) == 0 &&
           (place.size() == root.size() || place[root.size()] == '/');
}

} // namespace

int check_inside_root(const std::string& root, const std::string& path, bool parents_only) {
    std::string base = os_path(root);
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string real_root = inside_root_resolved(base);
    // Without a root on disk nothing below it exists, so nothing leads out.
    if (real_root.empty())
        return 0;

    std::vector<std::string> components;
    const std::string below = os_path(path);
    for (size_t pos = 0; pos <= below.size();) {
        size_t end = below.find('/', pos);
        if (end == std::string::npos)
            end = below.size();
        if (end > pos && !(end - pos == 1 && below[pos] == '.'))
            components.push_back(below.substr(pos, end - pos));
        pos = end + 1;
    }
    if (parents_only && !components.empty())
        components.pop_back();

    std::string prefix = base.empty() ? std::string() : base + (base == "/" ? "" : "/");
    bool case_resolved = false;
    for (size_t i = 0; i < components.size(); ++i) {
        std::string next = prefix + components[i];
        struct stat st;
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno != ENOENT || case_resolved)
                return 0;
            // A name in another case finds the file the disk layer would open.
            std::string whole = prefix;
            for (size_t j = i; j < components.size(); ++j)
                whole += components[j] + (j + 1 < components.size() ? "/" : "");
            const std::string resolved = resolve_path_case(whole);
            if (resolved == whole || resolved.compare(0, prefix.size(), prefix) != 0)
                return 0;
            case_resolved = true;
            std::vector<std::string> rest;
            for (size_t pos = prefix.size(); pos <= resolved.size();) {
                size_t end = resolved.find('/', pos);
                if (end == std::string::npos)
                    end = resolved.size();
                if (end > pos)
                    rest.push_back(resolved.substr(pos, end - pos));
                pos = end + 1;
            }
            components.resize(i);
            components.insert(components.end(), rest.begin(), rest.end());
            --i;
            continue;
        }
        if (S_ISLNK(st.st_mode) || components[i] == "..") {
            const std::string place = inside_root_resolved(next);
            // A loop of links leads nowhere; the system refuses it by itself.
            if (place.empty() && errno == ELOOP)
                return 0;
            if (place.empty() || !inside_root_below(place, real_root))
                return EACCES;
        }
        prefix = next + "/";
    }
    return 0;
}

} // namespace platform
