#pragma once
// GeneralImageParser: the producer a texture keeps. It opens its file through
// the virtual file system, picks the parser registered for the file's
// extension, and stands a checker in for a file that cannot be found. It is
// a persistent object only by descent: object files no longer store it.
#include "korvelx/image/image_parser.h"
#include "korvelx/objects/persistent_object.h"

#include <memory>

namespace kvl {

class GeneralImageParser : public PersistentObject, public ImageParser {
public:
    static constexpr uint32_t TYPE_ID = 0x03532976;

    GeneralImageParser(uint32_t width, uint32_t height);
    explicit GeneralImageParser(const Archive& archive);
    ~GeneralImageParser() override;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || ImageParser::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // The file name is the parser's; the persistent name stays unused.
    using ImageParser::name;
    using ImageParser::set_name;

    // Both fail: "GeneralImageParser is no longer serializable".
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    void open() override;
    void close() override;
    bool is_memory_image() const override;
    // The last format read; before the first open, UNKNOWN at the constructor's size.
    ImageFormat format() override { return _format; }
    uint32_t mip_level_count() override;
    uint32_t face_count() override;
    void select_face(uint32_t face) override;
    void produce(void* destination, void* palette, const ImageFormat& target) override;

    // Reads the file into memory on the main thread, so that the render
    // thread's later open and produce touch no file.
    void preload();

private:
    ImageParser& current_parser() const;

    std::unique_ptr<ImageParser> _current_parser;
    ImageFormat _format;
};

} // namespace kvl
