#pragma once
// Mail heads carry text outside ASCII as encoded words ("=?UTF-8?Q?Bj=C3=B6rn?="): a charset,
// "B" (base64) or "Q" (quoted-printable) and the encoded bytes. The views show them decoded;
// the stored bytes stay as they came. The words are found and decoded by the header parser;
// here their bytes become text in their charset.

#include <QString>

#include <string_view>

/// Returns the text of a head field for display: every well-formed encoded word decoded in
/// its charset (any that Qt knows), the blanks between two adjacent encoded words dropped, and
/// every other byte as textFromBytes shows it. A word that cannot be decoded (unknown charset,
/// bad base64) stays as it stands.
QString decodeEncodedWords(std::string_view bytes);
