/*
 * Converts between stored bytes and shown text so that no byte is lost.
 */
#include "desktop/support/TextBytes.h"

#include <QStringDecoder>

QString textFromBytes(std::string_view bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString text = utf8.decode(view);
    // When the bytes are not valid UTF-8, the whole field falls back to Latin-1, which maps each
    // byte to one character.
    if (utf8.hasError()) return QString::fromLatin1(view);
    return text;
}

std::string bytesFromText(const QString &text) {
    return text.toStdString();
}
