#include "desktop/support/EncodedWords.h"

#include "desktop/support/TextBytes.h"

#include <QByteArray>
#include <QStringDecoder>

#include <optional>

namespace {

/// One encoded word found at the start of a text.
struct EncodedWord {
    QByteArray charset;
    QByteArray bytes;   // decoded, still in the charset
    std::size_t length; // of the whole word in the text
};

bool isTokenByte(char c) {
    // No blank, control or delimiter of the word may occur in its charset or encoding.
    return static_cast<unsigned char>(c) > ' ' && c != '?' && c != '=' && c != 0x7f;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<QByteArray> decodeQ(std::string_view text) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            out += ' ';
        } else if (text[i] == '=') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<QByteArray> decodeB(std::string_view text) {
    const auto result =
        QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return *result;
}

/// The encoded word that `text` begins with ("=?charset?B?...?="), or nothing.
std::optional<EncodedWord> encodedWordAt(std::string_view text) {
    if (text.substr(0, 2) != "=?") return std::nullopt;
    std::size_t i = 2;
    while (i < text.size() && isTokenByte(text[i]))
        ++i;
    if (i == 2 || i + 3 > text.size() || text[i] != '?' || text[i + 2] != '?') return std::nullopt;
    std::string_view charset = text.substr(2, i - 2);
    charset = charset.substr(0, charset.find('*')); // a language tag follows the star
    const char encoding = text[i + 1];
    const std::size_t begin = i + 3;
    const std::size_t end = text.find("?=", begin);
    if (end == std::string_view::npos || charset.empty()) return std::nullopt;
    const std::string_view encoded = text.substr(begin, end - begin);
    for (const char c : encoded)
        if (c == '?' || static_cast<unsigned char>(c) <= ' ') return std::nullopt;
    std::optional<QByteArray> bytes;
    if (encoding == 'B' || encoding == 'b')
        bytes = decodeB(encoded);
    else if (encoding == 'Q' || encoding == 'q')
        bytes = decodeQ(encoded);
    if (!bytes) return std::nullopt;
    return EncodedWord{QByteArray(charset.data(), static_cast<qsizetype>(charset.size())), *bytes,
                       end + 2};
}

/// The text of decoded bytes in their charset; nothing when Qt does not know the charset or
/// the bytes are not text in it.
std::optional<QString> inCharset(const QByteArray &charset, const QByteArray &bytes) {
    // Plain ASCII is a subset of what textFromBytes reads.
    if (charset.compare("us-ascii", Qt::CaseInsensitive) == 0)
        return textFromBytes(bytes.toStdString());
    QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid()) return std::nullopt;
    QString text = decoder.decode(bytes);
    // A NUL would end the text where a list shows it.
    if (decoder.hasError() || text.contains(QChar(0))) return std::nullopt;
    return text;
}

} // namespace

QString decodeEncodedWords(std::string_view bytes) {
    QString out;
    // Adjacent words of one charset are decoded together: a character may be split
    // between two of them.
    QByteArray runCharset, runBytes;
    std::size_t runStart = 0, runEnd = 0;
    const auto flush = [&] {
        if (runEnd == runStart) return;
        const std::optional<QString> text = inCharset(runCharset, runBytes);
        out += text ? *text : textFromBytes(bytes.substr(runStart, runEnd - runStart));
        runBytes.clear();
        runStart = runEnd = 0;
    };
    std::size_t pos = 0, literalFrom = 0;
    while ((pos = bytes.find("=?", pos)) != std::string_view::npos) {
        const std::optional<EncodedWord> word = encodedWordAt(bytes.substr(pos));
        if (!word) {
            pos += 2;
            continue;
        }
        const std::string_view between = bytes.substr(literalFrom, pos - literalFrom);
        // Blanks between two encoded words are no part of the text.
        const bool joined = runEnd == literalFrom && runEnd != runStart &&
                            between.find_first_not_of(" \t\r\n") == std::string_view::npos;
        if (!joined || word->charset.compare(runCharset, Qt::CaseInsensitive) != 0) flush();
        if (!joined) out += textFromBytes(between);
        if (runEnd == runStart) {
            runCharset = word->charset;
            runStart = pos;
        }
        runBytes += word->bytes;
        pos += word->length;
        runEnd = literalFrom = pos;
    }
    flush();
    out += textFromBytes(bytes.substr(literalFrom));
    return out;
}
