#pragma once
// Helpers shared by the XML tests: archives over bytes and parsing of texts.
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/xml/xml_document.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace kvl_test {

inline kvl::Archive xml_archive(const std::string& bytes, const std::string& name = "t.xml") {
    auto* store = new kvl::MemoryDataStore;
    store->write(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return kvl::Archive(name, store, 0, bytes.size(), false);
}

inline std::string read_fixture(const std::string& relative) {
    std::ifstream in(std::string(KVL_TEST_DATA_DIR) + "/xml/" + relative, std::ios::binary);
    EXPECT_TRUE(in.good()) << relative;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The node's value for key, "<missing>" when it has none.
inline std::string param(const kvl::XMLNode& node, const char* key) {
    static const std::string missing = "<missing>";
    return node.parameter_or_default(kvl::idstring(key), missing);
}

// Parses text as a document named name; rethrowing stays on.
inline std::unique_ptr<kvl::XMLDocument> parse_text(const std::string& text, bool* result = nullptr,
                                                    const std::string& name = "t.xml") {
    auto document = std::make_unique<kvl::XMLDocument>();
    document->set_file_name(name);
    kvl::Archive archive = xml_archive(text, name);
    const bool parsed = document->parse(archive);
    if (result)
        *result = parsed;
    return document;
}

// The error text that parsing text raises, or "" when it parses.
inline std::string parse_error(const std::string& text, const std::string& name = "t.xml") {
    try {
        parse_text(text, nullptr, name);
    } catch (const std::exception& error) {
        return error.what();
    }
    return std::string();
}

// Compact text form of a tree for comparisons: kinds, names, parameters, texts.
inline std::string dump(const kvl::XMLNode& node) {
    std::string out;
    if (node.kind() == kvl::XMLNode::TEXT)
        return "'" + node.text() + "'";
    if (node.kind() == kvl::XMLNode::DEFINE)
        return "{" + node.macro().name + "=" + node.macro().body + "}";
    out += "<";
    out += node.name().c_str();
    for (const auto& [key, value] : node.parameter_list())
        out += std::string(" ") + key.c_str() + "=\"" + value + "\"";
    out += ">";
    for (int i = 0; i < node.num_children(); ++i)
        out += dump(*node.child(i));
    return out + "</>";
}

} // namespace kvl_test
