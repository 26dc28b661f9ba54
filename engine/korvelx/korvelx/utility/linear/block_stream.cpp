#include "korvelx/utility/linear/block_stream.h"

#include "korvelx/utility/linear/compression.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/linear/linearfile_descriptor.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "platform/threads/thread.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kvl::linearfile {

namespace {

constexpr size_t memory_alignment = 128;

unsigned char* allocate_buffer(size_t bytes) {
    return static_cast<unsigned char*>(::operator new(bytes ? bytes : 1, std::align_val_t(memory_alignment)));
}

void free_buffer(unsigned char* buffer) {
    if (buffer)
        ::operator delete(buffer, std::align_val_t(memory_alignment));
}

} // namespace

CompressedStream::CompressedStream(const FileLockReference& file_lock, Archive* archive, uint32_t num_buffer_blocks,
                                   bool threaded, const std::vector<uint32_t>* block_offsets,
                                   const std::vector<uint32_t>* block_sizes)
    : _segments_count(static_cast<int32_t>(block_sizes->size())),
      _threaded(threaded), _file_lock(file_lock), _archive(archive), _block_offsets(block_offsets),
      _block_sizes(block_sizes) {
    if (_threaded)
        KVL_CHECK_MSG(num_buffer_blocks >= 2,
                      "You need at least two buffers when using the threaded version of the CompressedStream");
    _chunks.resize(num_buffer_blocks);
    _chunk_memory = allocate_buffer(static_cast<size_t>(num_buffer_blocks) * BlockSize);
    for (uint32_t i = 0; i < num_buffer_blocks; ++i) {
        _chunks[i]._data = _chunk_memory + static_cast<size_t>(i) * BlockSize;
        put_back(&_chunks[i]);
    }
    _read_buffer_size = _threaded ? 2 * BlockSize : BlockSize;
    _read_buffer = allocate_buffer(_read_buffer_size);
    _ahead_block = _threaded ? 0 : _segments_count;
    if (!_threaded)
        return;

    _wake_event = std::make_unique<platform::Event>(true, true);
    _stopped_event = std::make_unique<platform::Event>(true, false);
    _started_event = std::make_unique<platform::Event>(true, false);
    // Set before the thread runs: a thread that fails at once clears it, and
    // setting it afterwards would hide that failure.
    _prefetching = true;
    ThreadManager* threads = ThreadManager::instance();
    const ThreadId id = threads ? threads->create_thread("kvlLinearFileCache", &CompressedStream::cache_thread, this,
                                                         THREAD_PRIORITY_ABOVE_NORMAL, 0)
                                : INVALID_THREAD_ID;
    if (id == INVALID_THREAD_ID) {
        // Without a cache thread the reader loads every block itself.
        _prefetching = false;
        _ahead_block = _segments_count;
        _stopped_event->set();
        return;
    }
    _started_event->wait(platform::kInfinite);
}

CompressedStream::~CompressedStream() {
    if (_threaded) {
        while (!_stopped_event->is_set()) {
            _stop = 1;
            _wake_event->set();
            _stopped_event->wait(1);
        }
    }
    free_buffer(_read_buffer);
    free_buffer(_chunk_memory);
}

void CompressedStream::put_back(Chunk* chunk) {
    platform::ScopedLock hold(_pool_lock);
    KVL_CHECK(chunk->_prev == 0 && chunk->_next == 0);
    chunk->_prev = _tail;
    if (_tail)
        _tail->_next = chunk;
    else
        _head = chunk;
    _tail = chunk;
}

void CompressedStream::put_front(Chunk* chunk) {
    platform::ScopedLock hold(_pool_lock);
    KVL_CHECK(chunk->_prev == 0 && chunk->_next == 0);
    chunk->_next = _head;
    if (_head)
        _head->_prev = chunk;
    else
        _tail = chunk;
    _head = chunk;
}

void CompressedStream::unlink(Chunk* chunk) {
    if (chunk->_prev)
        chunk->_prev->_next = chunk->_next;
    else
        _head = chunk->_next;
    if (chunk->_next)
        chunk->_next->_prev = chunk->_prev;
    else
        _tail = chunk->_prev;
    chunk->_prev = nullptr;
    chunk->_next = nullptr;
}

