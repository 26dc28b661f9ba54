#include "korvelx/utility/files/file_datastore.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"

#include "../files/temp_folder.h"
#include "xml_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using kvl::idstring;
using kvl::XMLNode;
using kvl_test::dump;
using kvl_test::param;
using kvl_test::parse_error;
using kvl_test::parse_text;

TEST(XMLMacros, VariablesAndLongerNames) {
    auto doc = parse_text(R"x(<r><xdefine name="w" value="4"/><a v="@w" u="@width" t="@w@w"/></r>)x");
    const XMLNode& a = *doc->child(1);
    EXPECT_EQ(param(a, "v"), "4");
    EXPECT_EQ(param(a, "u"), "@width");
    EXPECT_EQ(param(a, "t"), "44");
    // The first occurrence of the name blocks later ones.
    auto blocked = parse_text(R"x(<r><xdefine name="a" value="X"/><b v="@ab @a"/></r>)x");
    EXPECT_EQ(param(*blocked->child(1), "v"), "@ab @a");
}

TEST(XMLMacros, ExpressionsAndArguments) {
    auto doc = parse_text(R"x(<r><xdefine name="sum(a, b)" expression="$a+$b"/><x v="@sum(1,2)" t="@sum(1,2,)"/></r>)x");
    EXPECT_EQ(param(*doc->child(1), "v"), "3.000000");
    EXPECT_EQ(param(*doc->child(1), "t"), "3.000000");
    EXPECT_EQ(doc->child(0)->kind(), XMLNode::DEFINE);
    EXPECT_EQ(doc->child(0)->macro().name, "@sum");
    for (const char* use : {"@sum(1)x", "@sum"}) {
        const std::string error = parse_error(std::string(R"x(<r><xdefine name="sum(a,b)" expression="$a+$b"/>)x") +
                                              "\n<x v=\"" + use + "\"/></r>");
        EXPECT_EQ(error, "t.xml (2): Wrong number of macro parameters to @sum") << use;
    }
}

TEST(XMLMacros, LongerParameterSubstitutedFirst) {
    auto doc = parse_text(R"x(<r><xdefine name="m(a, ab)" value="[$ab|$a]"/><x v="@m(1, 2)"/></r>)x");
    EXPECT_EQ(param(*doc->child(1), "v"), "[2|1]");
    const auto& macro = doc->child(0)->macro();
    ASSERT_EQ(macro.parameters, (std::vector<std::string>{"$a", "$ab"}));
    EXPECT_EQ(macro.substitution_order, (std::vector<uint32_t>{1, 0}));
}

TEST(XMLMacros, BlockBodiesAreReadAgainAsMarkup) {
    auto doc = parse_text("<r><xdefine name=\"b\"><b k=\"1\"/></xdefine>x@b y</r>");
    EXPECT_EQ(dump(*doc), "<r>{@b=<b k=\"1\"/>}'x'<b k=\"1\"></>' y'</>");
}

TEST(XMLMacros, ScopesEndWithTheirElement) {
    auto doc = parse_text(R"x(<r><xdefine name="m" value="outer"/>
        <in><xdefine name="m" value="inner"/><a v="@m"/><xdefine name="n" value="1"/></in>
        <b v="@m" n="@n"/></r>)x");
    EXPECT_EQ(param(*doc->child(1)->child(1), "v"), "inner");
    EXPECT_EQ(param(*doc->child(2), "v"), "outer");
    EXPECT_EQ(param(*doc->child(2), "n"), "@n");
}

TEST(XMLMacros, SelfReferenceFailsInsteadOfLoopingForever) {
    const char* cases[] = {
        R"x(<r><xdefine name="a" value="@a"/><x v="@a"/></r>)x",                    // defined in terms of itself
        R"x(<r><xdefine name="a" value="x@a@a"/><x v="@a"/></r>)x",                 // grows at every step
        "<r><xdefine name=\"a\"><q>@a</q></xdefine>@a</r>",                       // markup that refers back
        R"x(<r><xdefine name="f(a)" value="$a"/><x v="@f($a)"/></r>)x",             // argument holds its parameter
        R"x(<r><xdefine name="f(a)" value="$a$a"/><x v="@f(x$a)"/></r>)x",          // ... and doubles
        "<r><xdefine name=\"m\"><x/>@m</xdefine>@m</r>",                        // markup splits every round
        // Read again as the body of another block definition, a run at a time.
        "<r><xdefine name=\"b\"><i/><xdefine name=\"c\">@b</xdefine>@b</r>",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const std::string error = parse_error(text);
        EXPECT_NE(error.find("t.xml (1): Macro"), std::string::npos) << error;
        EXPECT_NE(error.find("does not end"), std::string::npos) << error;
    }
}

