#include "desktop/support/EncodedWords.h"

#include "desktop/support/TextBytes.h"
#include "rating/EmailParser.h"

#include <QByteArray>
#include <QStringDecoder>

#include <optional>

namespace {

/// The text of decoded bytes in their charset; nothing when Qt does not know the charset or
/// the bytes are not text in it.
std::optional<QString> inCharset(std::string_view charset, const std::string &bytes) {
    const QByteArray name(charset.data(), static_cast<qsizetype>(charset.size()));
    // Plain ASCII is a subset of what textFromBytes reads.
    if (name.compare("us-ascii", Qt::CaseInsensitive) == 0) return textFromBytes(bytes);
    QStringDecoder decoder(name.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid()) return std::nullopt;
    QString text =
        decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // A NUL would end the text where a list shows it.
    if (decoder.hasError() || text.contains(QChar(0))) return std::nullopt;
    return text;
}

bool sameCharset(std::string_view a, std::string_view b) {
    return QByteArrayView(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QByteArrayView(b.data(), static_cast<qsizetype>(b.size())),
                        Qt::CaseInsensitive) == 0;
}

} // namespace

QString decodeEncodedWords(std::string_view bytes) {
    QString out;
    // Adjacent words of one charset are decoded together: a character may be split
    // between two of them.
    std::string_view runCharset;
    std::string runBytes;
    std::size_t runStart = 0, runEnd = 0;
    const auto flush = [&] {
        if (runEnd == runStart) return;
        const std::optional<QString> text = inCharset(runCharset, runBytes);
        out += text ? *text : textFromBytes(bytes.substr(runStart, runEnd - runStart));
        runBytes.clear();
        runStart = runEnd = 0;
    };
    std::size_t literalFrom = 0;
    while (std::optional<EncodedWord> word = CEmailParser::findEncodedWord(bytes, literalFrom)) {
        const std::string_view between = bytes.substr(literalFrom, word->begin - literalFrom);
        // Blanks between two encoded words are no part of the text.
        const bool joined = runEnd == literalFrom && runEnd != runStart &&
                            between.find_first_not_of(" \t\r\n") == std::string_view::npos;
        if (!joined || !sameCharset(word->charset, runCharset)) flush();
        if (!joined) out += textFromBytes(between);
        if (runEnd == runStart) {
            runCharset = word->charset;
            runStart = word->begin;
        }
        runBytes += word->bytes;
        runEnd = literalFrom = word->end;
    }
    flush();
    out += textFromBytes(bytes.substr(literalFrom));
    return out;
}
