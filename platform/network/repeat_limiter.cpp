#include "platform/network/repeat_limiter.h"

namespace platform {

bool RepeatLimiter::pass(uint64_t peer, const std::string& kind, int64_t now_ms, uint64_t& left_out) {
    left_out = 0;
    auto key = std::make_pair(peer, kind);
    auto it = _last.find(key);
    if (it == _last.end()) {
        if (_last.size() >= kManyKeys)
            forget_idle(now_ms);
        _last.emplace(std::move(key), Entry{now_ms, 0});
        return true;
    }
    Entry& entry = it->second;
    if (now_ms - entry.written_ms < kIntervalMs) {
        ++entry.left_out;
        return false;
    }
    left_out = entry.left_out;
    entry = {now_ms, 0};
    return true;
}

std::string RepeatLimiter::left_out_note(uint64_t left_out) {
    return left_out ? " (" + std::to_string(left_out) + " more left out)" : std::string();
}

void RepeatLimiter::forget_idle(int64_t now_ms) {
    // A key idle for a second with nothing held back has nothing to tell.
    for (auto it = _last.begin(); it != _last.end();)
        it = now_ms - it->second.written_ms >= kIntervalMs && it->second.left_out == 0 ? _last.erase(it)
                                                                                          : std::next(it);
}

} // namespace platform