// Macros of eight copies of the one before, from "a" (16 bytes) to last:
// "e" holds 64 KB, "g" 4 MiB and "h" 32 MiB.
std::string nested_macros(char last, const std::string& uses) {
    std::string text = R"x(<r><xdefine name="a" value="xxxxxxxxxxxxxxxx"/>)x";
    for (char name = 'b'; name <= last; ++name) {
        text += "<xdefine name=\"" + std::string(1, name) + "\" value=\"";
        for (int copy = 0; copy < 8; ++copy)
            text += "@" + std::string(1, char(name - 1));
        text += "\"/>";
    }
    return text + uses + "</r>";
}

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Files that expand into more than the bound of a whole parse, 16 MiB and 16
// bytes per byte of the file, however the expansions are split.
TEST(XMLMacros, ExpansionIsBoundedByTheFileSize) {
    // A macro written out in the file (64 KB), used 300 times: the expanded
    // size grows with the square of the file's.
    const std::string literal = "<r><xdefine name=\"q\" value=\"" + std::string(65536, 'y') + "\"/>";
    const struct {
        const char* label;
        std::string text;
    } cases[] = {
        {"defining a 32 MiB macro", nested_macros('h', "<x/>")},
        {"4 MiB in each of five parameters", nested_macros('g', repeated("<x v=\"@g\"/>", 5))},
        {"4 MiB five times in one text run", nested_macros('g', "<x>" + repeated("@g", 5) + "</x>")},
        {"64 KB in each of 300 elements", nested_macros('e', repeated("<x>@e</x>", 300))},
        {"a written-out macro in each of 300 elements", literal + repeated("<x>@q</x>", 300) + "</r>"},
        {"a written-out macro 300 times in one text run", literal + "<x>" + repeated("@q", 300) + "</x></r>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string bound = std::to_string((size_t(16) << 20) + 16 * c.text.size());
        const std::string error = parse_error(c.text);
        EXPECT_NE(error.find("t.xml (1): Macro expansion passes its bound of " + bound +
                             " bytes (16 MiB + 16 x the input)"),
                  std::string::npos)
            << error.substr(0, 200);
    }
    // One expansion far above a quarter megabyte, within the bound, reads.
    auto doc = parse_text(nested_macros('g', R"x(<x v="@g"/>)x"));
    EXPECT_EQ(param(*doc->child(7), "v"), std::string(size_t(4) << 20, 'x'));
}

// Real data: a 1.2 KB block macro applied hundreds of times in a file of a
// few kilobytes, in elements of their own or all in one text run.
TEST(XMLMacros, BlockMacroUsedHundredsOfTimesReads) {
    std::string block;
    for (int item = 0; block.size() < 1200; ++item)
        block += "<item slot=\"" + std::to_string(item) + "\" weight=\"1.5\" kind=\"armour\"/>";
    const std::string definition = "<r><xdefine name=\"blk\">" + block + "</xdefine>";
    const struct {
        const char* label;
        std::string text;
        size_t file_size_below;
        int elements;       // holding the uses
        int blocks_in_last; // uses in the last of them
    } cases[] = {
        {"300 elements", definition + repeated("<u>@blk</u>", 300) + "</r>", 5000, 300, 1},
        {"230 uses in one run", definition + "<u>" + repeated("@blk\n", 230) + "</u></r>", 2800, 1, 230},
    };
    const int items = static_cast<int>(std::count(block.begin(), block.end(), '<'));
    ASSERT_GT(items, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_LT(c.text.size(), c.file_size_below);
        auto doc = parse_text(c.text);
        ASSERT_EQ(doc->num_children(), 1 + c.elements);
        const XMLNode& last = *doc->child(c.elements);
        int elements = 0;
        for (int i = 0; i < last.num_children(); ++i)
            elements += last.child(i)->kind() == XMLNode::ELEMENT;
        EXPECT_EQ(elements, items * c.blocks_in_last);
        EXPECT_EQ(param(*last.child(0), "kind"), "armour");
    }
}

namespace {

std::string& include_root() {
    static std::string root;
    return root;
}

kvl::Archive open_under_root(const std::string& path) {
    std::string os = include_root();
    for (char c : path)
        os.push_back(c == '\\' ? '/' : c);
    try {
        auto* store = new kvl::FileDataStore(os, platform::FileCreation::open_existing, platform::file_access_read);
        return kvl::Archive(path, store, 0, store->size(), false);
    } catch (const std::exception&) {
        return kvl::Archive();
    }
}

class XMLIncludes : public ::testing::Test {
protected:
    void SetUp() override {
        include_root() = folder.path();
        kvl::set_xml_file_opener(&open_under_root);
        folder.write("data/inc/r.xml", R"x(<r><x a="1"/><y/><xdefine name="k" value="kv"/><x a="2"/></r>)x");
    }
    void TearDown() override { kvl::set_xml_file_opener(nullptr); }

    std::unique_ptr<kvl::XMLDocument> parse_file(const std::string& path, const std::string& text) {
        folder.write(path, text);
        auto doc = std::make_unique<kvl::XMLDocument>();
        EXPECT_TRUE(doc->parse_from_file(path, 0));
        return doc;
    }

    kvl_test::TempFolder folder;
};

TEST_F(XMLIncludes, DefaultPointerInsertsEverythingAndDefinitions) {
    auto doc = parse_file("data/settings/a.xml",
                          R"x(<s><xi:include href="../inc/r.xml"/><z v="@k"/></s>)x");
    EXPECT_EQ(dump(*doc), "<s><x a=\"1\"></><y></><x a=\"2\"></><z v=\"kv\"></></>");
    EXPECT_EQ(doc->dependencies(), (std::set<std::string>{"data\\inc\\r.xml"}));
    EXPECT_EQ(doc->child(0)->parent(), doc.get());
}

TEST_F(XMLIncludes, XPointerSelectsOnlyNamedChildren) {
    auto doc = parse_file("data/settings/a.xml",
                          R"x(<s><xinclude:include href="../inc/r.xml#xpointer(/r/x)"/></s>)x");
    EXPECT_EQ(dump(*doc), "<s><x a=\"1\"></><x a=\"2\"></></>");
    kvl::LogCapture capture;
    auto none = parse_file("data/settings/b.xml", R"x(<s><xi:include href="/data/inc/r.xml#xpointer(/r)"/></s>)x");
    EXPECT_EQ(none->num_children(), 0);
    EXPECT_TRUE(capture.contains("WRN", "[XML] Empty xi:include data/settings/b.xml : data\\inc\\r.xml"));
}

TEST_F(XMLIncludes, MissingAndTextIncludesInsertNothing) {
    kvl::LogCapture capture;
    auto doc = parse_file("data/a.xml", R"x(<s><xi:include href="gone.xml"/><xi:include href="inc/r.xml" parse="text"/></s>)x");
    EXPECT_EQ(doc->num_children(), 0);
    EXPECT_EQ(doc->dependencies(), (std::set<std::string>{"data\\gone.xml"}));
    EXPECT_TRUE(capture.contains("WRN", "[XMLDocument:parse_from_file]data\\gone.xml not found."));
    EXPECT_TRUE(capture.contains("WRN", "[XMLDocument:replace_xinclude] Text include not supported "));
}

TEST_F(XMLIncludes, IncludeCyclesFail) {
    folder.write("c/a.xml", R"x(<a><xi:include href="b.xml"/></a>)x");
    folder.write("c/b.xml", R"x(<b><xi:include href="a.xml"/></b>)x");
    kvl::XMLDocument doc;
    try {
        doc.parse_from_file("c/a.xml", 0);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("includes itself"), std::string::npos) << error.what();
    }
}

TEST(XMLDocumentPaths, ResolvePath) {
    kvl::XMLDocument doc;
    doc.set_file_name("data/x/a.xml");
    EXPECT_EQ(doc.directory(), "data\\x\\");
    EXPECT_EQ(doc.base_name(), "a.xml");
    EXPECT_EQ(doc.resolve_path("../b.xml"), "data\\b.xml");
    EXPECT_EQ(doc.resolve_path("/c.xml"), "c.xml");
    EXPECT_EQ(doc.resolve_path("sub/d.xml#xpointer(/r/x)x"), "data\\x\\sub\\d.xml#xpointer(/r/x)x");
}

// A broken included file leaves none of its definitions or levels behind.
TEST_F(XMLIncludes, FailedIncludeLeavesTheScopeAsItWas) {
    folder.write("bad.xml", R"x(<r><xdefine name="m" value="bad"/><q></z></r>)x");
    kvl::set_rethrow_xml_errors(false);
    kvl::LogCapture capture;
    auto doc = parse_file("a.xml", R"x(<s><xdefine name="m" value="1"/><in><xi:include href="bad.xml"/></in><b v="@m"/></s>)x");
    kvl::set_rethrow_xml_errors(true);
    EXPECT_EQ(dump(*doc), "<s>{@m=1}<in></><b v=\"1\"></></>");
    EXPECT_TRUE(capture.contains("ERR", "[XMLDocument]bad.xml (1): Identifiers must match"));
}

} // namespace
