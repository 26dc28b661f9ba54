#pragma once
// Where the layer's warnings go: standard error unless a sink is set.
#include <functional>
#include <string>

namespace platform::steam {

using WarningSink = std::function<void(const std::string& line)>;
// Sets the sink (empty: standard error) and returns the one before.
WarningSink set_warning_sink(WarningSink sink);
void warn(const std::string& line);

} // namespace platform::steam
