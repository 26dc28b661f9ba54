#pragma once
// Stores over a disk file. FileDataStore reads and writes through the system
// at explicit offsets, so one store may serve several threads without a
// seek-then-read race; its owner still orders writes against reads.
#include "korvelx/utility/files/datastore.h"
#include "platform/files/file.h"

#include <string>

namespace kvl {

class FileDataStoreBase : public DataStore {
public:
    virtual bool is_open() const = 0;
};

class FileDataStore : public FileDataStoreBase {
public:
    // Raises DiskError "Cannot open <path>" when the system refuses.
    FileDataStore(const std::string& path, platform::FileCreation creation, unsigned access);
    ~FileDataStore() override;

    uint32_t write(uint64_t position, const void* source, uint32_t length) override;
    uint32_t read(uint64_t position, void* destination, uint32_t length) override;
    uint64_t size() const override;
    bool is_open() const override { return _handle >= 0; }

    const std::string& path() const { return _path; }

private:
    int _handle = -1;
    std::string _path;
};

} // namespace kvl
