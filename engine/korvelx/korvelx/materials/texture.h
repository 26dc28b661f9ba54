#pragma once
// Texture objects: the engine-side description of a texture and the image
// producers that deliver its pixels. The device turns one into a device
// texture by its type id when it is first used; clones share it.
#include "korvelx/render/device_resource.h"
#include "korvelx/image/image_producer.h"
#include "korvelx/objects/persistent_object.h"
#include "korvelx/objects/versioned_object.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kvl {

class Texture : public PersistentObject, public DeviceResource {
public:
    static constexpr uint32_t TYPE_ID = 0x4B3B2ECC;

    // Releases the device copy through the resource interface.
    ~Texture() override;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || PersistentObject::is_a(id); }
    uint32_t type_id() const override = 0;
    // Shared by every clone.
    PersistentObject* clone() override { return nullptr; }

    // The cached description; while its format is not known yet the first
    // producer describes the image once.
    virtual const ImageFormat& description();
    virtual void set_description(const ImageFormat& description) { _description = description; }

    // The quality group the device reads its texture-quality setting for; empty by default.
    idstring category() const { return _category; }
    void set_category(idstring category) { _category = category; }

    // Set for colour images (as opposed to normal maps and other data); false by default.
    bool colour_map() const { return _colour_map; }
    void set_colour_map(bool on) { _colour_map = on; }

    // Pixels stored in sRGB; false by default.
    bool srgb() const { return _srgb; }
    void set_srgb(bool on) { _srgb = on; }

protected:
    // The producer whose format stands for the whole texture, or null.
    virtual ImageProducer* describing_producer() { return nullptr; }

    ImageFormat _description;
    idstring _category;
    bool _colour_map = false;
    bool _srgb = false;
};

// One producer.
class SimpleTexture : public Texture {
public:
    static constexpr uint32_t TYPE_ID = 0x072B4D37;
    bool is_a(uint32_t id) const override { return id == TYPE_ID || Texture::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // 8 reserved bytes, then the producer's reference id.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    ImageProducer* producer() const { return _producer; }
    void set_producer(ImageProducer* producer) { _producer = producer; }

protected:
    ImageProducer* describing_producer() override { return _producer; }

private:
    ImageProducer* _producer = nullptr;
};

// Six producers, one per face in the device's face order.
class CubicTexture : public Texture {
public:
    static constexpr uint32_t TYPE_ID = 0x2C5D6201;
    static constexpr uint32_t FACE_COUNT = 6;
    bool is_a(uint32_t id) const override { return id == TYPE_ID || Texture::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // 8 reserved bytes, then six reference ids (0 for a missing face).
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    std::array<ImageProducer*, FACE_COUNT>& faces() { return _faces; }

protected:
    ImageProducer* describing_producer() override { return _faces[0]; }

private:
    std::array<ImageProducer*, FACE_COUNT> _faces{};
};

// One producer per slice.
class VolumetricTexture : public Texture {
public:
    static constexpr uint32_t TYPE_ID = 0x1D0B1808;
    bool is_a(uint32_t id) const override { return id == TYPE_ID || Texture::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // 8 reserved bytes, the slice count, that many reference ids.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    std::vector<ImageProducer*>& slices() { return _slices; }

protected:
    ImageProducer* describing_producer() override { return _slices.empty() ? nullptr : _slices[0]; }

private:
    std::vector<ImageProducer*> _slices;
};

// A texture whose pixels change: the device copies them again whenever the
// version moves. Stored with its name only.
class UpdatableTexture : public Texture, public VersionedObject {
public:
    static constexpr uint32_t TYPE_ID = 0x35426FD3;
    UpdatableTexture() { increment_version(); }
    bool is_a(uint32_t id) const override { return id == TYPE_ID || Texture::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // While set the device keeps three device textures and takes them in turn.
    bool multi_buffered() const { return _multi_buffered; }
    ImageProducer* producer() const { return _producer; }
    void set_producer(ImageProducer* producer) { _producer = producer; }

protected:
    ImageProducer* describing_producer() override { return _producer; }

    ImageProducer* _producer = nullptr;
    bool _multi_buffered = true;
};

} // namespace kvl
