/*
 * Gives a test a private folder and a temporary change of working directory, both undone by
 * destructors. Clean-up uses error codes, so a failed removal does not throw out of a destructor.
 */
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = fs::temp_directory_path() / ("zep-test-" + std::to_string(rd()));
        std::error_code ec;
        // Creation returns false when the name is already taken, so another test's folder is never
        // adopted and a new number is tried.
        if (fs::create_directory(p, ec)) {
            path_ = p.string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Undo read-only folders a test may have left, then remove everything.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The walk above visits only what lies inside the folder, so the folder itself needs its own
    // call.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const {
    return path_ + "/" + name;
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The working directory belongs to the whole process, so nested objects must end in reverse order.
ScopedChdir::ScopedChdir(const std::string& dir) : old_(fs::current_path().string()) {
    fs::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
    std::error_code ec;
    fs::current_path(old_, ec);
}

std::string folder_closed_to_others(const std::string& path) {
    for (fs::path p = fs::path(path).parent_path(); !p.empty(); p = p.parent_path()) {
        if ((fs::status(p).permissions() & fs::perms::others_exec) == fs::perms::none)
            return p.string();
        // The parent of "/" is "/" again, so without this stop the loop would not end for an
        // absolute path.
        if (p == p.root_path()) break;
    }
    return "";
}
