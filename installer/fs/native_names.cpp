/*
 * Tells whether a name in the system's encoding survives decoding and re-encoding unchanged, and
 * spells out names that do not, keeping each valid UTF-8 character and writing every other byte as
 * an escape.
 */
#include "native_names.h"

#include <QFile>

namespace taltrove::installer {

bool decodesExactly(const QByteArray &bytes)
{
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

QString escapedName(const QByteArray &bytes)
{
    QString text;
    for (qsizetype at = 0; at < bytes.size();) {
        // The longest UTF-8 character is four bytes: take the first length
        // that reads as one character and encodes back the same.
        qsizetype length = 0;
        for (qsizetype n = 1; n <= 4 && at + n <= bytes.size(); ++n) {
            const QByteArray piece = bytes.mid(at, n);
            const QString decoded = QString::fromUtf8(piece);
            // The round trip rejects a piece that decodes to U+FFFD; a four-byte character takes
            // two UTF-16 units, hence the size limit of two.
            if (decoded.toUtf8() == piece && !decoded.isEmpty() && decoded.size() <= 2) {
                length = n;
                text += decoded;
                break;
            }
        }
        // No length from one to four fits, so this one byte is escaped: bytes 41 FF 42 give
        // "A\xffB".
        if (length == 0) {
            text += QStringLiteral("\\x%1").arg(uchar(bytes[at]), 2, 16, QChar(u'0'));
            length = 1;
        }
        at += length;
    }
    return text;
}

QString notUtf8Reason(const QString &escapedPath)
{
    return QStringLiteral("\"%1\" has a name that is not valid UTF-8 (each byte that is not is shown "
                          "as \\xNN), and would be read as another name")
        .arg(escapedPath);
}

} // namespace taltrove::installer
