#pragma once
// In-memory streams for cooking: a growing write buffer and a reader over
// bytes it does not own. The reader knows where the bytes end: a read past
// the end yields zeros and marks the stream failed, never touching memory
// beyond the end.
#include "platform/physics/nx_foundation.h"

#include <vector>

class MemoryWriteBuffer : public NxStream {
public:
    MemoryWriteBuffer() = default;
    // Reading a write buffer is a caller's fault: they throw std::logic_error
    // "cannot read from this".
    NxU8 readByte() const override;
    NxU16 readWord() const override;
    NxU32 readDword() const override;
    NxF32 readFloat() const override;
    NxF64 readDouble() const override;
    void readBuffer(void* buffer, NxU32 size) const override;
    NxStream& storeByte(NxU8 b) override;
    NxStream& storeWord(NxU16 w) override;
    NxStream& storeDword(NxU32 d) override;
    NxStream& storeFloat(NxF32 f) override;
    NxStream& storeDouble(NxF64 f) override;
    NxStream& storeBuffer(const void* buffer, NxU32 size) override;

    const NxU8* data() const { return _data.data(); }
    NxU32 size() const { return _size; }

private:
    std::vector<NxU8> _data;
    NxU32 _size = 0;
};

class MemoryReadBuffer : public NxStream {
public:
    MemoryReadBuffer(const void* data, NxU32 size);
    NxU8 readByte() const override;
    NxU16 readWord() const override;
    NxU32 readDword() const override;
    NxF32 readFloat() const override;
    NxF64 readDouble() const override;
    void readBuffer(void* buffer, NxU32 size) const override;
    // Storing into a read buffer is a caller's fault: std::logic_error
    // "Cannot write to this.".
    NxStream& storeByte(NxU8 b) override;
    NxStream& storeWord(NxU16 w) override;
    NxStream& storeDword(NxU32 d) override;
    NxStream& storeFloat(NxF32 f) override;
    NxStream& storeDouble(NxF64 f) override;
    NxStream& storeBuffer(const void* buffer, NxU32 size) override;
    NxU32 remainingBytes() const override { return static_cast<NxU32>(_end - _cursor); }
    bool readFailed() const override { return _failed; }

private:
    const NxU8* _begin;
    const NxU8* _end;
    mutable const NxU8* _cursor;
    mutable bool _failed = false;
};
