#pragma once
// Text of the calling thread's call stack for crash reports: one row per
// frame with source file, line and function. Derived classes may watch the
// walk through the notification operations.
//
//     kvl::StackWalker walker(kvl::StackWalker::OptionsAll, nullptr);
//     walker.show_callstack(0, 32, signal_context);
//     std::string text = walker.callstack_text();
#include <cstddef>
#include <cstdint>
#include <string>

namespace kvl {

class StackWalker {
public:
    enum Options : int {
        RetrieveSymbol = 0x01,
        RetrieveLine = 0x02,
        RetrieveModuleInfo = 0x04,
        RetrieveFileVersion = 0x08,
        SymBuildPath = 0x10,
        SymUseSymSrv = 0x20,
        OptionsAll = 0x3F,
    };

    enum CallstackEntryType { firstEntry, nextEntry, lastEntry };

    struct CallstackEntry {
        uint64_t offset = 0; // the program counter
        std::string name;
        std::string undecorated_name;
        std::string undecorated_full_name;
        uint64_t offset_from_symbol = 0;
        uint32_t line_number = 0;
        uint32_t offset_from_line = 0;
        std::string line_file_name;
        std::string module_name;
        uint64_t base_of_image = 0;
        std::string symbol_type_name;
        std::string image_name;
        std::string loaded_image_name;
    };

    // Walks stacks of the current process. The search path is kept for the
    // notifications; the debug information is found in the modules themselves.
    StackWalker(int options, const char* symbol_search_path);
    virtual ~StackWalker();
    StackWalker(const StackWalker&) = delete;
    StackWalker& operator=(const StackWalker&) = delete;

    // Walks the calling thread's stack, from the interrupted instruction of a
    // signal context (the handler's ucontext) or, without one, from here.
    // Frames from frames_to_skip on are reported; the walk ends after the
    // frame numbered frame_limit + 1. False when no symbols can be read.
    bool show_callstack(int frames_to_skip, int frame_limit, const void* signal_context);
    // The same for a stack taken earlier (program counters, innermost first).
    bool show_callstack(const std::uintptr_t* pcs, std::size_t count, int frames_to_skip, int frame_limit);

    std::string callstack_text() const { return _callstack_text; }
    std::string error_text() const { return _error_text; }

protected:
    virtual void on_sym_init(const char* search_path, uint32_t symbol_options, const char* user_name);
    virtual void on_load_module(const char* image, const char* module, uint64_t base_address, uint32_t size,
                                uint32_t result, const char* symbol_type, const char* pdb_name,
                                uint64_t file_version);
    virtual void on_callstack_entry(CallstackEntryType type, CallstackEntry& entry);
    virtual void on_dbghelp_error(const char* function, uint32_t error_code, uint64_t address);
    virtual void on_output(const char* text);
    virtual void on_module_output(const char* text);

private:
    bool load_modules();
    void look_up(CallstackEntry& entry, bool& symbol_found) const;

    int _options;
    std::string _symbol_search_path;
    bool _has_search_path;
    bool _modules_loaded = false;
    std::string _callstack_text;
    std::string _error_text;
    std::string _module_text;
};

} // namespace kvl
