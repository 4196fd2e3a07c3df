#include "tests/support/LoopbackPort.h"

#include "platform/Socket.h"
#include "platform/UdpSocket.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

sockaddr_in loopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

namespace {

constexpr const char *kEphemeralRangeFile = "/proc/sys/net/ipv4/ip_local_port_range";

struct PortRange {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    bool holds(std::uint32_t number) const { return number >= low && number <= high; }
};

PortRange ephemeralRange() {
    std::ifstream in(kEphemeralRangeFile);
    PortRange range;
    if (!(in >> range.low >> range.high))
        throw std::runtime_error(std::string("ReservedPort: cannot read ") + kEphemeralRangeFile);
    return range;
}

/// Makes the folder if it is missing, open to every user as /tmp is: each user's runs share it.
void prepareFolder(const std::filesystem::path &folder) {
    std::error_code error;
    if (!std::filesystem::create_directories(folder, error)) return;
    std::filesystem::permissions(
        folder, std::filesystem::perms::all | std::filesystem::perms::sticky_bit, error);
}

/// Opens the lock file, made when missing. An existing one is opened without O_CREAT, which a
/// sticky folder refuses for another user's file.
int openLockFile(const std::filesystem::path &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    return ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
}

/// Whether TCP and UDP can both bind the number on 127.0.0.1 now.
bool bindable(std::uint16_t number) {
    if (!Socket::createTcp().bind({kLoopbackIp, number})) return false;
    UdpSocket udp;
    return udp.bind(loopbackAddress(number));
}

/// Returns the lock file of the number, locked, or -1 when another holder has it or something
/// has the port bound.
int lockNumber(const std::filesystem::path &folder, std::uint16_t number) {
    const std::filesystem::path path = folder / std::to_string(number);
    const int fd = openLockFile(path);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(),
                                "ReservedPort: cannot open " + path.string());
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && bindable(number)) return fd;
    ::close(fd);
    return -1;
}

} // namespace

std::filesystem::path ReservedPort::sharedLockFolder() {
    // Not below $TMPDIR: runs with different ones still share the machine's ports.
    return "/tmp/vexlo-test-ports";
}

ReservedPort::ReservedPort(std::uint16_t low, std::uint16_t high,
                           const std::filesystem::path &lockFolder) {
    const PortRange ephemeral = ephemeralRange();
    prepareFolder(lockFolder);
    for (std::uint32_t number = low; number <= high; ++number) {
        if (ephemeral.holds(number)) continue;
        m_lock = lockNumber(lockFolder, static_cast<std::uint16_t>(number));
        if (m_lock < 0) continue;
        m_number = static_cast<std::uint16_t>(number);
        return;
    }
    throw std::runtime_error(
        "ReservedPort: no port from " + std::to_string(low) + " to " + std::to_string(high) +
        " is free, unreserved and outside the ephemeral range " + std::to_string(ephemeral.low) +
        "-" + std::to_string(ephemeral.high) + " (" + kEphemeralRangeFile + ")");
}

ReservedPort::~ReservedPort() {
    ::close(m_lock);
}
