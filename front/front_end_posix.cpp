/*
 * Runs the poll loop that carries callers from a listening socket through a protocol's Peer to a
 * forked door process and back. run() is the single driver: on each pass it forks doors waiting
 * for hand-over, polls the signal pipe, listeners, peers and relay ends, then reaps children,
 * serves ready descriptors and checks deadlines. A Connection moves through its phases, and
 * finish() merely closes its descriptors and marks it done; check_deadlines() erases it at the end
 * of the pass, so the pointers gathered for poll stay valid until then. The node table is separate
 * from the connections: an entry holds 0 when free, -1 while a door is being handed its caller,
 * and the process id once forked.
 */
#include "front/front_end.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "front/door32.h"

namespace front {

namespace {

// The loop does one read of this size per ready descriptor and pass, so a busy peer cannot keep
// the others waiting.
constexpr std::size_t kReadChunk = 4096;
// Bounds one listener's turn during a burst of calls; callers beyond it stay in the backlog and
// make the listener readable again at the next poll.
constexpr int kAcceptsPerWake = 32;
constexpr int kRefusalLinesPerSecond = 5;
constexpr auto kStopGrace = std::chrono::seconds(10);

// The handler writes to end 1 and poll watches end 0, so a signal that arrives just before poll
// starts still wakes it.
int signal_pipe[2] = {-1, -1};
volatile sig_atomic_t stop_signalled = 0;

// Runs in signal context, so it sets a flag and writes one byte. The byte's value is not used by
// the reader, which drains the pipe and then looks at the flag and the children.
void on_signal(int signo) {
    if (signo != SIGCHLD) stop_signalled = 1;
    // The signal may land between a failed call and the test of its errno, so the write here must
    // not change what the interrupted code sees.
    const int saved = errno;
    const char b = static_cast<char>(signo);
    [[maybe_unused]] ssize_t n = ::write(signal_pipe[1], &b, 1);
    errno = saved;
}

bool install_signals() {
    // Non-blocking at both ends: a full pipe cannot block the handler, and the byte lost then does
    // not matter because the pipe is readable already. The pipe must exist before the handlers are
    // installed, and a second call reuses it.
    if (signal_pipe[0] < 0 && ::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    // SA_NOCLDSTOP spares the loop a wake when a child is merely stopped. SA_RESTART does not
    // cover poll, which still returns EINTR, so run() accepts that error.
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}

bool make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    struct stat st {};
    // An existing path counts as success if it is a real directory; lstat makes a symbolic link in
    // its place a failure.
    return errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Written beside and renamed into place, never followed through a link.
bool write_drop_file(const std::string& folder, const std::string& text) {
    const std::string temp = folder + "/door32.sys.new";
    // O_NOFOLLOW makes the open fail if the temporary name is a symbolic link, and mode 0600 keeps
    // the caller's details to the owning user.
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A short write counts as a failure, and so does a failing close; either way the temporary
    // file is removed and an earlier door32.sys stays as it was.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename swaps the whole file in at once, so a reader of door32.sys finds the old text or
    // the new one.
    return ::rename(temp.c_str(), (folder + "/door32.sys").c_str()) == 0;
}

// The peer's address as text; an IPv4 caller on a dual-stack listener is
// shown (and counted) by its IPv4 address.
std::pair<std::string, std::string> peer_text(const sockaddr_storage& a) {
    // Returns the bare address first, which the per-address cap compares, then the address with
    // its port for log lines. A family other than IPv4 or IPv6 gives "?" for both.
    char ip[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        ::inet_ntop(AF_INET, &v4.sin_addr, ip, sizeof ip);
        port = ntohs(v4.sin_port);
        return {ip, std::string(ip) + ":" + std::to_string(port)};
    }
    if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        port = ntohs(v6.sin6_port);
        // A mapped address carries the IPv4 address in the last four of its sixteen bytes, hence
        // the offset 12.
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            ::inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], ip, sizeof ip);
            return {ip, std::string(ip) + ":" + std::to_string(port)};
        }
        ::inet_ntop(AF_INET6, &v6.sin6_addr, ip, sizeof ip);
        return {ip, "[" + std::string(ip) + "]:" + std::to_string(port)};
    }
    return {ip, ip};
}

