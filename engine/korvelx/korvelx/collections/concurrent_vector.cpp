#include "korvelx/collections/concurrent_vector.h"

#include "platform/threads/thread.h"

#include <immintrin.h>

namespace kvl::concurrent_vector_detail {

void Backoff::pause() {
    if (_count <= 16) {
        for (uint32_t i = 0; i < _count; ++i)
            _mm_pause();
        _count *= 2;
    } else {
        platform::yield_thread();
    }
}

} // namespace kvl::concurrent_vector_detail
