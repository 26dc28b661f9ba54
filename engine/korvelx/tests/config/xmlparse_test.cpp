#include "config_node_support.h"
#include "korvelx/config/xml_entities.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kvl_test::dump_node;
using kvl_test::parse;
using kvl_test::node_parse_error;

struct TreeCase {
    const char* what;
    std::string text;
    const char* tree;
};

TEST(ConfigXmlReader, ReadsTextsIntoTheseTrees) {
    const TreeCase cases[] = {
        {"attribute order and references", R"(<a x="1" y="2"><b/><!-- between --><b z="&lt;&#65;&#x42;"/></a>)",
         "a(x=1,y=2){b;b(z=<AB)}"},
        {"declaration and comments before the root", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- a <b> -->\n<root/>",
         "root"},
        {"character data dropped", "<a>text<b/>between<c/>after</a>", "a{b;c}"},
        {"cdata verbatim", "<a><![CDATA[<&amp; x>]]></a>", "a[<&amp; x>]"},
        {"cdata sections apart: the second wins", "<a><![CDATA[one]]>\n<![CDATA[two]]></a>", "a[two]"},
        {"adjacent cdata sections join", "<a><![CDATA[one]]><![CDATA[two]]></a>", "a[onetwo]"},
        {"unclosed root", "<a x=\"1\">", "a(x=1)"},
        {"mismatched end tag", "<a><b></c><d/></a>", "a{b;d}"},
        {"processing instruction among children", "<a><?pi x?><b/><?pi?></a>", "a{b}"},
        {"unknown entity kept", R"(<a x="&foo;bar"/>)", "a(x=&foo;bar)"},
        {"entity at the end of a value", R"(<a x="1&lt" y="&foo"/>)", "a(x=1<,y=&foo;)"},
        {"single quotes are no value", R"(<a x='1' y="2"/>)", "a(x=2)"},
        {"names end at a dot", R"(<a.b c="1"/>)", "a"},
        {"names end at a byte above 127", "<a\xC3\xA9 x=\"1\"/>", "a"},
        {"attribute names end at a dot", R"(<a b.c = "1"/>)", "a(b=1)"},
        {"whitespace inside tags", "<a\n\tx =\"1\"\n>\n  <b />\n</a >", "a(x=1){b}"},
        {"text ends at its first NUL byte", std::string("<a>\0<c/></a>", 12), "a"},
    };
    for (const TreeCase& c : cases)
        EXPECT_EQ(dump_node(parse(c.text)), c.tree) << c.what;
}

TEST(ConfigXmlReader, FailsTheseTexts) {
    const struct {
        const char* what;
        std::string text;
        std::string expression;
        std::string message;
    } cases[] = {
        {"empty text", "", "p < e", "Error parsing XML file -- reading past end of file."},
        {"open child", "<a><b>", "p < e", "Error parsing XML file -- reading past end of file."},
        {"open child cut by a NUL", std::string("<a><b>\0</b></a>", 15), "p < e", "reading past end of file."},
        {"unterminated cdata", "<a><![CDATA[x", "p < e", "reading past end of file."},
        {"code point above U+10FFFF", R"(<a x="&#x110000;"/>)", "", "Undefined character"},
        {"huge code point", R"(<a x="&#4294967361;"/>)", "", "Undefined character"},
    };
    for (const auto& c : cases) {
        const std::string error = node_parse_error(c.text);
        EXPECT_NE(error.find(c.expression), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

TEST(ConfigXmlReader, DecodesEntities) {
    const struct {
        std::string text;
        std::string decoded;
    } cases[] = {
        {"&amp;&lt;&gt;&apos;&quot;", "&<>'\""},
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&#233;", "\xC3\xA9"},
        {"&#x20AC;", "\xE2\x82\xAC"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#65abc;", "A"},
        {"&#;", "&#;"},
        {"a&b;c", "a&b;c"},
        {"x&gt", "x>"},
        {"x&zz", "x&zz;"},
        {"no references", "no references"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvl::xmlparse::decode_entities(c.text), c.decoded) << c.text;
}

TEST(ConfigXmlReader, RefillsANodeInPlace) {
    // The node's lists are replaced; its data and that of reused children stay unless CDATA sets them.
    kvl::Node node = parse(R"(<old p="1" q="2"><c><![CDATA[kept]]></c><d/></old>)");
    node.set_data("mine");
    kvl::parse_xml_into(node, R"(<new r="3"><e/></new>)");
    EXPECT_EQ(dump_node(node), "new(r=3)[mine]{e[kept]}");
}

TEST(ConfigXmlReader, RefusesNestingBeyondTheBound) {
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    EXPECT_NE(node_parse_error(deep).find("nested too deeply"), std::string::npos);
}

std::string elements(int count) {
    std::string text = "<r>";
    for (int i = 1; i < count; ++i)
        text += "<e/>";
    return text + "</r>";
}

std::string distinct_names(int count) {
    std::string text = "<n0";
    for (int i = 1; i < count; ++i)
        text += " n" + std::to_string(i) + "=\"\"";
    return text + "/>";
}

TEST(ConfigXmlReader, KeepsBuffersOfAHundredEntriesAndReleasesLarger) {
    parse(elements(100));
    EXPECT_GE(kvl::xmlparse::token_buffer_capacity(), 100u);
    parse(elements(101));
    EXPECT_EQ(kvl::xmlparse::token_buffer_capacity(), 0u);

    parse(distinct_names(100));
    EXPECT_GE(kvl::xmlparse::name_cache_capacity(), 100u);
    parse(distinct_names(101));
    EXPECT_EQ(kvl::xmlparse::name_cache_capacity(), 0u);

    // A failed parse applies the same rule.
    std::string open_child = elements(150);
    open_child.replace(open_child.size() - 4, 4, "<open>");
    EXPECT_NE(node_parse_error(open_child), "");
    EXPECT_EQ(kvl::xmlparse::token_buffer_capacity(), 0u);
}

TEST(ConfigXmlReader, InternsRepeatedNamesOnce) {
    const kvl::Node node = parse(R"(<r><item k="1"/><item k="2"/><other k="3"/></r>)");
    EXPECT_EQ(node.child(0).name(), node.child(1).name());
    EXPECT_EQ(node.child(0).name(), kvl::idstring("item"));
    EXPECT_EQ(node.child(2).parameter_at(0).first, kvl::idstring("k"));
}

} // namespace
