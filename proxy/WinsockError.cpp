#include "proxy/MidpointServer.h"

#include "platform/Ascii.h"
#include "store/Error.h"

#include <algorithm>
#include <iterator>

namespace {

struct CodeText {
    int code;
    const char *text;
};

// Sorted by code, for the binary search.
constexpr CodeText kWinsockTexts[] = {
    {0, "WSABASEERR, [0] No Error"},
    {10004, "WSAEINTR, [10004] Interrupted system call"},
    {10009, "WSAEBADF, [10009] Bad file number"},
    {10013, "WSAEACCES, [10013] Permission denied"},
    {10014, "WSAEFAULT, [10014] Bad address"},
    {10022, "WSAEINVAL, [10022] Invalid argument"},
    {10024, "WSAEMFILE, [10024] Too many open files"},
    {10035, "WSAEWOULDBLOCK, [10035] Operation would block"},
    {10036, "WSAEINPROGRESS, [10036] Operation now in progress"},
    {10037, "WSAEALREADY, [10037] Operation already in progress"},
    {10038, "WSAENOTSOCK, [10038] Socket operation on non-socket"},
    {10039, "WSAEDESTADDRREQ, [10039] Destination address required"},
    {10040, "WSAEMSGSIZE, [10040] Message too long"},
    {10041, "WSAEPROTOTYPE, [10041] Protocol wrong type for socket"},
    {10042, "WSAENOPROTOOPT, [10042] Bad protocol option"},
    {10043, "WSAEPROTONOSUPPORT, [10043] Protocol not supported"},
    {10044, "WSAESOCKTNOSUPPORT, [10044] Socket type not supported"},
    {10045, "WSAEOPNOTSUPP, [10045] Operation not supported on socket"},
    {10046, "WSAEPFNOSUPPORT, [10046] Protocol family not supported"},
    {10047, "WSAEAFNOSUPPORT, [10047] Address family not supported by protocol family"},
    {10048, "WSAEADDRINUSE, [10048] Address already in use"},
    {10049, "WSAEADDRNOTAVAIL, [10049] Can't assign requested address"},
    {10050, "WSAENETDOWN, [10050] Network is down"},
    {10051, "WSAENETUNREACH, [10051] Network is unreachable"},
    {10052, "WSAENETRESET, [10052] Net dropped connection or reset"},
    {10053, "WSAECONNABORTED, [10053] Software caused connection abort"},
    {10054, "WSAECONNRESET, [10054] Connection reset by peer"},
    {10055, "WSAENOBUFS, [10055] No buffer space available"},
    {10056, "WSAEISCONN, [10056] Socket is already connected"},
    {10057, "WSAENOTCONN, [10057] Socket is not connected"},
    {10058, "WSAESHUTDOWN, [10058] Can't send after socket shutdown"},
    {10059, "WSAETOOMANYREFS, [10059] Too many references, can't splice"},
    {10060, "WSAETIMEDOUT, [10060] Connection timed out"},
    {10061, "WSAECONNREFUSED, [10061] Connection refused"},
    {10062, "WSAELOOP, [10062] Too many levels of symbolic links"},
    {10063, "WSAENAMETOOLONG, [10063] File name too long"},
    {10064, "WSAEHOSTDOWN, [10064] Host is down"},
    {10065, "WSAEHOSTUNREACH, [10065] No Route to Host"},
    {10066, "WSAENOTEMPTY, [10066] Directory not empty"},
    {10067, "WSAEPROCLIM, [10067] Too many processes"},
    {10068, "WSAEUSERS, [10068] Too many users"},
    {10069, "WSAEDQUOT, [10069] Disc Quota Exceeded"},
    {10070, "WSAESTALE, [10070] Stale NFS file handle"},
    {10071, "WSAEREMOTE, [10071] Too many levels of remote in path"},
    {10091, "WSASYSNOTREADY, [10091] Network SubSystem is unavailable"},
    {10092, "WSAVERNOTSUPPORTED, [10092] WINSOCK DLL Version out of range"},
    {10093, "WSANOTINITIALISED, [10093] Successful WSASTARTUP not yet performed"},
    {11001, "WSAHOST_NOT_FOUND, [11001] Host not found"},
    {11002, "WSATRY_AGAIN, [11002] Non-Authoritative Host not found"},
    {11003, "WSANO_RECOVERY, [11003] Non-Recoverable errors: FORMERR, REFUSED, NOTIMP"},
    {11004, "WSANO_DATA, [11004] Valid name, no data record of requested"},
};

static_assert(std::is_sorted(std::begin(kWinsockTexts), std::end(kWinsockTexts),
                             [](const CodeText &a, const CodeText &b) { return a.code < b.code; }));

} // namespace

const char *winsockErrorText(int code) {
    const auto *found =
        std::lower_bound(std::begin(kWinsockTexts), std::end(kWinsockTexts), code,
                         [](const CodeText &entry, int wanted) { return entry.code < wanted; });
    if (found == std::end(kWinsockTexts) || found->code != code) return "Unknown Error.";
    return found->text;
}

void throwWinsockError(std::string_view step, std::string_view where, int line,
                       std::string_view file) {
    const int code = WSAGetLastError();
    throw CError(step, where, "Winsock Error: ", code, winsockErrorText(code), line, file);
}

void toUpperCopy(const char *source, char *destination) {
    do {
        *destination++ = toAsciiUpper(*source);
    } while (*source++ != '\0');
}
