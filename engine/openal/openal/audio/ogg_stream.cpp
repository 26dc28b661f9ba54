#include "openal/audio/ogg_stream.h"

#include "openal/audio/ogg_callbacks.h"
#include "openal/audio/ogg_file_info.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/file_access_logger.h"
#include "korvelx/utility/layered/filestreamer.h"
#include "korvelx/utility/layered/streamingdatastore.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <algorithm>
#include <ios>

namespace openal {

namespace {

// Decode rates in bytes a second: four times the steady rate while the first
// blocks of a fresh stream fill the queue.
constexpr double ogg_start_decode_rate = 1024000.0;
constexpr double ogg_steady_decode_rate = 256000.0;
constexpr int32_t ogg_start_blocks = 3;

} // namespace

OggStream::OggStream(const std::string& path, kvl::idstring wave_name, kvl::idstring bank_name)
    : _path(path), _bank_name(bank_name), _wave_name(wave_name) {
    OggFileInfo* table = OggFileInfo::instance();
    KVL_CHECK_MSG(table != nullptr, "Key not found");
    const OggRecord record = table->find(wave_name.to_string());
    _info.format = record.channels == 2 ? 0x1103 : 0x1101;
    _info.data_offset = 0;
    _info.frequency = record.frequency;
    _info.data_size = static_cast<int32_t>(record.total_samples * uint64_t(record.channels) * 2);
    _block_count = (_info.data_size + BLOCK_BYTES / 2) / BLOCK_BYTES;
    _file_size = record.file_size;
}

OggStream::~OggStream() {
    if (_opened) ov_clear(&_vorbis);
    for (auto& b : _buffers)
        if (b->buffer) alDeleteBuffers(1, &b->buffer);
    const bool clean = _buffers.empty() && _streaming_data_store == nullptr;
    _buffers.clear();
    _archive = kvl::Archive();
    // Reported, never thrown: a destructor does not throw.
    if (!clean)
        kvl::fail_check_in_destructor(-1, KVL_SOURCE_PATH, __LINE__, "_buffers.size() == 0 && _streaming_data_store == 0",
                                      "OggStream " + _path + " destroyed while in use");
}

bool OggStream::acquire() {
    kvl::FileAccessSuspension suspension;
    if (_streaming_data_store) {
        // A second player of the same stream: refused alone. The stream is
        // the first player's, so it is neither failed nor released here.
        kvl::log_err << "OggStream " << _path << " can only be played once at the same time." << std::endl;
        return false;
    }
    auto store = std::make_unique<kvl::StreamingDataStore>(_path, static_cast<uint32_t>(_file_size), true,
                                                           READ_AHEAD_BYTES, READ_AHEAD_BLOCKS);
    _streaming_data_store = store.get();
    _archive = kvl::Archive(_path, store.release(), 0, _file_size, false);
    _archive.set_position(static_cast<int64_t>(_read_position), 0);
    if (_opened) {
        _vorbis.datasource = &_archive;
        return true;
    }
    // A file damaged since the table was made fails its stream, never the
    // game: its queue ends with its error line.
    if (ov_open_callbacks(&_archive, &_vorbis, nullptr, 0, archive_ogg_callbacks()) != 0) {
        fail("Error reading OGG file " + _path);
        return true;
    }
    _opened = true;
    return true;
}

void OggStream::release() {
    if (!_streaming_data_store && _failed) return;
    KVL_CHECK_MSG(_streaming_data_store != nullptr, "OggStream " + _path + " released twice");
    _read_position = _archive.position();
    _archive = kvl::Archive();
    _streaming_data_store = nullptr;
    _vorbis.datasource = nullptr;
}

OggStream::Block* OggStream::find_block(int32_t index) {
    for (auto& b : _buffers)
        if (b->index == index) return b.get();
    return nullptr;
}

const OggStream::Block& OggStream::block(int32_t index) const {
    for (const auto& b : _buffers)
        if (b->index == index) return *b;
    KVL_CHECK_MSG(false, "b._buffer != 0");
    return *_buffers.front();
}

void OggStream::acquire_buffer(int32_t index) {
    KVL_CHECK_MSG(_streaming_data_store != nullptr || _failed, "OggStream " + _path + " not acquired");
    Block* b = find_block(index);
    if (!b) {
        _buffers.push_back(std::make_unique<Block>());
        b = _buffers.back().get();
        b->index = index;
    }
    ++b->ref_count;
    if (!b->buffer) alGenBuffers(1, &b->buffer);
}

bool OggStream::read_ahead_ready() const {
    uint32_t loaded = 0;
    for (const auto& entry : _streaming_data_store->pending()) {
        const int32_t status = entry.first->status();
        if (status == kvl::REQSTAT_LOADED || status == kvl::REQSTAT_COMPLETED) ++loaded;
    }
    return loaded >= 2 || (loaded >= 1 && _file_size >= READ_AHEAD_BYTES);
}

int32_t OggStream::block_bytes(int32_t index) const {
    if (index == _block_count - 1) return _info.data_size - (_block_count - 1) * BLOCK_BYTES;
    return BLOCK_BYTES;
}

int32_t OggStream::decode_budget(int32_t index, int32_t missing) const {
    const double step = kvl::TimerManager::instance()->main().delta();
    const double rate = index < ogg_start_blocks && !_restarted ? ogg_start_decode_rate : ogg_steady_decode_rate;
    int64_t budget = static_cast<int64_t>(step * rate);
    // Always some progress: the next multiple of 128 above.
    budget = (budget / 128 + 1) * 128;
    return static_cast<int32_t>(std::min<int64_t>(budget, missing));
}

bool OggStream::is_buffer_ready(int32_t index) {
    Block* b = find_block(index);
    if (_failed) {
        // A failed stream gives silent blocks so that its queue moves on.
        KVL_CHECK_MSG(b && b->buffer != 0, "b._buffer != 0");
        b->failed = true;
        return true;
    }
    KVL_CHECK_MSG(_streaming_data_store != nullptr, "ready before request");
    if (!read_ahead_ready()) return false;
    if (_opened && index == 0 && _next_read > 0) {
        ov_raw_seek(&_vorbis, 0);
        _next_read = 0;
        _restarted = true;
    }
    KVL_CHECK_MSG(b && b->buffer != 0, "b._buffer != 0");
    if (b->has_data) return true;
    if (index != _next_read) {
        fail("out of order read -- you can not play the same OGG stream " + _path + " more than once simultaneously");
        b->failed = true;
        return true;
    }
    const int32_t size = std::max(block_bytes(index), 0);
    if (!b->decoded) b->decoded = std::make_unique<uint8_t[]>(static_cast<size_t>(size) + 1);
    int32_t budget = decode_budget(index, size - b->decoded_size);
    bool ended = false;
    while (budget > 0) {
        int bitstream = 0;
        const long bytes_read =
            ov_read(&_vorbis, reinterpret_cast<char*>(b->decoded.get() + b->decoded_size), budget, 0, 2, 1, &bitstream);
        if (bytes_read < 0) {
            fail("ov_read error " + _path);
            b->failed = true;
            return true;
        }
        if (bytes_read == 0) {
            ended = true;
            break;
        }
        b->decoded_size += static_cast<int32_t>(bytes_read);
        budget -= static_cast<int32_t>(bytes_read);
    }
    if (b->decoded_size < size && !ended) return false;
    upload(*b);
    return true;
}

void OggStream::upload(Block& b) {
    alGetError();
    alBufferData(b.buffer, _info.format, b.decoded.get(), b.decoded_size, _info.frequency);
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) {
        kvl::log_err << "[OggStream] Error buffering OpenAL data, buffer " << b.index << ", size " << b.decoded_size
                     << ", error code " << std::hex << code << std::dec << std::endl;
        b.failed = true;
    }
    b.has_data = true;
    ++_next_read;
    b.decoded.reset();
}

