#include "datacompiler/steps.h"

#include <utility>

namespace datacompiler {

namespace {
Steps& steps() {
    static Steps installed;
    return installed;
}
} // namespace

void install_steps(Steps installed) { steps() = std::move(installed); }

const Steps& installed_steps() { return steps(); }

} // namespace datacompiler
