// A fresh temporary folder for one test, removed with everything in it.
#pragma once

#include <string>

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    /// path() + "/" + name
    std::string file(const std::string& name) const;
    /// Writes `bytes` to the file `name` in the folder.
    void write(const std::string& name, const std::string& bytes) const;
    /// The bytes of file `name` ("" when missing).
    std::string read(const std::string& name) const;

  private:
    std::string path_;
};

/// The first folder above `path` that other users cannot pass through, or
/// "" when there is none: where a test that runs a program as an
/// unprivileged user cannot work.
std::string folder_closed_to_others(const std::string& path);

/// Makes the working directory `dir` for the lifetime of the object.
class ScopedChdir {
  public:
    explicit ScopedChdir(const std::string& dir);
    ~ScopedChdir();

  private:
    std::string old_;
};