bool OggStream::buffer_failed(int32_t index) const { return block(index).failed; }

bool OggStream::holds_buffer(int32_t index) const {
    for (const auto& b : _buffers)
        if (b->index == index) return b->has_data || b->failed;
    return false;
}

ALuint OggStream::buffer(int32_t index) const {
    const Block& b = block(index);
    KVL_CHECK_MSG(b.has_data || b.failed, "b._has_data");
    return b.buffer;
}

void OggStream::release_buffer(int32_t index) {
    for (auto it = _buffers.begin(); it != _buffers.end(); ++it) {
        if ((*it)->index != index) continue;
        if (--(*it)->ref_count > 0) return;
        if ((*it)->buffer) alDeleteBuffers(1, &(*it)->buffer);
        _buffers.erase(it);
        return;
    }
}

float OggStream::offset(int32_t) const {
    KVL_CHECK_MSG(false, "offset() not supported for OggStreams");
    return 0.0f;
}

float OggStream::length_in_seconds(int32_t) const {
    KVL_CHECK_MSG(false, "length_in_seconds() not supported for OggStreams");
    return 0.0f;
}

uint64_t OggStream::memory_usage() const {
    uint64_t bytes = 0;
    for (const auto& b : _buffers) {
        if (!b->has_data || !b->buffer) continue;
        ALint size = 0;
        alGetBufferi(b->buffer, AL_SIZE, &size);
        bytes += static_cast<uint64_t>(std::max(size, 0));
    }
    if (_streaming_data_store && !_buffers.empty()) bytes += uint64_t{READ_AHEAD_BYTES} * READ_AHEAD_BLOCKS;
    return bytes;
}

} // namespace openal
