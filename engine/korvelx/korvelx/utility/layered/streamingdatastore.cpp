#include "korvelx/utility/layered/streamingdatastore.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/layered/filestreamer.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kvl {

namespace {
constexpr uint32_t chunk_priority = 1;
} // namespace

StreamingDataStore::StreamingDataStore(const std::string& path, uint32_t data_size, bool loop, uint32_t chunk_size,
                                       uint32_t chunks_ahead)
    : _path(path), _chunk_size(chunk_size), _chunks_ahead(chunks_ahead), _data_size(data_size), _loop(loop) {
    KVL_CHECK_MSG(_chunk_size > 0, "StreamingDataSource needs a chunk size");
    fill_ahead();
}

StreamingDataStore::~StreamingDataStore() {
    while (!_pending.empty())
        retire();
}

uint32_t StreamingDataStore::write(uint64_t position, const void* source, uint32_t length) {
    (void)position;
    (void)source;
    (void)length;
    KVL_CHECK_MSG(false, "StreamingDataSource is not writable.");
    return 0;
}

void StreamingDataStore::issue_at(uint32_t offset) {
    auto request = std::make_unique<FileRequest>(_path);
    request->set_position(offset);
    request->set_size(_chunk_size);
    request->set_priority(chunk_priority);
    FileRequestManager::instance()->add_request(request.get());
    _pending.emplace_back(request.release(), offset);
}

bool StreamingDataStore::issue() {
    uint64_t next = _pending.empty() ? 0 : uint64_t(_pending.back().second) + _chunk_size;
    if (next >= _data_size) {
        // A non-looping store has nothing after the end: the streamer would
        // refuse a position there.
        if (!_loop || _data_size == 0)
            return false;
        next = 0;
    }
    issue_at(static_cast<uint32_t>(next));
    return true;
}

void StreamingDataStore::retire() {
    FileRequest* oldest = _pending.front().first;
    _pending.pop_front();
    FileRequestManager::instance()->cancel_request(oldest);
}

void StreamingDataStore::fill_ahead() {
    while (_pending.size() < _chunks_ahead && issue()) {
    }
}

void StreamingDataStore::restart(uint64_t position) {
    while (!_pending.empty())
        retire();
    const uint64_t first = position - position % _chunk_size;
    issue_at(static_cast<uint32_t>(first));
    fill_ahead();
}

bool StreamingDataStore::covers(const std::pair<FileRequest*, uint32_t>& entry, uint64_t position) const {
    return entry.second <= position && position < uint64_t(entry.second) + _chunk_size;
}

uint32_t StreamingDataStore::read(uint64_t position, void* destination, uint32_t length) {
    if (length == 0 || _data_size == 0)
        return 0;
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t total = 0;
    for (;;) {
        // A looping store reads positions past the end from the start again.
        const uint64_t at = _loop ? position % _data_size : position;
        if (at >= _data_size)
            break;
        if (std::none_of(_pending.begin(), _pending.end(), [&](const auto& entry) { return covers(entry, at); }))
            restart(at);
        while (!covers(_pending.front(), at)) {
            issue();
            retire();
        }
        FileRequest* request = _pending.front().first;
        const uint64_t offset = _pending.front().second;
        if (!request->completed())
            FileRequestManager::instance()->complete_request(request);
        // A file that could not be read gives what was read so far.
        if (!request->completed())
            break;
        const uint64_t end = std::min<uint64_t>(offset + request->size(), _data_size);
        if (at >= end)
            break;
        const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(length - total, end - at));
        std::memcpy(out + total, request->buffer() + (at - offset), k);
        position += k;
        total += k;
        if (total == length)
            break;
        // A short chunk is the end of the file; a looping store goes on from
        // the start when that end is the end of its data.
        const bool wraps = _loop && end >= _data_size;
        if (request->size() < _chunk_size && !wraps)
            break;
    }
    return total;
}

} // namespace kvl
