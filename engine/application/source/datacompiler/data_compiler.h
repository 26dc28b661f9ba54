#pragma once
// The data compiler: turns the project's source data into the compiled data
// the game loads, under the target platform's compiled directory beside a
// compile report and a version file. The start-up runs it, when the compile
// settings ask for it, before it builds the application.
#include "datacompiler/settings.h"

// One complete compile run: the Ogg information, cooking and database index
// steps one after another, then the font, Lua, animation and XML steps in
// parallel on the work manager. Steps without an installed implementation
// (datacompiler::install_steps) are left out like switched-off ones.
// Failures propagate as kvl::ErrorWithCStack (a Lua syntax error as
// kvl::LuaCompileError); the report then lacks its end and the version file
// is not written.
void DataCompiler(const datacompiler::Settings& settings);
