#pragma once
// NullScriptFile: what a script gets when a file could not be opened. Every
// method does nothing; reading sees an empty file.
#include "korvelx/script/classes/owned_script_reference.h"

#include <string>

namespace kvl {

class NullScriptFile : public OwnedScriptReference<NullScriptFile> {
public:
    static constexpr uint32_t TYPE_ID = 389942656;
    static constexpr const char* TYPE_NAME = "NullScriptFile";

    NullScriptFile(const std::string& path, const std::string& flags) : _path(path), _flags(flags) {}

    const std::string& path() const { return _path; }
    const std::string& flags() const { return _flags; }

    // Scripts own the object.
    void on_script_release() override { delete this; }

    static void register_script_methods(script::ClassBinding<NullScriptFile>& binding);

private:
    std::string _path;
    std::string _flags;
};

} // namespace kvl
