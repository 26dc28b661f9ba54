#pragma once
// ImageParser: an image producer that reads a file through an archive.
#include "korvelx/image/image_producer.h"
#include "korvelx/utility/files/archive.h"

#include <string>

namespace kvl {

class ImageParser : public ImageProducer {
public:
    static constexpr uint32_t TYPE_ID = 0x2CB20689;

    ImageParser() = default;
    explicit ImageParser(const Archive& archive) : _archive(archive) {}

    bool is_a(uint32_t id) const override { return id == TYPE_ID || ImageProducer::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    std::string name() const { return _name; }
    void set_name(const std::string& name) { _name = name; }
    const Archive& archive() const { return _archive; }
    void set_archive(const Archive& archive) { _archive = archive; }

protected:
    // The file's name for error texts: the owner's name, else the archive's.
    std::string file_name() const;
    // Throws ImageParserException "<file>: <message>".
    [[noreturn]] void fail(const std::string& message) const;
    // Reads length bytes or fails: a short read of an unbounded archive is a
    // truncated file, like the bounded archive's own range error.
    void read_exact(void* destination, uint64_t length);
    // Bytes the archive can give from its start.
    uint64_t source_length() const;

    Archive _archive;
    std::string _name;
};

} // namespace kvl
