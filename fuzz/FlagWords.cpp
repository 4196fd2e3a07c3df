// The spam flag word file "sFlag.bin" as the proxy and the settings dialog read it, and the
// word written back.

#include "fuzz/support/FuzzTarget.h"
#include "proxy/SpamFlagWord.h"
#include "tests/support/TempWorkDir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    enterFuzzWorkDir();
    TempWorkDir::writeFile(spamFlagFileName, asText(std::span(data, size)));

    const std::string word = readSpamFlagWord();
    fuzzCheck(word.size() >= minSpamFlagLength && word.size() <= maxSpamFlagLength,
              "the word has 2 to 20 characters");
    fuzzCheck(word.find('\0') == std::string::npos, "the word holds no NUL");
    fuzzCheck(writeSpamFlagWord(word), "a word of 2 to 20 characters is stored");
    fuzzCheck(readSpamFlagWord() == word, "a stored word reads back as it was");
    return 0;
}
