// Texture classes: identity, records through the object-file writer and
// reader, damaged records, the cached description and the parser creators.
#include "korvelx/image/dds_image_parser.h"
#include "korvelx/image/image_parser_registry.h"
#include "korvelx/image/targa_image_parser.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/texture.h"
#include "korvelx/materials/texture_image_parsers.h"
#include "korvelx/media/video_texture.h"

#include "../image/image_test_support.h"
#include "object_file.h"
#include "record_bytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kvl::CubicTexture;
using kvl::ImageProducer;
using kvl::SimpleTexture;
using kvl::VolumetricTexture;
using kvl_test::words;
using namespace kvl::test;

// A stored producer over a Targa file: what a texture's record refers to.
class StoredTarga : public kvl::PersistentObject, public kvl::TargaImageParser {
public:
    static constexpr uint32_t TYPE_ID = 0x7E5700A1;
    bool is_a(uint32_t id) const override { return id == TYPE_ID || kvl::TargaImageParser::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    int opened = 0;
    void open() override {
        ++opened;
        kvl::TargaImageParser::open();
    }
};

struct TextureFiles : ::testing::Test {
    TextureFiles() {
        factory.register_type(SimpleTexture::TYPE_ID, &kvl::create_persistent<SimpleTexture>);
        factory.register_type(CubicTexture::TYPE_ID, &kvl::create_persistent<CubicTexture>);
        factory.register_type(VolumetricTexture::TYPE_ID, &kvl::create_persistent<VolumetricTexture>);
        factory.register_type(StoredTarga::TYPE_ID, &kvl::create_persistent<StoredTarga>);
        factory.register_type(kvl::Material::TYPE_ID, &kvl::create_persistent<kvl::Material>);
    }
    kvl::ObjectFactory factory;
};

TEST(Texture, ClassesAnswerTheirIdsAndTheTextureId) {
    struct Case {
        std::unique_ptr<kvl::Texture> texture;
        uint32_t own;
        bool updatable;
    };
    Case cases[] = {{std::make_unique<SimpleTexture>(), SimpleTexture::TYPE_ID, false},
                    {std::make_unique<CubicTexture>(), CubicTexture::TYPE_ID, false},
                    {std::make_unique<VolumetricTexture>(), VolumetricTexture::TYPE_ID, false},
                    {std::make_unique<kvl::UpdatableTexture>(), kvl::UpdatableTexture::TYPE_ID, true},
                    // A video texture does not answer the updatable id.
                    {std::make_unique<kvl::VideoTexture>(2, 2), kvl::VideoTexture::TYPE_ID, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.texture->type_id(), c.own);
        EXPECT_TRUE(c.texture->is_a(c.own));
        EXPECT_TRUE(c.texture->is_a(kvl::Texture::TYPE_ID));
        EXPECT_TRUE(c.texture->is_a(kvl::PersistentObject::TYPE_ID));
        EXPECT_TRUE(c.texture->is_a(0x63BE3013));
        EXPECT_EQ(c.texture->is_a(kvl::UpdatableTexture::TYPE_ID), c.updatable) << std::hex << c.own;
        EXPECT_EQ(c.texture->clone(), nullptr);
    }
    kvl::UpdatableTexture updatable;
    EXPECT_EQ(updatable.version(), 1u);
    EXPECT_TRUE(updatable.multi_buffered());
    kvl::VideoTexture video(2, 2);
    EXPECT_FALSE(video.multi_buffered());
}

TEST_F(TextureFiles, RecordsHoldReservedBytesAndProducerIds) {
    StoredTarga a, b, c;
    SimpleTexture simple;
    simple.set_producer(&a);
    CubicTexture cube;
    cube.faces() = {&a, &b, nullptr, &c, &a, nullptr};
    VolumetricTexture empty_volume, volume;
    volume.slices() = {&c, nullptr, &b};
    kvl::CloneMapping ids;
    ids.add_reference_id(&a, 1);
    ids.add_reference_id(&b, 2);
    ids.add_reference_id(&c, 3);
    EXPECT_EQ(record_of(simple, ids), words({0, 0, 1}));
    EXPECT_EQ(record_of(cube, ids), words({0, 0, 1, 2, 0, 3, 1, 0}));
    EXPECT_EQ(record_of(empty_volume, ids), words({0, 0, 0}));
    EXPECT_EQ(record_of(volume, ids), words({0, 0, 3, 3, 0, 2}));

    // A producer the writer does not hold, persistent or not, has no id.
    StoredTarga stranger;
    simple.set_producer(&stranger);
    EXPECT_THROW(record_of(simple, ids), kvl::UnkownReferenceError);
    kvl::TargaImageParser plain;
    simple.set_producer(&plain);
    EXPECT_THROW(record_of(simple, ids), kvl::UnkownReferenceError);
}

TEST_F(TextureFiles, RoundTripByteForByteAndDescribeFromTheParser) {
    StoredTarga a, b;
    a.kvl::PersistentObject::set_name("a.tga");
    b.kvl::PersistentObject::set_name("b.tga");
    SimpleTexture simple;
    simple.set_producer(&a);
    CubicTexture cube;
    cube.faces() = {&a, &b, nullptr, &a, &b, nullptr};
    VolumetricTexture volume;
    const std::string file = write_object_file({{&a, 1}, {&b, 2}, {&simple, 3}, {&cube, 4}, {&volume, 5}});

    LoadedObjects loaded = read_object_file(file);
    ASSERT_EQ(loaded.size(), 5u);
    auto* read_a = dynamic_cast<StoredTarga*>(loaded[0].get());
    auto* read_simple = dynamic_cast<SimpleTexture*>(loaded[2].get());
    auto* read_cube = dynamic_cast<CubicTexture*>(loaded[3].get());
    auto* read_volume = dynamic_cast<VolumetricTexture*>(loaded[4].get());
    ASSERT_TRUE(read_a && read_simple && read_cube && read_volume);
    EXPECT_EQ(read_simple->producer(), read_a);
    EXPECT_EQ(read_cube->faces()[2], nullptr);
    EXPECT_EQ(read_cube->faces()[5], nullptr);
    EXPECT_EQ(read_cube->faces()[4], dynamic_cast<ImageProducer*>(loaded[1].get()));
    EXPECT_TRUE(read_volume->slices().empty());
    EXPECT_EQ(rewrite_object_file(loaded, {1, 2, 3, 4, 5}), file);

    // The description is not known until the producer describes the image,
    // once; the cube asks its first face. A producer that cannot describe
    // fails the question and leaves it open.
    EXPECT_ANY_THROW(read_simple->description()) << "no file yet";
    EXPECT_EQ(read_a->opened, 1);
    const std::string targa = kvl_test::image_fixture("rgb24_4x4.tga");
    ASSERT_FALSE(targa.empty());
    read_a->set_archive(kvl_test::memory_archive(targa, "a.tga"));
    const kvl::ImageFormat& d = read_simple->description();
    EXPECT_EQ(d.pixel_format, kvl::R8G8B8);
    EXPECT_EQ(d.width, 4u);
    EXPECT_EQ(d.height, 4u);
    read_a->set_archive(kvl_test::memory_archive(targa, "a.tga"));
    EXPECT_EQ(read_cube->description().width, 4u);
    const int opened = read_a->opened;
    EXPECT_EQ(read_simple->description().width, 4u);
    EXPECT_EQ(read_cube->description().width, 4u);
    EXPECT_EQ(read_a->opened, opened) << "the description is cached";
    kvl::ImageFormat replaced;
    replaced.pixel_format = kvl::A8R8G8B8;
    replaced.width = 8;
    read_simple->set_description(replaced);
    EXPECT_EQ(read_simple->description().width, 8u);
}

struct DamagedTexture {
    const char* what;
    uint32_t type_id;
    std::string record;
};

class DamagedTextures : public TextureFiles, public ::testing::WithParamInterface<DamagedTexture> {};

TEST_P(DamagedTextures, FailCleanly) {
    const DamagedTexture& c = GetParam();
    // A producer under id 1 so that sound ids resolve.
    std::string file = words({2, StoredTarga::TYPE_ID, 1, 1}) + std::string(1, '\0');
    file += words({c.type_id, 2, static_cast<uint32_t>(c.record.size())}) + c.record;
    EXPECT_ANY_THROW(read_object_file(file)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedTextures,
    ::testing::Values(DamagedTexture{"simple cut in the reserved bytes", SimpleTexture::TYPE_ID, words({0})},
                      DamagedTexture{"simple without its id", SimpleTexture::TYPE_ID, words({0, 0})},
                      DamagedTexture{"cube with five faces", CubicTexture::TYPE_ID, words({0, 0, 1, 1, 1, 1, 1})},
                      DamagedTexture{"volume count past the record", VolumetricTexture::TYPE_ID, words({0, 0, 3, 1})},
                      DamagedTexture{"volume count of 2^32-1", VolumetricTexture::TYPE_ID, words({0, 0, 0xFFFFFFFF})},
                      DamagedTexture{"unresolved producer", SimpleTexture::TYPE_ID, words({0, 0, 77})},
                      DamagedTexture{"unresolved slice", VolumetricTexture::TYPE_ID, words({0, 0, 2, 1, 78})}));

TEST_F(TextureFiles, AReferenceOfAnotherClassLeavesNoProducer) {
    // Id 1 is a material, not an image producer.
    const std::string material = std::string(1, '\0') + std::string(48, '\0') + words({0});
    std::string file = words({2, kvl::Material::TYPE_ID, 1, static_cast<uint32_t>(material.size())}) + material;
    file += words({SimpleTexture::TYPE_ID, 2, 12, 0, 0, 1});
    LoadedObjects loaded = read_object_file(file);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(static_cast<SimpleTexture*>(loaded[1].get())->producer(), nullptr);
}

TEST(TextureImageParsers, CreatorsMakeTheFileParsersAndRegisterThemByExtension) {
    EXPECT_NE(dynamic_cast<kvl::TargaImageParser*>(kvl::create_targa_image_parser().get()), nullptr);
    auto dds = kvl::create_dds_image_parser();
    ASSERT_NE(dynamic_cast<kvl::DDSImageParser*>(dds.get()), nullptr);
    EXPECT_EQ(dds->format().pixel_format, kvl::UNKNOWN);
    EXPECT_TRUE(static_cast<kvl::DDSImageParser*>(dds.get())->level_offsets().empty());
    kvl::register_texture_image_parsers();
    EXPECT_NE(dynamic_cast<kvl::TargaImageParser*>(kvl::create_image_parser("tga").get()), nullptr);
    EXPECT_NE(dynamic_cast<kvl::DDSImageParser*>(kvl::create_image_parser("dds").get()), nullptr);
}

TEST(VideoTextureProducer, DescribesTheTextureAndCopiesItsPixels) {
    kvl::VideoTexture texture(2, 2);
    for (size_t i = 0; i < texture.pixels().size(); ++i)
        texture.pixels()[i] = static_cast<uint8_t>(i + 1);
    ImageProducer* producer = texture.producer();
    ASSERT_NE(producer, nullptr);
    EXPECT_TRUE(producer->is_memory_image());
    EXPECT_EQ(producer->mip_level_count(), 1u);
    EXPECT_EQ(producer->face_count(), 1u);
    const kvl::ImageFormat d = producer->format();
    EXPECT_EQ(d.pixel_format, kvl::X8R8G8B8);
    EXPECT_EQ(d.width, 2u);
    EXPECT_EQ(d.pitch, 8u);
    EXPECT_EQ(texture.description().pixel_format, kvl::X8R8G8B8);
    std::vector<uint8_t> out(16, 0);
    producer->produce(out.data(), nullptr, d);
    EXPECT_EQ(out, texture.pixels());
    // The texture made for a video is 1 x 1 and shows it at once.
    auto* video = reinterpret_cast<kvl::BinkVideo*>(uintptr_t{64});
    kvl::VideoTexture own(video);
    EXPECT_EQ(own.video(), video);
    EXPECT_EQ(own.description().width, 1u);
    EXPECT_EQ(own.pixels().size(), 4u);
    EXPECT_EQ(own.version(), 3u);
}

} // namespace
