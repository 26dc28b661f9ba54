#pragma once
// Lines a peer can make us write over and over: each kind of line, per peer,
// goes out at most once a second, and the one that goes out tells how many
// were left out since the last.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace platform {

class RepeatLimiter {
public:
    static constexpr int64_t kIntervalMs = 1000;
    // Keys idle this long are forgotten once there are many.
    static constexpr size_t kManyKeys = 256;

    // True when the line of (peer, kind) may be written at now_ms; then
    // left_out is the number of its lines held back since the last written.
    bool pass(uint64_t peer, const std::string& kind, int64_t now_ms, uint64_t& left_out);
    // The suffix for a written line: empty, or " (N more left out)".
    static std::string left_out_note(uint64_t left_out);
    size_t keys() const { return _last.size(); }

private:
    struct Entry {
        int64_t written_ms = 0;
        uint64_t left_out = 0;
    };
    void forget_idle(int64_t now_ms);

    std::map<std::pair<uint64_t, std::string>, Entry> _last;
};

} // namespace platform