// The timeout for poll, from 0 to 60000 ms. It rounds up: with 0.3 ms left, rounding down would
// give 0 and the loop would spin until the deadline, while 1 ms wakes it just after. Capping a
// longer wait costs one idle pass a minute.
int ms_until(Clock::time_point when, Clock::time_point now) {
    if (when <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

long long as_ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

const char* refusal_name(Refusal why) {
    switch (why) {
        case Refusal::connections:
            return "too many connections";
        case Refusal::before_door:
            return "too many callers before the door";
        case Refusal::per_address:
            return "too many connections from its address";
    }
    return "refused";
}

// The default throws the door's output away, so a Peer that uses a relay has to override this to
// show its caller anything.
void Peer::from_door(Connection&, std::string_view) {}
// door_over() closes the connection after this hook anyway; a second close() returns at once.
void Peer::door_ended(Connection& c, const std::string&) {
    c.close();
}
void Peer::timed_out(Connection& c) {
    c.close();
}
void Peer::drained(Connection&) {}
void Peer::hung_up(Connection& c) {
    c.front_end().log(c.peer() + " left before the door");
}

// ---------------------------------------------------------------- Connection

Connection::Connection(FrontEnd& owner, int fd, std::string peer, std::string address,
                       std::size_t listener)
    : owner_(owner),
      fd_(fd),
      peer_(std::move(peer)),
      address_(std::move(address)),
      listener_(listener) {
    // The clock for the time before the door starts at construction, so it also covers a Peer that
    // sets no deadline of its own.
    deadline_ = Clock::now() + owner.limits().prompt_time;
}

// False means the connection takes no more output: it is finished, half-closed, in the hands of a
// socket door, or has just been dropped. True does not mean the bytes have left, as flush() may
// have kept some queued.
bool Connection::send(std::string_view bytes) {
    if (fd_ < 0 || write_shut_ || phase_ == Phase::done) return false;
    if (phase_ == Phase::door && how_ == Handover::socket) return false;  // the door's alone
    // The check counts what is waiting plus the new bytes: with the default limit of 65536, 60000
    // waiting and 6000 more make 66000, and the peer is dropped. Nothing of the new bytes is
    // queued in that case.
    if (queued() + bytes.size() > owner_.limits().queue_bytes) {
        drop("it does not read (" + std::to_string(queued()) + " bytes waiting, " +
             std::to_string(bytes.size()) + " more)");
        return false;
    }
    if (out_sent_ == out_.size()) {
        out_.clear();
        out_sent_ = 0;
    }
    out_.append(bytes);
    return flush();
}

// Writes until the queue is empty or the socket is full; what remains goes out when poll reports
// POLLOUT. Returns false once the connection is finished, after which the object is still in the
// table but has no descriptor.
bool Connection::flush() {
    while (fd_ >= 0 && out_sent_ < out_.size()) {
        // The socket itself is in blocking mode, so MSG_DONTWAIT is what keeps the loop from
        // stalling here.
        const ssize_t n = ::send(fd_, out_.data() + out_sent_, out_.size() - out_sent_,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            owner_.finish(*this);  // the peer is gone; its reads will not come
            return false;
        }
        out_sent_ += static_cast<std::size_t>(n);
    }
    // Sent bytes are cut off once they make up at least half the buffer, so an erase moves no more
    // bytes than were sent. Of 10000 bytes, 4000 sent leaves the buffer alone; 6000 sent removes
    // them and moves the other 4000.
    if (out_sent_ > 0 && out_sent_ * 2 >= out_.size()) {
        out_.erase(0, out_sent_);
        out_sent_ = 0;
    }
    // The half-close waits for the last queued byte, and write_shut_ makes it happen once and
    // makes later send() calls fail.
    if (fd_ >= 0 && queued() == 0 && phase_ == Phase::closing && !write_shut_) {
        ::shutdown(fd_, SHUT_WR);
        write_shut_ = true;
    }
    return fd_ >= 0;
}

// Starts an orderly end; the descriptor stays open until the peer hangs up or close_time runs out,
// when finish() closes it. Calling it again, or on a finished connection, does nothing.
void Connection::close() {
    if (phase_ == Phase::closing || phase_ == Phase::done) return;
    // While a socket door runs, the caller belongs to it, so the request is ignored; door_over()
    // closes the connection once the process has been reaped.
    if (phase_ == Phase::door && pid_ > 0 && how_ == Handover::socket) return;  // the door's
    // A door not yet forked has no process to reap, so its reserved node has to be given back here
    // or it would stay taken. A relay door already running keeps its node until reap_children()
    // sees it end.
    if (phase_ == Phase::handing_over && owner_.nodes_[game_][node_].pid == -1) {
        owner_.nodes_[game_][node_] = {};
        node_ = 0;
    }
    if (door_fd_ >= 0) {
        ::close(door_fd_);  // the door sees its caller hang up
        door_fd_ = -1;
    }
    // The phase is set before flush() because flush() half-closes in this phase alone; with an
    // empty queue that happens in this very call.
    phase_ = Phase::closing;
    deadline_ = Clock::now() + owner_.limits().close_time;
    flush();
}

bool Connection::send_urgent(unsigned char byte) {
    // Sent past a waiting queue, the byte would overtake output that belongs before it.
    if (fd_ < 0 || queued() > 0) return false;
    for (;;) {
        const ssize_t n = ::send(fd_, &byte, 1, MSG_OOB | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        return n == 1;
    }
}

void Connection::set_deadline(Clock::duration from_now) {
    deadline_ = Clock::now() + from_now;
}

// Ends the connection at once, without the half-close that close() gives. It can run deep inside a
// Peer's hook, and so it leaves the object in the table for check_deadlines() to erase.
void Connection::drop(const std::string& why) {
    owner_.log("dropped " + peer_ + ": " + why);
    ++owner_.counts_.dropped;
    owner_.finish(*this);
}

// Prepares the hand-over but forks nothing: it picks a node, writes the drop file and moves to
// handing_over, and run() calls fork_door() on a later pass. The node is reserved after the steps
// that can fail, so a failed start leaves the node table unchanged.
DoorStart Connection::start_door(const Caller& caller, Handover how, std::size_t game) {
    if (phase_ != Phase::before_door || fd_ < 0) return DoorStart::failed;
    if (game >= owner_.doors_.size()) return DoorStart::failed;
    const int node = owner_.free_node(game);
    if (node == 0) return DoorStart::nodes_busy;
    const DoorSetup& setup = owner_.doors_[game];
    const std::string folder = setup.game_dir + "/nodes/" + std::to_string(node);
    // The drop file names the descriptor by number. That works because fork copies the descriptor
    // table with its numbers and fork_door() keeps this one open in the child.
    int descriptor = fd_;
    if (how == Handover::relay) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            owner_.log("cannot make the door's relay for " + peer_ + ": " + std::strerror(errno));
            return DoorStart::failed;
        }
        // End 0 stays with the loop and end 1 goes to the door. Both are close-on-exec, and
        // fork_door() lifts that flag in the child for the door's end.
        door_fd_ = pair[0];
        descriptor = pair[1];
        // The door's output reaches the caller in the pieces it writes; a
        // small one must not wait for the caller's acknowledgement of the
        // last (some 40 ms a redraw).
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    const Door32Caller drop{descriptor, caller.name,    caller.minutes,
                            node,       setup.bbs_name, caller.alias};
    if (!make_folder(setup.game_dir + "/nodes") || !make_folder(folder) ||
        !write_drop_file(folder, door32_text(drop))) {
        owner_.log("cannot write the drop file in " + folder + ": " + std::strerror(errno));
        if (how == Handover::relay) {
            ::close(door_fd_);
            ::close(descriptor);
            door_fd_ = -1;
        }
        return DoorStart::failed;
    }
    // Marks the node as taken with -1, so that free_node() passes over it before there is a
    // process id. close() and finish() look for this value to know that the node is theirs to
    // release.
    owner_.nodes_[game][node] = {-1, caller.name};
    game_ = game;
    node_ = node;
    how_ = how;
    name_ = caller.name;
    environment_ = caller.environment;
    relay_end_ = how == Handover::relay ? descriptor : -1;
    phase_ = Phase::handing_over;
    return DoorStart::started;
}

// Forks the door for a connection in handing_over. In the parent it records the process id twice:
// in the connection, to find it when the door ends, and in the node table, so that the node is
// freed even if the connection has gone by then.
bool Connection::fork_door() {
    const DoorSetup& setup = owner_.doors_[game_];
    const std::string drop = setup.game_dir + "/nodes/" + std::to_string(node_) + "/door32.sys";
    // The argument list is built before the fork, and argv points into args, which must not change
    // until execv has used it.
    std::vector<std::string> args = {setup.program, drop};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A relay door gets its end of the socket pair, a socket door the caller's own socket.
    const int child_fd = how_ == Handover::relay ? relay_end_ : fd_;

    const pid_t pid = ::fork();
    if (pid == 0) {
        // The door: its own session, standard streams on /dev/null (so no
        // two nodes draw over each other), the caller's socket at the number
        // the drop file gives, and no other descriptor of the front end.
        struct sigaction dfl {};
        // Ignored signals stay ignored across execv, so without this the door would inherit the
        // front end's ignored SIGPIPE. The front end's handler must not run in the child either,
        // as it would write into the shared pipe.
        dfl.sa_handler = SIG_DFL;
        for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGPIPE}) ::sigaction(s, &dfl, nullptr);
        ::setsid();
        const int null_fd = ::open("/dev/null", O_RDWR);
        if (null_fd < 0) ::_exit(127);
        for (int std_fd = 0; std_fd <= 2; ++std_fd) ::dup2(null_fd, std_fd);
        // The sockets are made close-on-exec; without clearing that flag the door would find its
        // descriptor closed after execv.
        const int flags = ::fcntl(child_fd, F_GETFD);
        ::fcntl(child_fd, F_SETFD, flags & ~FD_CLOEXEC);
        // Closes what lies on either side of the door's descriptor: for descriptor 7, first 3 to
        // 6, then 8 and up. At 3 there is nothing below to close, and the range would run
        // backwards.
        if (child_fd > 3) ::close_range(3, static_cast<unsigned>(child_fd) - 1, 0);
        ::close_range(static_cast<unsigned>(child_fd) + 1, ~0U, 0);
        if (::chdir(setup.game_dir.c_str()) != 0) ::_exit(127);
        // putenv keeps the pointer it is given, so the strings must outlive the call; environment_
        // lasts until execv in the child's copy of memory.
        for (std::string& setting : environment_) ::putenv(setting.data());
        ::execv(setup.program.c_str(), argv.data());
        ::_exit(127);
    }
    // The parent has to let go of the door's end, otherwise the door's exit would not show as end
    // of input on door_fd_.
    if (relay_end_ >= 0) {
        ::close(relay_end_);
        relay_end_ = -1;
    }
    // Without a process there is nothing to reap, so the node is freed here and close() also shuts
    // the front end's relay end.
    if (pid < 0) {
        owner_.log("cannot start the door for " + peer_ + ": " + std::strerror(errno));
        owner_.nodes_[game_][node_] = {};
        node_ = 0;
        phase_ = Phase::before_door;
        close();
        return false;
    }
    pid_ = pid;
    owner_.nodes_[game_][node_].pid = pid;
    // From here the deadline no longer counts while the process lives, and a socket door's
    // connection is left out of poll.
    phase_ = Phase::door;
    owner_.log("node " + std::to_string(node_) + ": " + name_ + " (" + peer_ + ") plays, pid " +
               std::to_string(pid));
    return true;
}

