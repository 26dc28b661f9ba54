// Texture handles: one cache reference per name, released together.
#include "korvelx/materials/texture_handles.h"

#include "failure_text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Counts references as the texture cache does; the textures are only keys.
class CountingSupplier : public kvl::TextureSupplier {
public:
    kvl::Texture* get_texture(const std::string& name, bool load_now, int32_t type) override {
        last_load_now = load_now;
        last_type = type;
        asked.push_back(name);
        if (name == "missing")
            return nullptr;
        ++references[name];
        return reinterpret_cast<kvl::Texture*>(&references[name]);
    }
    void release(kvl::Texture* texture) override {
        for (auto& [name, count] : references)
            if (reinterpret_cast<kvl::Texture*>(&count) == texture) {
                --count;
                released.push_back(name);
            }
    }
    std::map<std::string, int> references;
    std::vector<std::string> asked;
    std::vector<std::string> released;
    bool last_load_now = false;
    int32_t last_type = -1;
};

TEST(TextureHandles, OneReferencePerNameReleasedTogether) {
    CountingSupplier supplier;
    kvl::TextureHandles::set_supplier(&supplier);
    {
        kvl::TextureHandles handles;
        kvl::Texture* a = handles.get("a", 1, 1);
        EXPECT_TRUE(supplier.last_load_now);
        EXPECT_EQ(supplier.last_type, 1);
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

TEST(TextureHandles, HeldByNameReleasedInNameOrderAndAMissingNameAskedAgain) {
    CountingSupplier supplier;
    kvl::TextureHandles::set_supplier(&supplier);
    kvl::TextureHandles handles;
    for (const char* name : {"mid", "zeta", "alpha", "missing", "mid", "beta", "missing", "alpha"})
        handles.get(name, 0, 0);
    EXPECT_EQ(supplier.asked, (std::vector<std::string>{"mid", "zeta", "alpha", "missing", "beta", "missing"}));
    handles.release_all();
    EXPECT_EQ(supplier.released, (std::vector<std::string>{"alpha", "beta", "mid", "zeta"}));
    EXPECT_EQ(handles.size(), 0u);
    kvl::TextureHandles::set_supplier(nullptr);
}

} // namespace
