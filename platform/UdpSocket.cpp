/*
 * Wraps one datagram descriptor: it is made close-on-exec in the constructor, then bound,
 * connected to one peer, used for sends and bounded waits, and shut down by close() or the
 * destructor. Only connect and send record their failure for WSAGetLastError; the other calls
 * report by their results alone.
 */
#include "platform/UdpSocket.h"

#include "platform/Winsock.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

UdpSocket::UdpSocket() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
}

UdpSocket::~UdpSocket() {
    close();
}

bool UdpSocket::setNonBlocking() {
    const int flags = ::fcntl(m_fd, F_GETFL, 0);
    // ORs O_NONBLOCK into the current status flags so the other flags stay; a failed read of the
    // flags stops before the write.
    return flags >= 0 && ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool UdpSocket::bind(const sockaddr_in &address) {
    return ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

std::optional<sockaddr_in> UdpSocket::localAddress() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return std::nullopt;
    return address;
}

bool UdpSocket::connect(const sockaddr_in &peer) {
    if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0) return true;
    recordSocketError();
    return false;
}

bool UdpSocket::send(std::span<const std::uint8_t> bytes) {
    const auto sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) recordSocketError();
    return sent == static_cast<ssize_t>(bytes.size());
}

bool UdpSocket::waitReadable(std::chrono::milliseconds limit) {
    // A fixed deadline lets a wait that resumes after a signal use only the time still left.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd entry{m_fd, POLLIN, 0};
    for (;;) {
        // Rounded up: a wait cut to whole milliseconds would end before its limit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A passed deadline gives a negative count, which is clamped to 0 so poll only checks
        // instead of waiting without limit.
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready > 0) return true;
        // A signal cuts the wait short; wait out the rest.
        if (ready == 0 || errno != EINTR) return false;
    }
}

std::optional<std::size_t> UdpSocket::receiveFrom(std::span<std::uint8_t> buffer,
                                                  sockaddr_in &from) {
    socklen_t size = sizeof from;
    const auto got = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0,
                                reinterpret_cast<sockaddr *>(&from), &size);
    if (got < 0) return std::nullopt;
    return static_cast<std::size_t>(got);
}

void UdpSocket::close() {
    // An already closed socket is left alone, so close() followed by the destructor closes the
    // descriptor only once.
    if (m_fd < 0) return;
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    m_fd = -1;
}

std::uint32_t inetAddr(const char *dottedQuad) {
    return ::inet_addr(dottedQuad);
}
