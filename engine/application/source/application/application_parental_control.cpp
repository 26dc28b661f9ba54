// Parental control asks the system's game explorer whether this user may run
// the game. There is no game explorer here: the check passes, as it does on
// systems without one.
#include "application.h"

#include "korvelx/utility/log.h"

void Application::check_parental_control() {
    kvl::log_inf << "[Application] Parental control: Cannot create IGameExplorer - Win2000/XP : passed" << std::endl;
}
