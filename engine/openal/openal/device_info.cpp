#include "openal/device_info.h"
