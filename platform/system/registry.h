#pragma once
// A file-backed stand-in for the Windows registry: string values under keys of two
// roots. Key paths use "\\" separators; key paths and value names compare without
// regard to case, as on Windows. Each root is one store file in the user's
// configuration folder, so a key path never becomes a file-system path.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum class RegistryRoot { current_user, local_machine };

// The folder that holds the store files: $XDG_CONFIG_HOME/korvelx/registry, else
// $HOME/.config/korvelx/registry. Empty when no home folder can be found.
std::string registry_folder();

// Reads a string value. False when the key or the value does not exist, or the
// store cannot be read or is malformed. Otherwise copies the value's data (its text
// and the terminating zero) into buffer, at most capacity bytes, so a longer value is
// cut, and sets length to the number of bytes copied. A malformed store's path is
// given in damaged (when not null).
bool registry_query_value(RegistryRoot root, std::string_view key_path, std::string_view value_name,
                          char* buffer, std::size_t capacity, std::size_t& length, std::string* damaged = nullptr);

// Creates the key when it does not exist and sets the string value. True when the
// store was written. The store file is replaced atomically, so a crash leaves either
// the old or the new store. A malformed store is first renamed to "<store>.damaged"
// (replacing an older one), and its path given in damaged (when not null).
bool registry_set_value(RegistryRoot root, std::string_view key_path, std::string_view value_name,
                        std::string_view value, std::string* damaged = nullptr);

} // namespace platform
