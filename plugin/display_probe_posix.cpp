#include "display_probe.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// How long a display may take to answer the opening of a connection. The toolkit's own connection
// waits without limit, so a display that accepts and never answers would hold the host for ever.
constexpr std::chrono::milliseconds kDisplayAnswerTime{2000};
using TClock = std::chrono::steady_clock;

enum class TDisplayAnswer { daAnswered, daUnreachable, daSilent };

class TSocket {
public:
    explicit TSocket(int iFamily) : fHandle(::socket(iFamily, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
    ~TSocket()
    {
        if (fHandle >= 0)
            ::close(fHandle);
    }
    TSocket(const TSocket &) = delete;
    TSocket &operator=(const TSocket &) = delete;
    int Handle() const { return fHandle; }

private:
    int fHandle;
};

// False when the deadline passes first.
bool WaitUntilReady(int iHandle, short iEvents, TClock::time_point deadline)
{
    for (;;) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
        if (remaining.count() <= 0)
            return false;
        pollfd entry{iHandle, iEvents, 0};
        const int iReady = ::poll(&entry, 1, int(remaining.count()));
        if (iReady > 0)
            return true; // an error or hang-up is told by the call that follows
        if (iReady == 0 || errno != EINTR)
            return false;
    }
}

// Connects, sends the opening message and reads the first byte of the answer, all before the deadline.
TDisplayAnswer FirstAnswerByte(const sockaddr *pAddress, socklen_t iLength, const QByteArray &opening,
                               TClock::time_point deadline, unsigned char &cFirst)
{
    const TSocket socket(pAddress->sa_family);
    if (socket.Handle() < 0)
        return TDisplayAnswer::daUnreachable;
    if (::connect(socket.Handle(), pAddress, iLength) != 0) {
        if (errno == EAGAIN) // a local server that accepts nobody any more
            return TDisplayAnswer::daSilent;
        if (errno != EINPROGRESS)
            return TDisplayAnswer::daUnreachable;
        if (!WaitUntilReady(socket.Handle(), POLLOUT, deadline))
            return TDisplayAnswer::daSilent;
        int iError = 0;
        socklen_t iErrorLength = sizeof iError;
        if (::getsockopt(socket.Handle(), SOL_SOCKET, SO_ERROR, &iError, &iErrorLength) != 0 || iError != 0)
            return TDisplayAnswer::daUnreachable;
    }
    if (::send(socket.Handle(), opening.constData(), std::size_t(opening.size()), MSG_NOSIGNAL) != opening.size())
        return TDisplayAnswer::daUnreachable;
    if (!WaitUntilReady(socket.Handle(), POLLIN, deadline))
        return TDisplayAnswer::daSilent;
    return ::recv(socket.Handle(), &cFirst, 1, 0) == 1 ? TDisplayAnswer::daAnswered : TDisplayAnswer::daUnreachable;
}

// A local socket address; a path that begins with a zero byte is in the abstract namespace.
std::optional<TDisplayAnswer> AnswerOfLocalSocket(const QByteArray &path, const QByteArray &opening,
                                                  TClock::time_point deadline, unsigned char &cFirst)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const auto iLength = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(path.size()) + (path.at(0) ? 1 : 0));
    return FirstAnswerByte(reinterpret_cast<const sockaddr *>(&address), iLength, opening, deadline, cFirst);
}

TDisplayAnswer AnswerOfHost(const QByteArray &host, int iPort, const QByteArray &opening, TClock::time_point deadline,
                            unsigned char &cFirst)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *pFound = nullptr;
    if (::getaddrinfo(host.constData(), QByteArray::number(iPort).constData(), &hints, &pFound) != 0)
        return TDisplayAnswer::daUnreachable;
    TDisplayAnswer answer = TDisplayAnswer::daUnreachable;
    for (const addrinfo *pEntry = pFound; pEntry && answer == TDisplayAnswer::daUnreachable; pEntry = pEntry->ai_next)
        answer = FirstAnswerByte(pEntry->ai_addr, pEntry->ai_addrlen, opening, deadline, cFirst);
    ::freeaddrinfo(pFound);
    return answer;
}

// The first bytes a client sends an X server: byte order, protocol 11.0, no authorisation. Whatever
// the server thinks of the missing credentials, it answers with a status byte: 0 refused, 1
// accepted, 2 more authentication needed.
QByteArray XConnectionOpening()
{
    return QByteArray("l\0\x0b\0\0\0\0\0\0\0\0\0", 12);
}

