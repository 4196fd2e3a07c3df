#pragma once
// A TCP socket over BSD sockets, shaped after the Winsock calls the proxy makes. Every call
// that fails records its Winsock code for the calling thread (WSAGetLastError); none throws.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <sys/types.h>

/// An IPv4 address and port, both in host byte order.
struct SocketAddress {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
};

/// 127.0.0.1 in host byte order.
inline constexpr std::uint32_t kLoopbackIp = 0x7f000001;

/// Returns the address of a dotted quad "a.b.c.d" in host byte order, or nothing when the text
/// is not one (the strict form of inet_addr, which cannot tell 255.255.255.255 from a failure).
std::optional<std::uint32_t> parseIPv4(const std::string &text);

/// Returns the first IPv4 address of a host name in host byte order, or nothing with
/// WSAHOST_NOT_FOUND, WSATRY_AGAIN or WSANO_RECOVERY recorded.
std::optional<std::uint32_t> resolveIPv4(const std::string &name);

/// Readiness of a socket after a bounded wait.
enum class WaitResult { Ready, TimedOut, Failed };

class Socket {
public:
    /// An invalid socket.
    Socket() = default;
    /// Takes ownership of a descriptor (-1 for none).
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() { close(); }
    Socket(Socket &&other) noexcept : m_fd(other.release()) {}
    Socket &operator=(Socket &&other) noexcept;
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    /// Returns a new IPv4 stream socket; invalid on failure.
    static Socket createTcp();

    bool valid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    /// Gives up ownership; returns the descriptor.
    int release();

    /// Lets the listening port be bound again while old connections of it linger in
    /// TIME_WAIT; a port that another socket listens on still fails with WSAEADDRINUSE.
    bool setReuseAddress();
    /// Sends small writes at once instead of holding them back for the peer's acknowledgement
    /// (Nagle), which costs a relay of many small pieces a delayed-ACK pause per reply.
    bool setNoDelay();
    bool bind(SocketAddress address);
    bool listen(int backlog);
    bool setNonBlocking();
    /// Returns the accepted connection (invalid on failure) and its peer in `peer`.
    Socket accept(SocketAddress *peer = nullptr);
    /// Starts or makes a connection; false with WSAEWOULDBLOCK while a non-blocking connect
    /// is still under way.
    bool connect(SocketAddress address);
    /// Returns the address the socket is bound to (its port after binding port 0).
    std::optional<SocketAddress> localAddress() const;

    WaitResult waitReadable(std::chrono::milliseconds limit) const;
    WaitResult waitWritable(std::chrono::milliseconds limit) const;

    /// Returns the count received, 0 when the peer has closed, -1 on failure.
    ssize_t recv(std::span<char> buffer);
    /// Returns the count sent, -1 on failure. Never raises SIGPIPE.
    ssize_t send(std::span<const char> data);
    /// Sends `first` and then `second` in one call (the count counts from the start of
    /// `first`).
    ssize_t send(std::span<const char> first, std::span<const char> second);
    /// Shuts down both directions; false on failure.
    bool shutdownBoth();
    /// Ends the connection or the listening at once, wakes a thread that waits on it, and frees
    /// its port, while the descriptor number stays taken by a fresh unconnected socket: another
    /// thread that still uses the number never meets one that the system gave out again.
    /// False when no descriptor could be had for the replacement (the socket is then only shut
    /// down).
    bool closeInPlace();
    void close();

private:
    int m_fd = -1;
};

/// Waits at most `limit` until `first` or `second` is readable (an error or a hang-up counts,
/// as for waitReadable). On Ready, `firstReady` and `secondReady` tell which of them is.
WaitResult waitReadableEither(const Socket &first, const Socket &second,
                              std::chrono::milliseconds limit, bool &firstReady, bool &secondReady);
