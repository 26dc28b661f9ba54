#pragma once
// Stream: a long wave cut into numbered blocks, each filled into its own
// OpenAL buffer on demand. Per block a caller keeps to acquire_buffer, then
// is_buffer_ready until true, then buffer and buffer_failed, then
// release_buffer.
#include "openal/audio/audio_info.h"

#include <AL/al.h>

#include <cstdint>
#include <string>

namespace kvl {
class Node;
} // namespace kvl

namespace openal {

class Stream {
public:
    virtual ~Stream() = default;

    // False when the stream refuses another player while one plays it: the
    // refused player touches none of its blocks and the player on goes on.
    virtual bool acquire() = 0;
    virtual void release_buffer(int32_t index) = 0;
    virtual void release() = 0;
    virtual int32_t block_count() const = 0;
    // The buffers a queue keeps queued ahead of the one playing.
    virtual int32_t queue_depth() const = 0;
    virtual void acquire_buffer(int32_t index) = 0;
    virtual bool is_buffer_ready(int32_t index) = 0;
    virtual bool buffer_failed(int32_t index) const = 0;
    // Whether the block is there with its data (or failed): what `buffer` answers for.
    virtual bool holds_buffer(int32_t index) const = 0;
    virtual ALuint buffer(int32_t index) const = 0;
    virtual float offset(int32_t index) const = 0;
    virtual float length_in_seconds(int32_t index) const = 0;
    // True once the stream knows its audio information.
    virtual bool prepare() { return true; }
    virtual uint64_t memory_usage() const = 0;
    virtual const std::string& name() const = 0;
    virtual void read_wave_node(const kvl::Node&) {}
    virtual const AudioInfo& info() const = 0;

    // A data error ended the stream (its text went to ERR): its blocks are
    // ready and failed, so a queue moves past them and plays nothing.
    bool failed() const { return _failed; }

protected:
    void fail(const std::string& message);

    bool _failed = false;
};

// Seconds of audio in bytes of data of format; 0 for a format with no size.
float audio_seconds(int32_t format, int32_t frequency, int64_t bytes);

} // namespace openal
