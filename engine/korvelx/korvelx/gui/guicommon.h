#pragma once
// The engine gui in one include: workspaces, the object base with its draw
// helpers, and the quad, line and polygon kinds.
#include "korvelx/gui/draw_helper.h"
#include "korvelx/gui/workspace.h"
#include "korvelx/gui/workspace_lines.h"
#include "korvelx/gui/workspace_object.h"
#include "korvelx/gui/workspace_quads.h"
