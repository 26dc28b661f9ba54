#pragma once
// The environment of a program a test starts: this process's own, with some
// variables set and some taken out.
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace shell_test {

// "NAME=value" entries: each variable of this process that `changes` does not
// name, then each change that has a value (a change without one takes it out).
inline std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (!changes.contains(text.substr(0, text.find('='))))
            result.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value)
            result.push_back(name + "=" + *value);
    return result;
}

} // namespace shell_test
