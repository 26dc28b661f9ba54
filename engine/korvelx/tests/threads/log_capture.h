#pragma once
// Finds lines of the log channels by position, for tests that check their order.
#include "korvelx/utility/log.h"

#include <chrono>
#include <string>
#include <thread>

namespace kvl_test {

class LogLines {
public:
    // Position of the first line "<channel> <text>", or -1.
    int find(const std::string& line) const {
        int at = 0;
        for (const auto& l : _capture.lines()) {
            std::string text = l.text;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            if (l.channel + " " + text == line)
                return at;
            ++at;
        }
        return -1;
    }
    // Waits until the line appears; a generous bound keeps a broken build from hanging.
    int wait_for(const std::string& line) const {
        for (int i = 0; i < 20000; ++i) {
            if (int at = find(line); at >= 0)
                return at;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }

private:
    kvl::LogCapture _capture;
};

} // namespace kvl_test
