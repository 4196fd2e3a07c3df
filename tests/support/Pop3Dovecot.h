#pragma once
// A throwaway Dovecot POP3 server for integration tests: its own configuration, runtime and
// log folders, one passwd-file user and a Maildir, all in a temporary folder; it listens on
// 127.0.0.1 at a port reserved for it (its configuration needs a number) and touches no system
// configuration. Stopped by the destructor.

#include "tests/support/LoopbackPort.h"

#include "tests/support/WaitLimit.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

class Pop3Dovecot {
public:
    /// Returns why the integration cannot run here (no dovecot or no curl), or nothing.
    static std::optional<std::string> missingTools();

    Pop3Dovecot(std::string user, std::string password);
    ~Pop3Dovecot();
    Pop3Dovecot(const Pop3Dovecot &) = delete;
    Pop3Dovecot &operator=(const Pop3Dovecot &) = delete;

    /// Stores a message in the Maildir (before start); messages are numbered in this order.
    void addMessage(const std::string &bytes);
    /// The SASL mechanisms offered, blank-separated (before start; "plain" by default).
    void setAuthMechanisms(std::string mechanisms) { m_mechanisms = std::move(mechanisms); }
    /// Starts dovecot and waits until it greets, at most `limit`. Returns false on failure.
    bool start(std::chrono::milliseconds limit = waitLimit());
    /// Stops dovecot (also done by the destructor).
    void stop();

    std::uint16_t port() const { return m_port.number(); }
    /// Dovecot's own log, for failure messages.
    std::string log() const;

private:
    void writeConfig();

    std::filesystem::path m_dir;
    std::string m_user;
    std::string m_password;
    std::string m_mechanisms = "plain";
    const ReservedPort m_port;
    int m_messages = 0;
    pid_t m_pid = -1;
};

/// Runs curl with `arguments`, its output into `outputFile`. Returns curl's exit status (-1
/// when it could not be run or did not end within `limit`).
int runCurl(const std::vector<std::string> &arguments, const std::filesystem::path &outputFile,
            std::chrono::milliseconds limit = waitLimit());
