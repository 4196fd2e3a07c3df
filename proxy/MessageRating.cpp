// Rating, storing and flagging of a retrieved message on its way to the client.

#include "proxy/MidpointServer.h"
#include "rating/DNSClient.h"
#include "rating/EmailParser.h"
#include "rating/PhraseList.h"
#include "store/Database.h"
#include "store/Error.h"
#include "store/UiPorts.h"

#include <cstring>
#include <ctime>
#include <new>
#include <stdexcept>

namespace {

constexpr std::string_view kSourceFile = "MidpointServer";

/// "2 Jan 2006, 09:05": day, month name, year, hour and a minute of two digits.
std::string displayDate(const HeaderStrings &strings) {
    std::string minute = strings[HeaderStrings::Minute];
    if (minute.size() == 1) minute.insert(0, "0");
    return strings[HeaderStrings::Day] + " " + strings[HeaderStrings::Month] + " " +
           strings[HeaderStrings::Year] + ", " + strings[HeaderStrings::Hour] + ":" + minute;
}

/// Appends bytes to a fixed buffer, refusing to go past its end.
class BoundedWriter {
public:
    BoundedWriter(char *buffer, std::size_t capacity) : m_buffer(buffer), m_capacity(capacity) {}
    void put(std::string_view bytes) {
        if (bytes.size() > m_capacity - m_size) throw std::length_error("flagged text too long");
        std::memcpy(m_buffer + m_size, bytes.data(), bytes.size());
        m_size += bytes.size();
    }
    std::size_t size() const { return m_size; }

private:
    char *m_buffer;
    std::size_t m_capacity;
    std::size_t m_size = 0;
};

} // namespace

int CMidPointServer::rateEmail(char *text, int length, bool store) {
    EmailHeader header;
    HeaderStrings strings;
    {
        // The parser is given back before the store and the views are called: the interface
        // thread uses it too and must never wait for it while the server waits for the views.
        auto parser = emailParser->use();
        parser.parse(text, length);
        header = parser.copyEmailHeader();
        strings = parser.copyHeaderStrings();
        m_firstSubjectOffset = parser.firstSubjectOffset();
        m_lastSubjectOffset = parser.lastSubjectOffset();
    }
    text[length] = '\0';
    // From the 91st RETR of a session on, a message is rated but not stored.
    if (store && retrCount <= kStoredRetrievals && !storeNewEmail(header, strings, text, length))
        return 1;

    const auto &from = strings[HeaderStrings::From];
    const auto &to = strings[HeaderStrings::To];
    const auto &subject = strings[HeaderStrings::Subject];
    if (whiteList->match(from, to, subject)) return 1;
    if (blackList->match(from, to, subject)) return 2;
    // With both block lists off the check asks nothing, and the addresses are not needed.
    if (!dnsblZone1On && !dnsblZone2On) return 0;
    // The block-list check reads the parse's addresses, so it parses the same text again
    // under the parser's lock rather than holding the lock across the store and the views.
    auto parser = emailParser->use();
    parser.parse(text, length);
    return parser.checkDNSBL() ? 2 : 0;
}

bool CMidPointServer::storeNewEmail(const EmailHeader &header, const HeaderStrings &strings,
                                    const char *text, int length) {
    const int number = theDatabase->getNewEmailNumber();
    const auto receiveTime = static_cast<std::int32_t>(std::time(nullptr));
    if (number < 0 || number >= theDatabase->readEmailCounter()) return false;
    if (length < 1 || length > twd::maxTextLength) return false;
    EmailSlot email;
    email.from = header.from;
    email.to = header.to;
    email.subject = header.subject;
    email.day = header.day;
    email.month = header.month;
    email.year = header.year;
    email.hour = header.hour;
    email.minute = header.minute;
    email.headerSize = header.headerSize;
    email.textLength = length;
    email.receiveTime = receiveTime;
    email.flag = 0;
    email.text.assign(text, static_cast<std::size_t>(length));
    theDatabase->setEmailHeader(number, folderNames[FOLDER_NEWA], email);
    if (theHeadersView->getFolderNumber() == 0)
        theHeadersView->addHeaderRow({strings[HeaderStrings::From], strings[HeaderStrings::Subject],
                                      displayDate(strings), strings[HeaderStrings::To],
                                      std::to_string(number), std::to_string(receiveTime)});
    theFoldersView->updateFolderCounts();
    return true;
}

int CMidPointServer::addSpamToSubject(char *text, int length, const std::string &flagWord) {
    const std::int32_t first = m_firstSubjectOffset;
    const std::int32_t last = m_lastSubjectOffset;
    try {
        BoundedWriter out(workBuf.data(), workBuf.size() - 1);
        if (first == 0 && last == 0) out.put("Subject: " + flagWord + "\r\n");
        for (int i = 0; i < length; ++i) {
            out.put(std::string_view(text + i, 1));
            const int count = i + 1;
            if ((first == 0 || count != first) && (last == 0 || count != last)) continue;
            out.put(flagWord);
            // An encoded word must stand apart from the flag word to stay one (RFC 2047).
            if (count + 1 < length && text[count] == '=' && text[count + 1] == '?') out.put(" ");
        }
        workBuf[out.size()] = '\0';
        std::memcpy(text, workBuf.data(), out.size());
        return static_cast<int>(out.size());
    } catch (const std::exception &) {
        // The text stays as it came, unflagged but whole.
        [[maybe_unused]] const CError logged("Some Error", "CMidPointServer::addSpamToSubject",
                                             __LINE__, kSourceFile);
        return length;
    }
}
