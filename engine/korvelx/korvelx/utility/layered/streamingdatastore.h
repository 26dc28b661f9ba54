#pragma once
// StreamingDataStore: a file read as fixed-size chunks fetched ahead through
// the file streamer, so a long sound rarely waits on the disk. It keeps
// chunks_ahead requests in flight; a read completes one on the calling
// thread only when the streamer has not finished it yet. Read-only; one
// thread uses it at a time.
#include "korvelx/utility/files/datastore.h"

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace kvl {

class FileRequest;

class StreamingDataStore : public DataStore {
public:
    // data_size is the file's size. A looping store reads on from the start
    // when it passes the end.
    StreamingDataStore(const std::string& path, uint32_t data_size, bool loop, uint32_t chunk_size,
                       uint32_t chunks_ahead);
    ~StreamingDataStore() override;

    // Always a failed check.
    uint32_t write(uint64_t position, const void* source, uint32_t length) override;
    // Fewer bytes than asked only at the end of a non-looping file, or when
    // the file cannot be read.
    uint32_t read(uint64_t position, void* destination, uint32_t length) override;

    // The requests in flight with their start offsets, oldest first.
    const std::deque<std::pair<FileRequest*, uint32_t>>& pending() const { return _pending; }

private:
    // Requests the chunk after the last pending one; false when a
    // non-looping store has nothing left to request.
    bool issue();
    void issue_at(uint32_t offset);
    void retire();
    void restart(uint64_t position);
    void fill_ahead();
    bool covers(const std::pair<FileRequest*, uint32_t>& entry, uint64_t position) const;

    std::string _path;
    uint32_t _chunk_size;
    uint32_t _chunks_ahead;
    uint32_t _data_size;
    bool _loop;
    std::deque<std::pair<FileRequest*, uint32_t>> _pending;
};

} // namespace kvl
