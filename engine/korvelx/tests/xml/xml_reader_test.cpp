#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"

#include "xml_test_support.h"

#include <gtest/gtest.h>

using kvl::idstring;
using kvl::XMLNode;
using kvl_test::dump;
using kvl_test::param;
using kvl_test::parse_error;
using kvl_test::parse_text;

TEST(XMLReader, SixEncodingsParseToIdenticalTrees) {
    struct Case {
        const char* file;
        kvl::XMLEncoding encoding;
    };
    const Case cases[] = {
        {"encodings/utf8_bom.xml", kvl::XMLEncoding::utf8},     {"encodings/latin1.xml", kvl::XMLEncoding::latin1},
        {"encodings/utf16le.xml", kvl::XMLEncoding::utf16le}, {"encodings/utf16be.xml", kvl::XMLEncoding::utf16be},
        {"encodings/utf32le.xml", kvl::XMLEncoding::utf32le}, {"encodings/utf32be.xml", kvl::XMLEncoding::utf32be},
    };
    const std::string expected =
        "<settings name=\"Bücher\" mode=\"grün\"><entry key=\"a\" value=\"café & thé\"></>"
        "<entry key=\"ß\">'Straße <nord> ÿ'</>'\n  <raw> & ©\n'</>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        kvl::Archive archive = kvl_test::xml_archive(kvl_test::read_fixture(c.file), c.file);
        EXPECT_EQ(kvl::XMLDocument::detect_encoding(archive), c.encoding);
        bool parsed = false;
        auto doc = parse_text(kvl_test::read_fixture(c.file), &parsed, c.file);
        EXPECT_TRUE(parsed);
        EXPECT_EQ(dump(*doc), expected);
    }
}

TEST(XMLReader, DetectionWarnsOnUnexpectedStart) {
    kvl::LogCapture capture;
    kvl::Archive archive = kvl_test::xml_archive(std::string("a\0b\0", 4), "odd.xml");
    EXPECT_EQ(kvl::XMLDocument::detect_encoding(archive), kvl::XMLEncoding::utf16le);
    EXPECT_TRUE(capture.contains(
        "WRN", "[XMLDocument:parse_prolog]Unexpected token the beginning of odd.xml setting encoding to UTF-16le"));
    kvl::Archive ebcdic = kvl_test::xml_archive("\x4C\x6F\xA7\x94", "e.xml");
    EXPECT_THROW(kvl::XMLDocument::detect_encoding(ebcdic), kvl::ErrorWithCStack);
}

TEST(XMLReader, EmptyAndTinyArchives) {
    bool parsed = true;
    auto doc = parse_text("", &parsed);
    EXPECT_FALSE(parsed);
    EXPECT_EQ(parse_error("<a>", "three.xml"), "Archive three.xml empty");
}

TEST(XMLReader, ErrorsCarryNameAndLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"<a>\n\n</b>", "t.xml (3): Identifiers must match"},
        {"<a x=\"1\"><b></b", "Attempt to read past end"}, // cut off: the archive's range error
        {"<a><!-- no end", "Attempt to read past end"},
        {"<?xml version=\"1.0\" encoding=\"KOI8\"?><a/>", "Encoding KOI8 not valid"},
        {"junk<a/>", "t.xml (1): Expected <"},
        {"<a><1/></a>", "Expected identifier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NE(parse_error(c.text).find(c.error), std::string::npos) << parse_error(c.text);
    }
    EXPECT_EQ(parse_error(std::string("<a>x\0y</a>", 10)), "t.xml (1): Unexpected end of file");
    EXPECT_EQ(parse_error(std::string("<a>\n<!-- x\0 --></a>", 20)), "t.xml (2): XML parser: expected -->");
}

TEST(XMLReader, ErrorsWithoutRethrowGiveAnEmptyDocument) {
    kvl::set_rethrow_xml_errors(false);
    kvl::LogCapture capture;
    bool parsed = true;
    auto doc = parse_text("<a><b></c></a>", &parsed);
    kvl::set_rethrow_xml_errors(true);
    EXPECT_FALSE(parsed);
    EXPECT_EQ(doc->kind(), XMLNode::UNSET);
    EXPECT_EQ(doc->num_children(), 0);
    EXPECT_TRUE(capture.contains("ERR", "[XMLDocument]t.xml (1): Identifiers must match"));
}

TEST(XMLReader, TextCommentsCdataAndWhiteSpace) {
    EXPECT_EQ(dump(*parse_text("<a>x<!-- c -->y</a>")), "<a>'xy'</>");
    EXPECT_EQ(param(*parse_text("<a v=\"1<!-- c --->2\"/>"), "v"), "12");
    EXPECT_EQ(dump(*parse_text("<a>\n  <b/>\n  </a>")), "<a><b></></>");
    EXPECT_EQ(dump(*parse_text("<a> x </a>")), "<a>' x '</>");
    EXPECT_EQ(dump(*parse_text("<a><![CDATA[<&>]]>t</a>")), "<a>'<&>t'</>");
    EXPECT_EQ(dump(*parse_text("<a><![CDATA[&lt;]]></a>")), "<a>'&lt;'</>");
}

