#pragma once

// What the install benchmarks share: the median of their rounds, and one
// InstallSkin timed.

#include "skin_installer.h"

#include <QElapsedTimer>
#include <QList>

#include <algorithm>
#include <cstdio>

namespace taltrove::bench {

inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Seconds InstallSkin took to install `sources` into `directory`; -1, with
// the reason on standard error, when any item was not installed.
inline double timedInstall(const QString &directory, const installer::Sources &sources)
{
    QElapsedTimer timer;
    timer.start();
    const installer::StepResults results = installer::InstallSkin(directory, sources, {});
    const double seconds = timer.nsecsElapsed() / 1e9;
    for (const installer::StepResult &result : results) {
        if (result.outcome != installer::StepOutcome::Done) {
            std::fprintf(stderr, "InstallSkin failed: %s\n", qPrintable(result.reason));
            return -1.0;
        }
    }
    return seconds;
}

} // namespace taltrove::bench
