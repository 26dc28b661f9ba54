// The text forms of the script stack that error reports print.
#include "korvelx/script/debugger/lua_debugger.h"

#include "korvelx/utility/files/virtual_filesystem.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace kvl {

namespace {

constexpr const char* C_SOURCE = "=[C]";

bool ends_with(const std::string& text, const char* tail) {
    const std::string suffix(tail);
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The lines of a chunk's own text; a final line feed ends the last line
// rather than starting an empty one, as in a file.
std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Lines first to last (numbered from 1) of a file in the virtual file system,
// each with a line feed; false when the source names no such file.
bool file_excerpt(const std::string& source, int first, int last, std::string& out) {
    // A chunk's own text is no file name.
    if (source.find('\n') != std::string::npos)
        return false;
    const std::string path = normalize_source_name(source, false);
    // An excerpt must never replace the error it describes: a file that
    // cannot be read counts as no file.
    try {
        if (!file_exists(path))
            return false;
        Archive archive = VirtualFileSystem::instance()->open(path, "r", "", 0);
        if (!is_valid_archive(archive))
            return false;
        std::string excerpt;
        std::string line;
        for (int number = 1; number <= last && archive.position() < archive.size(); ++number) {
            archive.read_line(line);
            if (number >= first)
                excerpt += line + "\n";
        }
        archive.close();
        out = excerpt;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

template <class Visit>
void LuaDebugger::for_each_record(int level, Visit visit) const {
    lua_Debug record;
    if (level < 0) {
        if (_current_record) {
            record = *_current_record;
            lua_getinfo(_state, "nSlu", &record);
            if (!visit(record))
                return;
        }
        level = 0;
    }
    for (; lua_getstack(_state, level, &record); ++level) {
        lua_getinfo(_state, "nSlu", &record);
        if (!visit(record))
            return;
    }
}

std::string LuaDebugger::location(int level) const {
    lua_Debug record;
    if (!get_info(level, record))
        return {};
    std::string text;
    if (record.name)
        text += std::string(record.name) + "() ";
    return text + record.source + ":" + std::to_string(record.currentline);
}

namespace {

// One line of a stack trace.
void append_stack_line(std::string& text, const lua_Debug& record) {
    if (record.name)
        text += std::string(record.name) + "() ";
    const std::string source = record.source;
    if (source == C_SOURCE) {
        text += source;
    } else if (ends_with(source, ".lua")) {
        text += source + ":" + std::to_string(record.currentline);
    } else {
        // A chunk run from text: its source is the text itself, so the
        // failing line is the most useful thing to show.
        const std::vector<std::string> lines = text_lines(source);
        const int last = static_cast<int>(lines.size()) - 1;
        if (last >= 0)
            text += lines[static_cast<size_t>(std::clamp(record.currentline - 1, 0, last))];
    }
    text += "\n";
}

} // namespace

std::string LuaDebugger::stack_trace(int level) const {
    std::string text;
    for_each_record(level, [&](const lua_Debug& record) {
        append_stack_line(text, record);
        return true;
    });
    return text;
}

std::string script_stack_text(lua_State* L, int level) {
    std::string text;
    lua_Debug record;
    for (; lua_getstack(L, level, &record); ++level) {
        lua_getinfo(L, "nSlu", &record);
        append_stack_line(text, record);
    }
    return text;
}

std::string LuaDebugger::source_excerpt(int level, int before, int after) const {
    std::string text;
    for_each_record(level, [&](const lua_Debug& record) {
        const std::string source = record.source;
        if (source == C_SOURCE)
            return true;
        const int first = record.currentline - before;
        const int last = record.currentline + after;
        if (!file_excerpt(source, first, last, text)) {
            const std::vector<std::string> lines = text_lines(source);
            const int count = static_cast<int>(lines.size());
            for (int number = std::max(first, 1); number <= std::min(last, count); ++number)
                text += lines[static_cast<size_t>(number - 1)] + "\n";
        }
        return false;
    });
    return text;
}

std::string normalize_source_name(const std::string& source, bool base_name) {
    std::string name = !source.empty() && source.front() == '@' ? source.substr(1) : source;
    if (base_name) {
        const size_t separator = name.find_last_of("/\\");
        if (separator != std::string::npos)
            name.erase(0, separator + 1);
    }
    return name;
}

} // namespace kvl