TEST(XMLReader, EntitiesAndCharacterReferences) {
    bool parsed = false;
    EXPECT_EQ(dump(*parse_text("<a>&lt;&#65;&#x42;&#10;</a>", &parsed)), "<a>'<AB\n'</>");
    EXPECT_TRUE(parsed);
    // A reference to character 0, or one without digits, adds nothing: a zero
    // inside a text would cut it short in the compiled form.
    EXPECT_EQ(dump(*parse_text("<a v=\"x&#0;y\">1&#x0;2&#lt;3</a>")), "<a v=\"xy\">'123'</>");
    kvl::LogCapture capture;
    auto doc = parse_text("<a v=\"&nope;\">&what;</a>", &parsed);
    EXPECT_FALSE(parsed);
    EXPECT_EQ(param(*doc, "v"), "&nope;");
    EXPECT_EQ(doc->data(), "&what;");
    EXPECT_TRUE(capture.contains("ERR", "[XMLDocument] t.xml had unknown variables"));
}

TEST(XMLReader, ParameterForms) {
    auto doc = parse_text("<a x y='2' z=3 w=\"1\" w=\"2\"/>");
    EXPECT_EQ(param(*doc, "x"), "");
    EXPECT_EQ(param(*doc, "y"), "2");
    EXPECT_EQ(param(*doc, "z"), "3");
    EXPECT_EQ(param(*doc, "w"), "2");
    ASSERT_EQ(doc->parameter_list().size(), 4u);
    EXPECT_EQ(doc->parameter_list()[3].first, idstring("w"));
}

TEST(XMLReader, LineNumbersWithEveryLineEnd) {
    for (const char* newline : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(newline));
        std::string text = std::string("<?xml version=\"1.0\"?>") + newline + "<r>" + newline + "<a/>" + newline +
                           newline + "<b>t" + newline + "u</b>" + newline + "</r>";
        auto doc = parse_text(text);
        EXPECT_EQ(doc->line(), 2);
        EXPECT_EQ(doc->child(0)->line(), 3);
        EXPECT_EQ(doc->child(1)->line(), 5);
        EXPECT_EQ(doc->child(1)->data(), "t\nu");
    }
}

TEST(XMLReader, Utf16BigEndianSurrogatePair) {
    // <a>😀</a> as UTF-16BE with a byte-order mark.
    const std::string bytes("\xFE\xFF\0<\0a\0>\xD8\x3D\xDE\x00\0<\0/\0a\0>", 20);
    EXPECT_EQ(parse_text(bytes)->data(), "\xF0\x9F\x98\x80");
    const std::string lone_high("\xFE\xFF\0<\0a\0>\xD8\x3D\0x\0<\0/\0a\0>", 20);
    EXPECT_NE(parse_error(lone_high).find("Archive not utf-16be encoded"), std::string::npos);
}

TEST(XMLReader, DeclaredUtf8AndBadUtf8) {
    EXPECT_EQ(parse_text("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\xA9</a>")->data(), "\xC3\xA9");
    // Without the declaration the same bytes are Latin-1: two characters.
    EXPECT_EQ(parse_text("<a>\xC3\xA9</a>")->data(), "\xC3\x83\xC2\xA9");
    EXPECT_NE(parse_error("\xEF\xBB\xBF<a>\xC3x</a>").find("Archive not utf-8 encoded"), std::string::npos);
}

TEST(XMLReader, DeepDocumentFailsWithAReaderError) {
    const std::string error = parse_error(kvl_test::read_fixture("deep.xml"), "deep.xml");
    EXPECT_NE(error.find("deep.xml (1): Elements nested deeper than"), std::string::npos) << error;
    std::string shallow = "<r>";
    for (int i = 0; i < kvl::xml_max_depth - 1; ++i)
        shallow += "<a>";
    for (int i = 0; i < kvl::xml_max_depth - 1; ++i)
        shallow += "</a>";
    EXPECT_EQ(parse_error(shallow + "</r>"), "");
}

// A large document is read in blocks, not a byte at a time from the store.
TEST(XMLReader, ReadsTheArchiveInBlocks) {
    class CountingStore : public kvl::MemoryDataStore {
    public:
        uint32_t read(uint64_t position, void* destination, uint32_t length) override {
            ++reads;
            return MemoryDataStore::read(position, destination, length);
        }
        int reads = 0;
    };
    std::string text = "<r>";
    for (int i = 0; i < 20000; ++i)
        text += "<e v=\"" + std::to_string(i) + "\">text</e>\n";
    text += "</r>";
    auto* store = new CountingStore;
    store->write(0, text.data(), static_cast<uint32_t>(text.size()));
    kvl::Archive archive("big.xml", store, 0, text.size(), false);
    kvl::XMLDocument doc;
    EXPECT_TRUE(doc.parse(archive));
    EXPECT_EQ(doc.num_children(), 20000);
    EXPECT_LT(store->reads, 64);
}
