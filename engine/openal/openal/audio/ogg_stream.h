#pragma once
// OggStream: an Ogg Vorbis wave decoded with vorbisfile from a wrapping
// read-ahead of the file, in blocks of 32 KiB of 16-bit samples. Decoding is
// spread over frames by a budget, and blocks come in order; one instance
// plays the stream at a time, and a second is refused without disturbing it.
#include "openal/audio/stream.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/files/archive.h"

#include <vorbis/vorbisfile.h>

#include <memory>
#include <vector>

namespace kvl {
class StreamingDataStore;
} // namespace kvl

namespace openal {

class OggStream : public Stream {
public:
    static constexpr int32_t BLOCK_BYTES = 32768;
    static constexpr uint32_t READ_AHEAD_BYTES = 131072;
    static constexpr uint32_t READ_AHEAD_BLOCKS = 2;

    // The wave's length, channels and rate come from the Ogg information
    // table, which must list the wave ("Key not found" otherwise).
    OggStream(const std::string& path, kvl::idstring wave_name, kvl::idstring bank_name);
    ~OggStream() override;

    bool acquire() override;
    void release_buffer(int32_t index) override;
    void release() override;
    int32_t block_count() const override { return _block_count; }
    int32_t queue_depth() const override { return 3; }
    void acquire_buffer(int32_t index) override;
    bool is_buffer_ready(int32_t index) override;
    bool buffer_failed(int32_t index) const override;
    bool holds_buffer(int32_t index) const override;
    ALuint buffer(int32_t index) const override;
    float offset(int32_t index) const override;
    float length_in_seconds(int32_t index) const override;
    uint64_t memory_usage() const override;
    const std::string& name() const override { return _path; }
    const AudioInfo& info() const override { return _info; }

    bool acquired() const { return _streaming_data_store != nullptr; }
    bool restarted() const { return _restarted; }
    int32_t next_read() const { return _next_read; }

private:
    struct Block {
        int32_t index = 0;
        // A looping stream shorter than its queue names a block more than
        // once; the block stays until its last holder releases it.
        int32_t ref_count = 0;
        bool has_data = false;
        ALuint buffer = 0;
        bool failed = false;
        std::unique_ptr<uint8_t[]> decoded;
        int32_t decoded_size = 0;
    };

    Block* find_block(int32_t index);
    const Block& block(int32_t index) const;
    bool read_ahead_ready() const;
    int32_t block_bytes(int32_t index) const;
    int32_t decode_budget(int32_t index, int32_t missing) const;
    void upload(Block& b);

    std::string _path;
    kvl::idstring _bank_name;
    AudioInfo _info;
    int32_t _block_count = 0;
    kvl::idstring _wave_name;
    std::vector<std::unique_ptr<Block>> _buffers;
    kvl::Archive _archive;
    uint64_t _file_size = 0;
    // Owned by _archive while acquired.
    kvl::StreamingDataStore* _streaming_data_store = nullptr;
    int32_t _next_read = 0;
    bool _opened = false;
    bool _restarted = false;
    uint64_t _read_position = 0;
    OggVorbis_File _vorbis{};
};

} // namespace openal
