#pragma once

// A user whom permission bits bind. Root writes through them, and the tests
// run as root in CI, so a folder that refuses its user is tried as "nobody":
// in this process for as long as an AsNobody lives, or in a child started
// with asNobody(). As any other user nothing changes: the bits bind already.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace taltrove::testing {

#ifdef Q_OS_UNIX
inline constexpr uid_t NobodyId = 65534; // Debian's nobody and nogroup

// Lets "nobody" reach a scratch tree that its temporary folder (made for
// its owner alone) holds: the folder itself is opened to everyone, so that
// only the bits under it decide.
inline bool openToNobody(const QString &root)
{
    return QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                           | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// This process's effective user and group are nobody's while it lives;
// the real ones stay root's, so that they come back after.
class AsNobody
{
public:
    AsNobody()
    {
        if (::geteuid() != 0)
            return;
        m_switched = ::setegid(NobodyId) == 0 && ::seteuid(NobodyId) == 0;
    }
    ~AsNobody()
    {
        if (m_switched) {
            (void)::seteuid(0);
            (void)::setegid(0);
        }
    }
    AsNobody(const AsNobody &) = delete;
    AsNobody &operator=(const AsNobody &) = delete;

    // Whether permission bits now bind this process.
    bool bound() const { return ::geteuid() != 0; }

private:
    bool m_switched = false;
};

// A child that runs as nobody when this process is root.
inline void asNobody(QProcess &child)
{
    if (::geteuid() != 0)
        return;
    child.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0)
            ::_exit(126);
    });
}
#endif

} // namespace taltrove::testing
