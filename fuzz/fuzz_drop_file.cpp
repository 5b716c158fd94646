// Every drop-file format: any text is refused or gives a caller the game can
// keep — a name of at most 30 bytes without control bytes, a sane time limit,
// page length and ANSI flag.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/drop_files.h"
#include "fuzz/support/fuzz_session.h"

namespace {

bool clean_name(const std::string& s) {
    if (s.size() > kDropNameLength) return false;
    for (unsigned char c : s)
        if ((c < 32 && c != '\t') || c == 127) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (DropFileKind kind : {DropFileKind::door32_sys, DropFileKind::door_sys,
                              DropFileKind::chain_txt, DropFileKind::dorinfo}) {
        DropFileInfo info;
        info.real_name = "untouched";
        const std::uint8_t result = parse_drop_file(kind, text, info);
        FUZZ_CHECK(result == kDropFileOk || result == kDropFileReadError);
        if (result != kDropFileOk) {
            FUZZ_CHECK(info.real_name == "untouched");  // a refused file changes nothing
            continue;
        }
        FUZZ_CHECK(!info.real_name.empty() && !info.alias.empty());
        FUZZ_CHECK(clean_name(info.real_name) && clean_name(info.alias));
        FUZZ_CHECK(info.time_left >= 0 && info.time_left <= 32767 - 1440);
        FUZZ_CHECK(info.ansi_mode <= 1);
        FUZZ_CHECK(info.page_length >= 5);
        if (kind == DropFileKind::door32_sys) FUZZ_CHECK(info.local_mode == (info.comm_type == 0));
    }
    return 0;
}