// Where DISPLAY points, read as the xcb library reads it: "[protocol/][host]:number[.screen]", no
// host or "unix" for the local socket of that number, or the path of a socket. Asks there, within
// the deadline, whether an X server answers. Nothing for a DISPLAY this cannot read.
std::optional<TDisplayAnswer> XServerAnswer(const QByteArray &display, TClock::time_point deadline)
{
    const QByteArray opening = XConnectionOpening();
    unsigned char cStatus = 0xFF;
    std::optional<TDisplayAnswer> answer;
    const qsizetype iColon = display.lastIndexOf(':');
    if (display.startsWith('/')) {
        answer = AnswerOfLocalSocket(iColon > 0 ? display.left(iColon) : display, opening, deadline, cStatus);
    } else {
        const qsizetype iSlash = display.indexOf('/');
        const QByteArray protocol = iSlash >= 0 && iSlash < iColon ? display.left(iSlash) : QByteArray();
        QByteArray host = display.mid(protocol.isEmpty() ? 0 : iSlash + 1, iColon - (protocol.isEmpty() ? 0 : iSlash + 1));
        const QByteArray number = display.mid(iColon + 1).split('.').constFirst();
        bool bNumber = false;
        const int iNumber = number.toInt(&bNumber);
        if (iColon < 0 || !bNumber || iNumber < 0 || host.endsWith(':')) // DECnet is no more
            return std::nullopt;
        if (host.startsWith('[') && host.endsWith(']'))
            host = host.mid(1, host.size() - 2);
        if (protocol == "unix" || (protocol.isEmpty() && (host.isEmpty() || host == "unix"))) {
            const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(iNumber);
            answer = AnswerOfLocalSocket('\0' + path, opening, deadline, cStatus);
            if (answer == TDisplayAnswer::daUnreachable)
                answer = AnswerOfLocalSocket(path, opening, deadline, cStatus);
        } else {
            answer = AnswerOfHost(host.isEmpty() ? QByteArrayLiteral("localhost") : host, 6000 + iNumber, opening,
                                  deadline, cStatus);
        }
    }
    if (answer == TDisplayAnswer::daAnswered && cStatus > 2)
        return TDisplayAnswer::daUnreachable; // something answered, but no X server
    return answer;
}

// Asks the Wayland compositor named by WAYLAND_DISPLAY for a round trip (wl_display.sync) within the
// deadline.
TDisplayAnswer WaylandAnswer(const QByteArray &socketName, TClock::time_point deadline)
{
    QByteArray path = socketName;
    if (!QDir::isAbsolutePath(QFile::decodeName(path))) {
        const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
        if (runtimeDir.isEmpty())
            return TDisplayAnswer::daUnreachable;
        path = runtimeDir + '/' + path;
    }
    // object 1 (wl_display), request 0 (sync) of 12 bytes, new callback object 2; little-endian as on
    // every machine this runs on
    const QByteArray sync("\x01\0\0\0\0\0\x0c\0\x02\0\0\0", 12);
    unsigned char cFirst = 0;
    return AnswerOfLocalSocket(path, sync, deadline, cFirst).value_or(TDisplayAnswer::daUnreachable);
}

// Connects to the X display the way the toolkit's xcb platform will, through the same library. The
// toolkit ends the process when this fails, so it is tried here first.
bool XDisplayReachable(const QByteArray &display)
{
    void *pXcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!pXcb)
        return false; // the xcb platform could not load either
    using TConnect = void *(*)(const char *, int *);
    using THasError = int (*)(void *);
    using TDisconnect = void (*)(void *);
    const auto Connect = reinterpret_cast<TConnect>(::dlsym(pXcb, "xcb_connect"));
    const auto HasError = reinterpret_cast<THasError>(::dlsym(pXcb, "xcb_connection_has_error"));
    const auto Disconnect = reinterpret_cast<TDisconnect>(::dlsym(pXcb, "xcb_disconnect"));
    bool bReachable = false;
    if (Connect && HasError && Disconnect) {
        void *pConnection = Connect(display.constData(), nullptr);
        bReachable = pConnection && HasError(pConnection) == 0;
        if (pConnection)
            Disconnect(pConnection);
    }
    ::dlclose(pXcb);
    return bReachable;
}

QString Unanswered(const QString &sWhat, TDisplayAnswer answer)
{
    return answer == TDisplayAnswer::daSilent ? sWhat + QStringLiteral(" did not answer within 2 seconds")
                                              : sWhat + QStringLiteral(" cannot be reached");
}

// Every display is asked first, with a time limit: the toolkit ends the process when it cannot
// connect, and waits for ever for one that never answers.
} // namespace

QByteArray ChooseGuestPlatform(QStringList &notes)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return {}; // asked for by the host or the user
    const TClock::time_point deadline = TClock::now() + kDisplayAnswerTime; // for all displays together
    const QByteArray display = qgetenv("DISPLAY");
    QString sReason = QStringLiteral("No display is set");
    if (!display.isEmpty()) {
        const std::optional<TDisplayAnswer> answer = XServerAnswer(display, deadline);
        if (answer.value_or(TDisplayAnswer::daAnswered) == TDisplayAnswer::daAnswered && XDisplayReachable(display))
            return {};
        sReason = Unanswered(QStringLiteral("The display \"%1\"").arg(QString::fromLocal8Bit(display)),
                             answer.value_or(TDisplayAnswer::daUnreachable));
    }
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (!wayland.isEmpty()) {
        const TDisplayAnswer answer = WaylandAnswer(wayland, deadline);
        if (answer == TDisplayAnswer::daAnswered) {
            notes.append(sReason + QStringLiteral(": the windows open on the Wayland display \"%1\"")
                                         .arg(QString::fromLocal8Bit(wayland)));
            return QByteArrayLiteral("wayland;offscreen"); // offscreen when the toolkit has no Wayland support
        }
        sReason += QStringLiteral(", and ")
                   + Unanswered(QStringLiteral("the Wayland display \"%1\"").arg(QString::fromLocal8Bit(wayland)), answer);
    }
    notes.append(sReason + QStringLiteral(": the windows run offscreen, unseen"));
    return QByteArrayLiteral("offscreen");
}

