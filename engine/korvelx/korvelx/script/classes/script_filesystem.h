#pragma once
// ScriptFileSystem: how scripts reach files. Every path goes through the
// process-wide virtual file system, so scripts read what the file-system stack
// can read and write only where it has a writable mount. Failures of the
// system are absorbed where a script would otherwise stop: opening never fails
// (a null file stands in) and the existence tests answer false.
#include "korvelx/script/binding/script_reference.h"

#include <string>
#include <vector>

namespace kvl {

class FileSystem;
class Node;
class XMLNode;

class ScriptFileSystem : public ScriptReference<ScriptFileSystem> {
public:
    static constexpr uint32_t TYPE_ID = 0xCBB1A6DC;
    static constexpr const char* TYPE_NAME = "ScriptFileSystem";

    // A ScriptFile, or a NullScriptFile when the file does not open; the
    // caller (in practice the script) owns it.
    ScriptReferenceBase* open(const std::string& path, const std::string& flags);
    bool exists(const std::string& path);
    // The configuration file exists as XML text or as its compiled twin.
    bool config_exists(const std::string& path);
    bool is_dir(const std::string& path);
    std::string system_path(const std::string& path);
    std::string full_path(const std::string& path);
    std::vector<std::string> list(const std::string& path, bool directories);
    bool make_dir(const std::string& path);
    // The document read from path (its compiled twin unless force_text), owned
    // by the scripts that hold it; a file that cannot be read gives an empty one.
    XMLNode* parse_xml(const std::string& path);
    XMLNode* force_parse_xml(const std::string& path);
    // The file read into a new configuration node tree that the scripts own;
    // a missing file fails "could not open file " + path.
    Node* new_parse_xml(const std::string& path);
    // Removes a file, or a folder with everything below it.
    bool delete_file(const std::string& path);
    // Onto an existing folder the copy keeps the source's file name.
    bool copy_file(const std::string& source, const std::string& destination);
    // A path that passes a link leading out of the game's tree is refused by
    // every operation with one WRN and its answer for an absent path (a null
    // file from open). A link at the end of the path is removed by
    // delete_file and replaced by a file written anew or copied onto.
    bool refuses_outside(const std::string& path, const char* operation);
    // Writes (and removes) a probe; false when the system refuses.
    bool can_write_to(const std::string& path);
    // The MD5 of the file in hexadecimal, or "does not exist", "is a
    // directory", "could not open".
    std::string checksum(const std::string& path);

    static void register_script_methods(script::ClassBinding<ScriptFileSystem>& binding);

private:
    static FileSystem& files();
    bool copy_file_inside(const std::string& source, const std::string& destination);
};

} // namespace kvl
