/*
 * Wraps IPv4 TCP sockets in POSIX calls shaped like Winsock: each failure is stored with
 * recordSocketError or WSASetLastError for callers to read as a Winsock error. Addresses are held
 * as host-order numbers and converted only at sockaddr_in. Waits share one poll loop that resumes
 * after signals; recv and send retry on EINTR, and sends pass MSG_NOSIGNAL so a closed peer gives
 * an error, not SIGPIPE.
 */
#include "platform/Socket.h"

#include "platform/Winsock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <climits>

namespace {

sockaddr_in toSockaddr(SocketAddress address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address.ip);
    a.sin_port = htons(address.port);
    return a;
}

SocketAddress fromSockaddr(const sockaddr_in &a) {
    return {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
}

// Clamps to poll's int milliseconds: a deadline already passed gives 0, so poll only checks, and
// anything above INT_MAX is cut to INT_MAX.
int pollTimeout(std::chrono::milliseconds limit) {
    if (limit.count() <= 0) return 0;
    return limit.count() > INT_MAX ? INT_MAX : static_cast<int>(limit.count());
}

// poll rather than select: select cannot watch a descriptor numbered FD_SETSIZE or above.
WaitResult waitFor(std::span<pollfd> fds, std::chrono::milliseconds limit) {
    // The deadline is fixed once, so a poll restarted after EINTR waits only for the time left,
    // not the whole limit again.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int n = ::poll(fds.data(), fds.size(), pollTimeout(left));
        if (n > 0) {
            for (const pollfd &p : fds) {
                // POLLNVAL marks a descriptor that is not open; any such entry fails the whole
                // wait with WSAENOTSOCK rather than counting as ready.
                if (!(p.revents & POLLNVAL)) continue;
                WSASetLastError(winsock::WSAENOTSOCK);
                return WaitResult::Failed;
            }
            // An error or hang-up is "ready" as select reports it: the next call says what.
            return WaitResult::Ready;
        }
        if (n == 0) return WaitResult::TimedOut;
        if (errno != EINTR) {
            recordSocketError();
            return WaitResult::Failed;
        }
    }
}

} // namespace

std::optional<std::uint32_t> parseIPv4(const std::string &text) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
    return ntohl(a.s_addr);
}

std::optional<std::uint32_t> resolveIPv4(const std::string &name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        // Temporary failures map to WSATRY_AGAIN, permanent ones to WSANO_RECOVERY, and every
        // other code, an unknown name among them, to WSAHOST_NOT_FOUND.
        WSASetLastError(rc == EAI_AGAIN  ? winsock::WSATRY_AGAIN
                        : rc == EAI_FAIL ? winsock::WSANO_RECOVERY
                                         : winsock::WSAHOST_NOT_FOUND);
        return std::nullopt;
    }
    // Only the first address found is used; the AF_INET hint makes each result a sockaddr_in.
    const auto ip = ntohl(reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return ip;
}

Socket &Socket::operator=(Socket &&other) noexcept {
    // Without this check a self-move would close the descriptor and then take back -1.
    if (this != &other) {
        close();
        m_fd = other.release();
    }
    return *this;
}

Socket Socket::createTcp() {
    // SOCK_CLOEXEC keeps the socket out of programs started by exec; a failure still returns a
    // Socket, holding -1.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) recordSocketError();
    return Socket(fd);
}

int Socket::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool Socket::setReuseAddress() {
    const int on = 1;
    if (::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0) return true;
    recordSocketError();
    return false;
}

bool Socket::setNoDelay() {
    const int on = 1;
    if (::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0) return true;
    recordSocketError();
    return false;
}

bool Socket::bind(SocketAddress address) {
    const sockaddr_in a = toSockaddr(address);
    if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0) return true;
    recordSocketError();
    return false;
}

bool Socket::listen(int backlog) {
    if (::listen(m_fd, backlog) == 0) return true;
    recordSocketError();
    return false;
}

bool Socket::setNonBlocking() {
    const int flags = ::fcntl(m_fd, F_GETFL, 0);
    if (flags >= 0 && ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) == 0) return true;
    recordSocketError();
    return false;
}

Socket Socket::accept(SocketAddress *peer) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr *>(&a), &size, SOCK_CLOEXEC);
    if (fd < 0) {
        recordSocketError();
        return Socket();
    }
    // The peer address is written only when a connection was accepted.
    if (peer) *peer = fromSockaddr(a);
    return Socket(fd);
}

bool Socket::connect(SocketAddress address) {
    const sockaddr_in a = toSockaddr(address);
    if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0) return true;
    recordSocketError();
    return false;
}

std::optional<SocketAddress> Socket::localAddress() const {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &size) != 0) {
        recordSocketError();
        return std::nullopt;
    }
    return fromSockaddr(a);
}

WaitResult Socket::waitReadable(std::chrono::milliseconds limit) const {
    pollfd p{m_fd, POLLIN, 0};
    return waitFor({&p, 1}, limit);
}

WaitResult Socket::waitWritable(std::chrono::milliseconds limit) const {
    pollfd p{m_fd, POLLOUT, 0};
    return waitFor({&p, 1}, limit);
}

WaitResult waitReadableEither(const Socket &first, const Socket &second,
                              std::chrono::milliseconds limit, bool &firstReady,
                              bool &secondReady) {
    pollfd p[2] = {{first.fd(), POLLIN, 0}, {second.fd(), POLLIN, 0}};
    const WaitResult result = waitFor(p, limit);
    // Each flag is true only after a Ready wait and when that socket's revents is set, an error or
    // hang-up included; on a timeout or failure both are false.
    firstReady = result == WaitResult::Ready && p[0].revents != 0;
    secondReady = result == WaitResult::Ready && p[1].revents != 0;
    return result;
}

ssize_t Socket::recv(std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
        if (n >= 0) return n;
        if (errno != EINTR) {
            recordSocketError();
            return -1;
        }
    }
}

// Both spans go out in one sendmsg call, in order; the count returned may be less than their
// total, and the caller must send the rest.
ssize_t Socket::send(std::span<const char> first, std::span<const char> second) {
    iovec parts[2] = {{const_cast<char *>(first.data()), first.size()},
                      {const_cast<char *>(second.data()), second.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    for (;;) {
        const ssize_t n = ::sendmsg(m_fd, &message, MSG_NOSIGNAL);
        if (n >= 0) return n;
        if (errno != EINTR) {
            recordSocketError();
            return -1;
        }
    }
}

ssize_t Socket::send(std::span<const char> data) {
    for (;;) {
        const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n >= 0) return n;
        if (errno != EINTR) {
            recordSocketError();
            return -1;
        }
    }
}

bool Socket::shutdownBoth() {
    if (::shutdown(m_fd, SHUT_RDWR) == 0) return true;
    recordSocketError();
    return false;
}

// Ends the connection but keeps the descriptor number taken: it comes to hold a fresh unconnected
// socket, so the number is not freed for reuse until close().
bool Socket::closeInPlace() {
    if (m_fd < 0) return false;
    ::shutdown(m_fd, SHUT_RDWR);
    const int placeholder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (placeholder < 0) {
        recordSocketError();
        return false;
    }
    // dup3 drops the old socket from the number and puts the placeholder there in one step.
    const bool replaced = ::dup3(placeholder, m_fd, O_CLOEXEC) == m_fd;
    if (!replaced) recordSocketError();
    ::close(placeholder);
    return replaced;
}

void Socket::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}
