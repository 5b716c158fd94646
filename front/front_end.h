// The library the network front ends share (zep-telnetd, the game server,
// the browser door): one listener, one poll loop, a table of connections with
// caps and deadlines, a bounded output queue per connection, child reaping,
// node folders with their DOOR32.SYS, and a real ZEP-BBS started for each
// caller who gets past the front end's own protocol. POSIX only.
//
// A protocol plugs in with two objects:
//   - a Protocol, one per front end: greets each new connection (and makes
//     its Peer) and words the refusals;
//   - a Peer, one per connection: takes the bytes from the peer before the
//     door (a name prompt, a login record, a handshake) and, when the caller
//     is known, calls Connection::start_door to hand over.
//
// What the loop promises:
//   - it never blocks on one peer: everything sent goes through the
//     connection's own queue, written as the peer takes it; a peer whose
//     queue would pass Limits::queue_bytes is dropped (and logged);
//   - it never spins: when accepting fails for want of descriptors or
//     memory, the listener rests for Limits::accept_pause before it tries
//     again, callers waiting in the listen backlog meanwhile (logged when it
//     starts failing and when it accepts again, with the count between);
//   - it holds at most Limits::connections connections, at most
//     Limits::before_door of them before the door and Limits::per_address
//     from one address; a connection past a cap gets the protocol's refusal
//     text and is closed (logged, at most a few lines a second);
//   - a connection before the door is let go at its deadline
//     (Limits::prompt_time unless the protocol sets another);
//   - on SIGTERM, SIGINT or SIGHUP it stops listening, hangs up every door
//     (SIGHUP, then SIGKILL after ten seconds) and returns.
//
// Hand-over comes in two kinds. Socket: the door inherits the connection's
// own socket (the front end stops reading it, and closes its copy once the
// door has ended). Relay, for protocols that must be unwrapped (WebSocket):
// the door gets one end of a socketpair and speaks telnet on it (the drop
// file says comm type 2); the loop calls Peer::from_door with what the door
// writes and the peer passes the caller's unwrapped bytes on with
// Connection::to_door. The relay holds back each side while the other's
// queue is more than half full, so a slow reader slows its own door only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace front {

using Clock = std::chrono::steady_clock;

struct Limits {
    int connections = 16;                 ///< every connection held: before, in and after the door
    int before_door = 8;                  ///< held before the door (at a prompt or handshake)
    int per_address = 4;                  ///< held from one peer address
    std::size_t queue_bytes = 64 * 1024;  ///< bytes queued to one peer before it is dropped
    Clock::duration prompt_time = std::chrono::seconds(120);  ///< deadline before the door
    Clock::duration close_time = std::chrono::seconds(3);     ///< a closing peer's last reads
    Clock::duration accept_pause =
        std::chrono::seconds(1);  ///< listener rest after a failed accept
};

/// Where the doors are and what their drop files say.
struct DoorSetup {
    std::string game_dir;  ///< absolute; holds ZEP-BBS, nodes/<n>/ are made under it
    int nodes = 8;         ///< doors at once, nodes 1 to `nodes`
    std::string bbs_name;  ///< DOOR32.SYS line 4
    /// The program run for each door (default: game_dir + "/ZEP-BBS").
    std::string program;
};

/// Why a connection was refused before it was greeted.
enum class Refusal { connections, before_door, per_address };
const char* refusal_name(Refusal why);

/// The caller a door is started for.
struct Caller {
    std::string name;  ///< cleaned (see name_line.h): goes into the drop file as it is
    int minutes = 60;
    /// "NAME=value" settings for this door's process alone (for example the
    /// caller's character set, ZEP_CHARSET=utf8).
    std::vector<std::string> environment;
    /// The drop file's alias line; empty: the name.
    std::string alias;
};

enum class Handover { socket, relay };

enum class DoorStart {
    started,     ///< the door runs (or will, once the queued output is out)
    nodes_busy,  ///< every node is taken: nothing changed, the peer may be told
    failed,      ///< the drop file or the process could not be made (logged)
};

class Connection;
class FrontEnd;

