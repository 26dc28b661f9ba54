// The compiled form of an XML document (".xmb"): a string table, the tree as
// records of string indices, and the document's dependencies.
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"
#include "korvelx/utility/xml/xml_string_table.h"
#include "korvelx/utility/files/little_endian.h"

#include <stdexcept>

namespace kvl {

namespace {

constexpr unsigned char compiled_magic[3] = {'X', 'M', 'L'};
constexpr unsigned char compiled_format_version = 1;

void write_text(Archive& archive, const std::string& text) {
    archive.checked_write(text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

[[noreturn]] void damaged(const Archive& archive, const std::string& what) {
    throw std::range_error("Compiled xml " + archive.name() + " is damaged: " + what);
}

// A count of records that each take at least unit bytes must fit in what remains.
uint32_t read_count(Archive& archive, uint64_t unit, const char* what) {
    const uint32_t count = read_u32_le(archive);
    if (!count_fits(archive, count, unit))
        damaged(archive, std::string(what) + " count " + std::to_string(count) + " exceeds the file");
    return count;
}

uint32_t read_string_index(Archive& archive, const StringTable& table) {
    const uint32_t index = table.read_index(archive);
    if (index >= table.size())
        damaged(archive, "string index " + std::to_string(index) + " outside a table of " + std::to_string(table.size()));
    return index;
}

void write_macro(Archive& archive, const XMLMacro& macro) {
    write_text(archive, macro.name);
    write_u32_le(archive, static_cast<uint32_t>(macro.parameters.size()));
    for (const std::string& parameter : macro.parameters)
        write_text(archive, parameter);
    write_u32_le(archive, static_cast<uint32_t>(macro.substitution_order.size()));
    for (uint32_t index : macro.substitution_order)
        write_u32_le(archive, index);
    write_text(archive, macro.body);
    const unsigned char flag = macro.is_expression ? 1 : 0;
    archive.checked_write(&flag, 1);
}

void read_macro(Archive& archive, XMLMacro& macro) {
    archive.read_string(macro.name);
    const uint32_t count = read_count(archive, 1, "macro parameter");
    macro.parameters.assign(count, std::string());
    for (std::string& parameter : macro.parameters)
        archive.read_string(parameter);
    const uint32_t order = read_count(archive, 4, "macro order");
    macro.substitution_order.assign(order, 0);
    for (uint32_t& index : macro.substitution_order) {
        index = read_u32_le(archive);
        if (index >= count)
            damaged(archive, "macro order index " + std::to_string(index));
    }
    archive.read_string(macro.body);
    unsigned char flag = 0;
    archive.checked_read(&flag, 1);
    macro.is_expression = flag != 0;
}

// Visits the tree in document order without recursion: before(node) on the
// way down, after(node) once its children are done.
template <class Before, class After>
void walk(const XMLNode& root, Before before, After after) {
    std::vector<std::pair<const XMLNode*, int>> stack{{&root, 0}};
    before(root);
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (node->kind() != XMLNode::ELEMENT || next == node->num_children()) {
            after(*node);
            stack.pop_back();
            continue;
        }
        const XMLNode* child = node->child(next++);
        before(*child);
        stack.emplace_back(child, 0);
    }
}

} // namespace

void XMLDocument::write_compiled(Archive& archive) const {
    archive.checked_write(compiled_magic, 3);
    archive.checked_write(&compiled_format_version, 1);
    StringTable table(4);
    walk(
        *this,
        [&](const XMLNode& node) {
            if (node.kind() == TEXT) {
                table.index_of(node.text());
            } else if (node.kind() == ELEMENT) {
                table.index_of(node.name());
                for (const auto& [key, value] : node.parameter_list()) {
                    table.index_of(key);
                    table.index_of(value);
                }
            }
        },
        [](const XMLNode&) {});
    table.write(archive);
    walk(
        *this,
        [&](const XMLNode& node) {
            write_u32_le(archive, static_cast<uint32_t>(node.kind()));
            if (node.kind() == TEXT) {
                table.write_index(archive, table.index_of(node.text()));
            } else if (node.kind() == ELEMENT) {
                table.write_index(archive, table.index_of(node.name()));
                write_u32_le(archive, static_cast<uint32_t>(node.parameter_list().size()));
                for (const auto& [key, value] : node.parameter_list()) {
                    table.write_index(archive, table.index_of(key));
                    table.write_index(archive, table.index_of(value));
                }
                write_u32_le(archive, static_cast<uint32_t>(node.num_children()));
            } else if (node.kind() == DEFINE) {
                write_macro(archive, node.macro());
            }
        },
        [](const XMLNode&) {});
    write_u32_le(archive, static_cast<uint32_t>(_dependencies.size()));
    for (const std::string& dependency : _dependencies)
        write_text(archive, dependency);
}

bool XMLDocument::read_compiled(Archive& archive) {
    try {
        read_compiled_or_throw(archive);
        return true;
    } catch (const std::runtime_error& error) {
        return fail_with(error);
    }
}

void XMLDocument::read_compiled_or_throw(Archive& archive) {
    {
        unsigned char header[4];
        archive.checked_read(header, 4);
        StringTable table(4);
        table.read(archive);
        delete_children();
        clear_parameters();

        // Nodes whose children are still to be read, with how many remain.
        std::vector<std::pair<XMLNode*, uint32_t>> open;
        auto read_node = [&](XMLNode& node) {
            node.set_file(_file_name);
            node.set_kind(static_cast<int32_t>(read_u32_le(archive)));
            if (node.kind() == TEXT) {
                node.make_text(table.entry(read_string_index(archive, table)).text);
            } else if (node.kind() == ELEMENT) {
                node.set_name(table.idstring_at(read_string_index(archive, table)));
                const uint32_t parameter_count = read_count(archive, 8, "parameter");
                for (uint32_t i = 0; i < parameter_count; ++i) {
                    const idstring key = table.idstring_at(read_string_index(archive, table));
                    node.set_parameter(key, table.entry(read_string_index(archive, table)).text);
                }
                const uint32_t child_count = read_count(archive, 4, "child");
                if (child_count > 0)
                    open.emplace_back(&node, child_count);
            } else if (node.kind() == DEFINE) {
                read_macro(archive, node.macro());
            }
        };
        read_node(*this);
        while (!open.empty()) {
            auto& [parent, left] = open.back();
            XMLNode* node = parent;
            if (--left == 0)
                open.pop_back();
            auto* child = new XMLNode;
            node->add_child(child);
            read_node(*child);
        }
        const uint32_t dependency_count = read_count(archive, 1, "dependency");
        for (uint32_t i = 0; i < dependency_count; ++i) {
            std::string path;
            archive.read_string(path);
            add_dependency(path);
        }
    }
}

int32_t XMLDocument::compiled_version(Archive& archive) {
    if (archive.size() < 4)
        return 0;
    unsigned char header[4];
    archive.set_position(0, 0);
    archive.checked_read(header, 4);
    archive.set_position(0, 0);
    if (header[0] != compiled_magic[0] || header[1] != compiled_magic[1] || header[2] != compiled_magic[2])
        return -1;
    return static_cast<int8_t>(header[3]);
}

} // namespace kvl
