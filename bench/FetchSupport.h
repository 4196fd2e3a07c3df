#pragma once
// What the fetch benchmarks share: messages as a POP3 server sends them and as a Maildir holds
// them, a mail client that fetches a whole session and counts the spam flagged in it, CPU
// clocks of the process and of one thread, the same rating of the fetched messages that Vexlo
// does, and the median of a run's figures.

#include "proxy/MidpointServer.h"
#include "proxy/SpamFlagWord.h"
#include "rating/BayesFilter.h"
#include "tests/support/FakeMailClient.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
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

/// CPU time (user and system) of the whole process, or of the calling thread. These clocks
/// count exactly; getrusage splits the time by sampled ticks and holds each part from going
/// back, so its sum can stand still for a millisecond or more while a thread computes.
inline double cpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
    timespec time{};
    clock_gettime(clock, &time);
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

inline double threadCpuSeconds() {
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// Whether a reply came flagged as spam: the flag word lies in the head that Vexlo collected.
inline bool flaggedAsSpam(std::string_view reply) {
    return reply.substr(0, CMidPointServer::kHeadBufferSize).find(defaultSpamFlagWord) !=
           std::string_view::npos;
}

struct Fetch {
    double seconds = 0;
    double cpu = 0;                     ///< of the whole process while the fetch ran
    std::optional<std::size_t> flagged; ///< replies flagged as spam, when the client saw them
};

/// One session in which the client logs in when `login` is set, retrieves the messages
/// `first` + 1 to `first` + `count` and quits. Returns how many came flagged as spam. Throws
/// when a message comes back short.
inline std::size_t fetchSession(std::uint16_t port, const std::vector<std::string> &replies,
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
    std::size_t flagged = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        client.send("RETR " + std::to_string(i + 1) + "\r\n");
        const auto reply = client.readMultiLine(std::chrono::seconds(60));
        if (!reply || reply->size() + 64 < replies[i].size())
            throw std::runtime_error("message " + std::to_string(i + 1) + " lost at port " +
                                     std::to_string(port) + ": " +
                                     std::to_string(reply ? reply->size() : 0) + " of " +
                                     std::to_string(replies[i].size()) + " bytes");
        flagged += flaggedAsSpam(*reply);
    }
    client.send("QUIT\r\n");
    client.readLine();
    client.waitClosed();
    return flagged;
}

/// Fetches every message in one session, logging in first when `login` is set.
inline Fetch fetchAll(std::uint16_t port, const std::vector<std::string> &replies, bool login) {
    const double cpuStart = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const std::size_t flagged = fetchSession(port, replies, 0, replies.size(), login);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            cpuSeconds() - cpuStart, flagged};
}

/// The texts of the replies as Vexlo rates them: behind the status line, up to where the
/// collection of the head stops (with the end line when the message ends first). A reply that
/// waits whole is collected in full pieces, so exactly to kHeadFullAt bytes; a server that
/// sends in smaller runs, or with another status line, gives Vexlo a few bytes more or less.
inline std::vector<std::string_view> ratedTexts(const std::vector<std::string> &replies) {
    std::vector<std::string_view> texts;
    for (const std::string_view reply : replies) {
        const std::size_t text = reply.find("\r\n") + 2;
        const std::size_t end =
            std::min(reply.size(), static_cast<std::size_t>(CMidPointServer::kHeadFullAt));
        texts.push_back(reply.substr(text, end - text));
    }
    return texts;
}

struct Rating {
    double cpu = 0;       ///< of the calling thread
    std::size_t spam = 0; ///< texts found spam
};

/// Rates each text once with the process's Bayes filter on the calling thread, as Vexlo rates
/// a message that its lists leave undecided.
inline Rating rateTexts(const std::vector<std::string_view> &texts) {
    Rating rating;
    const double start = threadCpuSeconds();
    for (const std::string_view text : texts)
        rating.spam += bayesFilter->isSpam(text);
    rating.cpu = threadCpuSeconds() - start;
    return rating;
}

/// Ends the run unless Vexlo rated with a trained filter that is on: the model is there, the
/// switch is on, and some reply came flagged when the same model finds spam among the texts.
inline void requireTrainedRating(std::optional<std::size_t> flagged, const Rating &rating) {
    if (!bayesFilter->isModelLoaded() || !bayesFilter->isEnabled())
        throw std::runtime_error("the Bayes filter is not trained and on");
    if (flagged && *flagged == 0 && rating.spam > 0)
        throw std::runtime_error("Vexlo flagged none of the " + std::to_string(rating.spam) +
                                 " messages that its filter finds spam");
}

} // namespace bench
