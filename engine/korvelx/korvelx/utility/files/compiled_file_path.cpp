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

std::string cooked_file_path(const std::string& source, int32_t platform) {
  return with_tail_replaced(source, "cok", 3, platform);
}

}  // namespace kvl
