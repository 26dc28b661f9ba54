#include "korvelx/image/general_image_parser.h"

#include "korvelx/objects/object_file_error.h"
#include "korvelx/image/checker_texture_producer.h"
#include "korvelx/image/image_parser_registry.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"

#include <vector>

namespace kvl {

namespace {
Archive open_for_reading(const std::string& name) {
    VirtualFileSystem* vfs = VirtualFileSystem::instance();
    return vfs ? vfs->open(name, "r", "", 0) : Archive();
}

std::string extension_of(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}
} // namespace

GeneralImageParser::GeneralImageParser(uint32_t width, uint32_t height) {
    _format.width = width;
    _format.height = height;
}

GeneralImageParser::GeneralImageParser(const Archive& archive) : ImageParser(archive) {}

GeneralImageParser::~GeneralImageParser() = default;

void GeneralImageParser::load(Archive& archive, ReferenceMap&) {
    throw_object_file_error(archive, "GeneralImageParser is no longer serializable");
}

void GeneralImageParser::save(Archive&, CloneMapping&) {
    KVL_CHECK_MSG(false, "GeneralImageParser is no longer serializable");
}

ImageParser& GeneralImageParser::current_parser() const {
    KVL_CHECK(_current_parser.get());
    return *_current_parser;
}

void GeneralImageParser::open() {
    _current_parser.reset();
    if (!is_valid_archive(_archive))
        _archive = open_for_reading(ImageParser::_name);

    std::unique_ptr<ImageParser> parser;
    if (is_valid_archive(_archive)) {
        const std::string extension = extension_of(ImageParser::_name);
        parser = create_image_parser(extension);
        if (!parser)
            throw ErrorWithCStack("No parser registered for extension " + extension);
    } else {
        log_err << "[GeneralImageParser] Could not find image " << ImageParser::_name << "! Using Checker!\n";
        parser = std::make_unique<CheckerTextureProducer>();
    }
    parser->set_archive(_archive);
    parser->set_name(ImageParser::_name);
    _current_parser = std::move(parser);
    _current_parser->open();
    _format = _current_parser->format();
}

void GeneralImageParser::close() {
    current_parser().close();
    _current_parser.reset();
    _archive = Archive();
}

bool GeneralImageParser::is_memory_image() const { return current_parser().is_memory_image(); }

uint32_t GeneralImageParser::mip_level_count() { return current_parser().mip_level_count(); }

uint32_t GeneralImageParser::face_count() { return current_parser().face_count(); }

void GeneralImageParser::select_face(uint32_t face) { current_parser().select_face(face); }

void GeneralImageParser::produce(void* destination, void* palette, const ImageFormat& target) {
    current_parser().produce(destination, palette, target);
}

void GeneralImageParser::preload() {
    if (!is_valid_archive(_archive)) {
        _archive = open_for_reading(ImageParser::_name);
        if (!is_valid_archive(_archive))
            return;
    }
    const uint64_t size = _archive.size();
    if (size == 0) {
        _archive = Archive();
        return;
    }
    const uint64_t position = _archive.position();
    const uint64_t length = size > position ? size - position : 0;
    KVL_CHECK_MSG(length < 0xFFFFFFFFull, "[GeneralImageParser] Image too large to preload: " + ImageParser::_name);
    std::vector<char> bytes(static_cast<size_t>(length));
    read_exact(bytes.data(), length);
    auto* store = new MemoryDataStore();
    store->write(0, bytes.data(), static_cast<uint32_t>(length));
    _archive = Archive(_archive.name(), store, 0, length, false);
}

} // namespace kvl