/// One connection's side of the protocol. Every hook may send, close or
/// start the door; none may block.
class Peer {
  public:
    virtual ~Peer() = default;
    /// Bytes from the peer: before the door, and in a relay after it too.
    /// Never called in a socket hand-over once start_door has succeeded.
    virtual void received(Connection& c, std::string_view bytes) = 0;
    /// Relay only: bytes the door wrote, to be wrapped and sent.
    virtual void from_door(Connection& c, std::string_view bytes);
    /// The door has ended (`how`: "exit code 0", "signal 9"). Default:
    /// Connection::close.
    virtual void door_ended(Connection& c, const std::string& how);
    /// The deadline before the door has passed. Default: Connection::close.
    virtual void timed_out(Connection& c);
    /// Everything queued for the peer before the door has been written. A
    /// peer that sends a long answer (a file) piece by piece queues the next
    /// piece here. Default: nothing.
    virtual void drained(Connection& c);
    /// The peer closed (or reset) the connection before the door; the
    /// connection is closed after. Default: logs "<peer> left before the door".
    virtual void hung_up(Connection& c);
};

class Protocol {
  public:
    virtual ~Protocol() = default;
    /// A connection within the caps: greet it (Connection::send) and return
    /// its Peer (nullptr closes it).
    virtual std::unique_ptr<Peer> open(Connection& c) = 0;
    /// What a refused connection is sent (once, without waiting) before it
    /// is closed; may be empty.
    virtual std::string refusal_text(Refusal why) = 0;
};

/// A connection in the table, as the hooks see it.
class Connection {
  public:
    /// "address:port" of the peer, for log lines.
    const std::string& peer() const { return peer_; }
    /// The peer's address alone (the per-address cap counts by it).
    const std::string& address() const { return address_; }

    /// Queues bytes for the peer and writes what it takes now. False when
    /// the queue would pass Limits::queue_bytes: the connection is then
    /// dropped (closed at once, logged) and takes no more calls.
    bool send(std::string_view bytes);
    /// Bytes still queued for the peer.
    std::size_t queued() const { return out_.size() - out_sent_; }
    /// Sends what is queued, then half-closes and reads what the peer still
    /// sends for Limits::close_time (closing with unread input would reset
    /// the connection and could cost the peer its last screen).
    void close();
    /// Sends `byte` as TCP urgent data, after what is queued. False (nothing
    /// sent) while output is still queued or the socket refuses it.
    bool send_urgent(unsigned char byte);
    /// Replaces the deadline before the door (from now).
    void set_deadline(Clock::duration from_now);

    /// Takes a node of game `game` (an index into the front end's door
    /// setups), writes nodes/<n>/door32.sys in its folder and starts the door
    /// for `caller`. A socket hand-over waits until the queued output is out.
    DoorStart start_door(const Caller& caller, Handover how = Handover::socket,
                         std::size_t game = 0);
    /// Relay only: queues the caller's bytes for the door. While more than
    /// half of Limits::queue_bytes waits, the peer is not read.
    void to_door(std::string_view bytes);

    /// The node of the door (0 before the door).
    int node() const { return node_; }
    bool in_door() const { return phase_ == Phase::door; }
    bool closing() const { return phase_ == Phase::closing || phase_ == Phase::done; }
    /// The front end the connection belongs to (its log, its limits).
    FrontEnd& front_end() const { return owner_; }

  private:
    friend class FrontEnd;
    enum class Phase { before_door, handing_over, door, closing, done };
    Connection(FrontEnd& owner, int fd, std::string peer, std::string address,
               std::size_t listener);

    FrontEnd& owner_;
    int fd_ = -1;
    std::string peer_, address_;
    Phase phase_ = Phase::before_door;
    Clock::time_point deadline_;
    std::string out_;  // bytes for the peer; out_sent_ of them already gone
    std::size_t out_sent_ = 0;
    bool write_shut_ = false;
    std::unique_ptr<Peer> handler_;
    // The door.
    Handover how_ = Handover::socket;
    std::size_t game_ = 0;
    int node_ = 0;
    int pid_ = -1;
    std::string name_;
    std::vector<std::string> environment_;
    std::size_t listener_ = 0;  // which of the front end's listeners took it
    int door_fd_ = -1;          // relay: the front end's end of the pair
    std::string to_door_;
    std::size_t to_door_sent_ = 0;
    int relay_end_ = -1;      // relay: the door's end, until the door has it
    std::string door_end_;    // how the door ended, once reaped
    bool peer_done_ = false;  // relay: the peer has sent all it will

