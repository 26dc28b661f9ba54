#pragma once
// GL program binaries of the current device's shader programs: a later run links a
// program from its binary instead of compiling its code again. Only where the driver
// gives binaries (GL_ARB_get_program_binary with at least one format).
#include <cstdint>
#include <string>
#include <vector>

namespace d3d9 {

struct ProgramBinary {
    bool vertex = false; // else a pixel program
    std::string code;    // the code block the program was made from
    uint32_t format = 0;
    std::vector<uint8_t> bytes;
};

// The driver binaries are made by and for: vendor, renderer and version. Empty when the
// current device's driver gives no binaries, or there is no GL device current.
std::string ProgramBinaryDriver();

// Opens a span on the current device: a program made from code that has an offered
// binary is linked from the binary; one the driver refuses is compiled as always.
void BeginProgramBinaries(std::vector<ProgramBinary> offered);

struct ProgramBinaryReport {
    // The binaries of every program made or reused since the span opened, each once.
    std::vector<ProgramBinary> binaries;
    uint32_t from_binaries = 0;
    uint32_t compiled = 0;
    uint32_t refused = 0; // offered binaries the driver did not link
};
// Closes the span (an empty report when none is open).
ProgramBinaryReport EndProgramBinaries();

} // namespace d3d9
