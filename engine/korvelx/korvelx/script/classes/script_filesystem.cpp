#include "korvelx/script/classes/script_filesystem.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/collections/symboltable.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"

#include "korvelx/script/classes/null_script_file.h"
#include "korvelx/script/classes/script_file.h"
#include "korvelx/script/binding/reference_class.h"
#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/text/md5.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/files/whole_file.h"
#include "korvelx/utility/xml/xml_document.h"
#include "platform/files/file.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace kvl {

namespace {

constexpr uint32_t COPY_PIECE = 65536;
constexpr uint32_t CHECKSUM_PIECE = 512;
constexpr const char* WRITE_PROBE = "__tovo_test_file.txt";

bool same_but_for_case(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Whether both names reach one file on disk (the same name, or a link or
// another name of it). A name missing as given reaches the file that has it
// in another case: the disk layer falls back to that match.
bool copy_file_same_file(FileSystem& fs, const std::string& source, const std::string& target) {
    if (source == target)
        return true;
    const bool source_here = fs.exists(source);
    const bool target_here = fs.exists(target);
    if (!source_here || !target_here)
        return (source_here || target_here) && same_but_for_case(source, target);
    platform::FileIdentity from;
    platform::FileIdentity to;
    return platform::file_identity(fs.system_path(source), from) == 0 &&
           platform::file_identity(fs.system_path(target), to) == 0 && from == to;
}

// A path that passes a link leading out of the game's tree gets the same
// refusal from every operation: one WRN naming the path and the reason, and
// the answer the operation gives for a path that is not there.
bool refused_outside(FileSystem& fs, const std::string& path, const char* operation, bool last_part_itself = false) {
    if (!fs.leads_outside(path, last_part_itself))
        return false;
    log_wrn << "[File] Cannot " << operation << " " << quoted(path)
            << ": a link on the way leads outside the game's folder" << std::endl;
    return true;
}

} // namespace

FileSystem& ScriptFileSystem::files() {
    VirtualFileSystem* files = VirtualFileSystem::instance();
    KVL_CHECK_MSG(files, "no virtual file system");
    return *files;
}

bool ScriptFileSystem::refuses_outside(const std::string& path, const char* operation) {
    return refused_outside(files(), path, operation);
}

ScriptReferenceBase* ScriptFileSystem::open(const std::string& path, const std::string& flags) {
    // A file written anew is put in place by a rename, which replaces a link
    // at the end of the path rather than writing where it leads.
    const bool written_anew = flags.find('w') != std::string::npos && flags.find('r') == std::string::npos &&
                              flags.find('a') == std::string::npos;
    if (refused_outside(files(), path, "open", written_anew))
        return new NullScriptFile(path, flags);
    try {
        auto file = std::make_unique<ScriptFile>(path, flags, files());
        if (!file->valid())
            throw DiskError("File open error - " + path + ", flags: " + flags, 0);
        return file.release();
    } catch (const DiskError& error) {
        log_err << error.what() << std::endl;
        return new NullScriptFile(path, flags);
    }
}

bool ScriptFileSystem::exists(const std::string& path) {
    if (refused_outside(files(), path, "look for"))
        return false;
    try {
        return files().exists(path);
    } catch (const DiskError&) {
        return false;
    }
}

bool ScriptFileSystem::is_dir(const std::string& path) {
    if (refused_outside(files(), path, "look at"))
        return false;
    try {
        return files().is_directory(path);
    } catch (const DiskError&) {
        return false;
    }
}

std::string ScriptFileSystem::system_path(const std::string& path) {
    try {
        return files().system_path(path);
    } catch (const DiskError& error) {
        log_err << error.what() << std::endl;
        return std::string();
    }
}

std::string ScriptFileSystem::full_path(const std::string& path) { return files().full_path(path); }

std::vector<std::string> ScriptFileSystem::list(const std::string& path, bool directories) {
    std::vector<std::string> names;
    if (refused_outside(files(), path, "list"))
        return names;
    files().list(names, path, directories);
    return names;
}

namespace {

// What load_for_script gives for a file it cannot read.
XMLDocument* empty_script_document() {
    auto* document = new XMLDocument;
    document->set_owner_document(document);
    return document;
}

} // namespace

XMLNode* ScriptFileSystem::parse_xml(const std::string& path) {
    if (refused_outside(files(), path, "read"))
        return empty_script_document();
    return XMLDocument::load_for_script(idstring::from_string(path).to_string(), false);
}

XMLNode* ScriptFileSystem::force_parse_xml(const std::string& path) {
    if (refused_outside(files(), path, "read"))
        return empty_script_document();
    return XMLDocument::load_for_script(path, true);
}

Node* ScriptFileSystem::new_parse_xml(const std::string& path) {
    if (refused_outside(files(), path, "read"))
        return nullptr;
    return kvl::new_parse_xml(idstring::from_string(path).to_string()).release();
}

bool ScriptFileSystem::config_exists(const std::string& path) {
    if (refused_outside(files(), path, "look for"))
        return false;
    try {
        return xml_exists(path);
    } catch (const DiskError&) {
        return false;
    }
}

bool ScriptFileSystem::make_dir(const std::string& path) {
    if (refused_outside(files(), path, "make folder"))
        return false;
    try {
        return files().make_dir(path);
    } catch (const DiskError& error) {
        log_err << error.what() << std::endl;
        return false;
    }
}

bool ScriptFileSystem::delete_file(const std::string& path) {
    // A link is removed, never followed: it may lead out of the game's tree.
    if (refused_outside(files(), path, "delete", true))
        return false;
    bool link = false;
    bool folder = false;
    try {
        link = files().is_link(path);
        folder = !link && files().is_directory(path);
        // Nothing to delete; the layers' own removals refuse names they do
        // not hold (the saves folder's naming rule) instead of saying so. A
        // link at the end leading outside is no file here but is removed.
        if (!link && !folder && !files().exists(path) && !files().leads_outside(path, false))
            return false;
    } catch (const DiskError&) {
    }
    if (folder) {
        std::vector<std::string> names;
        files().list(names, path, true);
        files().list(names, path, false);
        for (const std::string& name : names)
            delete_file(path + "/" + name);
    }
    return files().remove(path);
}

bool ScriptFileSystem::copy_file(const std::string& source_path, const std::string& destination_path) {
    try {
        return copy_file_inside(source_path, destination_path);
    } catch (const DiskError& error) {
        log_err << error.what() << std::endl;
        return false;
    }
}

bool ScriptFileSystem::copy_file_inside(const std::string& source_path, const std::string& destination_path) {
    const std::string source_name = normalize_path(source_path, false, false);
    const std::string destination = normalize_path(destination_path, false, false);
    FileSystem& fs = files();
    // The copy is written whole: a link at the end of the destination is replaced.
    if (refused_outside(fs, source_path, "copy from") || refused_outside(fs, destination_path, "copy onto", true))
        return false;
    const std::string target_name = fs.exists(destination) && fs.is_directory(destination)
                                        ? join_path(destination, path_file_name(source_name))
                                        : destination;
    // Writing a file onto itself would lose it: the copy is refused, also
    // when the source is named in another case than the file has.
    if (copy_file_same_file(fs, source_name, target_name)) {
        log_wrn << "[File] Cannot copy " << quoted(source_name) << " onto itself as " << quoted(target_name)
                << std::endl;
        return false;
    }
    if (!fs.exists(source_name))
        return false;
    Archive source = fs.open(source_name, "r", std::string(), 0);
    if (!is_valid_archive(source))
        return false;
    Archive target = fs.open_whole(target_name);
    if (!is_valid_archive(target))
        return false;
    std::vector<char> piece(COPY_PIECE);
    source.set_position(0, 0);
    // size() follows a store whose size changes while it is copied.
    while (source.position() < source.size()) {
        const uint32_t length =
            static_cast<uint32_t>(std::min<uint64_t>(COPY_PIECE, source.size() - source.position()));
        const uint32_t taken = source.checked_read(piece.data(), length);
        if (taken == 0)
            break;
        target.checked_write(piece.data(), taken);
    }
    commit_whole_file(target);
    return true;
}

bool ScriptFileSystem::can_write_to(const std::string& path) {
    if (refused_outside(files(), path, "write to"))
        return false;
    try {
        std::string probe = path;
        bool remove_probe = true;
        if (files().exists(path)) {
            if (files().is_directory(path))
                probe = path + "/" + WRITE_PROBE;
            else
                remove_probe = false;
        }
        // "a" creates the probe when absent and leaves an existing file's bytes alone.
        files().open(probe, "a", std::string(), 0);
        if (remove_probe)
            delete_file(probe);
        return true;
    } catch (const DiskError&) {
        return false;
    }
}

std::string ScriptFileSystem::checksum(const std::string& path) {
    FileSystem& fs = files();
    if (refused_outside(fs, path, "read"))
        return "does not exist";
    if (!fs.exists(path))
        return "does not exist";
    if (fs.is_directory(path))
        return "is a directory";
    Archive archive;
    try {
        archive = fs.open(path, "r", std::string(), 0);
    } catch (const DiskError& error) {
        log_err << error.what() << std::endl;
        return "could not open";
    }
    if (!is_valid_archive(archive))
        return "could not open";
    MD5 digest;
    char piece[CHECKSUM_PIECE];
    archive.set_position(0, 0);
    while (archive.position() < archive.size()) {
        const uint32_t length =
            static_cast<uint32_t>(std::min<uint64_t>(CHECKSUM_PIECE, archive.size() - archive.position()));
        const uint32_t taken = archive.checked_read(piece, length);
        if (taken == 0)
            break;
        digest.update(piece, taken);
    }
    return digest.hex_digest();
}

namespace {

ScriptFileSystem* self(lua_State* L, const char* method) { return script::stub_object<ScriptFileSystem>(L, method); }

// Destroys a live ScriptFile; anything else is left alone.
int close_file(lua_State* L) {
    self(L, "close");
    delete script::reference_cast<ScriptFile>(L, 2);
    return 0;
}

int push_names(lua_State* L, const std::vector<std::string>& names) {
    lua_createtable(L, static_cast<int>(names.size()), 0);
    int index = 1;
    for (const std::string& name : names) {
        lua_pushlstring(L, name.data(), name.size());
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

// The path of argument 2 is interned by the XML readers, so it must fit a
// page of the symbol table; with xml, it must name an XML file too.
void check_xml_path(lua_State* L, const char* call, bool xml) {
    const std::string& path = script::string_argument(L, 2);
    if (path.size() >= static_cast<size_t>(SymbolTable::BUFFER_SIZE))
        script::refuse_argument(L, call, 2, "path", "fewer than 65536 bytes", std::to_string(path.size()) + " bytes");
    // A path through a link leading outside is refused alike for every
    // operation (a warning and an empty answer), whatever it names.
    VirtualFileSystem* files = VirtualFileSystem::instance();
    const bool outside = files && files->leads_outside(path, false);
    if (xml && !outside && !inplace::names_xml_file(path))
        script::refuse_argument(L, call, 2, "path", "an XML file's name (ending in .xml)", script::argument_text(L, 2));
}

template <auto Member, bool Xml>
int xml_reader(lua_State* L) {
    using Stub = script::MethodStub<ScriptFileSystem, Member>;
    self(L, Stub::name);
    check_xml_path(L, (std::string("ScriptFileSystem:") + Stub::name).c_str(), Xml);
    return Stub::call(L);
}

// An empty path names the whole tree: no script deletes that.
int script_delete_file(lua_State* L) {
    self(L, "delete_file");
    if (script::string_argument(L, 2).empty())
        script::refuse_argument(L, "ScriptFileSystem:delete_file", 2, "path", "a file's or folder's path",
                                script::argument_text(L, 2));
    return script::MethodStub<ScriptFileSystem, &ScriptFileSystem::delete_file>::call(L);
}

int script_list(lua_State* L) {
    ScriptFileSystem* files = self(L, "list");
    return push_names(L, files->list(script::string_argument(L, 2), lua_toboolean(L, 3) != 0));
}

int script_list_config_files(lua_State* L) {
    ScriptFileSystem* files = self(L, "list_config_files");
    const std::string path = script::string_argument(L, 2);
    if (files->refuses_outside(path, "list"))
        return push_names(L, {});
    return push_names(L, list_config_files(path));
}

} // namespace

void ScriptFileSystem::register_script_methods(script::ClassBinding<ScriptFileSystem>& binding) {
    binding.method<&ScriptFileSystem::open>("open");
    binding.function("close", lua_guarded<&close_file>);
    binding.method<&ScriptFileSystem::exists>("exists");
    binding.method<&ScriptFileSystem::config_exists>("config_exists");
    binding.method<&ScriptFileSystem::is_dir>("is_dir");
    binding.method<&ScriptFileSystem::system_path>("system_path");
    binding.method<&ScriptFileSystem::full_path>("full_path");
    binding.function("list", lua_guarded<&script_list>);
    binding.function("list_config_files", lua_guarded<&script_list_config_files>);
    script::MethodStub<ScriptFileSystem, &ScriptFileSystem::parse_xml>::name = "parse_xml";
    script::MethodStub<ScriptFileSystem, &ScriptFileSystem::force_parse_xml>::name = "force_parse_xml";
    script::MethodStub<ScriptFileSystem, &ScriptFileSystem::new_parse_xml>::name = "new_parse_xml";
    script::MethodStub<ScriptFileSystem, &ScriptFileSystem::delete_file>::name = "delete_file";
    binding.function("parse_xml", lua_guarded<&xml_reader<&ScriptFileSystem::parse_xml, true>>);
    binding.function("force_parse_xml", lua_guarded<&xml_reader<&ScriptFileSystem::force_parse_xml, true>>);
    binding.function("new_parse_xml", lua_guarded<&xml_reader<&ScriptFileSystem::new_parse_xml, false>>);
    binding.method<&ScriptFileSystem::make_dir>("make_dir");
    binding.function("delete_file", lua_guarded<&script_delete_file>);
    binding.method<&ScriptFileSystem::copy_file>("copy_file");
    binding.method<&ScriptFileSystem::can_write_to>("can_write_to");
    binding.method<&ScriptFileSystem::checksum>("checksum");
}

} // namespace kvl