    bool flush();
    bool flush_to_door();
    bool fork_door();
    void drop(const std::string& why);
};

class FrontEnd {
  public:
    using Log = std::function<void(const std::string&)>;

    /// `log` gets one line per event, without a line end (default: stderr,
    /// prefixed "zep-front: ").
    FrontEnd(Protocol& protocol, Limits limits, DoorSetup door, Log log = {});
    /// A front end serving several games, each with its own folder and
    /// nodes (Connection::start_door picks one by its index).
    FrontEnd(Protocol& protocol, Limits limits, std::vector<DoorSetup> games, Log log = {});
    ~FrontEnd();
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    /// Listens on `address` (an IPv4 or IPv6 literal; "127.0.0.1" by
    /// default) and `port` (0 picks a free one) for the front end's own
    /// protocol. False with the reason in `*error`.
    bool listen(const std::string& address, int port, std::string* error);
    /// Listens for another protocol as well (a browser door beside a name
    /// prompt): its connections share the nodes and the caps on every
    /// connection and on those before the door, and count their own
    /// `per_address` (a browser opens several at once for one page).
    bool listen(Protocol& protocol, const std::string& address, int port, int per_address,
                std::string* error);
    /// Serves on a listening socket made by another (a service manager's
    /// socket activation) as if listen() had made it. False, the
    /// descriptor left alone, when it is no listening stream socket.
    bool adopt(int fd, std::string* error);
    /// The port listened on, and "address:port" as a peer would dial it, of
    /// the first listener or another (in the order they were opened).
    int port(std::size_t listener = 0) const;
    std::string where(std::size_t listener = 0) const;

    /// Serves until a stop signal (or request_stop); returns 0, or 1 when
    /// polling itself failed.
    int run();
    /// Stops as a SIGTERM would (safe from a hook or another thread).
    void request_stop();

    const Limits& limits() const { return limits_; }
    void log(const std::string& line) const { log_(line); }

    /// Counters for tests and log lines.
    struct Counts {
        long accepted = 0, refused = 0, dropped = 0, accept_failures = 0;
    };
    const Counts& counts() const { return counts_; }

  private:
    friend class Connection;
    void accept_callers(std::size_t listener);
    void accepting_again();
    bool listening() const;
    void stop_listening();
    struct Listener;
    void refuse(int fd, const std::string& peer, Refusal why, const Listener& from);
    void reap_children();
    void check_deadlines();
    void service(Connection& c, short revents, short door_revents);
    void read_peer(Connection& c);
    void read_door(Connection& c);
    void door_over(Connection& c);
    void finish(Connection& c);
    int free_node(std::size_t game) const;
    void begin_stop();
    void kill_doors();
    Clock::time_point next_wake() const;

    Protocol& protocol_;
    Limits limits_;
    std::vector<DoorSetup> doors_;  // one per game
    Log log_;
    struct Listener {
        int fd = -1;
        int port = 0;
        std::string address;
        Protocol* protocol = nullptr;
        int per_address = 0;
    };
    std::vector<Listener> listeners_;
    Clock::time_point listener_rests_until_{};
    // While accepting fails: since when, and how many tries failed.
    bool accept_failing_ = false;
    Clock::time_point accept_failing_since_{};
    long accept_failed_tries_ = 0;
    struct Node {
        int pid = 0;  // the door's process; 0 free, -1 taken while the door starts
        std::string name;
    };
    std::vector<std::vector<Node>> nodes_;  // per game: [1..nodes]
    std::vector<std::unique_ptr<Connection>> conns_;
    Counts counts_;
    std::atomic<bool> stop_requested_{false};
    Clock::time_point stop_at_ = Clock::time_point::max();
    // Refusal log lines: a few a second, the rest counted.
    Clock::time_point refusal_window_{};
    int refusal_lines_ = 0;
    long refusals_unlogged_ = 0;
};

}  // namespace front
