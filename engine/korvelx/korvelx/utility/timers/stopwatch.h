#pragma once
// Measuring elapsed time with the engine clock.
#include <cstdint>

namespace kvl {

class Stopwatch {
public:
    Stopwatch();
    // Reads the clock into the slot and returns the slot.
    int64_t* now(int64_t* slot) const;
    double seconds_between(int64_t end, int64_t start) const {
        return static_cast<double>(end - start) / static_cast<double>(_frequency);
    }
    int64_t start() const { return _start; }
    int64_t current() const { return _current; }
    int64_t frequency() const { return _frequency; }

private:
    int64_t _current = 0;
    int64_t _start = 0;
    int64_t _frequency = 1;
};

// Adds the seconds its scope took to a float when it is destroyed, also when the
// scope is left by an exception. Reads the clock directly, never pinned.
class ScopedTimeAccumulator {
public:
    explicit ScopedTimeAccumulator(float* target);
    ~ScopedTimeAccumulator();
    ScopedTimeAccumulator(const ScopedTimeAccumulator&) = delete;
    ScopedTimeAccumulator& operator=(const ScopedTimeAccumulator&) = delete;

private:
    float* _target;
    int64_t _start = 0;
};

} // namespace kvl
