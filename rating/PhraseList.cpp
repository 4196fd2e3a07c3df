#include "rating/PhraseList.h"

#include "rating/EmailParser.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <span>

ProcessObject<CPhraseList> whiteList;
ProcessObject<CPhraseList> blackList;

namespace {

constexpr std::size_t kCountSize = 4, kRecordHeadSize = 6;

std::int32_t loadLe32(const std::uint8_t *b) {
    return static_cast<std::int32_t>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                                     std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24);
}

void appendLe32(std::string &out, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>(v >> shift & 0xFF));
}

/// The rules of a list file, or nullopt when the file does not hold what its count and
/// lengths announce.
std::optional<std::vector<PhraseRule>> parseRules(std::span<const std::uint8_t> bytes) {
    const std::int32_t count = loadLe32(bytes.data());
    std::vector<PhraseRule> rules;
    std::size_t pos = kCountSize;
    for (std::int32_t i = 0; i < count; ++i) {
        if (bytes.size() - pos < kRecordHeadSize) return std::nullopt;
        PhraseRule rule;
        rule.field = bytes[pos];
        rule.caseSensitive = bytes[pos + 1];
        const std::int32_t n = loadLe32(&bytes[pos + 2]);
        pos += kRecordHeadSize;
        if (n < 1 || n > CPhraseList::kPhraseBufferSize ||
            bytes.size() - pos < static_cast<std::size_t>(n))
            return std::nullopt;
        const std::string_view stored(reinterpret_cast<const char *>(&bytes[pos]),
                                      static_cast<std::size_t>(n));
        rule.phrase = std::string(stored.substr(0, stored.find('\0')));
        pos += static_cast<std::size_t>(n);
        rules.push_back(std::move(rule));
    }
    return rules;
}

bool contains(const std::string &text, const PhraseRule &rule) {
    if (rule.caseSensitive != 0) return text.find(rule.phrase) != std::string::npos;
    return findNoCase(text, rule.phrase, 0) >= 0;
}

} // namespace

CPhraseList::CPhraseList(std::string fileName) : fileName(std::move(fileName)) {
}

bool CPhraseList::save() {
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    std::lock_guard lock(listLock);
    std::string bytes;
    appendLe32(bytes, static_cast<std::int32_t>(rules.size()));
    for (auto &rule : rules) {
        bytes.push_back(static_cast<char>(rule.field));
        bytes.push_back(static_cast<char>(rule.caseSensitive));
        if (rule.phrase.size() > kMaxSavedLength) rule.phrase.resize(kCutLength);
        appendLe32(bytes, static_cast<std::int32_t>(rule.phrase.size() + 1));
        bytes.append(rule.phrase).push_back('\0');
    }
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return true;
}

bool CPhraseList::load() {
    std::ifstream file(fileName, std::ios::binary);
    if (!file) return false;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
    // A damaged file is treated as a missing one, so the list keeps the rules it had.
    if (bytes.size() < kCountSize) return false;
    auto read = parseRules(bytes);
    if (!read) return false;
    std::lock_guard lock(listLock);
    rules = std::move(*read);
    return true;
}

bool CPhraseList::match(const std::string &from, const std::string &to,
                        const std::string &subject) {
    std::lock_guard lock(listLock);
    for (const auto &rule : rules) {
        // A stored field other than From and Subject is searched in To, as the editor reads
        // any other field text.
        const std::string &text = rule.field == 0 ? from : rule.field == 1 ? subject : to;
        if (contains(text, rule)) return true;
    }
    return false;
}

void CPhraseList::readListCtrl(const PhraseListCtrl &control) {
    {
        std::lock_guard lock(listLock);
        rules.clear();
        for (int row = 0; row < control.rowCount(); ++row) {
            PhraseRule rule;
            rule.phrase = control.cellText(row, 0);
            const std::string field = control.cellText(row, 1);
            rule.field = field == "From" ? 0 : field == "Subject" ? 1 : 2;
            rule.caseSensitive = control.cellText(row, 2) == "Insensitive" ? 0 : 1;
            rules.push_back(std::move(rule));
        }
    }
    save();
}

void CPhraseList::fillListCtrl(PhraseListCtrl &control) {
    if (!load()) return;
    static constexpr const char *kFields[] = {"From", "Subject", "To"};
    static constexpr const char *kCases[] = {"Insensitive", "Sensitive"};
    std::lock_guard lock(listLock);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const int row = static_cast<int>(i);
        control.insertRow(row, rules[i].phrase);
        if (rules[i].field <= 2) control.setCellText(row, 1, kFields[rules[i].field]);
        if (rules[i].caseSensitive <= 1)
            control.setCellText(row, 2, kCases[rules[i].caseSensitive]);
    }
}

std::vector<PhraseRule> CPhraseList::copyRules() {
    std::lock_guard lock(listLock);
    return rules;
}

void CPhraseList::setRules(std::vector<PhraseRule> newRules) {
    std::lock_guard lock(listLock);
    rules = std::move(newRules);
}
