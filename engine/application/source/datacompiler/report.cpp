#include "datacompiler/report.h"

#include "datacompiler/context.h"
#include "datacompiler/platforms.h"

#include "korvelx/config/xml_writer.h"

#include <sstream>

namespace datacompiler {

namespace {

std::string attribute(const std::string& value) {
    std::ostringstream out;
    out << '"';
    kvl::xml_escape(out, value);
    out << '"';
    return out.str();
}

// Holds the report lock for the lines of one target, also when writing fails.
class ReportLock {
public:
    explicit ReportLock(Context& context) : _context(context) { _context.lock_report(); }
    ~ReportLock() { _context.unlock_report(); }
    ReportLock(const ReportLock&) = delete;
    ReportLock& operator=(const ReportLock&) = delete;

private:
    Context& _context;
};

} // namespace

void write_report_header(Context& context) {
    const ReportLock hold(context);
    context.report.write_line("<report platform=" + attribute(platform_name(context.settings->target_platform)) +
                              ">");
}

void write_report_target(Context& context, const std::string& target, const std::vector<std::string>& sources) {
    const ReportLock hold(context);
    if (sources.empty()) {
        context.report.write_line("\t<target path=" + attribute(target) + "/>");
        return;
    }
    context.report.write_line("\t<target path=" + attribute(target) + ">");
    for (const std::string& source : sources)
        context.report.write_line("\t\t<source path=" + attribute(source) + "/>");
    context.report.write_line("\t</target>");
}

void write_report_end(Context& context) {
    const ReportLock hold(context);
    context.report.write_line("</report>");
}

} // namespace datacompiler
