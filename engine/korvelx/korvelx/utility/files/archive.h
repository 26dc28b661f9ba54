#pragma once
// Archive: a named window (base offset and size) onto a data store, with a
// current position; the engine's bounds-guarded byte stream. File systems
// return one from open; one without a store means the file did not open.
// Copies share the store. Bound violations raise std::range_error and leave
// the archive unchanged. One thread uses a given archive at a time.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/files/datastore_reference.h"

#include <cstdint>
#include <string>

namespace kvl {

class Archive {
public:
    // The empty archive that stands for a file that did not open.
    Archive() = default;
    // Takes the store (which must not be handed to any other owner).
    Archive(const std::string& name, DataStore* store, uint64_t base, uint64_t size, bool unbounded);
    // A window inside parent at offset, sharing its store. A sized window of a
    // bounded parent must be bounded and lie inside it, else std::range_error.
    Archive(const Archive& parent, int64_t offset, int64_t size, bool unbounded);
    Archive(const Archive& other) = default;
    Archive& operator=(const Archive& other);
    ~Archive() = default;

    const std::string& name() const { return _name; }
    void set_name(const std::string& name);

    // The window's size; refreshed from the store when its size may change.
    uint64_t size() const;
    uint64_t position() const { return _position; }
    uint64_t base() const { return _base; }
    bool unbounded() const { return _unbounded; }
    bool closed() const { return _closed; }
    const DataStoreReference& store() const { return _store; }

    // origin 0: from the start, 1: from the position, 2: back from the end;
    // another origin gives 0. Returns the new position. A position below 0,
    // or past the end of a bounded archive, raises std::range_error.
    uint64_t set_position(int64_t offset, int origin);

    uint32_t checked_read(void* destination, uint32_t length);
    // A record's count of elements, each element_size bytes, must fit in the
    // bytes left after the position; otherwise std::range_error, so that a
    // damaged count fails before anything is sized by it.
    void check_count(uint64_t count, uint64_t element_size) const;
    void checked_write(const void* source, uint32_t length);
    // A NUL-terminated text; a bounded archive's text ends at its window.
    void read_string(std::string& text);
    // read_string, interned.
    idstring read_idstring();
    // One line without its line feed (and a carriage return before it).
    void read_line(std::string& text);
    // The text followed by a carriage return and a line feed.
    void write_line(const std::string& text);

    // Drops the store when the store agrees; the archive is then closed for good.
    bool close();

private:
    void check_usable() const;
    void check_open() const;
    // Reads up to length bytes at position + taken into destination, zero-filling what the store lacks.
    void read_zero_filled(uint64_t taken, char* destination, uint32_t length);

    std::string _name;
    uint64_t _base = 0;
    mutable uint64_t _size = 0;
    uint64_t _position = 0;
    bool _unbounded = true;
    bool _closed = false;
    DataStoreReference _store;
};

// True when the archive has a store: the usual test after a file system's open.
inline bool is_valid_archive(const Archive& archive) { return archive.store().get() != nullptr; }

// The bytes after the archive's position.
uint64_t bytes_left(const Archive& archive);

// Everything after the archive's position, read in one call.
std::string read_rest(Archive& archive);

} // namespace kvl
