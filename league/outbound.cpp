#include "league/outbound.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/file.h"
#include "platform/folder.h"

namespace {

// A flow file larger than this is not ours to read whole; it is appended to.
constexpr std::int64_t kFlowFileReadMax = 1024 * 1024;

std::string without_trailing_separator(std::string s) {
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    return s;
}

}  // namespace

FlowPlace flow_place(const std::string& outbound, int default_zone, const FtnAddress& to) {
    FlowPlace p;
    p.folder = without_trailing_separator(outbound);
    if (to.zone != default_zone) {
        char ext[8];
        std::snprintf(ext, sizeof ext, ".%03x", static_cast<unsigned>(to.zone) & 0xfffu);
        p.folder += ext;
    }
    if (to.point != 0) {
        p.folder = path_in(p.folder, node_hex(to) + ".pnt");
        char base[16];
        std::snprintf(base, sizeof base, "%08x", static_cast<unsigned>(to.point));
        p.base = base;
    } else {
        p.base = node_hex(to);
    }
    return p;
}

namespace {

std::string flag_path(const FlowPlace& place) {
    return path_in(place.folder, place.base + ".bsy");
}

// What this program writes into a busy flag it holds: its process id on the
// first line, as BSO tools do, then who it is and on which machine.
std::string own_flag_text() {
    return std::to_string(current_process_id()) + "\n" + kBusyFlagHolder + " " + machine_name() +
           "\n";
}

std::string read_flag(const std::string& path) {
    File f;
    if (f.open(path, File::Mode::read) != 0) return "";
    std::string text(256, '\0');
    std::size_t got = 0;
    const int err = f.read_at(0, text.data(), text.size(), &got);
    if (err > 0) return "";
    text.resize(err == 0 ? text.size() : got);
    return text;
}

// The holder's process id in a flag this program wrote on this machine; 0
// for any other flag.
unsigned long own_flag_holder(const std::string& text) {
    const std::vector<std::string> lines = split_lines(text);
    if (lines.size() != 2 || lines[1] != std::string(kBusyFlagHolder) + " " + machine_name())
        return 0;
    const std::string& id = lines[0];
    if (id.empty() || id.size() > 10 || id.front() == '0') return 0;
    unsigned long pid = 0;
    for (char c : id) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + static_cast<unsigned long>(c - '0');
    }
    return pid;
}

// Why the flag whose text is `text` was left by a program that is gone, or
// empty while its holder may still be at work.
std::string left_behind(const std::string& path, const std::string& text) {
    if (const unsigned long pid = own_flag_holder(text); pid != 0)
        if (pid == current_process_id() || !process_running(pid))
            return "left by process " + std::to_string(pid) + ", which has ended";
    const long long age = seconds_since_written(path);
    if (age >= kBusyFlagStaleSeconds)
        return "unchanged for " + std::to_string(age / 3600) + " hours";
    return "";
}

// Makes this program's busy flag, its text synced: a flag a power cut
// leaves (its name reaches the disk with the flow file's folder) then still
// says who held it, and is taken over at once, not after the age bound.
int make_own_flag(const std::string& flag) {
    if (int err = create_exclusive(flag, own_flag_text()); err != 0) return err;
    File f;
    int err = f.open_no_follow(flag, false);
    if (err == 0) err = f.sync();
    if (int e = f.close(); err == 0) err = e;
    if (err != 0) remove_file(flag);
    return err;
}

int take_busy_flag(const FlowPlace& place, std::string* taken_over) {
    // The folders of another zone or of a point are made when first needed.
    const std::size_t pnt = place.folder.rfind(".pnt");
    if (pnt != std::string::npos && pnt + 4 == place.folder.size()) {
        const std::size_t sep = place.folder.find_last_of("/\\", pnt);
        if (sep != std::string::npos)
            if (int err = make_folder(place.folder.substr(0, sep)); err != 0) return err;
    }
    if (int err = make_folder(place.folder); err != 0) return err;
    const std::string flag = flag_path(place);
    int err = make_own_flag(flag);
    if (err != EEXIST) return err;
    const std::string text = read_flag(flag);
    const std::string why = left_behind(flag, text);
    if (why.empty()) return EEXIST;
    // Taken over only if it is still the flag judged (a mailer that took it
    // over meanwhile keeps its own), and only by one: the new flag is again
    // created exclusively.
    if (read_flag(flag) != text) return EEXIST;
    if (int e = remove_file(flag); e != 0 && e != ENOENT) return e;
    err = make_own_flag(flag);
    if (err == 0 && taken_over) *taken_over = "took over the busy flag " + flag + " (" + why + ")";
    return err;
}

void drop_busy_flag(const FlowPlace& place) {
    remove_file(flag_path(place));
}

int list_in_flow_file(const FlowPlace& place, const std::string& payload_path) {
    const std::string flow = path_in(place.folder, place.base + ".flo");
    File f;
    if (int err = f.open(flow, File::Mode::create_rw); err != 0) return err;
    int err = 0;
    const std::int64_t size = f.size(&err);
    if (size < 0) return err;
    const std::string line = "^" + payload_path;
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
    // The line, and a new flow file's name, are on the disk before the
    // state says the standings were sent: a power cut would otherwise lose
    // the send for good.
    if (int e = f.sync(); e != 0) return e;
    if (int e = f.close(); e != 0) return e;
    return size == 0 ? sync_folder_of(flow) : 0;
}

}  // namespace

QueueResult queue_for_mailer(const FlowPlace& place, const std::string& payload_path,
                             const std::function<int()>& write_payload, int* error,
                             std::string* taken_over) {
    int err = take_busy_flag(place, taken_over);
    if (err == EEXIST) return QueueResult::busy;
    if (err == 0) {
        err = write_payload();
        if (err == 0) err = list_in_flow_file(place, payload_path);
        drop_busy_flag(place);
    }
    if (error) *error = err;
    return err == 0 ? QueueResult::queued : QueueResult::failed;
}
