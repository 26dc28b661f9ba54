#include "korvelx/config/xmlparse.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/xml/xml_document.h"

#include <string>

namespace kvl::xmlparse {

void open_file(Node& node, const std::string& path) {
    VirtualFileSystem* files = VirtualFileSystem::instance();
    // Before the file-system stack exists, XML files come from the disk.
    Archive archive = files ? files->open(path, "r", "", 0) : open_xml_file(path);
    const bool a = is_valid_archive(archive);
    KVL_CHECK_MSG(a, "could not open file " + path);
    parse_xml_into(node, read_rest(archive), path);
}

} // namespace kvl::xmlparse

namespace kvl {

std::unique_ptr<Node> new_parse_xml(const std::string& path) {
    auto node = std::make_unique<Node>(idstring(), true);
    xmlparse::open_file(*node, path);
    return node;
}

} // namespace kvl
