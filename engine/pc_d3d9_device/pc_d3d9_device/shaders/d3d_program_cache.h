#pragma once
// The GL program binaries of a shader library, kept in a file beside the library's so
// that a later load links its programs without compiling their code. The file is written
// whole and checked when read: one that is damaged, truncated or made by another driver
// is ignored with one "WRN" line, and the load that compiles the programs writes it anew.
#include "platform/d3d9/d3d9_program_binaries.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvl::wd3d {

// The cache file of the library with the normalised name.
std::string program_cache_path(const std::string& library);

// The bytes of a cache file holding the binaries made by the driver.
std::vector<uint8_t> encode_program_cache(const std::string& driver, const std::vector<d3d9::ProgramBinary>& binaries);
// Reads a cache file for the driver; false with the reason ("damaged", "truncated" or
// "made by another driver") when it cannot be used.
bool decode_program_cache(const std::string& bytes, const std::string& driver,
                          std::vector<d3d9::ProgramBinary>& binaries, std::string& problem);

// One library load: made before the library's shaders, it offers the cached binaries to
// the device; finish() after a load that made every shader writes the file when a program
// had to be compiled. Without program binaries from the driver it does nothing.
class D3DProgramCache {
public:
    explicit D3DProgramCache(const std::string& library);
    ~D3DProgramCache();
    D3DProgramCache(const D3DProgramCache&) = delete;
    D3DProgramCache& operator=(const D3DProgramCache&) = delete;

    void finish();

private:
    std::string _path;
    std::string _driver;
    bool _open = false;
};

} // namespace kvl::wd3d
