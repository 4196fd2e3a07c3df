/*
 * Translates errno values into Winsock codes, keeps the last code per thread, and gives each known
 * code its text. recordSocketError reads errno, turns it into a Winsock code with
 * winsockCodeFromErrno, and stores it in a thread_local slot, which WSAGetLastError reads back and
 * WSASetLastError overwrites. winsockErrorText finds a code's text by binary search over a table
 * whose order is checked at compile time. WSAStartup and WSACleanup do no work and return 0.
 */
#include "platform/Winsock.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace {

// Each thread has its own slot, starting at 0, so a failure on one thread never changes what
// another thread reads.
thread_local int lastWinsockError = 0;

// One table row: a Winsock code and the text that winsockErrorText returns for it.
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

// Checked at compile time: a row added out of order fails the build instead of letting the
// lower_bound in winsockErrorText miss codes.
static_assert(std::is_sorted(std::begin(kWinsockTexts), std::end(kWinsockTexts),
                             [](const CodeText &a, const CodeText &b) { return a.code < b.code; }));

} // namespace

int winsockCodeFromErrno(int error) {
    using namespace winsock;
    // Where errno is finer than Winsock, several values share one code: EPERM joins EACCES, ENFILE
    // joins EMFILE, EPIPE becomes WSAECONNRESET and ENOMEM becomes WSAENOBUFS.
    switch (error) {
    // errno 0 maps to WSABASEERR, which is also 0, so no error stays no error.
    case 0:
        return WSABASEERR;
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAEBADF;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    // Where EWOULDBLOCK equals EAGAIN, a second label for it would be a duplicate case and would
    // not compile, hence the guard.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    // EINPROGRESS from a non-blocking connect becomes WSAEWOULDBLOCK, not WSAEINPROGRESS, which
    // matches what Socket::connect documents for a connect still under way.
    case EINPROGRESS:
        return WSAEWOULDBLOCK;
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
        return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETOOMANYREFS:
        return WSAETOOMANYREFS;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case ELOOP:
        return WSAELOOP;
    case ENAMETOOLONG:
        return WSAENAMETOOLONG;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    case ENOTEMPTY:
        return WSAENOTEMPTY;
    case EUSERS:
        return WSAEUSERS;
    case EDQUOT:
        return WSAEDQUOT;
    case ESTALE:
        return WSAESTALE;
    case EREMOTE:
        return WSAEREMOTE;
    default:
        // For example, errno 5 gives 20005; the table's codes stop at 11004, so winsockErrorText
        // answers "Unknown Error." for such a value.
        return 20000 + error;
    }
}

int WSAGetLastError() {
    return lastWinsockError;
}

void WSASetLastError(int code) {
    // Stores the value without translation, so any int can be set, including 0 to clear an earlier
    // failure.
    lastWinsockError = code;
}

int recordSocketError() {
    // errno must be read straight after the failing call, since any library call in between may
    // overwrite it; the code is both stored and returned.
    lastWinsockError = winsockCodeFromErrno(errno);
    return lastWinsockError;
}

int WSAStartup(unsigned short version, WSADATA *data) {
    // A null data pointer is accepted and skipped. Both version fields take the requested version,
    // since there is no range to negotiate.
    if (data) {
        data->wVersion = version;
        data->wHighVersion = version;
    }
    return 0;
}

int WSACleanup() {
    return 0;
}

const char *winsockErrorText(int code) {
    // lower_bound returns the first row whose code is not below the one wanted; the check on the
    // next line rejects a code that falls between rows. For example, 10080 lands on the 10091 row
    // and gives "Unknown Error."
    const auto *found =
        std::lower_bound(std::begin(kWinsockTexts), std::end(kWinsockTexts), code,
                         [](const CodeText &entry, int wanted) { return entry.code < wanted; });
    if (found == std::end(kWinsockTexts) || found->code != code) return "Unknown Error.";
    return found->text;
}
