#pragma once

// Small helpers for tests that look at files: what a messenger folder and a
// skin hold, and a way to read back whatever stands at a path.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace taltrove::testing {

inline const QStringList SkinFileNames{"lvback.gif", "newemail.wav", "online.wav", "type.wav"};

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// "<none>" when nothing is there and "<folder>" for a folder, so that one
// comparison shows what is there.
inline QByteArray contentOf(const QString &path)
{
    if (QFileInfo(path).isDir())
        return "<folder>";
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

inline QByteArray messengerContent(int item)
{
    return "messenger " + SkinFileNames[item].toLatin1();
}

inline QByteArray skinContent(int item)
{
    return "skin " + SkinFileNames[item].toLatin1();
}

} // namespace taltrove::testing
