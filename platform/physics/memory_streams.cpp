#include "platform/physics/memory_streams.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void memory_streams_cannot_read() { throw std::logic_error("cannot read from this"); }
[[noreturn]] void memory_streams_cannot_write() { throw std::logic_error("Cannot write to this."); }

template <class T>
T memory_streams_read_value(const NxStream& stream) {
    T value;
    stream.readBuffer(&value, sizeof value);
    return value;
}

} // namespace

NxU8 MemoryWriteBuffer::readByte() const { memory_streams_cannot_read(); }
NxU16 MemoryWriteBuffer::readWord() const { memory_streams_cannot_read(); }
NxU32 MemoryWriteBuffer::readDword() const { memory_streams_cannot_read(); }
NxF32 MemoryWriteBuffer::readFloat() const { memory_streams_cannot_read(); }
NxF64 MemoryWriteBuffer::readDouble() const { memory_streams_cannot_read(); }
void MemoryWriteBuffer::readBuffer(void*, NxU32) const { memory_streams_cannot_read(); }

NxStream& MemoryWriteBuffer::storeBuffer(const void* buffer, NxU32 size) {
    const size_t need = size_t(_size) + size;
    if (_data.size() < need) {
        // Grow by half again, or to the need when that is more.
        if (_data.capacity() < need)
            _data.reserve(std::max(need, _data.capacity() + _data.capacity() / 2));
        _data.resize(need);
    }
    if (size)
        std::memcpy(_data.data() + _size, buffer, size);
    _size = static_cast<NxU32>(need);
    return *this;
}
NxStream& MemoryWriteBuffer::storeByte(NxU8 b) { return storeBuffer(&b, 1); }
NxStream& MemoryWriteBuffer::storeWord(NxU16 w) { return storeBuffer(&w, 2); }
NxStream& MemoryWriteBuffer::storeDword(NxU32 d) { return storeBuffer(&d, 4); }
NxStream& MemoryWriteBuffer::storeFloat(NxF32 f) { return storeBuffer(&f, 4); }
NxStream& MemoryWriteBuffer::storeDouble(NxF64 f) { return storeBuffer(&f, 8); }

MemoryReadBuffer::MemoryReadBuffer(const void* data, NxU32 size)
    : _begin(static_cast<const NxU8*>(data)), _end(_begin + size), _cursor(_begin) {}

void MemoryReadBuffer::readBuffer(void* buffer, NxU32 size) const {
    if (size > NxU32(_end - _cursor)) {
        // A stream that ends early: zeros, the cursor at the end, and the fault kept.
        std::memset(buffer, 0, size);
        _cursor = _end;
        _failed = true;
        return;
    }
    if (size)
        std::memcpy(buffer, _cursor, size);
    _cursor += size;
}
NxU8 MemoryReadBuffer::readByte() const { return memory_streams_read_value<NxU8>(*this); }
NxU16 MemoryReadBuffer::readWord() const { return memory_streams_read_value<NxU16>(*this); }
NxU32 MemoryReadBuffer::readDword() const { return memory_streams_read_value<NxU32>(*this); }
NxF32 MemoryReadBuffer::readFloat() const { return memory_streams_read_value<NxF32>(*this); }
NxF64 MemoryReadBuffer::readDouble() const { return memory_streams_read_value<NxF64>(*this); }

NxStream& MemoryReadBuffer::storeByte(NxU8) { memory_streams_cannot_write(); }
NxStream& MemoryReadBuffer::storeWord(NxU16) { memory_streams_cannot_write(); }
NxStream& MemoryReadBuffer::storeDword(NxU32) { memory_streams_cannot_write(); }
NxStream& MemoryReadBuffer::storeFloat(NxF32) { memory_streams_cannot_write(); }
NxStream& MemoryReadBuffer::storeDouble(NxF64) { memory_streams_cannot_write(); }
NxStream& MemoryReadBuffer::storeBuffer(const void*, NxU32) { memory_streams_cannot_write(); }
