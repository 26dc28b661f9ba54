#pragma once
// The data store of one file inside a linear file's block stream. It keeps
// the linear file (and so the block file) alive while it is in use.
#include "korvelx/utility/files/datastore.h"
#include "korvelx/utility/linear/linearfile.h"

#include <string>

namespace kvl::linearfile {

class CompressedFileDataStore : public DataStore {
public:
    CompressedFileDataStore(const CompressedStreamReference& stream, uint32_t offset, int32_t size,
                            const LinearFileReference& linear_file, const std::string& path);
    ~CompressedFileDataStore() override;

    // Read-only: writes nothing.
    uint32_t write(uint64_t position, const void* source, uint32_t length) override;
    uint32_t read(uint64_t position, void* destination, uint32_t length) override;
    uint64_t size() const override { return static_cast<uint64_t>(_size); }

private:
    // Declared first so that the stream, whose cache thread reads the linear
    // file's archive, goes before the linear file.
    LinearFileReference _linear_file;
    CompressedStreamReference _stream;
    int32_t _size;
    uint32_t _offset;
    std::string _path;
};

} // namespace kvl::linearfile
