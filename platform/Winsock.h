#pragma once
// Winsock's error numbers and texts over BSD sockets. The proxy's messages and the logs name
// failures by their Winsock codes, so every failing socket call of platform/Socket and
// platform/UdpSocket records the errno it got as the Winsock code of the same meaning, per
// thread, like WSAGetLastError.

namespace winsock {

inline constexpr int WSABASEERR = 0;
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEPFNOSUPPORT = 10046;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETOOMANYREFS = 10059;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAELOOP = 10062;
inline constexpr int WSAENAMETOOLONG = 10063;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAENOTEMPTY = 10066;
inline constexpr int WSAEPROCLIM = 10067;
inline constexpr int WSAEUSERS = 10068;
inline constexpr int WSAEDQUOT = 10069;
inline constexpr int WSAESTALE = 10070;
inline constexpr int WSAEREMOTE = 10071;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

} // namespace winsock

/// Returns the Winsock code of an errno value. EAGAIN, EWOULDBLOCK and EINPROGRESS all become
/// WSAEWOULDBLOCK, as a non-blocking connect reports it on Winsock; an errno without a Winsock
/// counterpart becomes 20000 + errno, outside every Winsock code, so no failure reads as success
/// or as another failure.
int winsockCodeFromErrno(int error);

/// Returns the calling thread's last recorded Winsock code (0 before any failure).
int WSAGetLastError();
/// Records a Winsock code for the calling thread.
void WSASetLastError(int code);
/// Records the Winsock code of the current errno for the calling thread; returns it.
int recordSocketError();

/// Returns the text of a Winsock error code; "Unknown Error." for a code not in the table.
const char *winsockErrorText(int code);

/// Winsock start-up data; BSD sockets need no start-up, so it only says what was asked for.
struct WSADATA {
    unsigned short wVersion = 0;
    unsigned short wHighVersion = 0;
};

/// Starts the socket layer at `version` (0x0002 for 2.0). Returns 0: there is nothing to start.
int WSAStartup(unsigned short version, WSADATA *data);
/// Returns 0: there is nothing to clean up.
int WSACleanup();
