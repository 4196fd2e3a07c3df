#pragma once
// What the fetch benchmarks share: messages as a POP3 server sends them and as a Maildir holds
// them, a mail client that fetches a whole session, CPU clocks of the process and of one
// thread, and the median of a run's figures.

#include "tests/support/FakeMailClient.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

inline constexpr char kUser[] = "vexlo";
inline constexpr char kPassword[] = "bench-secret";

/// A message as a POP3 server sends it: CR LF line ends, dot-stuffed, with the end line.
inline std::string asRetrReply(std::string raw) {
    if (raw.starts_with("From "))
        raw.erase(0, raw.find('\n') + 1); // the mbox separator is not part of the message
    std::string wire = "+OK message follows\r\n";
    wire.reserve(raw.size() + raw.size() / 16 + 64);
    std::size_t start = 0;
    while (start < raw.size()) {
        auto end = raw.find('\n', start);
        if (end == std::string::npos) end = raw.size();
        std::string_view line(raw.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with(".")) wire += '.';
        wire.append(line);
        wire += "\r\n";
        start = end + 1;
    }
    return wire + ".\r\n";
}

/// The reply to a RETR of a message of about `size` bytes: a head, then lines of text.
inline std::string largeReply(std::size_t size) {
    std::string message = "From: sender@example.com\r\nTo: me@example.com\r\n"
                          "Subject: a large attachment\r\n"
                          "Date: Mon, 02 Jan 2006 09:05:30 +0100\r\n\r\n";
    message.reserve(size + 128);
    for (int line = 0; message.size() < size; ++line)
        message += "line " + std::to_string(line) +
                   " of a long body, base64-like text QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=\r\n";
    return asRetrReply(message);
}

/// The message of a reply as a Maildir file holds it: no status line, no dot-stuffing, no end
/// line.
inline std::string messageOf(const std::string &reply) {
    std::string message;
    message.reserve(reply.size());
    std::size_t start = reply.find("\r\n") + 2;
    const std::size_t end = reply.size() - 3; // the final ".\r\n"
    while (start < end) {
        const std::size_t lineEnd = reply.find("\r\n", start) + 2;
        const std::size_t stuffed = reply[start] == '.' ? 1 : 0;
        message.append(reply, start + stuffed, lineEnd - start - stuffed);
        start = lineEnd;
    }
    return message;
}

inline double seconds(const timeval &t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

/// CPU time (user and system) of the whole process, or of the calling thread.
inline double cpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline double threadCpuSeconds() {
    return cpuSeconds(RUSAGE_THREAD);
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Fetch {
    double seconds = 0;
    double cpu = 0; ///< of the whole process while the fetch ran
};

/// One session in which the client logs in when `login` is set, retrieves the messages
/// `first` + 1 to `first` + `count` and quits. Throws when a message comes back short.
inline void fetchSession(std::uint16_t port, const std::vector<std::string> &replies,
                         std::size_t first, std::size_t count, bool login) {
    FakeMailClient client;
    if (!client.connect(port) || !client.readLine()) throw std::runtime_error("no greeting");
    if (login) {
        client.send(std::string("USER ") + kUser + "\r\n");
        client.readLine();
        client.send(std::string("PASS ") + kPassword + "\r\n");
        const auto answer = client.readLine();
        if (!answer || !answer->starts_with("+OK")) throw std::runtime_error("login refused");
    }
    for (std::size_t i = first; i < first + count; ++i) {
        client.send("RETR " + std::to_string(i + 1) + "\r\n");
        const auto reply = client.readMultiLine(std::chrono::seconds(60));
        if (!reply || reply->size() + 64 < replies[i].size())
            throw std::runtime_error("message " + std::to_string(i + 1) + " lost at port " +
                                     std::to_string(port) + ": " +
                                     std::to_string(reply ? reply->size() : 0) + " of " +
                                     std::to_string(replies[i].size()) + " bytes");
    }
    client.send("QUIT\r\n");
    client.readLine();
    client.waitClosed();
}

/// Fetches every message in one session, logging in first when `login` is set.
inline Fetch fetchAll(std::uint16_t port, const std::vector<std::string> &replies, bool login) {
    const double cpuStart = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    fetchSession(port, replies, 0, replies.size(), login);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            cpuSeconds() - cpuStart};
}

} // namespace bench
