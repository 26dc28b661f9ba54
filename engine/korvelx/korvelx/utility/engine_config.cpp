#include "korvelx/utility/engine_config.h"

#include "platform/process/command_line.h"
#include "platform/system/ascii.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>

namespace kvl {
namespace {

constexpr const char* kDefaultFileName = "korvelx.cfg";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_key_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':';
}

// The first blank-separated word of bytes[begin, end), in lower case.
std::string token(const std::string& bytes, std::size_t begin, std::size_t end) {
    while (begin < end && is_blank(bytes[begin])) {
        ++begin;
    }
    std::size_t cut = begin;
    while (cut < end && !is_blank(bytes[cut])) {
        ++cut;
    }
    return platform::lower_ascii(bytes.substr(begin, cut - begin));
}

// A file that cannot be read gives no bytes, never an error: the configuration is optional.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, std::size_t(in.gcount()));
    }
    return in.bad() ? std::string() : bytes;
}

// atoi's reading: blanks, an optional sign and the leading digits; 0 without digits.
// Out-of-range values stop at the int limits instead of overflowing.
int leading_integer(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const int64_t limit = negative ? -int64_t(INT_MIN) : int64_t(INT_MAX);
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min(limit, value * 10 + (text[i] - '0'));
    }
    return int(negative ? -value : value);
}

// The process-wide map. Built on first use under the lock, so settings read from
// several threads (or static initialisers) are safe. Never destroyed: destructors of
// other statics may still read settings while the process ends.
struct SharedConfig {
    std::mutex mutex;
    std::string path = kDefaultFileName;
    std::unique_ptr<const EngineConfig> config;
};

SharedConfig& shared() {
    static SharedConfig* const instance = new SharedConfig;
    return *instance;
}

// Looks the lower-cased key up in the process-wide map, reading it first if needed.
bool lookup(const std::string& key, std::string& value) {
    SharedConfig& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.config) {
        s.config = std::make_unique<const EngineConfig>(s.path, platform::command_line());
    }
    const EngineConfig::Values& values = s.config->values();
    const auto it = values.find(platform::lower_ascii(key));
    if (it == values.end()) {
        value.clear();
        return false;
    }
    value = it->second;
    return true;
}

} // namespace

EngineConfig::EngineConfig() : EngineConfig(kDefaultFileName, platform::command_line()) {}

EngineConfig::EngineConfig(const std::string& path, const std::string& command_line)
    : _platform_section(platform_section_for(command_line)) {
    parse(read_file(path));
}

std::string EngineConfig::platform_section_for(const std::string& command_line) {
    if (command_line.find("-ewsext") != std::string::npos) {
        return "ewsext";
    }
    if (command_line.find("-ews") != std::string::npos) {
        return "editor";
    }
    return "win32";
}

void EngineConfig::parse(const std::string& bytes) {
    enum class State { before_section, section_name, in_section, key, before_value, value, comment };

    // Reading stops at the first zero byte.
    const std::size_t size = std::min(bytes.find('\0'), bytes.size());
    State state = State::before_section;
    State after_comment = State::before_section;
    std::string section;
    std::string key;
    std::size_t start = 0;

    const auto store_value = [&](std::size_t end) {
        if (section == "all" || section == _platform_section) {
            _values[key] = token(bytes, start, end);
        }
    };

    for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        const bool line_break = c == '\n' || c == '\r';
        switch (state) {
        case State::before_section:
        case State::in_section:
            if (c == '[') {
                start = i + 1;
                state = State::section_name;
            } else if (c == '#') {
                after_comment = state;
                state = State::comment;
            } else if (state == State::in_section && is_key_start(c)) {
                start = i;
                state = State::key;
            }
            break;
        case State::section_name:
            if (c == ']') {
                section = token(bytes, start, i);
                state = State::in_section;
            }
            break;
        case State::key:
            // A key without "=" runs on across lines to the next "=".
            if (c == '=') {
                key = token(bytes, start, i);
                state = State::before_value;
            }
            break;
        case State::before_value:
            if (line_break) {
                state = State::in_section;
            } else if (c != ' ' && c != '\t') {
                start = i;
                state = State::value;
            }
            break;
        case State::value:
            if (line_break) {
                store_value(i);
                state = State::in_section;
            }
            break;
        case State::comment:
            if (line_break) {
                state = after_comment;
            }
            break;
        }
    }
    // A value running to the end of the input, even a single byte, still counts.
    if (state == State::value) {
        store_value(size);
    }
}

std::string EngineConfig::get_string(const std::string& key) {
    std::string value;
    lookup(key, value);
    return value;
}

bool EngineConfig::find_string(const std::string& key, std::string& value) { return lookup(key, value); }

bool EngineConfig::get_bool(const std::string& key, bool default_value) {
    std::string value;
    if (!lookup(key, value)) {
        return default_value;
    }
    value = platform::lower_ascii(value);
    if (value == "true") {
        return true;
    }
    if (value == "false") {
        return false;
    }
    return default_value;
}

int EngineConfig::get_int(const std::string& key, int default_value) {
    std::string value;
    return lookup(key, value) ? leading_integer(value) : default_value;
}

void EngineConfig::set_file_path(const std::string& path) {
    SharedConfig& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.path = path;
    s.config.reset();
}

} // namespace kvl
