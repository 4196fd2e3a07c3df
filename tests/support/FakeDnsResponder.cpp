/*
 * A background thread polls the bound UDP socket together with a wake pipe. For each datagram it
 * decodes the name, picks the script entry or the fallback, records the query and notifies
 * waiters, all under the mutex. Unless answers are held, it then sends the reply's datagrams with
 * their delays. Setup calls and readers share the script and the record with the thread through
 * one mutex and condition variable. The destructor sets the stop flag, wakes both the condition
 * variable and the poll, and joins before closing the descriptors.
 */
#include "tests/support/FakeDnsResponder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binding to port 0 lets the system pick a free port, so the two sockets on the same address end
// up on different ports.
int boundSocket(const std::string &address) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("FakeDnsResponder: socket failed");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = 0;
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        ::close(fd);
        throw std::runtime_error("FakeDnsResponder: cannot bind " + address);
    }
    return fd;
}

} // namespace

FakeDnsResponder::FakeDnsResponder(const std::string &address)
    : m_address(address), m_socket(boundSocket(address)), m_otherSocket(boundSocket(address)) {
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&bound), &size);
    m_port = ntohs(bound.sin_port);
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("FakeDnsResponder: pipe failed");
    m_wakeRead = pipeEnds[0];
    m_wakeWrite = pipeEnds[1];
    // The thread starts last because serve uses the socket and the pipe set up above.
    m_thread = std::thread([this] { serve(); });
}

FakeDnsResponder::~FakeDnsResponder() {
    {
        std::lock_guard lock(m_mutex);
        // The flag is set under the mutex, so a serve thread waiting on m_changed sees it once it
        // is notified.
        m_stopping = true;
    }
    m_changed.notify_all();
    const char stop = 0;
    // One byte on the pipe wakes the poll in serve, which otherwise blocks without limit.
    [[maybe_unused]] const auto written = ::write(m_wakeWrite, &stop, 1);
    m_thread.join();
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
    ::close(m_socket);
    ::close(m_otherSocket);
}

void FakeDnsResponder::on(const std::string &name, Reply reply) {
    std::lock_guard lock(m_mutex);
    m_script[name] = std::move(reply);
}

void FakeDnsResponder::fallback(Reply reply) {
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(reply);
}

void FakeDnsResponder::hold() {
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void FakeDnsResponder::release() {
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    m_changed.notify_all();
}

std::vector<FakeDnsResponder::Query> FakeDnsResponder::queries() const {
    std::lock_guard lock(m_mutex);
    return m_queries;
}

bool FakeDnsResponder::waitForQueries(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    // Returns false if the limit passes first; for example, with count 2 after one query it waits
    // for a second query or for the limit.
    return m_changed.wait_for(lock, limit, [&] { return m_queries.size() >= count; });
}

std::string FakeDnsResponder::queryName(std::span<const std::uint8_t> query) {
    std::string name;
    // The labels start after the 12-byte DNS header; each is a length byte followed by that many
    // bytes, and a zero byte ends them. For example, 1 'a' 2 'b' 'c' 0 gives "a.bc".
    std::size_t pos = 12;
    while (pos < query.size() && query[pos] != 0) {
        const std::size_t length = query[pos++];
        // A length over 63, which includes compression pointers with their top bits set, or a
        // label running past the datagram gives an empty name.
        if (length > 63 || query.size() - pos < length) return {};
        if (!name.empty()) name.push_back('.');
        name.append(reinterpret_cast<const char *>(&query[pos]), length);
        pos += length;
    }
    return name;
}

void FakeDnsResponder::serve() {
    for (;;) {
        pollfd waits[2] = {{m_socket, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is tried again.
        if (::poll(waits, 2, -1) < 0) continue;
        // Any event on the pipe ends the thread, even while a query is waiting.
        if (waits[1].revents != 0) return;
        std::uint8_t query[512];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const auto got = ::recvfrom(m_socket, query, sizeof query, 0,
                                    reinterpret_cast<sockaddr *>(&from), &size);
        if (got < 0) continue;
        const std::span<const std::uint8_t> bytes(query, static_cast<std::size_t>(got));
        const std::string name = queryName(bytes);
        Reply reply;
        {
            std::unique_lock lock(m_mutex);
            const auto entry = m_script.find(name);
            reply = entry != m_script.end() ? entry->second : m_fallback;
            const std::uint16_t id =
                bytes.size() >= 2 ? std::uint16_t(bytes[0] << 8 | bytes[1]) : 0;
            m_queries.push_back({name, id});
            m_changed.notify_all();
            // While the responder is held, the thread waits here with the query already recorded;
            // release or the destructor ends the wait.
            m_changed.wait(lock, [this] { return !m_held || m_stopping; });
            if (m_stopping) return;
        }
        // An empty Reply function means the query gets no answer at all.
        if (!reply) continue;
        for (const auto &datagram : reply(bytes)) {
            if (datagram.after > std::chrono::milliseconds::zero()) {
                std::unique_lock lock(m_mutex);
                // The delay waits on the condition variable rather than sleeping, so the
                // destructor cuts it short.
                if (m_changed.wait_for(lock, datagram.after, [this] { return m_stopping; })) return;
            }
            const int fd = datagram.fromOtherPort ? m_otherSocket : m_socket;
            ::sendto(fd, datagram.bytes.data(), datagram.bytes.size(), 0,
                     reinterpret_cast<const sockaddr *>(&from), sizeof from);
        }
    }
}
