#include "editor/files.h"

#include <system_error>

#include "platform/file.h"
#include "platform/program_exit.h"

void editor_short_file(std::string_view operation, const std::string& path) {
    // The file is shorter than its records promise: a damaged file, reported
    // as the system's input/output error.
    fatal_io_error(std::string(operation) + " (the file ends early)", path,
                   static_cast<int>(std::errc::io_error));
}

void editor_write_new_file(const std::string& path, std::string_view contents) {
    // Emptied and written under the exclusive lock the game's nodes take on
    // the news, backroom and mail files, so a node never reads a half-written
    // file and never writes its own read-modify-write over the new one. The
    // file is opened without emptying it: that waits for the lock.
    File f;
    check_io(f.open(path, File::Mode::create_rw), "creating", path);
    check_io(f.lock_exclusive(), "locking", path);
    check_io(f.truncate(0), "emptying", path);
    if (!contents.empty())
        check_io(f.write_at(0, contents.data(), contents.size()), "writing", path);
    f.unlock();
    check_io(f.close(), "closing", path);
}
