#include "korvelx/utility/files/compiled_file_path.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/path.h"

namespace kvl {
namespace {

const char* compiled_directory(int32_t platform) {
  static const char* const directories[] = {"compiled\\win32\\", "compiled\\x360\\", "compiled\\ps3\\"};
  KVL_CHECK_MSG(platform >= 0 && platform < 3, "unknown platform index");
  return directories[platform];
}

std::string with_tail_replaced(const std::string& source, const char* tail, size_t count, int32_t platform) {
  std::string renamed = source;
  if (renamed.size() >= count) renamed.replace(renamed.size() - count, count, tail);
  return join_path(compiled_directory(platform), normalize_path(renamed, false, false));
}

}  // namespace

std::string compiled_file_path(const std::string& source, int32_t platform) {
  return with_tail_replaced(source, "c", 1, platform);
}

std::string lua_source_of_compiled(const std::string& compiled) {
  const std::string path = normalize_path(compiled, false, false);
  const std::string folder = compiled_directory(0);
  if (path.size() <= folder.size() + 4 || path.compare(0, folder.size(), folder) != 0 ||
      path.compare(path.size() - 4, 4, ".luc") != 0)
    return std::string();
  return path.substr(folder.size(), path.size() - folder.size() - 1) + "a";
}

std::string cooked_file_path(const std::string& source, int32_t platform) {
  return with_tail_replaced(source, "cok", 3, platform);
}

}  // namespace kvl
