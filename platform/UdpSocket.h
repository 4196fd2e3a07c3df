#pragma once
// A small IPv4 UDP socket: one datagram out, wait for one to come back, then shut down.
// Connected to its peer, it receives only the peer's datagrams, and a refusal by the peer's
// host (ICMP port unreachable) ends a wait at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <span>

class UdpSocket {
public:
    /// Creates the socket; valid() tells whether that worked.
    UdpSocket();
    ~UdpSocket();
    UdpSocket(const UdpSocket &) = delete;
    UdpSocket &operator=(const UdpSocket &) = delete;

    bool valid() const { return m_fd >= 0; }
    int handle() const { return m_fd; }
    /// Returns false when the socket cannot be made non-blocking.
    bool setNonBlocking();
    /// Binds to `address` (port 0 picks a free port). Returns false on failure.
    bool bind(const sockaddr_in &address);
    /// Returns the address the socket is bound to.
    std::optional<sockaddr_in> localAddress() const;
    /// Fixes the peer: datagrams go to `peer`, and only its datagrams are received. Returns
    /// false on failure, with its Winsock code recorded for WSAGetLastError.
    bool connect(const sockaddr_in &peer);
    /// Sends one datagram to the connected peer. Returns false when it could not be sent,
    /// with its Winsock code recorded for WSAGetLastError.
    bool send(std::span<const std::uint8_t> bytes);
    /// Returns true when a datagram, or the peer's refusal, can be read within `limit`.
    bool waitReadable(std::chrono::milliseconds limit);
    /// Receives one datagram into `buffer`. Returns its length (cut to the buffer) and
    /// sender, nullopt when the receive fails (also when the peer refused the datagram sent).
    std::optional<std::size_t> receiveFrom(std::span<std::uint8_t> buffer, sockaddr_in &from);
    /// Shuts the socket down in both directions and closes it.
    void close();

private:
    int m_fd = -1;
};

/// Returns the IPv4 address of a dotted quad in network byte order, INADDR_NONE when the
/// text is not one (as inet_addr does).
std::uint32_t inetAddr(const char *dottedQuad);
