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

// Names and file texts come from scripts: any byte may be in them. Markup
// characters are escaped; tab, line feed and carriage return become character
// references (an attribute would fold them into blanks); what XML 1.0 cannot
// hold at all (other control bytes, bytes outside well-formed UTF-8, surrogates,
// U+FFFE and U+FFFF) becomes U+FFFD, so the dump always parses.
std::string escaped(const char* text) {
    static const char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    const auto* c = reinterpret_cast<const unsigned char*>(text);
    while (*c) {
        const unsigned char lead = *c;
        if (lead < 0x80) {
            switch (lead) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default:
                if (lead < 0x20)
                    out += replacement;
                else
                    out += static_cast<char>(lead);
                break;
            }
            ++c;
            continue;
        }
        // The length of the sequence and the least code point it may encode
        // (longer forms of smaller code points are not well-formed).
        int length = 0;
        uint32_t code = 0, least = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, code = lead & 0x1Fu, least = 0x80;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, code = lead & 0x0Fu, least = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, code = lead & 0x07u, least = 0x10000;
        int taken = 1;
        while (taken < length && (c[taken] & 0xC0) == 0x80) {
            code = (code << 6) | (c[taken] & 0x3Fu);
            ++taken;
        }
        const bool well_formed = length > 0 && taken == length && code >= least && code <= 0x10FFFF &&
                                 !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE && code != 0xFFFF;
        if (well_formed)
            out.append(reinterpret_cast<const char*>(c), static_cast<size_t>(length));
        else
            out += replacement;
        c += taken;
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
