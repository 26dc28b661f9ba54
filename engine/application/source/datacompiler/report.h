#pragma once
// The lines of "compile_report.xml": each compiled file that was written and
// the sources it was made from. Every line ends in CR LF; the lines of one
// target are written under the report lock so that threads never
// interleave them. Paths are escaped as attribute values, so that a path
// holding "&", "<" or a double quote keeps the report well formed.
#include <string>
#include <vector>

namespace datacompiler {

class Context;

// "<report platform=" with the target platform's name.
void write_report_header(Context& context);
// A target with its sources, or a self-closing target line without any.
void write_report_target(Context& context, const std::string& target, const std::vector<std::string>& sources);
// "</report>".
void write_report_end(Context& context);

} // namespace datacompiler
