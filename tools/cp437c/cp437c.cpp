// cp437c: turns a UTF-8 source (screens, catalogues) into the code page 437
// bytes the game reads, with CR LF line ends.
//
//   cp437c INPUT OUTPUT
//
// Lines starting with "#!" in the source are comments for whoever draws the
// screens and are left out of the output.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/cp437.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: cp437c INPUT OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "cp437c: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string out, line, bytes, error;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("#!", 0) == 0) continue;
        if (!utf8_to_cp437(line, bytes, &error)) {
            std::cerr << argv[1] << ":" << number << ": " << error << "\n";
            return 1;
        }
        out += bytes;
        out += "\r\n";
    }
    std::string tmp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
        o.write(out.data(), static_cast<std::streamsize>(out.size()));
        if (!o) {
            std::cerr << "cp437c: cannot write " << tmp << "\n";
            return 1;
        }
    }
    // std::filesystem::rename replaces an existing output on every system
    // (std::rename does not on Windows, so a second build would fail there).
    std::error_code rename_error;
    std::filesystem::rename(tmp, argv[2], rename_error);
    if (rename_error) {
        std::cerr << "cp437c: cannot rename " << tmp << "\n";
        return 1;
    }
    return 0;
}
