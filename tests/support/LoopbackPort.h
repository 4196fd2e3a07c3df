#pragma once
// Port numbers on 127.0.0.1 that no other test can take while a test uses them.
//
// Scripted peers need none: they bind port 0 and report the port they got. A number is needed
// where Vexlo itself listens at the number in its settings, where a server takes its port from
// its configuration (the throwaway Dovecot), and where a test needs a port that refuses. Picking
// a free port and closing it races with every test that runs beside it; a ReservedPort does not:
//  - Its numbers lie outside the kernel's ephemeral range (/proc/sys/net/ipv4/ip_local_port_range),
//    so no bind to port 0 and no outgoing connection on the machine is ever given one.
//  - Among tests, a number is held by a flock on the file of that number in /tmp/vexlo-test-ports,
//    one folder for every run on the machine, as ports are the machine's. The holder keeps it
//    for as long as the object lives; the system drops it when the process ends, even by a crash.
//  - A number is taken only if TCP and UDP can both bind it at that moment, as something outside
//    the suite may hold it (or connections of a test that has ended may linger on it); else the
//    next one is tried.
// Nothing binds a reserved number but its holder: until the test binds it, a connection or a
// datagram sent there is refused.

#include <cstdint>
#include <filesystem>

#include <netinet/in.h>

/// The address of a port on 127.0.0.1 (0: a port of the system's choosing at a bind).
sockaddr_in loopbackAddress(std::uint16_t port);

class ReservedPort {
public:
    /// The numbers reserved by default: above Vexlo's own local ports (1025 to 5000, where it
    /// falls back to 2000 by itself) and below the kernel's usual ephemeral range.
    static constexpr std::uint16_t kLowest = 5'001;
    static constexpr std::uint16_t kHighest = 32'767;

    /// The folder of the lock files that every run on the machine shares.
    static std::filesystem::path sharedLockFolder();

    /// Reserves the lowest number from `low` to `high` that is neither held nor bound, with its
    /// lock file in `lockFolder`. Throws std::runtime_error saying why when there is none.
    explicit ReservedPort(std::uint16_t low = kLowest, std::uint16_t high = kHighest,
                          const std::filesystem::path &lockFolder = sharedLockFolder());
    ~ReservedPort();
    ReservedPort(const ReservedPort &) = delete;
    ReservedPort &operator=(const ReservedPort &) = delete;

    std::uint16_t number() const { return m_number; }

private:
    int m_lock = -1;
    std::uint16_t m_number = 0;
};
