#include "config_node_support.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/threads/weak_pointer.h"
#include "korvelx/utility/xml/xml_document.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <gtest/gtest.h>

namespace {

using kvl::idstring;
using kvl::Node;
using kvl_test::dump_node;
using kvl_test::parse;

TEST(ConfigNode, RepeatedParametersTakeTheFirstAndClearOnlyIt) {
    Node node = parse(R"(<n p="1" q="x" p="2"/>)");
    EXPECT_EQ(node.num_parameters(), 3);
    EXPECT_EQ(node.parameter(idstring("p")), "1");
    node.set_parameter(idstring("p"), "3");
    node.set_parameter(idstring("r"), idstring("four"));
    EXPECT_EQ(dump_node(node), "n(p=3,q=x,p=2,r=four)");
    node.clear_parameter(idstring("p"));
    node.clear_parameter(idstring("absent"));
    EXPECT_EQ(dump_node(node), "n(q=x,p=2,r=four)");
    EXPECT_EQ(node.parameter(idstring("p")), "2");
    EXPECT_EQ(node.parameter(idstring("none")), "");
    EXPECT_EQ(node.parameter_id(idstring("q")), idstring("x"));
    EXPECT_EQ(node.parameter_id(idstring("none")), idstring());
}

TEST(ConfigNode, TypedGettersReadPresentParameters) {
    const Node node = parse(R"(<n t="true" cap="True" one="1" i="42abc" f="2.5" v="1 2" name="abc" s="text"/>)");
    bool flag = true;
    EXPECT_TRUE(node.get_parameter(idstring("cap"), flag));
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_TRUE(node.get_parameter(idstring("one"), flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(node.get_parameter(idstring("t"), flag));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(node.get_parameter(idstring("absent"), flag));
    EXPECT_TRUE(flag);

    int i = 0;
    EXPECT_TRUE(node.get_parameter(idstring("i"), i));
    EXPECT_EQ(i, 42);
    float f = 0;
    EXPECT_TRUE(node.get_parameter(idstring("f"), f));
    EXPECT_EQ(f, 2.5f);
    kvl::Vector3 v(7, 8, 9);
    EXPECT_TRUE(node.get_parameter(idstring("v"), v));
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 9.0f);
    idstring id;
    EXPECT_TRUE(node.get_parameter(idstring("name"), id));
    EXPECT_EQ(id, idstring("abc"));
    std::string s;
    EXPECT_TRUE(node.get_parameter(idstring("s"), s));
    EXPECT_EQ(s, "text");
    EXPECT_FALSE(node.get_parameter(idstring("absent"), s));
}

TEST(ConfigNode, EnumAndRequiredParametersLogWhatIsWrong) {
    const Node node = parse(R"(<mode kind="fast" bad="slowest"/>)");
    const idstring names[] = {idstring("slow"), idstring("fast"), idstring()};
    const int32_t values[] = {10, 20};
    kvl::LogCapture capture;
    int32_t out = 0;
    EXPECT_TRUE(node.get_enum_parameter(out, idstring("kind"), names, values));
    EXPECT_EQ(out, 20);
    EXPECT_FALSE(node.get_enum_parameter(out, idstring("absent"), names, values));
    EXPECT_FALSE(node.get_enum_parameter(out, idstring("bad"), names, values));
    EXPECT_EQ(out, 20);
    EXPECT_TRUE(node.require_parameter(idstring("kind")));
    EXPECT_FALSE(node.require_parameter(idstring("speed")));
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].channel, "ERR");
    EXPECT_NE(lines[0].text.find("[xml_parameter] No such parameter p=slowest for node mode"), std::string::npos);
    EXPECT_NE(lines[1].text.find("[XML] Required parameter speed is missing from node mode"), std::string::npos);
}

TEST(ConfigNode, CopiesAreDeepAndNotOwned) {
    Node original(idstring("a"), true);
    original.make_child(idstring("b")).set_parameter(idstring("x"), "1");
    Node copy(original);
    copy.child(0).set_parameter(idstring("x"), "2");
    EXPECT_FALSE(copy.owned_by_script());
    EXPECT_EQ(dump_node(original), "a{b(x=1)}");
    EXPECT_EQ(dump_node(copy), "a{b(x=2)}");

    // Assigning a node's own child to it keeps the child's content.
    original = original.child(0);
    EXPECT_EQ(dump_node(original), "b(x=1)");
    EXPECT_TRUE(original.owned_by_script());
}

TEST(ConfigNode, ChildHandlesFollowTheirPlaceInTheList) {
    Node parent(idstring("p"), false);
    parent.children().reserve(4);
    parent.make_child(idstring("first"));
    parent.make_child(idstring("second"));
    kvl::WeakPointer<Node> at_zero(&parent.child(0));
    kvl::WeakPointer<Node> at_one(&parent.child(1));
    parent.remove_child(0);
    ASSERT_NE(at_zero.get(), nullptr);
    EXPECT_EQ(at_zero.get()->name(), idstring("second"));
    // The list now ends before the second place.
    EXPECT_EQ(at_one.get(), nullptr);

    Node inserted(idstring("new"), false);
    EXPECT_EQ(parent.insert_child(0, inserted).name(), idstring("new"));
    EXPECT_EQ(parent.index_of_child(*at_zero.get()), 0);
    EXPECT_EQ(dump_node(parent), "p{new;second}");
}

TEST(ConfigNode, IndexesOutsideTheListsFailAChecks) {
    Node parent(idstring("p"), false);
    parent.make_child(idstring("c"));
    const Node stranger(idstring("c"), false);
    Node grandchild_holder = parent;
    EXPECT_THROW(parent.child(1), kvl::ErrorWithCStack);
    EXPECT_THROW(parent.child(-1), kvl::ErrorWithCStack);
    EXPECT_THROW(parent.parameter_at(0), kvl::ErrorWithCStack);
    EXPECT_THROW(parent.remove_child(1), kvl::ErrorWithCStack);
    EXPECT_THROW(parent.insert_child(2, stranger), kvl::ErrorWithCStack);
    EXPECT_THROW(parent.insert_child(-1, stranger), kvl::ErrorWithCStack);
    EXPECT_THROW(parent.index_of_child(stranger), kvl::ErrorWithCStack);
    EXPECT_THROW(parent.index_of_child(grandchild_holder.child(0)), kvl::ErrorWithCStack);
    EXPECT_EQ(parent.insert_child(1, stranger).name(), idstring("c"));
    EXPECT_EQ(parent.num_children(), 2);
}

TEST(ConfigNode, FillsFromParsedXmlElementsOnly) {
    kvl::XMLDocument document;
    document.set_file_name("t.xml");
    auto* store = new kvl::MemoryDataStore;
    const std::string text = R"(<root a="1" b="2"><item k="v">text<sub/></item>tail<other/></root>)";
    store->write(0, text.data(), static_cast<uint32_t>(text.size()));
    kvl::Archive archive("t.xml", store, 0, text.size(), false);
    ASSERT_TRUE(document.parse(archive));
    Node node;
    node.from_xml_node(document);
    EXPECT_EQ(dump_node(node), "root(a=1,b=2){item(k=v){sub};other}");

    // A text node read on its own takes the fixed name "#text".
    const kvl::XMLNode* text_node = nullptr;
    for (const kvl::XMLNode* child : document.child_list())
        if (child->kind() == kvl::XMLNode::TEXT)
            text_node = child;
    ASSERT_NE(text_node, nullptr);
    Node from_text;
    from_text.from_xml_node(*text_node);
    EXPECT_EQ(dump_node(from_text), "#text");
}

} // namespace
