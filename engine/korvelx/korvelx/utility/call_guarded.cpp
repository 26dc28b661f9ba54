#include "korvelx/utility/call_guarded.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <exception>

namespace kvl {

void call_guarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        log_err << "Unhandled exception: " << e.what() << std::endl;
        exit_application(-1);
    } catch (...) {
        log_err << "Unhandled exception of unknown type" << std::endl;
        exit_application(-1);
    }
}

} // namespace kvl
