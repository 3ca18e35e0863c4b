// The command line's parser, on argument vectors: the input split at its
// NUL bytes, as /proc/PID/cmdline holds them, after the program's name.
// Checked for any vector: the same answer twice; a usage error asks for
// nothing and says why; anything else accepted is read back the same from
// the options it stands for, in both spellings (--name=value and
// --name value).
#include "command_line.h"
#include "fuzz_text.h"

#include <QStringList>

#include <algorithm>

using taltrove::cli::parseArguments;
using taltrove::cli::Request;
using taltrove::fuzzing::require;
using Action = Request::Action;

namespace {

// optionsFor writes entry i for source i up to SkinItemCount, so these names must follow the order
// and count of the request's sources.
const char *const SourceOptions[] = {"background", "new-email", "buddy-online", "instant-message"};

// Compares only the work asked for and leaves text out, so a read-back whose message differs still
// counts as the same; the first check in LLVMFuzzerTestOneInput compares text on its own.
bool sameWork(const Request &a, const Request &b)
{
    return a.action == b.action && a.directory == b.directory && a.sources == b.sources && a.backup == b.backup;
}

QString described(const Request &request)
{
    // Brackets show empty values and edges of whitespace in the message a failed require prints.
    QString text = QStringLiteral("action %1, backup %2, directory [%3], sources")
                       .arg(int(request.action))
                       .arg(request.backup)
                       .arg(request.directory);
    for (const QString &source : request.sources)
        text += QStringLiteral(" [%1]").arg(source);
    return text + QStringLiteral(", text [%1]").arg(request.text);
}

// The options that ask for exactly this work.
QStringList optionsFor(const Request &request, bool joined)
{
    // The program's name comes first, as in argv, since the parser reads vectors of that shape.
    QStringList arguments{QStringLiteral("taltrove")};
    // With joined, a directory of /x becomes the one argument "--directory=/x"; otherwise it
    // becomes the two arguments "--directory" and "/x".
    const auto add = [&](const QString &name, const QString &value) {
        if (joined)
            arguments << QStringLiteral("--%1=%2").arg(name, value);
        else
            arguments << QStringLiteral("--") + name << value;
    };
    // Written even when empty, giving "--directory=" or "--directory" followed by an empty
    // argument.
    add(QStringLiteral("directory"), request.directory);
    if (request.backup)
        arguments << QStringLiteral("--backup");
    if (request.action == Action::Restore)
        arguments << QStringLiteral("--restore");
    for (int i = 0; i < taltrove::installer::SkinItemCount; ++i) {
        // An unset source gets no option, so it reads back empty as it was.
        if (!request.sources[i].isEmpty())
            add(QString::fromLatin1(SourceOptions[i]), request.sources[i]);
    }
    return arguments;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    taltrove::fuzzing::quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // As the program reads its argv.
    QStringList arguments{QStringLiteral("taltrove")};
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // An empty input would split into one empty argument, so it gives only the program's name
    // instead.
    if (!bytes.isEmpty()) {
        // Each NUL ends an argument: "a\0b" gives "a" and "b", and a trailing NUL adds one empty
        // argument.
        for (const QByteArray &argument : bytes.split('\0'))
            arguments << QString::fromLocal8Bit(argument);
    }
    const QString shown = arguments.join(QStringLiteral(" | "));

    // Parsing the same vector twice shows whether anything carries over from one call to the next.
    const Request request = parseArguments(arguments);
    const Request again = parseArguments(arguments);
    require(sameWork(request, again) && request.text == again.text, "the same arguments, the same answer", shown,
            described(request) + " / " + described(again));

    // Usage error, help and version return here, as they ask for no work that could be read back.
    switch (request.action) {
    case Action::UsageError:
        require(!request.text.isEmpty(), "a usage error says why", shown);
        require(request.directory.isEmpty() && !request.backup
                    && std::all_of(request.sources.begin(), request.sources.end(),
                                   [](const QString &source) { return source.isEmpty(); }),
                "a usage error asks for no work", shown, described(request));
        return 0;
    case Action::Help:
        require(request.text.startsWith(QStringLiteral("Usage: taltrove")), "help is the help", shown, request.text);
        return 0;
    case Action::Version:
        require(request.text.startsWith(QStringLiteral("Taltrove ")), "the version is the version", shown,
                request.text);
        return 0;
    case Action::Install:
        require(std::any_of(request.sources.begin(), request.sources.end(),
                            [](const QString &source) { return !source.isEmpty(); }),
                "an install has a file to install", shown, described(request));
        break;
    case Action::Restore:
        require(!request.backup, "a restore is never after a backup", shown, described(request));
        break;
    case Action::Wizard:
        break;
    }
    // Only Install, Restore and Wizard reach this loop; a Wizard's options hold just the directory
    // and perhaps --backup.
    for (bool joined : {true, false}) {
        const QStringList options = optionsFor(request, joined);
        const Request read = parseArguments(options);
        require(sameWork(read, request), "the options for what was accepted ask for the same",
                shown, described(request) + " / read back from " + options.join(" | ") + ": " + described(read));
    }
    return 0;
}
