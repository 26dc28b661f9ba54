#include "korvelx/materials/texture.h"

#include "korvelx/objects/clone_mapping.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_map.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/log.h"

namespace kvl {

namespace texture_records {

constexpr uint32_t RESERVED_BYTES = 8;

void write_reserved(Archive& archive) {
    write_u32(archive, 0);
    write_u32(archive, 0);
}

// Producers are stored by the id of their persistent object; one that is not
// persistent cannot be held by the writer's map either.
uint32_t producer_id(CloneMapping& references, const ImageProducer* producer) {
    if (!producer)
        return 0;
    const auto* object = dynamic_cast<const PersistentObject*>(producer);
    if (!object)
        throw UnkownReferenceError("Unkown reference target!");
    return references.reference_id(object);
}

} // namespace texture_records

Texture::~Texture() {
    RenderDeviceResourceInterface* resources = RenderDeviceResourceInterface::instance();
    if (!resources)
        return;
    try {
        resources->release_texture(this);
    } catch (const std::exception& e) {
        log_err << e.what() << std::endl;
    }
}

const ImageFormat& Texture::description() {
    if (_description.pixel_format == UNKNOWN) {
        if (ImageProducer* producer = describing_producer()) {
            producer->open();
            try {
                _description = producer->format();
            } catch (...) {
                producer->close();
                throw;
            }
            producer->close();
        }
    }
    return _description;
}

void SimpleTexture::load(Archive& archive, ReferenceMap& references) {
    skip_bytes(archive, texture_records::RESERVED_BYTES);
    references.request_ref(read_u32(archive), &_producer);
}

void SimpleTexture::save(Archive& archive, CloneMapping& references) {
    texture_records::write_reserved(archive);
    write_u32(archive, texture_records::producer_id(references, _producer));
}

void CubicTexture::load(Archive& archive, ReferenceMap& references) {
    skip_bytes(archive, texture_records::RESERVED_BYTES);
    uint32_t ids[FACE_COUNT];
    for (uint32_t& id : ids)
        id = read_u32(archive);
    for (uint32_t face = 0; face < FACE_COUNT; ++face)
        references.request_ref(ids[face], &_faces[face]);
}

void CubicTexture::save(Archive& archive, CloneMapping& references) {
    texture_records::write_reserved(archive);
    for (ImageProducer* face : _faces)
        write_u32(archive, texture_records::producer_id(references, face));
}

void VolumetricTexture::load(Archive& archive, ReferenceMap& references) {
    skip_bytes(archive, texture_records::RESERVED_BYTES);
    const uint32_t count = read_u32(archive);
    // Object files are outside input: the count must fit the record.
    archive.check_count(count, 4);
    std::vector<uint32_t> ids(count);
    for (uint32_t& id : ids)
        id = read_u32(archive);
    _slices.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i)
        references.request_ref(ids[i], &_slices[i]);
}

void VolumetricTexture::save(Archive& archive, CloneMapping& references) {
    texture_records::write_reserved(archive);
    write_u32(archive, static_cast<uint32_t>(_slices.size()));
    for (ImageProducer* slice : _slices)
        write_u32(archive, texture_records::producer_id(references, slice));
}

} // namespace kvl
