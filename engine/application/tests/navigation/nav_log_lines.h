#pragma once
// How many captured lines of a channel contain a text.
#include "korvelx/utility/log.h"

#include <string>

namespace nav_test {

inline int count_lines(const kvl::LogCapture& log, const std::string& channel, const std::string& text) {
    int count = 0;
    for (const auto& line : log.lines())
        if (line.channel == channel && line.text.find(text) != std::string::npos)
            ++count;
    return count;
}

} // namespace nav_test