// Bytes are ignored when there is no relay or its door end is closed. No cap is applied here:
// run() stops reading the peer while more than half of queue_bytes waits, though one more read can
// still take the queue past that mark.
void Connection::to_door(std::string_view bytes) {
    if (door_fd_ < 0 || how_ != Handover::relay) return;
    if (to_door_sent_ == to_door_.size()) {
        to_door_.clear();
        to_door_sent_ = 0;
    }
    to_door_.append(bytes);
    flush_to_door();
}

bool Connection::flush_to_door() {
    while (door_fd_ >= 0 && to_door_sent_ < to_door_.size()) {
        const ssize_t n = ::send(door_fd_, to_door_.data() + to_door_sent_,
                                 to_door_.size() - to_door_sent_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            ::close(door_fd_);  // the door has gone; its reaping ends the connection
            door_fd_ = -1;
            return false;
        }
        to_door_sent_ += static_cast<std::size_t>(n);
    }
    // The same trimming as in flush(): the sent part goes once it is at least half of the buffer.
    if (to_door_sent_ > 0 && to_door_sent_ * 2 >= to_door_.size()) {
        to_door_.erase(0, to_door_sent_);
        to_door_sent_ = 0;
    }
    return door_fd_ >= 0;
}

// ------------------------------------------------------------------ FrontEnd

