#include "datacompiler/versions.h"

#include "datacompiler/target_files.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/filesystem.h"
#include "korvelx/utility/log.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace datacompiler {

namespace {

using Field = int32_t Versions::*;

// The attributes in file order.
const std::array<std::pair<const char*, Field>, 7>& fields() {
    static const std::array<std::pair<const char*, Field>, 7> table{{
        {"font", &Versions::font},
        {"lua", &Versions::lua},
        {"animation", &Versions::animation},
        {"xmb", &Versions::xmb},
        {"ogg_info", &Versions::ogg_info},
        {"database", &Versions::database},
        {"physx_cooking", &Versions::physx_cooking},
    }};
    return table;
}

} // namespace

Versions Versions::current(int32_t lua_mode) {
    // physx_cooking 2: meshes are cooked in this engine's own format, so
    // files cooked for the original platform are cooked again.
    Versions versions{2, 1, 5, 3, 1, 1, 2};
    if (lua_mode == 1)
        versions.lua = -versions.lua;
    return versions;
}

Versions Versions::read(kvl::FileSystem& files, const std::string& path) {
    Versions versions;
    if (!files.exists(path))
        return versions;
    kvl::Archive in = files.open(path, "r", "", 0);
    if (!kvl::is_valid_archive(in))
        return versions;
    std::string text(in.size(), '\0');
    if (!text.empty())
        in.checked_read(text.data(), static_cast<uint32_t>(text.size()));
    // A damaged file (a crash while it was written by an older build, a full
    // disk) reads as absent: every step compiles again.
    kvl::Node root;
    try {
        const size_t last = text.find_last_not_of(std::string(" \t\r\n\0", 5));
        if (last == std::string::npos)
            throw std::runtime_error("the file is empty");
        // The file is one element: anything cut short of its end is damaged.
        if (text[last] != '>')
            throw std::runtime_error("the file ends inside its element");
        kvl::parse_xml_into(root, text);
    } catch (const std::exception& error) {
        kvl::log_wrn << "[DataCompiler] Damaged " << path << " read as absent: " << error.what() << std::endl;
        return Versions();
    }
    for (const auto& [name, field] : fields()) {
        int value = 0;
        if (root.get_parameter(kvl::idstring(name), value))
            versions.*field = value;
    }
    return versions;
}

void Versions::write(kvl::FileSystem& files, const std::string& path) const {
    kvl::Node root(kvl::idstring("compile_version"), false);
    for (const auto& [name, field] : fields())
        root.set_parameter(kvl::idstring(name), std::to_string(this->*field));
    const std::string text = root.to_xml();
    write_compiled_file(files, path, text.data(), text.size());
}

} // namespace datacompiler
