#include "korvelx/collections/pointer_vectors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(EraseUnordered, LastElementTakesThePlace) {
    struct Case {
        size_t position;
        std::string left;
    };
    const Case cases[] = {{0, "cb"}, {1, "ac"}, {2, "ab"}, {3, "abc"}};
    for (const Case& c : cases) {
        std::vector<char> v{'a', 'b', 'c'};
        kvl::erase_unordered(v, c.position);
        EXPECT_EQ(std::string(v.begin(), v.end()), c.left) << c.position;
    }
    std::vector<char> empty;
    kvl::erase_unordered(empty, 0);
    EXPECT_TRUE(empty.empty());
}

struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {
    explicit Derived(int& deleted) : deleted(deleted) {}
    ~Derived() override { ++deleted; }
    int& deleted;
};

TEST(DeleteContents, DeletesThroughTheVirtualDestructorAndEmpties) {
    int deleted = 0;
    std::vector<Base*> owned{new Derived(deleted), nullptr, new Derived(deleted)};
    kvl::delete_contents(owned);
    EXPECT_EQ(deleted, 2);
    EXPECT_TRUE(owned.empty());
}

} // namespace
