// A question for the terminal database, kept apart from the console code
// because the database's header defines macros that clash with ordinary names.
#pragma once

/// True when the terminal database describes terminal type `name` (nullptr:
/// the type TERM names). Leaves no terminal set up behind it.
bool terminal_type_known(const char* name);
