#include "config_node_support.h"
#include "korvelx/config/xml_writer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using kvl::idstring;
using kvl::Node;

TEST(ConfigXmlWriter, WritesTheseTextsByteForByte) {
    Node empty(idstring("n"), false);

    Node leaf(idstring("n"), false);
    leaf.set_data("a < b && c");

    Node escaped(idstring("n"), false);
    escaped.set_parameter(idstring("v"), "\"&'<>");
    escaped.set_parameter(idstring("w"), "plain \xC3\xA9\t");

    Node with_children(idstring("n"), false);
    with_children.set_data("lost");
    with_children.make_child(idstring("c"));

    Node nested(idstring("a"), false);
    Node& b = nested.make_child(idstring("b"));
    b.make_child(idstring("c")).set_parameter(idstring("x"), "1");
    b.make_child(idstring("d")).set_data("t");
    nested.make_child(idstring("e"));

    Node unnamed;

    const struct {
        const Node& node;
        const char* xml;
    } cases[] = {
        {empty, "<n/>\n"},
        {leaf, "<n><![CDATA[a < b && c]]></n>\n"},
        {escaped, "<n v=\"&quot;&amp;&apos;&lt;&gt;\" w=\"plain \xC3\xA9\t\"/>\n"},
        {with_children, "<n>\n    <c/>\n</n>\n"},
        {nested, "<a>\n    <b>\n        <c x=\"1\"/>\n        <d><![CDATA[t]]></d>\n    </b>\n    <e/>\n</a>\n"},
        {unnamed, "</>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.node.to_xml(), c.xml);
}

TEST(ConfigXmlWriter, WritesAtTheGivenIndentation) {
    Node node(idstring("n"), false);
    node.make_child(idstring("c"));
    std::ostringstream out;
    kvl::xml_write_node(out, node, "  ");
    EXPECT_EQ(out.str(), "  <n>\n      <c/>\n  </n>\n");
}

TEST(ConfigXmlWriter, WhatItWritesReadsBackUnchanged) {
    const std::string values[] = {"\"&'<>", "&amp; &#65;", "a]]>b", "]]>]]>", "]]]>>", "x]]", "<![CDATA[", "]]"};
    for (const std::string& value : values) {
        Node node(idstring("root"), false);
        node.set_parameter(idstring("v"), value);
        node.make_child(idstring("leaf")).set_data(value);
        const Node read = kvl_test::parse(node.to_xml());
        EXPECT_EQ(read.parameter(idstring("v")), value);
        EXPECT_EQ(read.child(0).data(), value) << node.to_xml();
    }
}

TEST(ConfigXmlWriter, SplitsDataHoldingTheCdataEndOverAdjacentSections) {
    Node node(idstring("n"), false);
    node.set_data("a]]>b");
    EXPECT_EQ(node.to_xml(), "<n><![CDATA[a]]]]><![CDATA[>b]]></n>\n");
}

} // namespace
