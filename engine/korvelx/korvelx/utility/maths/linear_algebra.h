#pragma once
// The engine's geometric value types in one include.
#include "korvelx/utility/maths/angles.h"
#include "korvelx/utility/maths/color.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix3.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/nice.h"
#include "korvelx/utility/maths/vector2.h"
#include "korvelx/utility/maths/vector3.h"
