#include "korvelx/utility/engine_seams.h"

#include <cstdio>

namespace kvl::seam {

std::string config_string(const std::string&) { return {}; }
int config_int(const std::string&, int default_value) { return default_value; }

void log_info(const std::string&) {}
void log_warning(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }
void log_error(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

} // namespace kvl::seam
