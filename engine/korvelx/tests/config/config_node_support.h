#pragma once
// Helpers shared by the configuration XML tests.
#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace kvl_test {

// Compact text form of a tree: name(key=value,...)[data]{child;child}.
inline std::string dump_node(const kvl::Node& node) {
    std::string out = node.name().c_str();
    if (node.num_parameters() > 0) {
        out += "(";
        for (int i = 0; i < node.num_parameters(); ++i) {
            const auto& [key, value] = node.parameter_at(i);
            out += std::string(i ? "," : "") + key.c_str() + "=" + value;
        }
        out += ")";
    }
    if (!node.data().empty())
        out += "[" + node.data() + "]";
    if (node.num_children() > 0) {
        out += "{";
        for (int i = 0; i < node.num_children(); ++i)
            out += (i ? ";" : "") + dump_node(node.child(i));
        out += "}";
    }
    return out;
}

inline kvl::Node parse(const std::string& text) {
    kvl::Node node;
    kvl::parse_xml_into(node, text);
    return node;
}

// The text of the error that parsing raises, or "" when it parses.
inline std::string node_parse_error(const std::string& text) {
    try {
        parse(text);
    } catch (const std::exception& error) {
        return error.what();
    }
    return std::string();
}

inline std::string config_fixture_path(const std::string& name) {
    return std::string(KVL_TEST_DATA_DIR) + "/config_xml/" + name;
}

} // namespace kvl_test
