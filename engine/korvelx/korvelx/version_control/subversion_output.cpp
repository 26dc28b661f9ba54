#include "korvelx/version_control/subversion_output.h"

#include "korvelx/utility/text/text_split.h"

#include <vector>

namespace kvl {

namespace {

std::string trimmed(const std::string& text) {
    static const char* const blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

bool status_shows_own_lock(const std::string& output) { return output.size() >= 6 && output[5] == 'K'; }

bool status_shows_conflict(const std::string& output) { return !output.empty() && output[0] == 'C'; }

std::string info_revision(const std::string& output) {
    static const std::string label = "Revision:";
    const size_t at = output.find(label);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + label.size();
    const size_t end = output.find('\n', start);
    if (end == std::string::npos)
        return std::string();
    return trimmed(output.substr(start, end - start));
}

std::optional<std::string> info_url(const std::string& output) {
    static const std::string label = "URL: ";
    std::vector<std::string> lines;
    split_string(lines, output, "\n", false);
    for (const std::string& line : lines) {
        if (line.compare(0, label.size(), label) == 0)
            return trimmed(line.substr(label.size()));
    }
    return std::nullopt;
}

bool lock_held_elsewhere(const std::string& error_output) {
    // W160035 is the client's warning for a path locked by someone else;
    // newer clients follow it with E200009 and a failure status. Any other
    // message is a real failure.
    std::vector<std::string> lines;
    split_string(lines, error_output, "\n", false);
    bool held = false;
    for (const std::string& line : lines) {
        if (line.find("W160035") != std::string::npos)
            held = true;
        else if (line.compare(0, 5, "svn: ") == 0 && line.find("E200009") == std::string::npos)
            return false;
    }
    return held;
}

} // namespace kvl
