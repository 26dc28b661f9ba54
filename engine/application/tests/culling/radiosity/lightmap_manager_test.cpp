// The lightmap manager without a device: lightmaps loaded by name from a test
// texture supplier, one of them a region of a larger texture, and models that
// are gone before their lightmaps are made.
#include "culling/radiosity/lightmap_manager.h"
#include "culling/radiosity/radiosity_generator.h"

#include "korvelx/materials/shared_texture_region.h"
#include "korvelx/materials/texture.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace lightmap_manager_test {

class PlainTexture : public kvl::Texture {
public:
    uint32_t type_id() const override { return 0x6C6D7031; }
};

class Region : public kvl::SharedTextureRegion {
public:
    kvl::Vector2 region_scale() const override { return {0.25f, 0.5f}; }
    kvl::Vector2 region_offset() const override { return {0.75f, 0.125f}; }
};

// Hands out the textures it holds by name and counts what is given back.
class Supplier : public kvl::TextureSupplier {
public:
    kvl::Texture* get_texture(const std::string& name, bool, int32_t type) override {
        types[name] = type;
        const auto found = textures.find(name);
        return found == textures.end() ? nullptr : found->second;
    }
    void release(kvl::Texture*) override { ++released; }

    std::map<std::string, kvl::Texture*> textures;
    std::map<std::string, int32_t> types;
    int released = 0;
};

class LightmapManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        _previous = kvl::TextureHandles::supplier();
        kvl::TextureHandles::set_supplier(&supplier);
    }
    void TearDown() override {
        manager.reset();
        kvl::TextureHandles::set_supplier(_previous);
    }
    kvl::Model& model(const char* name) {
        models.push_back(std::make_unique<kvl::Model>());
        models.back()->set_name(kvl::idstring(name));
        return *models.back();
    }
    void add(int32_t id, kvl::Model& model) {
        auto lightmap = std::make_unique<LightmapManager::Lightmap>();
        lightmap->id = id;
        lightmap->size = {4.0f, 4.0f};
        manager->add_model(std::move(lightmap), model);
    }
    kvl::Vector3 vector(size_t index, const char* name) {
        return manager->lightmaps()[index]->shader_parameters.vector(kvl::idstring(name));
    }

    Supplier supplier;
    RadiosityGenerator generator{nullptr};
    std::unique_ptr<LightmapManager> manager = std::make_unique<LightmapManager>(&generator);
    std::vector<std::unique_ptr<kvl::Model>> models;

private:
    kvl::TextureSupplier* _previous = nullptr;
};

TEST_F(LightmapManagerTest, ARegionGivesItsScaleAndOffsetAndAPlainTextureTheWhole) {
    PlainTexture plain;
    Region region;
    supplier.textures = {{"1_plain", &plain}, {"2_region", &region}};
    add(1, model("plain"));
    add(2, model("region"));
    add(3, model("missing"));
    kvl::LogCapture log;
    manager->load(false);
    EXPECT_EQ(supplier.types["1_plain"], 1);
    EXPECT_EQ(manager->lightmaps()[0]->texture, &plain);
    EXPECT_EQ(manager->lightmaps()[1]->texture, &region);
    EXPECT_EQ(manager->lightmaps()[2]->texture, nullptr);
    EXPECT_TRUE(log.contains("WRN", "[LightmapManager] Failed loading lightmap for model: 3_missing"));
    EXPECT_EQ(vector(0, "lightmap_scale").x, 1.0f);
    EXPECT_EQ(vector(0, "lightmap_offset").x, 0.0f);
    EXPECT_EQ(vector(1, "lightmap_scale").x, 0.25f);
    EXPECT_EQ(vector(1, "lightmap_scale").y, 0.5f);
    EXPECT_EQ(vector(1, "lightmap_scale").z, 0.0f);
    EXPECT_EQ(vector(1, "lightmap_offset").x, 0.75f);
    EXPECT_EQ(vector(1, "lightmap_offset").y, 0.125f);
    EXPECT_EQ(vector(1, "no_such_vector").x, 0.0f);

    // Appending fetches only what is still missing; a reset gives every texture back.
    PlainTexture late;
    supplier.textures["3_missing"] = &late;
    manager->load(true);
    EXPECT_EQ(manager->lightmaps()[0]->texture, &plain);
    EXPECT_EQ(manager->lightmaps()[2]->texture, &late);
    manager->reset();
    EXPECT_EQ(supplier.released, 3);
    EXPECT_EQ(manager->lightmaps()[1]->texture, nullptr);
    EXPECT_EQ(vector(1, "lightmap_scale").x, 0.25f);
}

TEST_F(LightmapManagerTest, AModelGoneBeforeAllocationIsSkippedWithOneLine) {
    add(1, model("kept"));
    add(2, model("gone"));
    models.back().reset();
    kvl::LogCapture log;
    EXPECT_TRUE(manager->allocate_lightmaps(false));
    int lines = 0;
    for (const kvl::LogCapture::Line& line : log.lines())
        lines += line.channel == "WRN";
    EXPECT_EQ(lines, 1);
    EXPECT_TRUE(log.contains("WRN", "[LightmapManager::allocate_lightmaps] Model: 2_gone is gone, skipped."));
    EXPECT_NE(manager->lightmaps()[0]->texture, nullptr);
    EXPECT_EQ(manager->lightmaps()[1]->texture, nullptr);
    EXPECT_EQ(generator.receivers().size(), 1u);
    // Its line in the positions text is left out too.
    EXPECT_EQ(manager->positions_text(), "<lightmaps>\n\t<lightmap name=\"1_kept\" position=\"0 0 0\"/>\n</lightmaps>\n");
}

} // namespace lightmap_manager_test
