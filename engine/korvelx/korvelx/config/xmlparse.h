#pragma once
// The configuration XML reader: a fast, forgiving reader for the engine's own
// data files that fills a Node tree. It reads a fixed subset of XML in two
// passes over the text: the first counts every element's attributes and
// children, the second sizes each node's lists once from those counts and
// fills them. Names are interned through a per-document name cache.
//
// Each thread keeps its own token buffer and name cache, so parses on
// different threads run at once; a parse never calls back into the reader.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kvl {

class Node;

// Parses a whole XML text into node: the root element's name, parameters,
// data and children. The text ends at its first NUL byte. Throws
// ErrorWithCStack when the text ends inside an element ("p < e"); with a
// file name, its text begins "File <file_name> is damaged: ".
void parse_xml_into(Node& node, const std::string& text, const std::string& file_name = std::string());

// Reads the file whole (as xmlparse::open_file does) into a new node that
// belongs to the script it is handed to: push it, then let go of it.
// Throws ErrorWithCStack "could not open file " + path.
std::unique_ptr<Node> new_parse_xml(const std::string& path);

namespace xmlparse {

// One per element in document order: its attribute and child-element counts.
struct ElementToken {
    int32_t attributes = 0;
    int32_t children = 0;
};

// Buffers kept by a thread beyond this many entries are given back after a parse.
inline constexpr size_t kept_buffer_entries = 100;

// Reads the file through the virtual file system (the disk before it exists)
// and parses it; throws ErrorWithCStack "could not open file " + path.
void open_file(Node& node, const std::string& path);

// Storage the calling thread's token buffer and name cache hold between parses.
size_t token_buffer_capacity();
size_t name_cache_capacity();

} // namespace xmlparse

} // namespace kvl
