#pragma once
// The labelled corpus the benchmarks read (VEXLO_BENCH_CORPUS: 600 spam and 600 wanted raw
// messages, one a file), raw and as the store keeps it.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

/// The files of one kind ("spam" or "ham"), sorted by name. A missing corpus ends the
/// benchmark with a message naming the folder.
inline std::vector<std::filesystem::path> corpusFiles(std::string_view kind) {
    const auto folder = std::filesystem::path(VEXLO_BENCH_CORPUS) / kind;
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        files.push_back(it->path());
    if (error || files.empty()) {
        std::fprintf(stderr, "No benchmark corpus in %s\n", folder.c_str());
        std::exit(EXIT_FAILURE);
    }
    std::sort(files.begin(), files.end());
    return files;
}

/// The whole content of a file.
inline std::string readWhole(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The messages of one kind as the store keeps them: CR LF line ends, at most 4,999 bytes.
inline std::vector<std::string> storedTexts(std::string_view kind) {
    std::vector<std::string> texts;
    for (const auto &file : corpusFiles(kind)) {
        std::string text;
        for (const char c : readWhole(file)) {
            if (c == '\n') text.push_back('\r');
            text.push_back(c);
        }
        texts.push_back(text.substr(0, 4'999));
    }
    return texts;
}

struct StoredCorpus {
    std::vector<std::string> spam, wanted;
};

/// The whole corpus as the store keeps it, read at the first call.
inline const StoredCorpus &storedCorpus() {
    static const StoredCorpus corpus{storedTexts("spam"), storedTexts("ham")};
    return corpus;
}

} // namespace bench
