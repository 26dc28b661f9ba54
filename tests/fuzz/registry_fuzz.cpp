// The registry stand-in's store file: the input holds the store of the
// current user, then (separated by the byte 0x1e) a key path, a value name
// and a value. The store is written to a configuration folder of this
// process's own; the value is read, set, and must then read back.
#include "fuzz_target.h"

#include "platform/system/registry.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One configuration folder per process, so runs side by side do not share it.
struct ConfigFolder {
    ConfigFolder()
        : path(fs::temp_directory_path() / ("kvl_registry_fuzz_" + std::to_string(std::random_device{}()))) {
        fs::create_directories(path);
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
    }
    ~ConfigFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    const fs::path path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ConfigFolder config;
    std::vector<std::string> pieces = kvl_fuzz::split_files(data, size, 4);
    pieces.resize(4);
    const std::string& key = pieces[1].empty() ? std::string("Software\\Game") : pieces[1];
    const std::string& name = pieces[2].empty() ? std::string("Path") : pieces[2];
    const std::string& value = pieces[3];
    const fs::path folder = fs::path(platform::registry_folder());
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    std::ofstream(folder / "current_user.reg", std::ios::binary) << pieces[0];

    char buffer[256];
    std::size_t length = 0;
    platform::registry_query_value(platform::RegistryRoot::current_user, key, name, buffer, sizeof buffer, length);
    if (length > sizeof buffer)
        std::abort();
    if (!platform::registry_set_value(platform::RegistryRoot::current_user, key, name, value))
        return 0;
    // What was written reads back whole (the text and its terminating zero).
    std::vector<char> read(value.size() + 1);
    if (!platform::registry_query_value(platform::RegistryRoot::current_user, key, name, read.data(), read.size(),
                                        length) ||
        length != read.size() || std::string(read.data(), value.size()) != value)
        std::abort();
    return 0;
}