FrontEnd::FrontEnd(Protocol& protocol, Limits limits, DoorSetup door, Log log)
    : FrontEnd(protocol, limits, std::vector<DoorSetup>{std::move(door)}, std::move(log)) {}

FrontEnd::FrontEnd(Protocol& protocol, Limits limits, std::vector<DoorSetup> games, Log log)
    : protocol_(protocol), limits_(limits), doors_(std::move(games)), log_(std::move(log)) {
    // One entry more than the number of nodes, as index 0 stands for "no node" and is left unused.
    // A negative count is taken as 0, and such a game answers every start with nodes_busy.
    for (const DoorSetup& d : doors_)
        nodes_.emplace_back(static_cast<std::size_t>(std::max(d.nodes, 0)) + 1);
    if (!log_) {
        log_ = [](const std::string& line) {
            std::fprintf(stderr, "zep-front: %s\n", line.c_str());
        };
    }
    for (DoorSetup& d : doors_)
        if (d.program.empty()) d.program = d.game_dir + "/ZEP-BBS";
    // Descriptors 0 to 2 must be taken, so that no caller's socket gets one
    // of the numbers a door's standard streams use.
    int spare = -1;
    // Repeats until the number is above 2 and keeps the lower ones open on purpose. With 0 and 1
    // closed at the start, the opens return 0, 1 and then, say, 3, and just that last one is
    // closed again.
    do {
        spare = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    } while (spare >= 0 && spare <= 2);
    if (spare > 2) ::close(spare);
}

FrontEnd::~FrontEnd() {
    for (auto& c : conns_) finish(*c);
    stop_listening();
}

bool FrontEnd::listen(const std::string& address, int port, std::string* error) {
    return listen(protocol_, address, port, limits_.per_address, error);
}

bool FrontEnd::listen(Protocol& protocol, const std::string& address, int port, int per_address,
                      std::string* error) {
    sockaddr_storage addr{};
    socklen_t len = 0;
    std::string host = address;
    // Accepts an IPv6 literal in brackets too; inet_pton takes it without them.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // Both references look at the same storage; the form that parses decides which fields are
    // filled in. Host names are not looked up.
    auto& v4 = reinterpret_cast<sockaddr_in&>(addr);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(addr);
    if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
        len = sizeof v4;
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        len = sizeof v6;
    } else {
        if (error) *error = "not an IPv4 or IPv6 address: " + address;
        return false;
    }
    const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (error) *error = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    // Lets a restarted front end bind its port while connections of the previous run are still in
    // TIME_WAIT.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 64) != 0) {
        if (error) {
            *error = "cannot listen on " + address + " port " + std::to_string(port) + ": " +
                     std::strerror(errno);
        }
        ::close(fd);
        return false;
    }
    // Asks the socket which port it got, as a request for port 0 leaves the choice to the system.
    len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int bound = addr.ss_family == AF_INET ? ntohs(v4.sin_port) : ntohs(v6.sin6_port);
    listeners_.push_back(Listener{fd, bound, host, &protocol, per_address});
    return true;
}

