#include "editor/files.h"

#include <system_error>

#include "platform/file.h"
#include "platform/program_exit.h"

void editor_check_io(int error, std::string_view operation, const std::string& path) {
    if (error != 0) fatal_io_error(operation, path, error);
}

void editor_short_file(std::string_view operation, const std::string& path) {
    // The file is shorter than its records promise: a damaged file, reported
    // as the system's input/output error.
    fatal_io_error(std::string(operation) + " (the file ends early)", path,
                   static_cast<int>(std::errc::io_error));
}

void editor_write_new_file(const std::string& path, std::string_view contents) {
    File f;
    editor_check_io(f.open(path, File::Mode::truncate_rw), "creating", path);
    if (!contents.empty())
        editor_check_io(f.write_at(0, contents.data(), contents.size()), "writing", path);
    editor_check_io(f.close(), "closing", path);
}
