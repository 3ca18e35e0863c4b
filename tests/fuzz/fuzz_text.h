#pragma once

// What the fuzz targets share: the fuzzer's bytes as a text, and a check
// that stops the run with the input's story when a property does not hold.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace taltrove::fuzzing {

// The bytes as a person or a script hands them over: UTF-8, invalid
// sequences included (they become U+FFFD, as the program reads them). An
// input that starts with 0xFF is UTF-16 after that byte, so that lone
// surrogates, which a Windows command line can carry, are tried too.
inline QString textOf(const uint8_t *data, size_t size)
{
    if (size > 0 && data[0] == 0xFF) {
        QString text(qsizetype((size - 1) / 2), Qt::Uninitialized);
        std::memcpy(text.data(), data + 1, size_t(text.size()) * 2); // the bytes need not be aligned
        return text;
    }
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Qt's own warnings (a file name with a NUL in it, say) would only slow the
// fuzzer down and bury its report.
inline void quietQt()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
}

// A property that failed: what, for which text, and what came out; then
// abort(), which libFuzzer reports as a crash with the input saved.
inline void require(bool holds, const char *property, const QString &text, const QString &found = {})
{
    if (holds)
        return;
    std::fprintf(stderr, "\nproperty failed: %s\n  text:  %s\n  found: %s\n", property,
                 QString(text).toUtf8().toPercentEncoding(" /\\:.,\"'()").constData(),
                 found.toUtf8().toPercentEncoding(" /\\:.,\"'()").constData());
    std::abort();
}

} // namespace taltrove::fuzzing