// All checks come before the first change to the descriptor, so a refused one goes back to its
// owner as it was. An adopted listener uses the front end's own protocol and the default
// per-address cap.
bool FrontEnd::adopt(int fd, std::string* error) {
    int listening = 0, type = 0;
    socklen_t size = sizeof listening;
    const bool is_listener =
        ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening == 1;
    size = sizeof type;
    const bool is_stream =
        ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (!is_listener || !is_stream ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        (addr.ss_family != AF_INET && addr.ss_family != AF_INET6)) {
        if (error) *error = "descriptor " + std::to_string(fd) + " is no listening TCP socket";
        return false;
    }
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // peer_text() serves for the listener's own address here; the text with the port is not
    // needed.
    const auto [host, text] = peer_text(addr);
    const int bound = addr.ss_family == AF_INET
                          ? ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port)
                          : ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
    listeners_.push_back(Listener{fd, bound, host, &protocol_, limits_.per_address});
    return true;
}

int FrontEnd::port(std::size_t listener) const {
    return listener < listeners_.size() ? listeners_[listener].port : 0;
}

std::string FrontEnd::where(std::size_t listener) const {
    if (listener >= listeners_.size()) return {};
    const Listener& l = listeners_[listener];
    // A colon marks an IPv6 address, which needs brackets to keep it apart from the port.
    const bool v6 = l.address.find(':') != std::string::npos;
    return (v6 ? "[" + l.address + "]" : l.address) + ":" + std::to_string(l.port);
}

bool FrontEnd::listening() const {
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [](const Listener& l) { return l.fd >= 0; });
}

// The entries stay in the list with descriptor -1, so listener indexes held by connections keep
// their meaning.
void FrontEnd::stop_listening() {
    for (Listener& l : listeners_) {
        if (l.fd >= 0) ::close(l.fd);
        l.fd = -1;
    }
}

// Returns the lowest free node, or 0 when none is free. The game index is not checked here;
// start_door() does that first.
int FrontEnd::free_node(std::size_t game) const {
    for (std::size_t n = 1; n < nodes_[game].size(); ++n) {
        if (nodes_[game][n].pid == 0) return static_cast<int>(n);
    }
    return 0;
}

// Takes waiting callers until the backlog is empty, the turn is used up or accepting fails. It
// relies on the listener being non-blocking: EAGAIN is how it learns that nobody is left.
void FrontEnd::accept_callers(std::size_t listener) {
    const Listener& from = listeners_[listener];
    for (int i = 0; i < kAcceptsPerWake; ++i) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        // Blocking, as a door expects its socket; the loop itself only ever
        // sends and receives with MSG_DONTWAIT.
        const int fd = ::accept4(from.fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                accepting_again();
                return;
            }
            // These errors concern one call and not the listener, so the next caller is tried
            // without a rest.
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
            // Out of descriptors or memory: the waiting callers stay in the
            // backlog until the listener has rested.
            ++counts_.accept_failures;
            ++accept_failed_tries_;
            listener_rests_until_ = Clock::now() + limits_.accept_pause;
            // Logs the first failure of a run; later ones are just counted until accepting_again()
            // reports the total.
            if (!accept_failing_) {
                accept_failing_ = true;
                accept_failing_since_ = Clock::now();
                log("cannot accept a caller: " + std::string(std::strerror(errno)) + " (" +
                    std::to_string(conns_.size()) + " connections held); trying again every " +
                    std::to_string(as_ms(limits_.accept_pause)) + " ms");
            }
            return;
        }
        accepting_again();
        const auto [address, text] = peer_text(peer);
        // Callers in handing_over count as before the door, while the per-address count covers
        // every phase, doors included. Connections finished in this pass are still in the table
        // and count too.
        int before = 0, same = 0;
        for (const auto& c : conns_) {
            if (c->phase_ == Connection::Phase::before_door ||
                c->phase_ == Connection::Phase::handing_over) {
                ++before;
            }
            if (c->address_ == address && c->listener_ == listener) ++same;
        }
        // The new caller is not in the table yet, hence >= in each test: with four held from one
        // address and a cap of 4, the fifth is refused. The overall cap is tested first, so it
        // gives the reason when several apply.
        if (static_cast<int>(conns_.size()) >= limits_.connections) {
            refuse(fd, text, Refusal::connections, from);
        } else if (same >= from.per_address) {
            refuse(fd, text, Refusal::per_address, from);
        } else if (before >= limits_.before_door) {
            refuse(fd, text, Refusal::before_door, from);
        } else {
            ++counts_.accepted;
            conns_.push_back(
                std::unique_ptr<Connection>(new Connection(*this, fd, text, address, listener)));
            Connection& c = *conns_.back();
            log("call from " + text);
            // The protocol may send, close or even lose the connection inside open(), so the
            // object is already in the table when it is called.
            c.handler_ = from.protocol->open(c);
            if (!c.handler_) c.close();
        }
    }
}

void FrontEnd::accepting_again() {
    if (!accept_failing_) return;
    log("accepting callers again after " + std::to_string(accept_failed_tries_) +
        " failed tries in " + std::to_string(as_ms(Clock::now() - accept_failing_since_)) + " ms");
    accept_failing_ = false;
    accept_failed_tries_ = 0;
}

