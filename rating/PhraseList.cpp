#include "rating/PhraseList.h"

#include "platform/ByteOrder.h"
#include "platform/Files.h"
#include "rating/DataFile.h"
#include "rating/EmailParser.h"
#include "store/Error.h"

#include <optional>
#include <span>

ProcessObject<CPhraseList> whiteList;
ProcessObject<CPhraseList> blackList;

namespace {

void noteTooManyRules(const std::string &fileName, std::int32_t count) {
    [[maybe_unused]] const CError logged(fileName + " counts " + std::to_string(count) +
                                             " rules, more than any phrase list can hold (" +
                                             std::to_string(CPhraseList::kMaxRules) +
                                             " rules); not loaded, the list keeps its rules",
                                         "CPhraseList::load", __LINE__, sourceFileName(__FILE__));
}

/// The rules of a list file, or nullopt when the file does not hold what its count and
/// lengths announce. A count of more rules than any list holds is noted.
std::optional<std::vector<PhraseRule>> parseRules(const std::string &fileName,
                                                  std::span<const std::uint8_t> bytes) {
    ByteReader reader(bytes);
    const auto count = reader.le32Signed();
    // No save writes a negative count: it is damage, not an empty list.
    if (!count || *count < 0) return std::nullopt;
    if (*count > CPhraseList::kMaxRules) {
        noteTooManyRules(fileName, *count);
        return std::nullopt;
    }
    std::vector<PhraseRule> rules;
    for (std::int32_t i = 0; i < *count; ++i) {
        PhraseRule rule;
        const auto field = reader.u8();
        const auto caseSensitive = reader.u8();
        const auto n = reader.le32Signed();
        if (!field || !caseSensitive || !n || *n < 1 || *n > CPhraseList::kPhraseBufferSize)
            return std::nullopt;
        const auto stored = reader.take(static_cast<std::size_t>(*n));
        if (!stored) return std::nullopt;
        rule.field = *field;
        rule.caseSensitive = *caseSensitive;
        const std::string_view text(reinterpret_cast<const char *>(stored->data()), stored->size());
        rule.phrase = std::string(text.substr(0, text.find('\0')));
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
    ByteWriter out;
    {
        std::lock_guard lock(listLock);
        // A file that load would refuse would lose the whole list at the next start.
        if (rules.size() > static_cast<std::size_t>(kMaxRules)) return false;
        out.le32(static_cast<std::uint32_t>(rules.size()));
        for (auto &rule : rules) {
            if (rule.phrase.size() > kMaxSavedLength) rule.phrase.resize(kCutLength);
            out.u8(rule.field).u8(rule.caseSensitive);
            out.le32(static_cast<std::uint32_t>(rule.phrase.size() + 1)).text(rule.phrase).u8(0);
        }
    }
    return writeWholeFile(fileName, out.bytes());
}

bool CPhraseList::load() {
    const auto bytes = readDataFile(fileName, kMaxFileSize, "phrase list",
                                    ", the list keeps its rules", "CPhraseList::load");
    if (!bytes) return false;
    // A damaged file is treated as a missing one, so the list keeps the rules it had.
    auto read = parseRules(fileName, *bytes);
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

bool CPhraseList::readListCtrl(const PhraseListCtrl &control) {
    // Rules that could not be saved would hold in memory only until the next start.
    if (control.rowCount() > kMaxRules) return false;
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
    return save();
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
