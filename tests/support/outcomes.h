#pragma once

#include "skin_installer.h"

#include <QString>

namespace taltrove::testing {

// "D", "N", "F" for Done, NothingToDo, Failed, one letter per step, so that
// a whole run's outcomes compare in one line.
inline QString outcomes(const installer::StepResults &results)
{
    QString letters;
    for (const installer::StepResult &result : results)
        letters += result.outcome == installer::StepOutcome::Done          ? u'D'
                 : result.outcome == installer::StepOutcome::NothingToDo ? u'N'
                                                                         : u'F';
    return letters;
}

} // namespace taltrove::testing
