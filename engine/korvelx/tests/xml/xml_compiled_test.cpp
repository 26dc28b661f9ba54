#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"
#include "korvelx/utility/xml/xml_string_table.h"

#include "xml_test_support.h"

#include <gtest/gtest.h>

using kvl::XMLDocument;
using kvl_test::dump;
using kvl_test::parse_text;

namespace {

std::string bytes_of(kvl::Archive& archive) {
    std::string bytes(archive.size(), '\0');
    archive.set_position(0, 0);
    archive.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

std::string compile(const XMLDocument& doc) {
    kvl::Archive archive("c.xmb", new kvl::MemoryDataStore, 0, 0, true);
    doc.write_compiled(archive);
    return bytes_of(archive);
}

// Reads bytes as a compiled document named d.xml.
bool read_back(const std::string& bytes, XMLDocument& doc) {
    doc.set_file_name("d.xml");
    kvl::Archive archive = kvl_test::xml_archive(bytes, "d.xmb");
    return doc.read_compiled(archive);
}

void put_u32(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

} // namespace

TEST(XMLCompiled, SharedStringsAndExactLayout) {
    auto doc = parse_text("<a x=\"a\">t</a>");
    doc->add_dependency("d");
    const std::string expected("XML\x01"
                               "\x03\0\0\0" "a\0x\0t\0"
                               "\x01\0\0\0" "\0\0\0\0" "\x01\0\0\0" "\x01\0\0\0" "\0\0\0\0" "\x01\0\0\0"
                               "\x02\0\0\0" "\x02\0\0\0"
                               "\x01\0\0\0" "d\0",
                               52);
    EXPECT_EQ(compile(*doc), expected);
}

TEST(XMLCompiled, WrittenAndReadBackComparesEqual) {
    auto doc = parse_text(R"x(<r k="v" k2="w"><xdefine name="m(b, a)" value="$a$b"/>text<c n="1"><d/>more</c><e/></r>)x",
                          nullptr, "data/r.xml");
    doc->add_dependency("data\\inc\\x.xml");
    doc->add_dependency("data/a.xml");
    XMLDocument back;
    ASSERT_TRUE(read_back(compile(*doc), back));
    EXPECT_EQ(dump(back), dump(*doc));
    EXPECT_EQ(back.dependencies(), doc->dependencies());
    EXPECT_EQ(back.child(2)->file(), "d.xml");
    const kvl::XMLMacro& macro = back.child(0)->macro();
    EXPECT_EQ(macro.parameters, (std::vector<std::string>{"$b", "$a"}));
    EXPECT_EQ(macro.substitution_order, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(macro.body, "$a$b");
    EXPECT_EQ(compile(back), compile(*doc));
}

TEST(XMLCompiled, Version) {
    kvl::Archive other = kvl_test::xml_archive("XMB\x01rest");
    EXPECT_EQ(XMLDocument::compiled_version(other), -1);
    kvl::Archive short_file = kvl_test::xml_archive("XML");
    EXPECT_EQ(XMLDocument::compiled_version(short_file), 0);
    kvl::Archive good = kvl_test::xml_archive("XML\x01");
    EXPECT_EQ(XMLDocument::compiled_version(good), 1);
    EXPECT_EQ(good.position(), 0u);
}

TEST(XMLStringTable, IndexWidths) {
    kvl::StringTable table(3);
    kvl::Archive archive("i.bin", new kvl::MemoryDataStore, 0, 0, true);
    table.write_index(archive, 0x012345);
    EXPECT_EQ(bytes_of(archive), std::string("\x01\x45\x23", 3));
    archive.set_position(0, 0);
    EXPECT_EQ(table.read_index(archive), 0x012345u);
    // Neither narrow width may silently keep only the low bits.
    EXPECT_THROW(table.write_index(archive, 0x1000000), kvl::ErrorWithCStack);
    table.write_index(archive, 0xFFFFFF);
    table.set_ref_bytes(2);
    EXPECT_THROW(table.write_index(archive, 65536), kvl::ErrorWithCStack);
    try {
        table.set_ref_bytes(5);
        FAIL();
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("ref_bytes>=2 && ref_bytes<=4"), std::string::npos);
    }
}

TEST(XMLStringTable, ReadTableAnswersNames) {
    kvl::StringTable table;
    EXPECT_EQ(table.index_of("a"), 0u);
    EXPECT_EQ(table.index_of(kvl::idstring("b")), 1u);
    EXPECT_EQ(table.index_of("a"), 0u);
    kvl::Archive archive("s.bin", new kvl::MemoryDataStore, 0, 0, true);
    table.write(archive);
    archive.set_position(0, 0);
    kvl::StringTable read;
    read.read(archive);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read.idstring_at(0), kvl::idstring("a"));
    EXPECT_EQ(read.idstring_at(1), kvl::idstring("b"));
    // A count beyond the file fails at once, also where missing bytes would read as zero.
    kvl::Archive endless("e.bin", new kvl::MemoryDataStore, 0, 0, true);
    endless.checked_write("\xFF\xFF\xFF\x7F" "a", 6);
    endless.set_position(0, 0);
    EXPECT_THROW(read.read(endless), std::range_error);
}

// Damaged files fail with an error (or false without rethrowing), never a crash.
TEST(XMLCompiled, DamagedFilesFail) {
    auto doc = parse_text("<a x=\"a\"><xdefine name=\"m(p)\" value=\"$p\"/>t</a>");
    doc->add_dependency("d");
    const std::string good = compile(*doc);
    // Offsets in the file above: table count 4, name 18, parameter count 22,
    // key 26, value 30, child count 34, then the definition at 38.
    const size_t macro_order = 38 + 4 + 3 + 4 + 3 + 4;
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    const Case cases[] = {
        {"string count", 4, 0xFFFFFFFF},   {"name index", 18, 4},          {"parameter count", 22, 0x20000000},
        {"key index", 26, 0x7FFFFFFF},     {"value index", 30, 0xFFFFFFFF}, {"child count", 34, 0xFFFFFFFF},
        {"macro parameters", 42 + 3, 0x40000000}, {"macro order index", macro_order, 1},
        {"dependency count", good.size() - 6, 0x10000000},
    };
    {
        XMLDocument back;
        ASSERT_TRUE(read_back(good, back));
        ASSERT_EQ(back.child(0)->macro().substitution_order, std::vector<uint32_t>{0});
    }
    kvl::set_rethrow_xml_errors(false);
    kvl::LogCapture capture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        put_u32(bytes, c.offset, c.value);
        XMLDocument back;
        EXPECT_FALSE(read_back(bytes, back));
        EXPECT_EQ(back.num_children(), 0);
    }
    // (A last text that lacks only its zero byte still reads: the window ends it.)
    for (size_t length = 4; length + 1 < good.size(); ++length) {
        XMLDocument back;
        EXPECT_FALSE(read_back(good.substr(0, length), back)) << length;
    }
    kvl::set_rethrow_xml_errors(true);
    EXPECT_TRUE(capture.contains("ERR", "[XMLDocument]Compiled xml d.xmb is damaged: string index 4 outside a table of 3"));
    std::string bytes = good;
    put_u32(bytes, 18, 9);
    XMLDocument back;
    EXPECT_THROW(read_back(bytes, back), std::runtime_error);
}

// Trees of any depth are written and read without recursion.
TEST(XMLCompiled, DeepTreeRoundTrip) {
    XMLDocument doc;
    doc.set_kind(kvl::XMLNode::ELEMENT);
    doc.set_name(kvl::idstring("r"));
    kvl::XMLNode* node = &doc;
    for (int i = 0; i < 100000; ++i) {
        auto* child = new kvl::XMLNode;
        child->set_kind(kvl::XMLNode::ELEMENT);
        child->set_name(kvl::idstring("n"));
        node->add_child(child);
        node = child;
    }
    XMLDocument back;
    const std::string bytes = compile(doc);
    ASSERT_TRUE(read_back(bytes, back));
    EXPECT_EQ(compile(back), bytes);
}
