#pragma once

// Displays for the tests of the start without one (POSIX only): an X server
// of the test's own, a display number no server is at, and a Wayland socket
// that takes connections or one whose compositor is gone.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace taltrove::testing {

// Xvfb on a display number it picks itself, stopped with the object. The
// test fails, rather than skips, when it cannot start: apt-get install xvfb.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        // It writes its number on standard output once it takes connections.
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                                QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("320x240x24")});
        if (!m_server.waitForStarted(10000)) {
            m_error = QStringLiteral("Xvfb did not start (apt-get install xvfb): ") + m_server.errorString();
            return;
        }
        QByteArray number;
        const QDeadlineTimer deadline(30000);
        while (!number.contains('\n') && m_server.state() == QProcess::Running && !deadline.hasExpired()) {
            m_server.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            number += m_server.readAllStandardOutput();
        }
        if (!number.contains('\n')) {
            m_error = QStringLiteral("Xvfb gave no display number: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
            return;
        }
        m_display = u':' + QString::fromLatin1(number.trimmed());
    }
    ~VirtualDisplay()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(10000)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    bool isValid() const { return !m_display.isEmpty(); }
    QString error() const { return m_error; }
    QString display() const { return m_display; } // ":N"

private:
    QProcess m_server;
    QString m_display;
    QString m_error;
};

// A display number with no X server at it (no lock file, no socket).
inline QString displayWithNoServer()
{
    for (int n = 197; n < 1000; ++n) {
        if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))
            && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            return QStringLiteral(":%1").arg(n);
    }
    return QStringLiteral(":999");
}

// A Unix socket at `path`, as a Wayland compositor leaves one: listening
// while the object lives, or, with `listening` false, left behind by one
// that is gone (the name is there, and refuses every connection).
class UnixSocket
{
public:
    UnixSocket(const QString &path, bool listening)
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(name.size()) >= sizeof(address.sun_path))
            return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        m_valid = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
            && (!listening || ::listen(m_fd, 4) == 0);
        if (!listening) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~UnixSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UnixSocket(const UnixSocket &) = delete;
    UnixSocket &operator=(const UnixSocket &) = delete;

    bool isValid() const { return m_valid; }

private:
    int m_fd = -1;
    bool m_valid = false;
};

} // namespace taltrove::testing