CompressedStream::Chunk* CompressedStream::take(int32_t block, int32_t limit) {
    platform::ScopedLock hold(_pool_lock);
    Chunk* best = nullptr;
    int64_t best_age = -1;
    for (Chunk* c = _head; c; c = c->_next) {
        if (c->_block == block) {
            unlink(c);
            return c;
        }
        if (c->_block <= limit) {
            const int64_t age = static_cast<int64_t>(limit) - c->_block;
            if (age > best_age) {
                best_age = age;
                best = c;
            }
        }
    }
    if (best)
        unlink(best);
    return best;
}

std::vector<int32_t> CompressedStream::pooled_blocks() const {
    platform::ScopedLock hold(_pool_lock);
    std::vector<int32_t> blocks;
    for (const Chunk* c = _head; c; c = c->_next)
        blocks.push_back(c->_block);
    return blocks;
}

void CompressedStream::load_block(int32_t block, Chunk* chunk, unsigned char* half) {
    const uint32_t src_len = (*_block_sizes)[block];
    KVL_CHECK_MSG(src_len <= BlockSize, "src_len=" + std::to_string(src_len));
    const bool raw = src_len == BlockSize;
    {
        platform::ScopedLock hold(*_file_lock.get());
        const uint64_t from = _archive->position();
        const uint64_t to = (*_block_offsets)[block];
        if (from != to) {
            _archive->set_position(static_cast<int64_t>(to), 0);
            _seek_distance = static_cast<int32_t>(static_cast<int64_t>(to) - static_cast<int64_t>(from));
        }
        _archive->checked_read(raw ? chunk->_data : half, src_len);
    }
    if (raw) {
        chunk->_length = BlockSize;
        return;
    }
    // A compressed block holds at least its 4-byte trailer. Each thread
    // inflates into its own chunk from its own half of the read buffer, so
    // the reader and the cache thread inflate side by side.
    KVL_CHECK_MSG(src_len >= 4, "src_len=" + std::to_string(src_len));
    const int32_t decompressed_size = static_cast<int32_t>(compression::trailing_length(half, src_len));
    KVL_CHECK(decompressed_size <= static_cast<int32_t>(BlockSize));
    chunk->_length = 0;
    compression::inflate(chunk->_data, static_cast<uint32_t>(std::max(decompressed_size, 0)), half, src_len);
    chunk->_length = static_cast<uint32_t>(std::max(decompressed_size, 0));
}

CompressedStream::Chunk* CompressedStream::acquire(int32_t block) {
    const int32_t r = _reader_block;
    if (block != r && _threaded && _prefetching)
        _wake_event->set();
    _reader_block = block;

    Chunk* c = take(block, std::max(r - 1, 0));
    if (!c)
        c = take(block, _segments_count);
    KVL_CHECK_MSG(c != 0, "Internal error");
    if (c->_block == block)
        return c;

    if (block == _ahead_block || block == _preparing) {
        // The cache thread is preparing this block, or about to: wait for a
        // load in progress, then look again. A block it has not taken yet is
        // the reader's: the cache thread moves on to the next, so that no
        // block is loaded twice.
        bool helped = false;
        for (;;) {
            {
                platform::ScopedLock pool(_pool_lock);
                if (Chunk* found = take(block, -2)) {
                    put_back(c);
                    return found;
                }
                if (_preparing != block) {
                    int32_t expected = block;
                    _ahead_block.compare_exchange_strong(expected, block + 1);
                    break;
                }
            }
            // In the cache thread's hands: meanwhile the reader loads the
            // block after it, once, so that the two threads inflate side by
            // side; then it gives way until the block is back in the pool.
            if (!helped) {
                helped = true;
                load_ahead(block + 1);
            } else {
                platform::yield_thread();
            }
        }
    }
    c->_block = block;
    try {
        load_block(block, c, _read_buffer);
    } catch (...) {
        // The chunk goes back empty: a failed load must not shrink the pool.
        c->_block = -1;
        c->_length = 0;
        put_back(c);
        throw;
    }
    return c;
}

