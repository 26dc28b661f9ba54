#include "openal/audio/file_stream.h"

#include "openal/audio/audio_header.h"
#include "openal/audio/wav_file_error.h"
#include "openal/audio/wave_upload.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/layered/filestreamer.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/thread_registry.h"

#include <algorithm>
#include <ios>
#include <memory>

namespace openal {

namespace {

bool file_stream_request_done(const kvl::FileRequest& request) {
    return request.status() == kvl::REQSTAT_LOADED || request.status() == kvl::REQSTAT_COMPLETED;
}

} // namespace

FileStream::FileStream(const std::string& path, kvl::idstring wave_name, kvl::idstring bank_name)
    : _path(path), _bank_name(bank_name), _wave_name(wave_name) {
    auto request = std::make_unique<kvl::FileRequest>(path);
    request->set_callback(&FileStream::on_header, this);
    request->set_size(HEADER_BYTES);
    request->set_priority(1);
    _info_request = request.release();
}

FileStream::~FileStream() {
    for (Block& b : _buffers) {
        // Reported, never thrown: a destructor does not throw.
        if (b.ref_count != 0)
            kvl::fail_check_in_destructor(-1, KVL_SOURCE_PATH, __LINE__, "_buffers.front()._ref_count == 0",
                                          "FileStream " + _path + " destroyed while in use");
        if (b.request) kvl::FileRequestManager::instance()->cancel_request(b.request);
        if (b.buffer) alDeleteBuffers(1, &b.buffer);
    }
    _buffers.clear();
    drop_info_request();
}

void FileStream::drop_info_request() {
    if (!_info_request) return;
    kvl::FileRequest* request = _info_request;
    _info_request = nullptr;
    kvl::FileRequestManager::instance()->cancel_request(request);
}

bool FileStream::prepare() {
    if (!_info_request) return true;
    const int32_t status = _info_request->status();
    // The streamer raises a missing file where it delivers the read, in the
    // frame: such a file is not asked for.
    const bool missing = status == kvl::REQSTAT_NONE && !kvl::file_exists(_path);
    if (status == kvl::REQSTAT_NONE && !missing) {
        kvl::FileRequestManager::instance()->add_request(_info_request);
        return false;
    }
    // The streamer gives a failed read no callback: it shows here.
    if (missing || status == kvl::REQSTAT_ERROR) {
        drop_info_request();
        fail("Streaming WAV file " + _path + " from bank " + _bank_name.to_string() + " not found");
        return true;
    }
    return false;
}

void FileStream::on_header(kvl::FileRequest* request, void* stream) {
    auto& self = *static_cast<FileStream*>(stream);
    self.read_header(*request);
    self.drop_info_request();
}

void FileStream::read_header(const kvl::FileRequest& request) {
    try {
        _info = read_audio_header(request.buffer(), request.size(), _path);
    } catch (const WAVFileError& error) {
        // A header past the first bytes, or one we cannot play: nothing to stream.
        _info = AudioInfo();
        fail("[FileStream] " + _path + ": " + error.what());
        return;
    }
    const float seconds = audio_seconds(_info.format, _info.frequency, _info.data_size);
    const double bytes_per_second = seconds > 0.0f ? double(_info.data_size) / double(seconds) : 0.0;
    _high_rate = bytes_per_second > 131072.0;
    _block_size = _high_rate ? HIGH_RATE_BLOCK_BYTES : BLOCK_BYTES;
    _block_count = static_cast<int32_t>((double(_info.data_size) + 0.5 * _block_size) / _block_size);
    _block_count = std::max(_block_count, 1);
}

FileStream::Block* FileStream::find_block(int32_t index) {
    for (Block& b : _buffers)
        if (b.index == index) return &b;
    return nullptr;
}

const FileStream::Block& FileStream::block(int32_t index) const {
    for (const Block& b : _buffers)
        if (b.index == index) return b;
    KVL_CHECK_MSG(false, "b._buffer != 0");
    return _buffers.front();
}

void FileStream::block_bounds(int32_t index, int64_t& start, int64_t& end) const {
    start = int64_t{index} * _block_size;
    end = index == _block_count - 1 ? int64_t{_info.data_size} : start + _block_size;
    end = std::min<int64_t>(end, _info.data_size);
    if (_info.block_align != 0) {
        start -= start % _info.block_align;
        end -= end % _info.block_align;
    }
}

void FileStream::acquire_buffer(int32_t index) {
    KVL_CHECK_MSG(!kvl::ThreadRegistry::in_thread(kvl::LOADING_THREAD),
                  "!kvl::ThreadRegistry::in_thread(kvl::LOADING_THREAD)");
    KVL_CHECK_MSG(!_info_request, "request before info");
    Block* b = find_block(index);
    if (!b) {
        _buffers.push_back(Block());
        b = &_buffers.back();
        b->index = index;
    }
    if (b->buffer) {
        ++b->ref_count;
        return;
    }
    alGenBuffers(1, &b->buffer);
    b->ref_count = 1;
    int64_t start = 0, end = 0;
    block_bounds(index, start, end);
    if (_failed || end <= start) {
        // Nothing to read: the block is ready at once, and plays nothing.
        b->has_data = true;
        b->failed = true;
        return;
    }
    auto request = std::make_unique<kvl::FileRequest>(_path);
    request->set_position(static_cast<uint32_t>(_info.data_offset + start));
    request->set_size(static_cast<uint32_t>(end - start));
    request->set_priority(_high_rate ? 2 : 1);
    kvl::FileRequestManager::instance()->add_request(request.get());
    b->request = request.release();
}

bool FileStream::is_buffer_ready(int32_t index) {
    Block* b = find_block(index);
    KVL_CHECK_MSG(b && b->buffer != 0, "b._buffer != 0");
    if (b->has_data) return true;
    KVL_CHECK_MSG(b->request, "b._request");
    kvl::FileRequest* request = b->request;
    if (request->status() == kvl::REQSTAT_ERROR) {
        // The block cannot be read: the queue moves past it.
        kvl::log_err << "[FileStream] Could not read block " << index << " of " << _path << std::endl;
        b->failed = true;
    } else {
        if (!file_stream_request_done(*request)) return false;
        kvl::FileRequestManager::instance()->complete_request(request);
        AudioInfo range = _info;
        range.data_offset = 0;
        range.data_size = static_cast<int32_t>(request->size());
        ALenum code = AL_NO_ERROR;
        if (!upload_wave_data(b->buffer, range, request->buffer(), request->size(), &code)) {
            kvl::log_err << "[FileStream] Error buffering OpenAL data, buffer " << index << ", size "
                         << request->size() << ", error code " << std::hex << code << std::dec << " of " << _path
                         << std::endl;
            b->failed = true;
        }
    }
    b->request = nullptr;
    kvl::FileRequestManager::instance()->cancel_request(request);
    b->has_data = true;
    return true;
}

bool FileStream::buffer_failed(int32_t index) const { return block(index).failed; }

bool FileStream::holds_buffer(int32_t index) const {
    for (const Block& b : _buffers)
        if (b.index == index) return b.has_data;
    return false;
}

ALuint FileStream::buffer(int32_t index) const {
    const Block& b = block(index);
    KVL_CHECK_MSG(b.has_data, "b._has_data");
    return b.buffer;
}

void FileStream::release_buffer(int32_t index) {
    Block* b = find_block(index);
    KVL_CHECK_MSG(b != nullptr, "b._buffer != 0");
    if (--b->ref_count > 0) return;
    if (b->buffer) alDeleteBuffers(1, &b->buffer);
    b->buffer = 0;
    b->has_data = false;
    if (b->request) kvl::FileRequestManager::instance()->cancel_request(b->request);
    b->request = nullptr;
    _buffers.erase(_buffers.begin() + (b - _buffers.data()));
}

double FileStream::seconds_per_byte() const {
    if (_info.data_size <= 0) return 0.0;
    return double(audio_seconds(_info.format, _info.frequency, _info.data_size)) / double(_info.data_size);
}

float FileStream::offset(int32_t index) const {
    KVL_CHECK_MSG(!_info_request, "offset() needs info");
    if (index == 0) return 0.0f;
    int64_t start = 0, end = 0;
    block_bounds(index, start, end);
    return static_cast<float>(double(start) * seconds_per_byte());
}

float FileStream::length_in_seconds(int32_t index) const {
    KVL_CHECK_MSG(!_info_request, "length_in_seconds() needs info");
    int64_t start = 0, end = 0;
    block_bounds(index, start, end);
    return static_cast<float>(double(end - start) * seconds_per_byte());
}

uint64_t FileStream::memory_usage() const {
    uint64_t bytes = 0;
    for (const Block& b : _buffers) {
        if (b.has_data && b.buffer) {
            ALint size = 0;
            alGetBufferi(b.buffer, AL_SIZE, &size);
            bytes += static_cast<uint64_t>(std::max(size, 0));
        } else if (b.request && file_stream_request_done(*b.request)) {
            bytes += b.request->size();
        }
    }
    return bytes;
}

} // namespace openal
