#include "korvelx/utility/call_guarded.h"

#include "korvelx/utility/engine_seams.h"
#include "korvelx/utility/error.h"

#include <exception>

namespace kvl {

void call_guarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        seam::log_error(std::string("Unhandled exception: ") + e.what());
        exit_application(-1);
    } catch (...) {
        seam::log_error("Unhandled exception of unknown type");
        exit_application(-1);
    }
}

} // namespace kvl