void FrontEnd::refuse(int fd, const std::string& peer, Refusal why, const Listener& from) {
    ++counts_.refused;
    const std::string text = from.protocol->refusal_text(why);
    // One attempt without waiting: a refused caller gets no queue, so whatever the socket does not
    // take is lost.
    if (!text.empty()) ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
    // What the peer has sent already is read first: closing on unread input
    // would reset the connection and could lose the refusal text.
    char buf[1024];
    // At most four reads of 1024 bytes, so a peer that keeps sending cannot hold the loop here.
    for (int i = 0; i < 4 && ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0; ++i) {
    }
    ::close(fd);
    const auto now = Clock::now();
    // Starts a new one-second window for log lines. Refusals past the fifth in a window are
    // counted, and check_deadlines() logs their number once the window is over.
    if (now >= refusal_window_ + std::chrono::seconds(1)) {
        refusal_window_ = now;
        refusal_lines_ = 0;
    }
    if (refusal_lines_ < kRefusalLinesPerSecond) {
        ++refusal_lines_;
        std::string limit;
        switch (why) {
            case Refusal::connections:
                limit = std::to_string(limits_.connections);
                break;
            case Refusal::before_door:
                limit = std::to_string(limits_.before_door);
                break;
            case Refusal::per_address:
                limit = std::to_string(from.per_address);
                break;
        }
        log("refused " + peer + ": " + refusal_name(why) + " (at most " + limit + ")");
    } else {
        ++refusals_unlogged_;
    }
}

// Closes all descriptors at once and marks the connection for erasure. Setting them to -1 makes a
// second call harmless and lets run() recognise stale poll entries. A running door's node is left
// alone, as reap_children() frees it when the process has ended.
void FrontEnd::finish(Connection& c) {
    if (c.fd_ >= 0) ::close(c.fd_);
    if (c.door_fd_ >= 0) ::close(c.door_fd_);
    if (c.relay_end_ >= 0) ::close(c.relay_end_);
    c.fd_ = c.door_fd_ = c.relay_end_ = -1;
    if (c.phase_ == Connection::Phase::handing_over && nodes_[c.game_][c.node_].pid == -1) {
        nodes_[c.game_][c.node_] = {};
    }
    c.phase_ = Connection::Phase::done;
}

void FrontEnd::reap_children() {
    int status = 0;
    pid_t pid;
    // Several exits can arrive as one SIGCHLD, so it loops until no ended child is left. It
    // collects any child of this process, not just doors.
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
        const std::string how = WIFEXITED(status)
                                    ? "exit code " + std::to_string(WEXITSTATUS(status))
                                    : "signal " + std::to_string(WTERMSIG(status));
        for (auto& game : nodes_) {
            for (std::size_t n = 1; n < game.size(); ++n) {
                if (game[n].pid != pid) continue;
                log("node " + std::to_string(n) + ": " + game[n].name + " done, " + how);
                game[n] = {};
            }
        }
        for (auto& c : conns_) {
            if (c->pid_ != pid) continue;
            // Cleared in every phase: a relay connection may be closing already while its door was
            // still running, and its process id must not be signalled after this.
            c->pid_ = -1;
            if (c->phase_ != Connection::Phase::door) continue;
            c->door_end_ = how;
            // With the relay still open, read_door() goes on until end of input and then calls
            // door_over(); the deadline set here ends the wait if that does not come. A socket
            // door has no relay end, so its connection is taken back at once.
            if (c->door_fd_ >= 0) {
                // A relay: what the door wrote last is still to be read.
                c->deadline_ = Clock::now() + limits_.close_time;
            } else {
                door_over(*c);
            }
        }
    }
}

void FrontEnd::door_over(Connection& c) {
    // The connection is the front end's again, to say goodbye on.
    if (c.door_fd_ >= 0) ::close(c.door_fd_);
    c.door_fd_ = -1;
    // send() and close() refuse to act for a running socket door, so phase and kind are reset
    // before the hook, which may then still send a farewell. node_ keeps its value for the hook to
    // read.
    c.phase_ = Connection::Phase::before_door;
    c.how_ = Handover::socket;
    if (c.handler_) c.handler_->door_ended(c, c.door_end_);
    c.close();
}

// Runs last in each pass because it erases finished connections, to which the poll owners still
// point until then.
void FrontEnd::check_deadlines() {
    const auto now = Clock::now();
    for (auto& c : conns_) {
        if (now < c->deadline_) continue;
        // A door whose process is alive has no deadline; an old deadline_ that has passed matches
        // none of these branches.
        if (c->phase_ == Connection::Phase::door && c->pid_ < 0) {
            door_over(*c);  // a relayed door ended and its last bytes did not come
        } else if (c->phase_ == Connection::Phase::before_door ||
                   c->phase_ == Connection::Phase::handing_over) {
            log(c->peer_ + " timed out before the door");
            if (c->handler_) c->handler_->timed_out(*c);
            // close() follows whatever the hook did, so a new deadline set in timed_out() does not
            // keep the caller.
            c->close();
        } else if (c->phase_ == Connection::Phase::closing) {
            // The peer had close_time to take the rest; output still queued now is given up.
            finish(*c);
        }
    }
    std::erase_if(conns_, [](const auto& c) { return c->phase_ == Connection::Phase::done; });
    if (refusals_unlogged_ > 0 && now >= refusal_window_ + std::chrono::seconds(1)) {
        log("refused " + std::to_string(refusals_unlogged_) + " more connections");
        refusals_unlogged_ = 0;
        refusal_window_ = now;
        refusal_lines_ = 0;
    }
}

