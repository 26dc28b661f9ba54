#include "platform/crash/stack_walk.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <link.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

struct CaptureState {
    std::uintptr_t start = 0; // the interrupted instruction, or 0
    bool started = false;
    int frames_to_drop = 0;   // frames of capture_stack itself
    std::uintptr_t* pcs = nullptr;
    std::size_t capacity = 0;
    std::size_t count = 0;
};

_Unwind_Reason_Code on_unwound_frame(_Unwind_Context* context, void* argument) {
    CaptureState& state = *static_cast<CaptureState*>(argument);
    int before_instruction = 0;
    std::uintptr_t pc = _Unwind_GetIPInfo(context, &before_instruction);
    if (pc == 0)
        return _URC_END_OF_STACK;
    // A return address points behind the call; a frame interrupted by a
    // signal points at the faulting instruction itself.
    if (!before_instruction)
        --pc;
    if (!state.started) {
        if (state.start != 0) {
            if (pc != state.start)
                return _URC_NO_REASON;
            state.started = true;
        } else if (state.frames_to_drop > 0) {
            --state.frames_to_drop;
            return _URC_NO_REASON;
        } else {
            state.started = true;
        }
    }
    state.pcs[state.count++] = pc;
    return state.count == state.capacity ? _URC_END_OF_STACK : _URC_NO_REASON;
}

// The debug information reader, set up once for the process.
struct Symbols {
    backtrace_state* state = nullptr;
    std::string error;
};

void on_create_error(void* data, const char* message, int errnum) {
    std::string& error = *static_cast<std::string*>(data);
    error = message ? message : "unknown error";
    if (errnum > 0) {
        error += ": ";
        error += std::strerror(errnum);
    }
}

Symbols& symbols() {
    static Symbols* const instance = [] {
        auto* s = new Symbols;
        s->state = backtrace_create_state(nullptr, 1, &on_create_error, &s->error);
        return s;
    }();
    return *instance;
}

// Lookups that find nothing are answered by the return value; their error
// texts ("no debug info" and the like) are not failures of the reader.
void ignore_error(void*, const char*, int) {}

void on_symbol(void* data, std::uintptr_t, const char* name, std::uintptr_t value, std::uintptr_t) {
    auto& out = *static_cast<SymbolInfo*>(data);
    if (name) {
        out.name = name;
        out.address = value;
    }
}

struct LineSearch {
    SourceLine* out;
    bool found = false;
};

// Called once per function for a pc inside inlined code, innermost first:
// keep the innermost, which names the line that actually ran.
int on_source_line(void* data, std::uintptr_t, const char* file, int line, const char* function) {
    auto& search = *static_cast<LineSearch*>(data);
    if (!file && !function)
        return 0;
    if (search.found) {
        search.out->inlined = true;
        return 0;
    }
    search.found = true;
    search.out->file = file ? file : "";
    search.out->line = file ? line : 0;
    search.out->function = function ? function : "";
    return 0;
}

std::string executable_path() {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

ModuleInfo module_from(const dl_phdr_info& info) {
    ModuleInfo module;
    std::uintptr_t low = UINTPTR_MAX;
    std::uintptr_t high = 0;
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info.dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        const std::uintptr_t begin = info.dlpi_addr + header.p_vaddr;
        low = std::min(low, begin);
        high = std::max(high, begin + header.p_memsz);
    }
    if (low < high) {
        module.base = low;
        module.size = high - low;
    }
    // The main program is listed without a name.
    module.path = info.dlpi_name && *info.dlpi_name ? info.dlpi_name : executable_path();
    const std::size_t slash = module.path.find_last_of('/');
    module.name = slash == std::string::npos ? module.path : module.path.substr(slash + 1);
    return module;
}

struct ModuleSearch {
    std::uintptr_t pc = 0;
    const dl_phdr_info* found = nullptr;
    ModuleInfo* out = nullptr;
};

int find_module(dl_phdr_info* info, std::size_t, void* data) {
    auto& search = *static_cast<ModuleSearch*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        if (search.pc >= begin && search.pc - begin < header.p_memsz) {
            *search.out = module_from(*info);
            return 1;
        }
    }
    return 0;
}

int collect_module(dl_phdr_info* info, std::size_t, void* data) {
    static_cast<std::vector<ModuleInfo>*>(data)->push_back(module_from(*info));
    return 0;
}

} // namespace

std::size_t capture_stack(const void* signal_context, std::uintptr_t* pcs, std::size_t capacity) {
    if (capacity == 0)
        return 0;
    CaptureState state;
    state.pcs = pcs;
    state.capacity = capacity;
    if (signal_context) {
        const auto* context = static_cast<const ucontext_t*>(signal_context);
        state.start = static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
    } else {
        state.frames_to_drop = 1;
    }
    _Unwind_Backtrace(&on_unwound_frame, &state);
    if (signal_context && !state.started) {
        pcs[0] = state.start;
        return 1;
    }
    return state.count;
}

bool symbols_available(std::string* error) {
    Symbols& s = symbols();
    if (!s.state && error)
        *error = s.error;
    return s.state != nullptr;
}

bool lookup_symbol(std::uintptr_t pc, SymbolInfo& out) {
    out = SymbolInfo{};
    backtrace_state* state = symbols().state;
    if (!state || pc == 0)
        return false;
    backtrace_syminfo(state, pc, &on_symbol, &ignore_error, &out);
    return !out.name.empty();
}

bool lookup_source_line(std::uintptr_t pc, SourceLine& out) {
    out = SourceLine{};
    backtrace_state* state = symbols().state;
    if (!state || pc == 0)
        return false;
    LineSearch search{&out};
    backtrace_pcinfo(state, pc, &on_source_line, &ignore_error, &search);
    return search.found;
}

bool lookup_module(std::uintptr_t pc, ModuleInfo& out) {
    out = ModuleInfo{};
    ModuleSearch search;
    search.pc = pc;
    search.out = &out;
    return dl_iterate_phdr(&find_module, &search) != 0;
}

std::vector<ModuleInfo> loaded_modules() {
    std::vector<ModuleInfo> modules;
    dl_iterate_phdr(&collect_module, &modules);
    return modules;
}

std::string demangle(const std::string& name) {
    int status = 0;
    char* readable = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status != 0 || !readable)
        return name;
    std::string result = readable;
    std::free(readable);
    return result;
}

} // namespace platform
