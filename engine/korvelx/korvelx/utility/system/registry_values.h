#pragma once
// Text values in the registry, for settings that live outside the game's data.
// Key paths may use "/" or "\\" as separators.
#include "platform/system/registry.h"

#include <string>

namespace kvl {

using RegistryRoot = platform::RegistryRoot;

// The value's text, or default_value when the key or the value cannot be read.
// found, when given, tells whether the value was read. A value is read into a
// 2048-byte buffer, so at most 2047 bytes of it come back, and its text ends at
// its first zero byte.
std::string read_registry_value(RegistryRoot root, const std::string& key_path, const std::string& value_name,
                                const std::string& default_value, bool* found = nullptr);

// Creates the key when needed and writes the value as text. True on success.
bool write_registry_value(RegistryRoot root, const std::string& key_path, const std::string& value_name,
                          const std::string& value);

} // namespace kvl
