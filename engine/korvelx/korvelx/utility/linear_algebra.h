#pragma once
// The engine's geometric value types in one include.
#include "korvelx/utility/angles.h"
#include "korvelx/utility/color.h"
#include "korvelx/utility/gquat.h"
#include "korvelx/utility/matrix3.h"
#include "korvelx/utility/matrix4.h"
#include "korvelx/utility/nice.h"
#include "korvelx/utility/vector2.h"
#include "korvelx/utility/vector3.h"
