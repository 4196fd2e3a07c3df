#pragma once
// The store keeps raw bytes from mail heads; the widgets show QString. Bytes that are valid
// UTF-8 are shown as such, any other bytes one character each, so that no byte is lost.

#include <QString>

#include <string>
#include <string_view>

/// Returns the text of the bytes: UTF-8 when they are valid UTF-8, else Latin-1.
QString textFromBytes(std::string_view bytes);
/// Returns the bytes of a text shown by textFromBytes (UTF-8).
std::string bytesFromText(const QString &text);
