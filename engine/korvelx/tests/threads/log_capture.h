#pragma once
// Collects the lines the thread services write, for the length of a test.
#include "korvelx/utility/engine_seams.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvl_test {

class LogCapture {
public:
    LogCapture() { kvl::seam::set_log_capture(&LogCapture::record, this); }
    ~LogCapture() { kvl::seam::set_log_capture(nullptr, nullptr); }

    std::vector<std::string> lines() const {
        std::lock_guard lock(_mutex);
        return _lines;
    }
    // Position of the first line equal to text, or -1.
    int find(const std::string& text) const {
        std::lock_guard lock(_mutex);
        auto it = std::find(_lines.begin(), _lines.end(), text);
        return it == _lines.end() ? -1 : static_cast<int>(it - _lines.begin());
    }
    // Waits until the line appears; a generous bound keeps a broken build from hanging.
    int wait_for(const std::string& text) const {
        for (int i = 0; i < 20000; ++i) {
            if (int at = find(text); at >= 0)
                return at;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }

private:
    static void record(const char* channel, const std::string& line, void* self) {
        auto* capture = static_cast<LogCapture*>(self);
        std::lock_guard lock(capture->_mutex);
        capture->_lines.push_back(std::string(channel) + " " + line);
    }
    mutable std::mutex _mutex;
    std::vector<std::string> _lines;
};

} // namespace kvl_test