int32_t CompressedStream::read(uint32_t position, void* destination, int32_t length) {
    _seek_distance = 0;
    KVL_CHECK_MSG(length > 0, "Invalid size");
    const int64_t start_segment = position / BlockSize;
    const int64_t end_segment = (static_cast<int64_t>(position) + length - 1) / BlockSize;
    KVL_CHECK(start_segment >= 0 && end_segment >= 0 && start_segment < _segments_count &&
              end_segment < _segments_count);
    unsigned char* out = static_cast<unsigned char*>(destination);
    uint64_t at = position;
    const uint64_t end = static_cast<uint64_t>(position) + static_cast<uint64_t>(length);
    for (int64_t b = start_segment; b <= end_segment; ++b) {
        Chunk* c = acquire(static_cast<int32_t>(b));
        const uint64_t block_start = static_cast<uint64_t>(b) * BlockSize;
        const uint64_t from = at - block_start;
        const uint64_t to = std::min<uint64_t>(end - block_start, BlockSize);
        // A block that decompressed short (a damaged block file) must not
        // hand out bytes it never held.
        if (to > c->_length) {
            put_front(c);
            KVL_CHECK_MSG(to <= c->_length, "Block " + std::to_string(b) + " holds only " +
                                                std::to_string(c->_length) + " bytes");
        }
        std::memcpy(out, c->_data + from, to - from);
        out += to - from;
        at = block_start + to;
        put_front(c);
    }
    return _seek_distance;
}

void CompressedStream::load_ahead(int32_t block) {
    Chunk* chunk = nullptr;
    {
        platform::ScopedLock pool(_pool_lock);
        // Only while the cache thread has the block before in hand, and only
        // a block it has not come to yet.
        if (block >= _segments_count || _preparing != block - 1 || _ahead_block > block)
            return;
        chunk = take(block, block - 2);
        if (!chunk)
            return;
        if (chunk->_block == block) {
            put_back(chunk);
            return;
        }
        _ahead_block = block + 1;
    }
    chunk->_block = block;
    try {
        load_block(block, chunk, _read_buffer);
    } catch (...) {
        // Not the block asked for: the reader meets the error when it gets there.
        chunk->_block = -1;
        chunk->_length = 0;
    }
    put_back(chunk);
}

CompressedStream::Chunk* CompressedStream::prepare_one_block() {
    int32_t a = 0;
    Chunk* c = nullptr;
    {
        // Chosen under the pool lock, where the reader claims a block it loads itself.
        platform::ScopedLock pool(_pool_lock);
        a = _ahead_block;
        const int32_t r = _reader_block;
        if (a <= r - 1) {
            a = r + 1;
            _ahead_block = a;
        }
        if (a >= _segments_count)
            return nullptr;
        const int32_t limit = r == -1 ? 0 : std::max(r - 2, -1);
        c = take(a, limit);
        if (!c)
            return nullptr;
        if (c->_block != a)
            _preparing = a;
    }
    if (c->_block != a) {
        c->_block = a;
        try {
            load_block(a, c, _read_buffer + BlockSize);
        } catch (...) {
            // The chunk goes back empty so the pool keeps its size.
            c->_block = -1;
            c->_length = 0;
            put_back(c);
            _preparing = -1;
            throw;
        }
    }
    {
        // The reader may have claimed blocks past a meanwhile.
        platform::ScopedLock pool(_pool_lock);
        if (_ahead_block < a + 1)
            _ahead_block = a + 1;
    }
    return c;
}

void CompressedStream::stop_prefetching(const char* reason) {
    _ahead_block = _segments_count;
    log_wrn << "[LinearFile] Cache thread stopped prefetching: " << reason << std::endl;
    // Last, so that whoever sees prefetching() turn false also finds the warning.
    _prefetching = false;
}

uint32_t CompressedStream::cache_thread(void* stream) {
    static_cast<CompressedStream*>(stream)->cache_loop();
    return 0;
}

void CompressedStream::cache_loop() {
    // A failed block load (a damaged block file, a disk error) must not end
    // the process: prefetching stops and the reader loads its blocks itself,
    // meeting the same error where it can be handled.
    try {
        bool started = false;
        while (!_stop) {
            if (Chunk* c = prepare_one_block()) {
                platform::ScopedLock pool(_pool_lock);
                put_back(c);
                _preparing = -1;
            } else {
                _wake_event->wait(platform::kInfinite);
                _wake_event->reset();
            }
            if (!started) {
                started = true;
                _started_event->set();
            }
        }
    } catch (const std::exception& error) {
        stop_prefetching(error.what());
    } catch (...) {
        stop_prefetching("unknown error");
    }
    _started_event->set();
    _stopped_event->set();
}

} // namespace kvl::linearfile
