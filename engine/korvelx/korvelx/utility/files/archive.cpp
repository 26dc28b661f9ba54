#include "korvelx/utility/files/archive.h"

#include "korvelx/utility/error.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kvl {

namespace {
constexpr uint32_t string_step = 16;
constexpr uint32_t line_step = 512;
} // namespace

Archive::Archive(const std::string& name, DataStore* store, uint64_t base, uint64_t size, bool unbounded)
    : _name(name), _base(base), _size(size), _unbounded(unbounded), _store(store) {}

Archive::Archive(const Archive& parent, int64_t offset, int64_t size, bool unbounded)
    : _name(parent._name), _base(parent._base + static_cast<uint64_t>(offset)), _size(static_cast<uint64_t>(size)),
      _unbounded(unbounded), _closed(parent._closed), _store(parent._store) {
    // A window may never start before its parent's: that would expose the
    // bytes in front of it (another file of the same bundle).
    const bool outside = offset < 0 || (size > 0 && !parent._unbounded &&
                                        (unbounded || offset > static_cast<int64_t>(parent._size) - size));
    if (outside)
        throw std::range_error("Attempt to grow archive " + _name + " beyond limits");
}

Archive& Archive::operator=(const Archive& other) {
    if (this == &other)
        return *this;
    _name = other._name;
    _store = other._store;
    _base = other._base;
    _size = other._size;
    _position = other._position;
    _unbounded = other._unbounded;
    _closed = other._closed;
    return *this;
}

void Archive::check_open() const { KVL_CHECK_MSG(!_closed, "[Archive]: Cannot perform operations on a closed archive"); }

void Archive::check_usable() const {
    KVL_CHECK_MSG(_store.get() != 0, "[Archive]: null data store");
    check_open();
}

void Archive::set_name(const std::string& name) {
    check_open();
    _name = name;
}

uint64_t Archive::size() const {
    if (_store && _store->size_may_change())
        _size = _store->size();
    return _size;
}

uint64_t Archive::set_position(int64_t offset, int origin) {
    check_open();
    int64_t position = 0;
    switch (origin) {
    case 0:
        position = offset;
        break;
    case 1:
        position = static_cast<int64_t>(_position) + offset;
        break;
    case 2:
        position = static_cast<int64_t>(_size) - offset;
        break;
    default:
        break;
    }
    if (position < 0)
        throw std::range_error("Archive::set_position() Attempt to seek before start of archive '" + _name + "'");
    if (!_unbounded && position > static_cast<int64_t>(_size))
        throw std::range_error("Archive::set_position() Attempt to seek past end of archive '" + _name + "'");
    _position = static_cast<uint64_t>(position);
    if (_position > _size)
        _size = _position;
    return _position;
}

uint32_t Archive::checked_read(void* destination, uint32_t length) {
    check_usable();
    if (!_unbounded && static_cast<int64_t>(_position + length) > static_cast<int64_t>(_size))
        throw std::range_error("Archive::checked_read() Attempt to read past end of archive '" + _name + "'");
    uint32_t got = _store->read(_base + _position, destination, length);
    _position += got;
    return got;
}

void Archive::check_count(uint64_t count, uint64_t element_size) const {
    check_usable();
    const uint64_t end = size();
    const uint64_t remaining = _position < end ? end - _position : 0;
    // Divided, not multiplied: a count near 2^64 must not wrap to a small product.
    const bool fits = element_size == 0 ? true : count <= remaining / element_size;
    if (!fits)
        throw std::range_error("Archive::check_count() Count of " + std::to_string(count) +
                               " exceeds the rest of archive '" + _name + "'");
}

void Archive::checked_write(const void* source, uint32_t length) {
    check_usable();
    if (!_unbounded && static_cast<int64_t>(_position + length) > static_cast<int64_t>(_size))
        throw std::range_error("Archive::checked_write() Attempt to write past end of archive '" + _name + "'");
    uint32_t written = _store->write(_base + _position, source, length);
    _position += written;
    if (_position > _size)
        _size = _position;
}

void Archive::read_zero_filled(uint64_t taken, char* destination, uint32_t length) {
    std::memset(destination, 0, length);
    if (length)
        _store->read(_base + _position + taken, destination, length);
}

void Archive::read_string(std::string& text) {
    check_usable();
    // A bounded archive's text ends at its window; an unbounded one reads on
    // until the store runs out (its missing bytes read as zero).
    const uint64_t window = _position < _size ? _size - _position : 0;
    std::string result;
    uint64_t taken = 0;
    for (;;) {
        uint32_t step = string_step;
        if (!_unbounded)
            step = static_cast<uint32_t>(std::min<uint64_t>(step, window - taken));
        if (step == 0)
            break;
        const size_t old = result.size();
        result.resize(old + step, '\0');
        read_zero_filled(taken, &result[old], step);
        const size_t nul = result.find('\0', old);
        if (nul != std::string::npos) {
            result.resize(nul);
            break;
        }
        taken += step;
    }
    result.shrink_to_fit();
    _position += result.size() + 1;
    if (_position > _size)
        _position = _size;
    text = std::move(result);
}

idstring Archive::read_idstring() {
    std::string text;
    read_string(text);
    return idstring::from_string(text);
}

void Archive::read_line(std::string& text) {
    check_usable();
    text.clear();
    const uint64_t remaining = _position < _size ? _size - _position : 0;
    std::string buffer;
    size_t length = 0;
    bool at_line_feed = false;
    for (;;) {
        const size_t old = buffer.size();
        buffer.resize(old + line_step, '\0');
        const uint64_t left = remaining > old ? remaining - old : 0;
        read_zero_filled(old, &buffer[old], static_cast<uint32_t>(std::min<uint64_t>(line_step, left)));
        const size_t line_feed = buffer.find('\n', old);
        length = line_feed == std::string::npos ? buffer.size() : line_feed;
        at_line_feed = line_feed != std::string::npos && line_feed < remaining;
        if (length > remaining)
            length = static_cast<size_t>(remaining);
        if (line_feed == std::string::npos && length == buffer.size())
            continue;
        break;
    }
    _position += length + 1;
    if (_position > _size)
        _position = _size;
    if (at_line_feed && length > 0 && buffer[length - 1] == '\r')
        --length;
    text.assign(buffer, 0, length);
}

void Archive::write_line(const std::string& text) {
    std::string line = text + "\r\n";
    checked_write(line.data(), static_cast<uint32_t>(line.size()));
}

bool Archive::close() {
    if (_store && _store->close()) {
        _store.reset();
        _name.clear();
        _base = 0;
        _size = 0;
        _position = 0;
        _unbounded = false;
        _closed = true;
    }
    return _closed;
}

uint64_t bytes_left(const Archive& archive) {
    const uint64_t size = archive.size();
    return archive.position() < size ? size - archive.position() : 0;
}

std::string read_rest(Archive& archive) {
    std::string text(static_cast<size_t>(bytes_left(archive)), '\0');
    if (!text.empty())
        archive.checked_read(text.data(), static_cast<uint32_t>(text.size()));
    return text;
}

} // namespace kvl
