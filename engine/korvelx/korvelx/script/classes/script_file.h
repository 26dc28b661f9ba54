#pragma once
// ScriptFile: a file a script opened through the script file system. It owns
// its archive until "close" or until scripts drop their last handle; either
// destroys the object, and handles to it read dead from then on. A file
// opened to be written anew ("w" without "r" or "a") is written whole: the
// target changes only when the file is closed or collected, so a game killed
// before that leaves the old file.
#include "korvelx/script/classes/owned_script_reference.h"
#include "korvelx/utility/files/archive.h"

#include <string>

namespace kvl {

class FileSystem;

class ScriptFile : public OwnedScriptReference<ScriptFile> {
public:
    static constexpr uint32_t TYPE_ID = 1566968330;
    static constexpr const char* TYPE_NAME = "ScriptFile";

    // The archive is file_system's open (path, flags, "", 0), or its
    // open_whole (path) for a file written anew.
    ScriptFile(const std::string& path, const std::string& flags, FileSystem& file_system);
    // Puts a file written anew in place; a failure is only logged here.
    ~ScriptFile() override;

    // Puts a file written anew in place, raising DiskError when it cannot.
    void finish();

    bool valid() const { return is_valid_archive(_archive); }

    void puts(const std::string& text);
    std::string gets();
    bool at_end() const;
    std::string read();
    void write(const std::string& text);

    // Scripts own the object.
    void on_script_release() override { delete this; }

    static void register_script_methods(script::ClassBinding<ScriptFile>& binding);

private:
    Archive _archive;
    bool _whole = false;
};

} // namespace kvl
