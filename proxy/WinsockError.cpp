/*
 * Throws the last Winsock error as a CError with its text, and copies a zero-terminated string in
 * upper case.
 */
#include "proxy/MidpointServer.h"

#include "platform/Ascii.h"
#include "store/Error.h"

void throwWinsockError(std::string_view step, std::string_view where, int line,
                       std::string_view file) {
    const int code = WSAGetLastError();
    throw CError(step, where, "Winsock Error: ", code, winsockErrorText(code), line, file);
}

void toUpperCopy(const char *source, char *destination) {
    // The loop ends only after the terminator has been written.
    do {
        *destination++ = toAsciiUpper(*source);
    } while (*source++ != '\0');
}
