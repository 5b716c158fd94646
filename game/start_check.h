// What the game looks at before it lets a caller in: everything a later step
// reads without which the session could not go on.
#pragma once

#include <string>

/// Looks, in the working folder (the game folder), at what every step of a
/// session will need: the folder writable, the five screen files readable
/// and each made of sections, both catalogues readable and well formed, the
/// message base readable and of whole records, and a player file, where
/// there is one, of whole records. Returns what is wrong with the first
/// fault found, naming the file and the system's reason ("zep-scr.3: No
/// such file or directory"), or "" when all is well.
std::string check_game_files();
