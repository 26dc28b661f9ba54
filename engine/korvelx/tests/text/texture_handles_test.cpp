// Texture handles: one cache reference per name, released together.
#include "korvelx/materials/texture_handles.h"

#include "failure_text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Counts references as the texture cache does; the textures are only keys.
class CountingSupplier : public kvl::TextureSupplier {
public:
    kvl::Texture* get_texture(const std::string& name, bool load_now, int32_t type) override {
        last_load_now = load_now;
        last_type = type;
        if (name == "missing")
            return nullptr;
        ++references[name];
        return reinterpret_cast<kvl::Texture*>(&references[name]);
    }
    void release(kvl::Texture* texture) override {
        for (auto& [name, count] : references)
            if (reinterpret_cast<kvl::Texture*>(&count) == texture)
                --count;
    }
    std::map<std::string, int> references;
    bool last_load_now = false;
    int32_t last_type = -1;
};

TEST(TextureHandles, OneReferencePerNameReleasedTogether) {
    CountingSupplier supplier;
    kvl::TextureHandles::set_supplier(&supplier);
    {
        kvl::TextureHandles handles;
        kvl::Texture* a = handles.get("a", 0, 1);
        EXPECT_TRUE(supplier.last_load_now);
        EXPECT_EQ(supplier.last_type, 0);
        EXPECT_EQ(handles.get("a", 2, 0), a) << "type and flags are not compared";
        handles.get("b", 0, 0);
        EXPECT_EQ(handles.get("missing", 0, 0), nullptr);
        EXPECT_EQ(handles.size(), 2u);
        EXPECT_EQ(supplier.references["a"], 1);
        handles.release(a);
        EXPECT_EQ(supplier.references["a"], 0);
        EXPECT_EQ(handles.size(), 1u);
    }
    EXPECT_EQ(supplier.references["b"], 0) << "the destructor releases the rest";

    kvl::TextureHandles late;
    late.get("c", 0, 0);
    kvl::TextureHandles::set_supplier(nullptr);
    EXPECT_NE(kvl_test::failure_of([&] { late.release_all(); }).find("destruction order incorrect"), std::string::npos);
    EXPECT_EQ(late.size(), 0u);
}

} // namespace
