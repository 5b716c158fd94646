/*
 * Works out where a destination's flow file lives and adds a payload's path to it under a busy
 * flag. flow_place only computes names and touches no disk. queue_for_mailer then takes the flag,
 * lets the caller write the payload, lists it and drops the flag. The flag is a file created
 * exclusively, so its existence is the lock. Errors pass upwards as errno values, with 0 for
 * success.
 */
#include "league/outbound.h"

#include <cerrno>
#include <cstdio>

#include "platform/file.h"
#include "platform/folder.h"

namespace {

// A flow file larger than this is not ours to read whole; it is appended to.
constexpr std::int64_t kFlowFileReadMax = 1024 * 1024;

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

std::string without_trailing_separator(std::string s) {
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    return s;
}

}  // namespace

FlowPlace flow_place(const std::string& outbound, int default_zone, const FtnAddress& to) {
    FlowPlace p;
    p.folder = without_trailing_separator(outbound);
    // The zone becomes a suffix of the folder's own name, which is why trailing separators were
    // stripped: zone 21 turns "out" into "out.015". The mask keeps the suffix to three digits, so
    // it fits `ext`.
    if (to.zone != default_zone) {
        char ext[8];
        std::snprintf(ext, sizeof ext, ".%03x", static_cast<unsigned>(to.zone) & 0xfffu);
        p.folder += ext;
    }
    if (to.point != 0) {
        p.folder = join(p.folder, node_hex(to) + ".pnt");
        char base[16];
        std::snprintf(base, sizeof base, "%08x", static_cast<unsigned>(to.point));
        p.base = base;
    } else {
        p.base = node_hex(to);
    }
    return p;
}

int take_busy_flag(const FlowPlace& place) {
    // The folders of another zone or of a point are made when first needed.
    const std::size_t pnt = place.folder.rfind(".pnt");
    if (pnt != std::string::npos && pnt + 4 == place.folder.size()) {
        // The parent goes first, because the zone folder around a point's ".pnt" folder may not
        // exist yet either.
        const std::size_t sep = place.folder.find_last_of("/\\", pnt);
        if (sep != std::string::npos)
            if (int err = make_folder(place.folder.substr(0, sep)); err != 0) return err;
    }
    if (int err = make_folder(place.folder); err != 0) return err;
    return create_exclusive(join(place.folder, place.base + ".bsy"));
}

void drop_busy_flag(const FlowPlace& place) {
    remove_file(join(place.folder, place.base + ".bsy"));
}

int list_in_flow_file(const FlowPlace& place, const std::string& payload_path) {
    const std::string flow = join(place.folder, place.base + ".flo");
    File f;
    if (int err = f.open(flow, File::Mode::create_rw); err != 0) return err;
    int err = 0;
    const std::int64_t size = f.size(&err);
    if (size < 0) return err;
    const std::string line = "^" + payload_path;
    // An empty file has no last line to look at, so it goes straight to the append.
    if (size <= kFlowFileReadMax && size > 0) {
        std::string text(static_cast<std::size_t>(size), '\0');
        if (int e = f.read_at(0, text.data(), text.size()); e != 0) return e < 0 ? EIO : e;
        for (const std::string& l : split_lines(text))
            if (l == line) return 0;  // still waiting to be sent
        // A flow file whose last line has no line end gets one first.
        if (text.back() != '\n')
            if (int e = f.append("\n", 1); e != 0) return e;
    }
    const std::string entry = line + "\n";
    if (int e = f.append(entry.data(), entry.size()); e != 0) return e;
    return f.close();
}

// The payload is written before it is listed, so a failed write never leaves a new flow entry for
// it. The flag is dropped on failure too, but only by the call that took it. On busy, `*error`
// keeps its old value.
QueueResult queue_for_mailer(const FlowPlace& place, const std::string& payload_path,
                             const std::function<int()>& write_payload, int* error) {
    int err = take_busy_flag(place);
    if (err == EEXIST) return QueueResult::busy;
    if (err == 0) {
        err = write_payload();
        if (err == 0) err = list_in_flow_file(place, payload_path);
        drop_busy_flag(place);
    }
    if (error) *error = err;
    return err == 0 ? QueueResult::queued : QueueResult::failed;
}
