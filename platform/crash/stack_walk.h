#pragma once
// The calling thread's call stack as program counters, and what the
// process's debug information says about each of them: symbol, source line
// and module. Symbols come from the modules' own symbol tables and DWARF
// information, read on first use.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Fills pcs with the program counters of the calling thread's stack,
// innermost first, and returns how many it stored. A return address is
// stored less one, so that it looks up the call instruction.
//
// Without a signal context the stack begins at the caller of capture_stack.
// With one (the ucontext of a signal handler running on this thread) it
// begins at the interrupted instruction, and the handler's own frames are
// left out; when the unwinder cannot reach that instruction the stack holds
// the instruction alone.
std::size_t capture_stack(const void* signal_context, std::uintptr_t* pcs, std::size_t capacity);

// False when the debug information reader cannot be set up; error then
// receives the reader's text.
bool symbols_available(std::string* error = nullptr);

struct SymbolInfo {
    std::string name;            // as stored: mangled for C++
    std::uintptr_t address = 0;  // start of the symbol
};
bool lookup_symbol(std::uintptr_t pc, SymbolInfo& out);

struct SourceLine {
    std::string file;     // as the debug information names it, usually a full path
    int line = 0;
    std::string function; // innermost (possibly inlined) function, as stored
    bool inlined = false;  // the pc lies in code inlined into another function
};
// True when the debug information knows the pc; file is empty when it knows
// the function but not the line.
bool lookup_source_line(std::uintptr_t pc, SourceLine& out);

struct ModuleInfo {
    std::string path;          // the image file
    std::string name;          // its file name
    std::uintptr_t base = 0;   // lowest loaded address
    std::size_t size = 0;      // span of its loaded segments
};
bool lookup_module(std::uintptr_t pc, ModuleInfo& out);
std::vector<ModuleInfo> loaded_modules();

// The readable form of a C++ symbol name; other names come back unchanged.
std::string demangle(const std::string& name);

} // namespace platform
