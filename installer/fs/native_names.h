#pragma once

#include <QByteArray>
#include <QString>

namespace taltrove::installer {

// Names as the system stores them. On POSIX a name is bytes, which Qt reads
// as UTF-8: bytes that are not UTF-8 come out as U+FFFD, and that encodes
// back as EF BF BD, the bytes of another name. A name is used only when it
// comes through both ways unchanged.

// Whether `bytes` (a name or a path in the system's encoding) reads as a
// text that encodes back to exactly these bytes.
bool decodesExactly(const QByteArray &bytes);

// The bytes as a text that cannot be taken for another name: what is UTF-8
// as it is, every other byte as \xNN.
QString escapedName(const QByteArray &bytes);

// "<what> has a name that is not valid UTF-8", for a path shown escaped.
QString notUtf8Reason(const QString &escapedPath);

} // namespace taltrove::installer
