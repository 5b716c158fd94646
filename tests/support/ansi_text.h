// The escape byte that begins every ANSI sequence, for tests that spell
// sequences out.
#pragma once

#include <string>

inline const std::string ESC = "\x1b";