void FrontEnd::read_peer(Connection& c) {
    char buf[kReadChunk];
    const ssize_t n = ::recv(c.fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n == 0 && c.phase_ == Connection::Phase::door && c.door_fd_ >= 0) {
        // The peer has sent all it will: the door reads the end of its
        // input, and what it still writes goes out while the peer takes it.
        ::shutdown(c.door_fd_, SHUT_WR);
        // Stops asking for input from this peer; the end of its stream would otherwise make poll
        // return at once on every pass.
        c.peer_done_ = true;
        return;
    }
    if (n <= 0) {
        if (c.phase_ == Connection::Phase::before_door ||
            c.phase_ == Connection::Phase::handing_over) {
            if (c.handler_) c.handler_->hung_up(c);
        }
        finish(c);  // a relayed door sees its caller hang up
        return;
    }
    // Reading goes on while closing so that no unread input is left, but the Peer no longer sees
    // it.
    if (c.phase_ == Connection::Phase::closing) return;  // drain only
    if (c.handler_) c.handler_->received(c, std::string_view(buf, static_cast<std::size_t>(n)));
}

void FrontEnd::read_door(Connection& c) {
    char buf[kReadChunk];
    const ssize_t n = ::recv(c.door_fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
        ::close(c.door_fd_);  // the door is ending; its reaping closes the connection
        c.door_fd_ = -1;
        // The end of the relay and the end of the process can be noticed in either order. If the
        // process was reaped first, door_over() is due here; if not, reap_children() finds
        // door_fd_ at -1 and calls it.
        if (c.pid_ < 0) door_over(c);
        return;
    }
    if (c.handler_) c.handler_->from_door(c, std::string_view(buf, static_cast<std::size_t>(n)));
}

// The earliest moment at which something is due without any input. The maximum time point means
// nothing is, and run() then polls without a timeout.
Clock::time_point FrontEnd::next_wake() const {
    auto wake = stop_at_;
    for (const auto& c : conns_) {
        if (c->phase_ != Connection::Phase::door || c->pid_ < 0)
            wake = std::min(wake, c->deadline_);
    }
    if (listening() && listener_rests_until_ > Clock::now()) {
        wake = std::min(wake, listener_rests_until_);
    }
    if (refusals_unlogged_ > 0) wake = std::min(wake, refusal_window_ + std::chrono::seconds(1));
    return wake;
}

void FrontEnd::request_stop() {
    // The flag is set before the byte is written, so the loop finds it when the byte wakes it. If
    // run() has not made the pipe yet, its first pass sees the flag.
    stop_requested_ = true;
    if (signal_pipe[1] >= 0) {
        const char b = 0;
        [[maybe_unused]] ssize_t n = ::write(signal_pipe[1], &b, 1);
    }
}

void FrontEnd::begin_stop() {
    // Callers still playing are hung up: each door sees lost carrier.
    log("stopping");
    stop_listening();
    for (auto& c : conns_) {
        if (c->pid_ > 0) ::kill(c->pid_, SIGHUP);
        // Callers in a door are not closed here; their connection comes back through door_over()
        // when the door has ended, and can still be told goodbye.
        if (c->phase_ != Connection::Phase::door) c->close();
    }
    // Also marks the stop as begun: run() calls begin_stop() just while stop_at_ is at its
    // maximum.
    stop_at_ = Clock::now() + kStopGrace;
}

void FrontEnd::kill_doors() {
    // All doors are signalled before the first wait, so they end side by side. The waits may
    // block, but briefly, since SIGKILL cannot be caught or ignored.
    for (auto& game : nodes_) {
        for (auto& n : game) {
            if (n.pid > 0) ::kill(n.pid, SIGKILL);
        }
    }
    for (auto& game : nodes_) {
        for (auto& n : game) {
            if (n.pid > 0) ::waitpid(n.pid, nullptr, 0);
            n = {};
        }
    }
}

