#pragma once
// The engine configuration file "korvelx.cfg": sections of key=value lines read into
// a map of lower-case keys to lower-case values. Only the section "all" and the
// section of the current platform are kept. Code anywhere asks the process-wide map
// for a text, a boolean or an integer with its own default.
#include <map>
#include <string>

namespace kvl {

class EngineConfig {
public:
    using Values = std::map<std::string, std::string>;

    // Reads "korvelx.cfg" in the working directory (or the file given to
    // set_file_path) for the platform section of the process command line.
    EngineConfig();
    // Reads the file at path for the platform section of the given command line. A
    // file that is missing, empty or unreadable gives an empty map.
    EngineConfig(const std::string& path, const std::string& command_line);

    const Values& values() const { return _values; }
    const std::string& platform_section() const { return _platform_section; }

    // "ewsext" when the command line contains "-ewsext", else "editor" when it
    // contains "-ews", else "win32".
    static std::string platform_section_for(const std::string& command_line);

    // The process-wide map, read once on first use by any of these.
    // The value of the key, or an empty text when the key is absent.
    static std::string get_string(const std::string& key);
    // As get_string; returns whether the key is present.
    static bool find_string(const std::string& key, std::string& value);
    // "true" gives true, "false" false; an absent key or any other value the default.
    static bool get_bool(const std::string& key, bool default_value);
    // The value's leading integer as atoi reads it (0 when there is none), or the
    // default when the key is absent.
    static int get_int(const std::string& key, int default_value);

    // For tests and start-up only: the next read loads this file instead, replacing
    // any map already read. Settings read before keep the values they got.
    static void set_file_path(const std::string& path);

private:
    void parse(const std::string& bytes);

    std::string _platform_section;
    Values _values;
};

} // namespace kvl
