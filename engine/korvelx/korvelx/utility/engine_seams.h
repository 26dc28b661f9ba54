#pragma once
// Narrow bridge to the log channels and the engine configuration for the thread
// services, so that they do not depend on how those are built.
#include <string>

namespace kvl::seam {

// The configuration's text for a key; empty when the key is absent.
std::string config_string(const std::string& key);
int config_int(const std::string& key, int default_value);

void log_info(const std::string& line);
void log_warning(const std::string& line);
void log_error(const std::string& line);

// Tests see every line written through this bridge while a capture is set.
using LogCapture = void (*)(const char* channel, const std::string& line, void* context);
void set_log_capture(LogCapture capture, void* context);

} // namespace kvl::seam
