// "korvelx.cfg": the bytes become the file the configuration reads. The
// first byte also picks the command line, so every platform section is read.
#include "fuzz_target.h"

#include "korvelx/utility/engine_config.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view config_sources[] = {"utility/engine_config.cpp"};

// One file per process, so runs side by side do not share it.
struct ConfigFile {
    ConfigFile()
        : path((std::filesystem::temp_directory_path() /
                ("kvl_engine_config_fuzz_" + std::to_string(std::random_device{}()) + ".cfg"))
                   .string()) {}
    ~ConfigFile() { std::remove(path.c_str()); }
    const std::string path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ConfigFile file;
    {
        std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    static const char* const command_lines[] = {"game.exe", "game.exe -ews", "game.exe -ewsext", ""};
    const char* command_line = command_lines[size > 0 ? data[0] % 4 : 0];
    kvl_fuzz::expect_error_or_success({config_sources}, [&] {
        const kvl::EngineConfig config(file.path, command_line);
        (void)config.values().size();
    });
    return 0;
}
