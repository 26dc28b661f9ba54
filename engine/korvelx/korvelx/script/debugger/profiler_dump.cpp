// The Lua profiler's dump file: the recorded frame as XML, named by the
// local time in the root of the virtual file system.
#include "korvelx/script/debugger/lua_profiler.h"

#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/files/whole_file.h"
#include "korvelx/utility/log.h"

#include <cstdio>
#include <mutex>
#include <sstream>

namespace kvl {

namespace {

std::atomic<LuaProfiler::LocalTimeSource> g_local_time_source{nullptr};

std::tm local_time_now() {
    if (LuaProfiler::LocalTimeSource source = g_local_time_source.load())
        return source();
    // std::localtime shares one result; others in the process may call it.
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold(lock);
    const std::time_t now = std::time(nullptr);
    return *std::localtime(&now);
}

// Names and file texts come from scripts; a "&", "<" or quote in them must
// not break the attribute.
std::string escaped(const char* text) {
    std::string out;
    for (const char* c = text; *c; ++c) {
        switch (*c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += *c; break;
        }
    }
    return out;
}

template <class... Args>
std::string format(const char* pattern, Args... args) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, pattern, args...);
    return buffer;
}

template <class Entry>
std::string heap_attributes(const Entry& entry) {
    std::string text = format("at=\"%#llx\" lua_heap=\"%08d\" default_heap=\"%09d\"",
                              static_cast<unsigned long long>(entry.time), entry.lua_heap, entry.default_heap);
    if (LuaProfiler::record_fragmentation())
        text += format(" lua_frag=\"%.2f\" default_frag=\"%.2f\"", static_cast<double>(entry.lua_fragmentation),
                       static_cast<double>(entry.default_fragmentation));
    return text;
}

// Written whole so that a reader never sees half a dump.
bool write_file(VirtualFileSystem& files, const std::string& path, const std::string& text) {
    // A profiling aid must not end the game: a file that cannot be written
    // is reported and skipped.
    try {
        write_whole_file(files, path, text);
        return true;
    } catch (const std::exception& error) {
        log_err << "[LuaProfiler] Cannot write " << path << ": " << error.what() << std::endl;
    }
    return false;
}

} // namespace

void LuaProfiler::set_local_time_source(LocalTimeSource source) { g_local_time_source.store(source); }

LuaProfilerExit LuaProfiler::closing_exit(uint64_t i) const {
    if (i < _exit_count)
        return _exits[i];
    // The call was still open when the frame ended: it closes at the
    // frame's last stamp with the last heap figures.
    const LuaProfilerCall& last_call = _calls[_call_count - 1];
    LuaProfilerExit closing{last_call.time, last_call.lua_heap, last_call.default_heap, last_call.lua_fragmentation,
                            last_call.default_fragmentation};
    if (_exit_count > 0 && _exits[_exit_count - 1].time > closing.time)
        closing = _exits[_exit_count - 1];
    return closing;
}

std::string LuaProfiler::dump_text() const {
    const char* const END = "\r\n";
    std::string text;
    text += std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + END;
    text += std::string("<lua_profiler>") + END;
    text += format("<frame freq=\"%#llx\" entries=\"%llu\">", static_cast<unsigned long long>(counter_frequency()),
                   static_cast<unsigned long long>(_call_count)) +
            END;
    text += std::string("\t<starts>") + END;
    for (uint64_t i = 0; i < _call_count; ++i) {
        const LuaProfilerCall& entry = _calls[i];
        text += "\t\t<start " + heap_attributes(entry) + " file=\"" + escaped(entry.file) + "\" func=\"" +
                escaped(entry.name) + "\" line=\"" + std::to_string(entry.line) + "\"/>" + END;
    }
    text += std::string("\t</starts>") + END;
    text += std::string("\t<ends>") + END;
    for (uint64_t i = 0; i < _call_count; ++i)
        text += "\t\t<end " + heap_attributes(closing_exit(i)) + "/>" + END;
    text += std::string("\t</ends>") + END;
    text += std::string("</frame>") + END;
    text += std::string("</lua_profiler>") + END;
    return text;
}

void LuaProfiler::dump() {
    if (!_recording || _waiting)
        return;
    if (!_room) {
        log_err << "[LuaProfiler] Cannot dump frame, having " << _events_seen << " calls with a buffer of "
                << default_buffer_size() << std::endl;
        return;
    }
    if (!_dump_at_frame_end)
        return;
    VirtualFileSystem* files = VirtualFileSystem::instance();
    if (!files) {
        log_err << "[LuaProfiler] Cannot dump frame without a file system" << std::endl;
        return;
    }

    const std::tm now = local_time_now();
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H%M%S", &now);
    std::string base = stamp;
    for (int number = 1; files->exists(base + ".pf"); ++number) {
        // 99 numbered names taken: no dump.
        if (number > 99)
            return;
        base = format("%s_%02d", stamp, number);
    }
    const std::string path = base + ".pf";

    log_inf << "[LuaProfiler] Writing lua profiler dump to " << path << std::endl;
    if (!write_file(*files, path, dump_text()))
        return;
    log_inf << "[LuaProfiler] Dump successfully created" << std::endl;
    if (_stats_too) {
        std::ostringstream report;
        write_stats(report);
        write_file(*files, base + ".txt", report.str());
    }
}

} // namespace kvl
