#pragma once
// CompressedStream: a linear file's block file read as one random-access
// uncompressed stream. A small pool of decompressed 64 KB blocks ("chunks")
// serves the reading thread; when threaded, the cache thread
// "kvlLinearFileCache" decompresses the next blocks ahead of the reader.
// One thread reads a stream at a time. Every seek and read of the block file
// happens under the linear file's shared file lock; inflate under the
// stream's decompress lock, taken after the file lock where both are held.
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/threads/slot_reference.h"
#include "platform/threads/critical_section.h"
#include "platform/threads/event.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvl::linearfile {

using FileLockReference = SlotReference<platform::CriticalSection>;

class CompressedStream {
public:
    // Threaded needs at least two chunks. The archive and the block tables
    // belong to the linear file, which outlives the stream.
    CompressedStream(const FileLockReference& file_lock, Archive* archive, uint32_t num_buffer_blocks, bool threaded,
                     const std::vector<uint32_t>* block_offsets, const std::vector<uint32_t>* block_sizes);
    ~CompressedStream();
    CompressedStream(const CompressedStream&) = delete;
    CompressedStream& operator=(const CompressedStream&) = delete;

    // Copies length bytes of the stream at position into destination.
    // Returns the distance of the last seek a block load made (0 for none).
    int32_t read(uint32_t position, void* destination, int32_t length);

    // The blocks held by the chunks in the free pool, in pool order (-1 for
    // an empty chunk): what the cache has prepared.
    std::vector<int32_t> pooled_blocks() const;
    // False once the cache thread has stopped after a failed block load (or
    // when the stream is not threaded): the reader then loads every block.
    bool prefetching() const { return _prefetching.load(); }

private:
    struct Chunk {
        unsigned char* _data = nullptr;
        int32_t _block = -1;
        uint32_t _length = 0; // bytes the block decompressed to
        Chunk* _prev = nullptr;
        Chunk* _next = nullptr;
    };

    void put_back(Chunk* chunk);
    void put_front(Chunk* chunk);
    Chunk* take(int32_t block, int32_t limit);
    void unlink(Chunk* chunk);

    void load_block(int32_t block, Chunk* chunk, unsigned char* half);
    Chunk* acquire(int32_t block);
    // While the cache thread loads the block the reader waits for, the reader
    // loads this one when no one has taken it yet.
    void load_ahead(int32_t block);
    Chunk* prepare_one_block();

    static uint32_t cache_thread(void* stream);
    void stop_prefetching(const char* reason);
    void cache_loop();

    std::vector<Chunk> _chunks;
    unsigned char* _chunk_memory = nullptr;
    mutable platform::CriticalSection _pool_lock{4000};
    Chunk* _head = nullptr;
    Chunk* _tail = nullptr;
    int32_t _segments_count;
    bool _threaded;
    alignas(32) std::atomic<int32_t> _reader_block{-1};
    alignas(32) std::atomic<int32_t> _ahead_block{0};
    // The block the cache thread has taken a chunk for and is loading (-1 for
    // none), set and cleared under the pool lock: the reader waits for it
    // instead of loading the same block a second time.
    std::atomic<int32_t> _preparing{-1};
    unsigned char* _read_buffer = nullptr;
    size_t _read_buffer_size = 0;
    FileLockReference _file_lock;
    Archive* _archive;
    const std::vector<uint32_t>* _block_offsets;
    const std::vector<uint32_t>* _block_sizes;
    std::atomic<int32_t> _seek_distance{0};
    std::atomic<bool> _prefetching{false};
    std::unique_ptr<platform::Event> _wake_event;
    std::unique_ptr<platform::Event> _stopped_event;
    std::unique_ptr<platform::Event> _started_event;
    alignas(32) std::atomic<int32_t> _stop{0};
};

} // namespace kvl::linearfile
