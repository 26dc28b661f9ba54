#pragma once
// FileStream: a PCM or IMA ADPCM WAV file streamed straight from disk through
// the file streamer, in blocks of 128 KiB (256 KiB above 128 KiB a second)
// that fall on the file's block alignment.
#include "openal/audio/stream.h"

#include "korvelx/collections/idstring.h"

#include <vector>

namespace kvl {
class FileRequest;
} // namespace kvl

namespace openal {

class FileStream : public Stream {
public:
    static constexpr uint32_t HEADER_BYTES = 512;
    static constexpr int32_t BLOCK_BYTES = 131072;
    static constexpr int32_t HIGH_RATE_BLOCK_BYTES = 262144;

    // The header request is made here and issued by the first prepare.
    FileStream(const std::string& path, kvl::idstring wave_name, kvl::idstring bank_name);
    ~FileStream() override;

    bool acquire() override { return true; }
    void release_buffer(int32_t index) override;
    void release() override {}
    int32_t block_count() const override { return _block_count; }
    int32_t queue_depth() const override { return 2; }
    void acquire_buffer(int32_t index) override;
    bool is_buffer_ready(int32_t index) override;
    bool buffer_failed(int32_t index) const override;
    bool holds_buffer(int32_t index) const override;
    ALuint buffer(int32_t index) const override;
    float offset(int32_t index) const override;
    float length_in_seconds(int32_t index) const override;
    bool prepare() override;
    uint64_t memory_usage() const override;
    const std::string& name() const override { return _path; }
    const AudioInfo& info() const override { return _info; }

    int32_t block_size() const { return _block_size; }
    bool high_rate() const { return _high_rate; }
    kvl::idstring wave_name() const { return _wave_name; }

private:
    struct Block {
        int32_t index = 0;
        bool has_data = false;
        ALuint buffer = 0;
        bool failed = false;
        int32_t ref_count = 0;
        kvl::FileRequest* request = nullptr;
    };

    static void on_header(kvl::FileRequest* request, void* stream);
    void read_header(const kvl::FileRequest& request);
    void drop_info_request();
    Block* find_block(int32_t index);
    const Block& block(int32_t index) const;
    // The block's byte range in the data, on the block alignment.
    void block_bounds(int32_t index, int64_t& start, int64_t& end) const;
    double seconds_per_byte() const;

    std::string _path;
    kvl::idstring _bank_name;
    kvl::FileRequest* _info_request = nullptr;
    AudioInfo _info;
    int32_t _block_count = 0;
    kvl::idstring _wave_name;
    std::vector<Block> _buffers;
    int32_t _block_size = BLOCK_BYTES;
    bool _high_rate = false;
};

} // namespace openal
