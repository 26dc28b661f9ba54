#include "korvelx/script/libraries/crypt_random.h"

#include "korvelx/utility/text/md5.h"
#include "korvelx/utility/maths/shared_random.h"
#include "korvelx/utility/timers/stopwatch.h"
#include "korvelx/utility/timers/timer_manager.h"
#include "platform/system/time_stamp_counter.h"

#include <atomic>
#include <cstring>
#include <string>

namespace kvl::script {

namespace {

std::atomic<uint32_t> call_counter{0};

template <class T>
void add_little_endian(MD5& md5, T value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    unsigned char bytes[sizeof value];
    for (size_t i = 0; i < sizeof value; ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    md5.update(bytes, sizeof bytes);
}

} // namespace

CryptRandomInputs gather_crypt_random_inputs() {
    CryptRandomInputs inputs;
    random_float();
    inputs.engine_random_state = random_state();
    inputs.time_stamp = static_cast<uint64_t>(platform::read_time_stamp_counter());
    TimerManager* timers = TimerManager::instance();
    // Every stopwatch reads the same engine clock.
    Stopwatch().now(&inputs.stopwatch_reading);
    inputs.clock_time = timers->now();
    inputs.call_count = call_counter.fetch_add(1, std::memory_order_relaxed) + 1;
    return inputs;
}

uint32_t crypt_random_digest(const CryptRandomInputs& inputs) {
    MD5 md5("crypt");
    add_little_endian(md5, inputs.engine_random_state);
    add_little_endian(md5, inputs.time_stamp);
    add_little_endian(md5, inputs.stopwatch_reading);
    add_little_endian(md5, inputs.clock_time);
    add_little_endian(md5, inputs.call_count);
    const std::string digest = md5.digest();
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(digest[static_cast<size_t>(i)]);
    return value;
}

uint32_t crypt_random() { return crypt_random_digest(gather_crypt_random_inputs()); }

} // namespace kvl::script
