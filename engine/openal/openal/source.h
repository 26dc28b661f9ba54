#pragma once
// The source lives with its driver; older includes reach it here.
#include "openal/source/source.h"
