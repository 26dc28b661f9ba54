// The dependency sort: parents before children, dependents after what names
// them, a cycle broken with every element kept once, duplicates refused.
#include "korvelx/utility/sort_by_dependencies.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// An animatable whose order comes from lists the test fills.
class Node : public kvl::Animatable, public kvl::SortDependencies {
public:
    void collect_sort_dependencies(std::vector<kvl::Animatable*>& before) const override {
        before.insert(before.end(), reads.begin(), reads.end());
    }
    void collect_dependents(std::vector<kvl::Animatable*>& after) const override {
        after.insert(after.end(), drives.begin(), drives.end());
    }
    std::vector<kvl::Animatable*> reads;
    std::vector<kvl::Animatable*> drives;
};

size_t place(const std::vector<kvl::Animatable*>& list, const kvl::Animatable* a) {
    return static_cast<size_t>(std::find(list.begin(), list.end(), a) - list.begin());
}

TEST(SortByDependencies, ParentsComeFirstAndIndependentsKeepTheirOrder) {
    kvl::Object3D root, child, grandchild, loose;
    child.link(&root);
    grandchild.link(&child);
    std::vector<kvl::Animatable*> list{&grandchild, &loose, &child, &root};
    kvl::sort_by_dependencies(list);
    // Only loose and root have no prerequisite: they lead in list order.
    const std::vector<kvl::Animatable*> expected{&loose, &root, &child, &grandchild};
    EXPECT_EQ(list, expected);
}

TEST(SortByDependencies, DependentsFollowWhatNamesThem) {
    Node marker, body, driven;
    // The body reads the marker and drives the object: marker, body, object.
    body.reads = {&marker};
    body.drives = {&driven};
    std::vector<kvl::Animatable*> list{&driven, &body, &marker};
    kvl::sort_by_dependencies(list);
    EXPECT_LT(place(list, &marker), place(list, &body));
    EXPECT_LT(place(list, &body), place(list, &driven));
}

TEST(SortByDependencies, ACycleOutputsEveryElementOnce) {
    Node a, b, c, d;
    a.reads = {&c};
    b.reads = {&a};
    c.reads = {&b};
    d.reads = {&a};
    // Outside the range: ignored.
    Node outside;
    d.reads.push_back(&outside);
    std::vector<kvl::Animatable*> list{&d, &c, &b, &a};
    kvl::sort_by_dependencies(list);
    ASSERT_EQ(list.size(), 4u);
    for (kvl::Animatable* each : {&a, &b, &c, &d})
        EXPECT_EQ(std::count(list.begin(), list.end(), each), 1) << place(list, each);
    // Nothing is free: the cycle is broken at the lowest address.
    kvl::Animatable* lowest = std::min({static_cast<kvl::Animatable*>(&a), static_cast<kvl::Animatable*>(&b),
                                        static_cast<kvl::Animatable*>(&c), static_cast<kvl::Animatable*>(&d)},
                                       std::less<kvl::Animatable*>());
    EXPECT_EQ(list.front(), lowest);
}

TEST(SortByDependencies, ADuplicateIsRefused) {
    Node a, b;
    std::vector<kvl::Animatable*> list{&a, &b, &a};
    try {
        kvl::sort_by_dependencies(list);
        FAIL() << "no error";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("parents.size() == n"), std::string::npos) << error.what();
    }
}

} // namespace
