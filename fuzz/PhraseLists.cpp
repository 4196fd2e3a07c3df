// A phrase-list file ("wlist.bin", "blist.bin") as the server thread loads it, every loaded rule
// matched against a head that holds its phrase, a few ordinary heads matched against the whole
// list, and the list saved and loaded again.

#include "fuzz/support/FuzzTarget.h"
#include "rating/PhraseList.h"
#include "tests/support/TempWorkDir.h"

#include <algorithm>

namespace {

constexpr const char *kFile = "blist.bin";
/// The rules matched one by one; the rest of a long list is matched only as a whole.
constexpr std::size_t kRulesMatchedAlone = 32;

struct Head {
    std::string from, to, subject;
};

const Head kHeads[] = {
    {"\"Alice Example\" <alice@example.com>", "bob@example.org", "Re: minutes of Monday"},
    {"deals@cheap-pills.example", "undisclosed-recipients:;", "=?utf-8?B?RlJFRSBvZmZlcg==?="},
    {"", "", ""},
};

std::string upperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return text;
}

/// A head whose field of the rule holds the phrase between other text.
Head headHolding(const PhraseRule &rule, const std::string &phrase) {
    Head head{"sender@example.com", "me@example.com", "hello"};
    std::string &field = rule.field == 0 ? head.from : rule.field == 1 ? head.subject : head.to;
    field = "<" + phrase + ">";
    return head;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    enterFuzzWorkDir();
    TempWorkDir::writeFile(kFile, asText(std::span(data, size)));

    CPhraseList list(kFile);
    const bool loaded = list.load();
    const std::vector<PhraseRule> rules = list.copyRules();
    if (!loaded) fuzzCheck(rules.empty(), "a list that did not load keeps its rules");
    for (const PhraseRule &rule : rules)
        fuzzCheck(rule.phrase.size() < CPhraseList::kPhraseBufferSize &&
                      rule.phrase.find('\0') == std::string::npos,
                  "a loaded phrase fits its buffer and ends at its NUL");

    for (std::size_t i = 0; i < std::min(rules.size(), kRulesMatchedAlone); ++i) {
        CPhraseList alone("unused.bin");
        alone.setRules({rules[i]});
        const Head head = headHolding(rules[i], rules[i].phrase);
        fuzzCheck(alone.match(head.from, head.to, head.subject), "a rule matches its phrase");
        if (rules[i].caseSensitive != 0) continue;
        const Head upper = headHolding(rules[i], upperCase(rules[i].phrase));
        fuzzCheck(alone.match(upper.from, upper.to, upper.subject),
                  "a rule without case matches its phrase in capitals");
    }
    for (const Head &head : kHeads) {
        const bool matched = list.match(head.from, head.to, head.subject);
        fuzzCheck(!matched || !rules.empty(), "an empty list matches nothing");
    }

    // Saving cuts phrases over 85 bytes to 84; loading that file gives the same rules again.
    fuzzCheck(list.save(), "the list is saved");
    CPhraseList again(kFile);
    fuzzCheck(again.load(), "a saved list loads");
    std::vector<PhraseRule> expected = rules;
    for (PhraseRule &rule : expected)
        if (rule.phrase.size() > CPhraseList::kMaxSavedLength)
            rule.phrase.resize(CPhraseList::kCutLength);
    fuzzCheck(again.copyRules() == expected, "a saved list loads as it was");
    return 0;
}
