// File-level helpers for XML configuration files, which may exist as text,
// as compiled twin, or both.
#include "korvelx/collections/inplace.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/xml/xml_document.h"

#include <set>

namespace kvl {

namespace {

bool ends_with(const std::string& text, const char* end) {
    const std::string tail(end);
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The names of directory ending in extension, without it and canonical.
void collect(std::set<std::string>& names, FileSystem& files, const std::string& directory, const char* extension) {
    std::vector<std::string> listed;
    files.list(listed, directory, false);
    for (const std::string& name : listed)
        if (ends_with(name, extension))
            names.insert(normalize_path(name.substr(0, name.size() - 4), false, false));
}

} // namespace

XMLDocument* XMLDocument::load_for_script(const std::string& path, bool force_text) {
    auto* document = new XMLDocument;
    document->set_force_text(force_text);
    document->parse_from_file(path, 0);
    document->set_owner_document(document);
    return document;
}

bool xml_exists(const std::string& path) {
    if (path.find('.') == std::string::npos)
        return file_exists(path + ".xml") || file_exists(inplace::xmb_file_name(path + ".xml", 0));
    return file_exists(path) || file_exists(inplace::xmb_file_name(path, 0));
}

std::vector<std::string> list_config_files(const std::string& directory) {
    std::set<std::string> names;
    if (VirtualFileSystem* files = VirtualFileSystem::instance()) {
        collect(names, *files, directory, ".xml");
        collect(names, *files, inplace::compiled_path(directory, 0), ".xmb");
    }
    std::vector<std::string> result;
    for (const std::string& name : names)
        result.push_back(name + ".xml");
    return result;
}

} // namespace kvl
