#pragma once
// The compiled and cooked naming rule lives in the engine core, where the
// script loader finds the compiled twins of scripts.
#include "korvelx/utility/files/compiled_file_path.h"
