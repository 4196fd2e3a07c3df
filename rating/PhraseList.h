#pragma once
// The white and black phrase lists: rules that look for a phrase in the From, Subject or To
// text of a message, kept in memory and in a small binary file of their own.

#include "platform/ProcessObject.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

/// One rule of a phrase list.
struct PhraseRule {
    std::string phrase;
    std::uint8_t field = 0;         ///< 0 From, 1 Subject, 2 To
    std::uint8_t caseSensitive = 0; ///< 0: the case of the letters does not count

    bool operator==(const PhraseRule &) const = default;
};

/// What a phrase list needs of the list control of its editor: rows of three text columns
/// (phrase, field, case). The dialogs implement it over their widgets.
class PhraseListCtrl {
public:
    virtual ~PhraseListCtrl() = default;
    virtual int rowCount() const = 0;
    /// Returns the text of one cell; column 0 phrase, 1 field, 2 case.
    virtual std::string cellText(int row, int column) const = 0;
    /// Inserts a row at `row` with `phrase` in column 0 and the other columns empty.
    virtual void insertRow(int row, const std::string &phrase) = 0;
    virtual void setCellText(int row, int column, const std::string &text) = 0;
};

class CPhraseList {
public:
    /// The longest phrase that save writes whole; a longer one is cut to kCutLength.
    static constexpr std::size_t kMaxSavedLength = 85, kCutLength = 84;
    /// The room load gives one stored phrase with its NUL.
    static constexpr std::int32_t kPhraseBufferSize = 200;
    /// The most rules a list file holds, and so the most a list saves. Rules are typed one by
    /// one: no real list comes near this, and a list of it still fits in memory at ease.
    static constexpr std::int32_t kMaxRules = 100'000;
    /// The largest list file: kMaxRules records with the longest phrase load takes. A larger
    /// file is damaged.
    static constexpr std::size_t kMaxFileSize =
        4 + static_cast<std::size_t>(kMaxRules) * (6 + kPhraseBufferSize);
    static_assert(4 + static_cast<std::size_t>(kMaxRules) * (6 + kMaxSavedLength + 1) <=
                      kMaxFileSize,
                  "every list that save writes loads");

    explicit CPhraseList(std::string fileName);
    CPhraseList(const CPhraseList &) = delete;
    CPhraseList &operator=(const CPhraseList &) = delete;

    /// Writes every rule to the file, replacing it; phrases longer than 85 bytes are cut to 84,
    /// in memory too. Returns false, with the file as it was, when it cannot be written or the
    /// list holds more than kMaxRules rules, which no load would take.
    bool save();
    /// Replaces the rules by the file's. Returns false, rules unchanged, when the file cannot
    /// be opened, is empty, or is damaged (no regular file, a negative count, a count or length
    /// that the file does not hold, more than kMaxRules rules, more than kMaxFileSize bytes;
    /// the first and the last two are noted in the error log).
    bool load();
    /// Returns true when some rule's phrase occurs in the text of its field.
    bool match(const std::string &from, const std::string &to, const std::string &subject);
    /// Replaces the rules by the control's rows, then saves. Returns save's result: false
    /// when the file keeps its old rules (the new ones are in memory all the same). A control
    /// of more than kMaxRules rows changes nothing and gives false.
    bool readListCtrl(const PhraseListCtrl &control);
    /// Loads the file, then appends one row per rule to the control (none when load fails).
    void fillListCtrl(PhraseListCtrl &control);

    /// Returns a copy of the rules, in list order.
    std::vector<PhraseRule> copyRules();
    /// Replaces the rules in memory (the file is not written).
    void setRules(std::vector<PhraseRule> newRules);
    const std::string &getFileName() const { return fileName; }

private:
    std::vector<PhraseRule> rules;
    std::mutex listLock;
    std::string fileName;
};

inline constexpr const char *whiteListFileName = "wlist.bin";
inline constexpr const char *blackListFileName = "blist.bin";

extern ProcessObject<CPhraseList> whiteList; ///< whiteListFileName
extern ProcessObject<CPhraseList> blackList; ///< blackListFileName
