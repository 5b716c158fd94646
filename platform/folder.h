// Folders and whole-file moves: listing a folder's plain files, claiming a
// file by renaming it, exclusive creation (busy flags). Removing a file is
// remove_file() of platform/file.h.
//
// Every operation returns 0 or the system's error number.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

/// The names of the plain files in `folder` (no folders, no symbolic links
/// or other special entries), in no particular order. With `wanted`, only
/// the names it accepts are looked at more closely and listed (a folder of
/// thousands of other files costs one pass over its names).
int list_plain_files(const std::string& folder, std::vector<std::string>& names,
                     const std::function<bool(const std::string&)>& wanted = {});

/// Moves `from` to `to` in one step. With `replace` false an existing `to`
/// is never overwritten (EEXIST). On the same file system only.
int move_file(const std::string& from, const std::string& to, bool replace);

/// Creates `path` as a new file holding `contents` (empty by default);
/// EEXIST when something already has that name (another program's busy
/// flag). When the contents cannot be written the new file is removed again
/// and the error number returned.
int create_exclusive(const std::string& path, std::string_view contents = {});

/// How many whole seconds ago the plain file `path` was last written, by
/// the clock the file system stamps files with; -1 when that cannot be told
/// (no such file, or a file from the future).
long long seconds_since_written(const std::string& path);

/// Creates the folder `path`; an existing folder is no error.
int make_folder(const std::string& path);

/// The working directory as an absolute path, or empty when unknown.
std::string current_folder();

/// This process's id, for names no other node uses at the same time.
unsigned long current_process_id();

/// Whether a process with id `pid` runs on this machine now. True also when
/// that cannot be told (it may belong to another user).
bool process_running(unsigned long pid);

/// This machine's name, or empty when unknown.
std::string machine_name();
