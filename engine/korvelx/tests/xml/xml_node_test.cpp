#include "korvelx/utility/xml/xml_node.h"

#include "xml_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kvl::idstring;
using kvl::XMLNode;
using kvl_test::parse_text;

TEST(XMLNode, TextNodeIsNamedTextAndHasNoParameters) {
    XMLNode node;
    node.set_parameter(idstring("k"), "v");
    node.make_text("hello");
    EXPECT_EQ(node.name(), idstring("#text"));
    EXPECT_FALSE(node.has_parameter(idstring("k")));
    EXPECT_EQ(node.data(), "hello");
}

TEST(XMLNode, TypedParameterReaders) {
    auto doc = parse_text(R"(<a b="TRUE" t="true" i=" 42x" f="2.5" one="2.5" two="1 3" none="x"/>)");
    bool flag = true;
    EXPECT_TRUE(doc->get_bool_parameter(idstring("b"), flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(doc->get_bool_parameter(idstring("t"), flag));
    EXPECT_TRUE(flag);
    int i = 0;
    EXPECT_TRUE(doc->get_int_parameter(idstring("i"), i));
    EXPECT_EQ(i, 42);
    EXPECT_TRUE(doc->get_int_parameter(idstring("none"), i));
    EXPECT_EQ(i, 0);
    float f = 0;
    EXPECT_TRUE(doc->get_float_parameter(idstring("f"), f));
    EXPECT_FLOAT_EQ(f, 2.5f);
    std::pair<float, float> pair{};
    EXPECT_TRUE(doc->get_parameter(idstring("one"), pair));
    EXPECT_EQ(pair, std::make_pair(2.5f, 2.5f));
    EXPECT_TRUE(doc->get_parameter(idstring("two"), pair));
    EXPECT_EQ(pair, std::make_pair(1.0f, 3.0f));
    // Absent keys leave the outputs alone.
    EXPECT_FALSE(doc->get_int_parameter(idstring("missing"), i));
    EXPECT_EQ(i, 0);
    const std::string fallback = "d";
    EXPECT_EQ(&doc->parameter_or_default(idstring("missing"), fallback), &fallback);
    EXPECT_EQ(doc->parameter_id_or_default(idstring("t"), idstring()), idstring("true"));
}

TEST(XMLNode, ChildAccessAndData) {
    auto doc = parse_text("<r>x<c>y<xdefine name=\"m\" value=\"no\"/></c>z</r>");
    EXPECT_EQ(doc->data(), "xyz");
    EXPECT_EQ(doc->child(-1), nullptr);
    EXPECT_EQ(doc->child(doc->num_children()), nullptr);
    ASSERT_EQ(doc->num_children(), 3);
    EXPECT_EQ(doc->child(1)->child(1)->kind(), XMLNode::DEFINE);
}

TEST(XMLNode, ChildIteratorFiltersByKindMask) {
    auto doc = parse_text("<r>t<a/><xdefine name=\"m\" value=\"1\"/>u<b/></r>");
    std::string seen;
    for (auto it = doc->make_child_iterator(0, XMLNode::ELEMENT); it != doc->child_end(); it.next())
        seen += (*it)->name().c_str();
    EXPECT_EQ(seen, "ab");
    int count = 0;
    for (auto it = doc->make_child_iterator(2, XMLNode::ELEMENT | XMLNode::DEFINE); it != doc->child_end(); it.next())
        ++count;
    EXPECT_EQ(count, 2); // the definition and b
}

TEST(XMLNode, AssignCopiesTheTreeAndSetsParents) {
    auto doc = parse_text("<r k=\"v\"><a><b>t</b></a><xdefine name=\"m\" value=\"1\"/></r>");
    const std::string before = kvl_test::dump(*doc);
    XMLNode copy(*doc);
    EXPECT_EQ(kvl_test::dump(copy).substr(0, 20), before.substr(0, 20));
    EXPECT_EQ(copy.child(0)->parent(), &copy);
    EXPECT_EQ(copy.child(0)->child(0)->parent(), copy.child(0));
    EXPECT_NE(copy.child(0), doc->child(0));
    // The macro record is not copied with a definition node.
    EXPECT_EQ(copy.child(1)->kind(), XMLNode::DEFINE);
    EXPECT_TRUE(copy.child(1)->macro().name.empty());
    EXPECT_EQ(kvl_test::dump(*doc), before);
    copy.clear();
    EXPECT_EQ(copy.kind(), XMLNode::UNSET);
    EXPECT_EQ(copy.num_children(), 0);
}

// Copy and destruction of a tree far deeper than any stack could recurse.
TEST(XMLNode, DeepTreesCopyAndDeleteWithoutRecursion) {
    constexpr int depth = 100000;
    auto root = std::make_unique<XMLNode>();
    XMLNode* node = root.get();
    for (int i = 0; i < depth; ++i) {
        auto* child = new XMLNode;
        child->set_kind(XMLNode::ELEMENT);
        node->add_child(child);
        node = child;
    }
    node->add_child(new XMLNode);
    node->child(0)->make_text("leaf");
    XMLNode copy(*root);
    EXPECT_EQ(copy.data(), "leaf");
    root.reset();
    const XMLNode* walk = &copy;
    int levels = 0;
    while (walk->num_children() > 0 && walk->child(0)->kind() == XMLNode::ELEMENT) {
        walk = walk->child(0);
        ++levels;
    }
    EXPECT_EQ(levels, depth);
}

// A list of nodes by value: erasing one moves the later ones down by copy
// assignment, each keeping its own content whole.
TEST(XMLNode, ErasingFromANodeListKeepsTheOthers) {
    auto doc = parse_text("<r><a k=\"1\">x</a><b k=\"2\"><c/></b><d k=\"3\">z<e><f/></e></d></r>");
    std::vector<XMLNode> list;
    for (int i = 0; i < doc->num_children(); ++i)
        list.push_back(*doc->child(i));
    const std::string a = kvl_test::dump(list[0]);
    const std::string d = kvl_test::dump(list[2]);
    list.erase(list.begin() + 1);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(kvl_test::dump(list[0]), a);
    EXPECT_EQ(kvl_test::dump(list[1]), d);
    EXPECT_EQ(list[1].child(1)->child(0)->parent(), list[1].child(1));
    EXPECT_EQ(list[1].child(1)->parent(), &list[1]);
}