int FrontEnd::run() {
    if (!install_signals()) return 1;
    for (;;) {
        if ((stop_signalled || stop_requested_) && stop_at_ == Clock::time_point::max()) {
            begin_stop();
        }
        // Nodes are checked besides connections, because a door can outlive its caller's
        // connection and must still be reaped before run() returns.
        const bool doors = std::any_of(nodes_.begin(), nodes_.end(), [](const auto& game) {
            return std::any_of(game.begin(), game.end(), [](const Node& n) { return n.pid != 0; });
        });
        if (!listening() && conns_.empty() && !doors) return 0;
        if (Clock::now() >= stop_at_) {
            kill_doors();
            return 0;
        }
        // Doors waiting for their socket hand-over: started once the
        // caller has every byte the front end queued.
        for (auto& c : conns_) {
            // A socket door would write to the same socket as the front end, so the queue must be
            // empty first or the outputs would mix. With a relay, the door's output joins the same
            // queue behind what waits there.
            if (c->phase_ == Connection::Phase::handing_over &&
                (c->how_ == Handover::relay || c->queued() == 0)) {
                c->fork_door();
            }
        }

        std::vector<pollfd> fds;
        struct Owner {
            Connection* c;
            bool door;
            std::size_t listener;
        };
        // Runs parallel to fds: entry i tells whose descriptor fds[i] is. Entry 0 is the signal
        // pipe, and a null connection further on means a listener.
        std::vector<Owner> owners;
        fds.push_back({signal_pipe[0], POLLIN, 0});
        owners.push_back({nullptr, false, 0});
        const auto now = Clock::now();
        // While the listeners rest they are left out; waiting callers would otherwise keep them
        // readable and the loop would spin.
        if (now >= listener_rests_until_) {
            for (std::size_t l = 0; l < listeners_.size(); ++l) {
                if (listeners_[l].fd < 0) continue;
                fds.push_back({listeners_[l].fd, POLLIN, 0});
                owners.push_back({nullptr, false, l});
            }
        }
        const std::size_t half = limits_.queue_bytes / 2;
        for (auto& up : conns_) {
            Connection& c = *up;
            if (c.fd_ < 0 || c.phase_ == Connection::Phase::done) continue;
            short events = c.queued() > 0 ? POLLOUT : 0;
            switch (c.phase_) {
                case Connection::Phase::before_door:
                case Connection::Phase::closing:
                    events |= POLLIN;
                    break;
                // No input is asked for here, so keys typed ahead stay in the socket for the door
                // to read. Lost connections are still reported.
                case Connection::Phase::handing_over:
                    break;
                case Connection::Phase::door:
                    if (c.how_ == Handover::socket) continue;  // the door's alone
                    // With the default queue of 65536 bytes, the peer is read while at most 32768
                    // wait for the door; the test below does the same in the other direction.
                    if (!c.peer_done_ && c.to_door_.size() - c.to_door_sent_ <= half) {
                        events |= POLLIN;
                    }
                    break;
                case Connection::Phase::done:
                    break;
            }
            fds.push_back({c.fd_, events, 0});
            owners.push_back({&c, false, 0});
            if (c.phase_ == Connection::Phase::door && c.door_fd_ >= 0) {
                short door_events = c.queued() <= half ? POLLIN : 0;
                if (c.to_door_.size() > c.to_door_sent_) door_events |= POLLOUT;
                fds.push_back({c.door_fd_, door_events, 0});
                owners.push_back({&c, true, 0});
            }
        }
        const auto wake = next_wake();
        const int timeout = wake == Clock::time_point::max() ? -1 : ms_until(wake, now);
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return 1;
        if (fds[0].revents & POLLIN) {
            char buf[64];
            // Drained before the children are reaped: a child that ends after this leaves a new
            // byte and wakes the next poll, while in the other order its byte could be swallowed
            // unseen.
            while (::read(signal_pipe[0], buf, sizeof buf) > 0) {
            }
        }
        reap_children();
        for (std::size_t i = 1; i < fds.size(); ++i) {
            const short r = fds[i].revents;
            if (r == 0) continue;
            Connection* c = owners[i].c;
            if (c == nullptr) {
                if (listeners_[owners[i].listener].fd == fds[i].fd)
                    accept_callers(owners[i].listener);
                continue;
            }
            // A hang-up is read like input only where input was asked
            // for: a side held back waits until the other has room.
            const bool wanted = fds[i].events & POLLIN;
            if (owners[i].door) {
                // An earlier entry of this pass may have closed the relay, and its number may
                // already belong to a new descriptor, so the entry counts just while the numbers
                // still match.
                if (c->door_fd_ != fds[i].fd) continue;
                if (r & POLLOUT) c->flush_to_door();
                if (c->door_fd_ >= 0 && wanted && (r & (POLLIN | POLLHUP | POLLERR))) read_door(*c);
                continue;
            }
            if (c->fd_ != fds[i].fd || c->phase_ == Connection::Phase::done) continue;
            if (r & POLLOUT) {
                c->flush();
                if (c->fd_ >= 0 && c->queued() == 0 &&
                    c->phase_ == Connection::Phase::before_door && c->handler_)
                    c->handler_->drained(*c);
            }
            if (c->fd_ < 0) continue;
            // The drained() hook above may have started the hand-over in this pass; skipping the
            // read leaves the caller's next bytes to the door.
            if (c->phase_ == Connection::Phase::handing_over) {
                if (r & (POLLHUP | POLLERR)) {
                    if (c->handler_) c->handler_->hung_up(*c);
                    finish(*c);
                }
                continue;
            }
            if (wanted && (r & (POLLIN | POLLHUP | POLLERR))) {
                read_peer(*c);
            } else if (r & (POLLHUP | POLLERR)) {
                finish(*c);  // gone both ways: a relayed door sees its caller hang up
            }
        }
        check_deadlines();
    }
}

}  // namespace front
