#pragma once
// A data store is a random-access byte source and sink; every byte an Archive
// reads or writes comes from one. Positions are 64-bit offsets from the start
// of the store; lengths and results are 32-bit.
#include <cstdint>

namespace kvl {

class DataStore {
public:
    DataStore() = default;
    DataStore(const DataStore&) = delete;
    DataStore& operator=(const DataStore&) = delete;
    virtual ~DataStore() = default;

    virtual uint32_t write(uint64_t position, const void* source, uint32_t length) = 0;
    // Reading past the end returns fewer bytes; that is never an error.
    virtual uint32_t read(uint64_t position, void* destination, uint32_t length) = 0;
    // A store has nothing to close early: an archive's close goes ahead when this is true.
    virtual bool close() { return true; }
    virtual uint64_t size() const { return 0; }
    // True asks an archive to refresh its size from size() whenever asked for it.
    virtual bool size_may_change() const { return false; }
};

} // namespace kvl
