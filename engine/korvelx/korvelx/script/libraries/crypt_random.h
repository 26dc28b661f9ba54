#pragma once
// Unpredictable 32-bit values for seeding script randomness: an MD5 digest of
// "crypt" and of whatever changes between calls (the engine generator, the
// time-stamp counter, the engine clock, a timer clock and a call counter).
#include <cstdint>

namespace kvl::script {

struct CryptRandomInputs {
    uint32_t engine_random_state = 0; // the engine generator's next state
    uint64_t time_stamp = 0;          // processor time-stamp counter
    int64_t stopwatch_reading = 0;    // the timer manager's stopwatch
    float clock_time = 0.0f;          // a timer manager clock, in seconds
    uint32_t call_count = 0;          // process-wide, counted before use
};

// Steps the engine generator, creates the timer manager when there is none,
// and counts the call.
CryptRandomInputs gather_crypt_random_inputs();

// The first four bytes (little-endian) of the MD5 digest of "crypt" followed
// by the inputs in declaration order, each in its little-endian bytes.
uint32_t crypt_random_digest(const CryptRandomInputs& inputs);

uint32_t crypt_random();

} // namespace kvl::script
