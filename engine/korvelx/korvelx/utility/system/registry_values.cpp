#include "korvelx/utility/system/registry_values.h"

#include "korvelx/utility/log.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace kvl {
namespace {

constexpr std::size_t kValueBufferBytes = 2048;

std::string with_backslashes(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Every start reads several values from one store: a damaged store is
// reported once, not once per value, until a write moves it aside.
std::mutex g_reported_lock;
std::set<std::string> g_reported_stores;

bool first_report_of(const std::string& store) {
    std::lock_guard<std::mutex> hold(g_reported_lock);
    return g_reported_stores.insert(store).second;
}

void forget_report_of(const std::string& store) {
    std::lock_guard<std::mutex> hold(g_reported_lock);
    g_reported_stores.erase(store);
}

} // namespace

std::string read_registry_value(RegistryRoot root, const std::string& key_path, const std::string& value_name,
                                const std::string& default_value, bool* found) {
    if (found) {
        *found = false;
    }
    char buffer[kValueBufferBytes];
    std::size_t length = 0;
    std::string damaged;
    if (!platform::registry_query_value(root, with_backslashes(key_path), value_name, buffer, sizeof buffer,
                                        length, &damaged)) {
        if (!damaged.empty() && first_report_of(damaged))
            log_wrn << "[Registry] Damaged store " << damaged << " read as empty" << std::endl;
        return default_value;
    }
    // A value that filled the whole buffer loses its last byte to the terminator.
    buffer[std::min(length, sizeof buffer - 1)] = '\0';
    if (found) {
        *found = true;
    }
    return std::string(buffer);
}

bool write_registry_value(RegistryRoot root, const std::string& key_path, const std::string& value_name,
                          const std::string& value) {
    std::string damaged;
    const bool written = platform::registry_set_value(root, with_backslashes(key_path), value_name, value, &damaged);
    if (!damaged.empty()) {
        forget_report_of(damaged);
        log_wrn << "[Registry] Damaged store " << damaged << " moved to " << damaged << ".damaged" << std::endl;
    }
    return written;
}

} // namespace kvl
