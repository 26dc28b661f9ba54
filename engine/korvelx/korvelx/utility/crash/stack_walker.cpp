#include "korvelx/utility/crash/stack_walker.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/text/text_table.h"
#include "platform/crash/stack_walk.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace kvl {

namespace {

// Undecorated names, source lines, no error dialogs.
constexpr uint32_t symbol_options = 0x212;
// A walk that finds no symbol this many times in a row has left the code.
constexpr int max_symbol_failures = 26;

// The demangled name without its parameter list and qualifiers.
std::string name_only(const std::string& full) {
    const std::size_t close = full.rfind(')');
    if (close == std::string::npos)
        return full;
    int depth = 0;
    for (std::size_t i = close + 1; i-- > 0;) {
        if (full[i] == ')')
            ++depth;
        else if (full[i] == '(' && --depth == 0)
            return i == 0 ? full : full.substr(0, i);
    }
    return full;
}

std::string file_part(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    if (separator == std::string::npos)
        return path;
    if (separator + 1 == path.size())
        return "???";
    return path.substr(separator + 1);
}

} // namespace

StackWalker::StackWalker(int options, const char* symbol_search_path)
    : _options(options | SymBuildPath),
      _symbol_search_path(symbol_search_path ? symbol_search_path : ""),
      _has_search_path(symbol_search_path != nullptr) {}

StackWalker::~StackWalker() = default;

bool StackWalker::load_modules() {
    std::string error;
    if (!platform::symbols_available(&error)) {
        _error_text += error;
        if (!error.empty())
            _error_text += "\n";
        on_dbghelp_error("Error while initializing dbghelp.dll", 0, 0);
        return false;
    }
    const char* user = std::getenv("USER");
    on_sym_init(_has_search_path ? _symbol_search_path.c_str() : "", symbol_options, user ? user : "");
    for (const platform::ModuleInfo& module : platform::loaded_modules())
        on_load_module(module.path.c_str(), module.name.c_str(), module.base, static_cast<uint32_t>(module.size), 0,
                       "", "", 0);
    return true;
}

void StackWalker::look_up(CallstackEntry& entry, bool& symbol_found) const {
    const auto pc = static_cast<std::uintptr_t>(entry.offset);
    symbol_found = false;
    if (_options & RetrieveSymbol) {
        platform::SymbolInfo symbol;
        if (platform::lookup_symbol(pc, symbol)) {
            entry.name = symbol.name;
            entry.offset_from_symbol = pc - symbol.address;
            symbol_found = true;
        }
    }
    platform::SourceLine line;
    const bool line_known = platform::lookup_source_line(pc, line);
    // Inside inlined code the symbol table names the enclosing function;
    // the debug information names the inlined one, which the line belongs to.
    if ((_options & RetrieveSymbol) && line_known && !line.function.empty() && (line.inlined || !symbol_found)) {
        entry.name = line.function;
        symbol_found = true;
    }
    if (!entry.name.empty()) {
        entry.undecorated_full_name = platform::demangle(entry.name);
        entry.undecorated_name = name_only(entry.undecorated_full_name);
    }
    if ((_options & RetrieveLine) && line_known && !line.file.empty()) {
        entry.line_file_name = line.file;
        entry.line_number = static_cast<uint32_t>(line.line);
    }
    if (_options & RetrieveModuleInfo) {
        platform::ModuleInfo module;
        if (platform::lookup_module(pc, module)) {
            entry.module_name = module.name;
            entry.base_of_image = module.base;
            entry.image_name = module.path;
            entry.loaded_image_name = module.path;
        }
    }
}

bool StackWalker::show_callstack(int frames_to_skip, int frame_limit, const void* signal_context) {
    if (!_modules_loaded) {
        if (!load_modules())
            return false;
        _modules_loaded = true;
    }
    // Frames 0 to frame_limit + 1 are visited; one more tells the last one's
    // return address.
    const std::size_t capacity = static_cast<std::size_t>(std::max(frame_limit, 0)) + 3;
    std::vector<std::uintptr_t> pcs(capacity);
    const std::size_t count = platform::capture_stack(signal_context, pcs.data(), capacity);
    return show_callstack(pcs.data(), count, frames_to_skip, frame_limit);
}

bool StackWalker::show_callstack(const std::uintptr_t* taken, std::size_t count, int frames_to_skip,
                                 int frame_limit) {
    if (!_modules_loaded) {
        if (!load_modules())
            return false;
        _modules_loaded = true;
    }
    const std::vector<std::uintptr_t> pcs(taken, taken + count);
    int symbol_failures = 0;
    for (std::size_t frame = 0; frame < pcs.size(); ++frame) {
        const std::uintptr_t pc = pcs[frame];
        const std::uintptr_t return_address = frame + 1 < pcs.size() ? pcs[frame + 1] : 0;
        // A stack that repeats itself.
        if (pc == return_address)
            break;
        CallstackEntry entry;
        entry.offset = pc;
        if (pc != 0) {
            bool symbol_found = false;
            look_up(entry, symbol_found);
            symbol_failures = symbol_found ? 0 : symbol_failures + 1;
        }
        if (frame >= static_cast<std::size_t>(std::max(frames_to_skip, 0)))
            on_callstack_entry(frame == 0 ? firstEntry : nextEntry, entry);
        if (return_address == 0 || symbol_failures >= max_symbol_failures ||
            frame > static_cast<std::size_t>(std::max(frame_limit, 0))) {
            on_callstack_entry(lastEntry, entry);
            break;
        }
    }
    return true;
}

void StackWalker::on_sym_init(const char*, uint32_t, const char*) {}

void StackWalker::on_load_module(const char*, const char*, uint64_t, uint32_t, uint32_t, const char*, const char*,
                                 uint64_t) {}

void StackWalker::on_callstack_entry(CallstackEntryType type, CallstackEntry& entry) {
    if (type == lastEntry || entry.offset == 0)
        return;
    std::string function = !entry.undecorated_full_name.empty() ? entry.undecorated_full_name
                           : !entry.undecorated_name.empty()    ? entry.undecorated_name
                           : !entry.name.empty()                ? entry.name
                                                                : "???";
    std::string file;
    char line[8];
    if (!entry.line_file_name.empty()) {
        file = file_part(entry.line_file_name);
        std::snprintf(line, sizeof line, "(%d)", static_cast<int>(entry.line_number));
    } else {
        file = entry.module_name.empty() ? "???" : entry.module_name;
        std::snprintf(line, sizeof line, "(%s)", "???");
    }
    if (function.empty())
        return;
    std::ostringstream row;
    TextTable table(row);
    table.add_column(30);
    table.add_column(-8);
    table.add_column(-50);
    table.columns()[2].truncate = false;
    table.write_cell(file).write_cell(line).write_cell(function);
    on_output(row.str().c_str());
}

void StackWalker::on_dbghelp_error(const char* function, uint32_t error_code, uint64_t address) {
    char text[1024];
    std::snprintf(text, sizeof text, "Symbol lookup error: %s, GetLastError: %d (Address: %p)\n", function,
                  static_cast<int>(error_code), reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)));
    _error_text += text;
    log_err << "[Application] " << text << std::flush;
}

void StackWalker::on_output(const char* text) { _callstack_text += text; }

void StackWalker::on_module_output(const char* text) { _module_text += text; }

} // namespace kvl
