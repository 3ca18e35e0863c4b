// Sounds as anyone may send them: the fuzzer's bytes are decoded as a WAV
// file from memory, described (as the tooltip does) and decoded whole (as
// a play does). Checked: no crash or hang; the sound never holds more
// samples than the file's bytes can encode, nor other than whole frames;
// and the same bytes give the same answer twice.
#include "fuzz_text.h"
#include "wav_sound.h"

using namespace taltrove::installer;
using taltrove::fuzzing::require;

namespace {

QString describe(const WavResult &result)
{
    if (!result.sound)
        return QStringLiteral("refused: ") + result.problem;
    const WavSound &sound = *result.sound;
    return QStringLiteral("%1 Hz, %2 channels, %3 frames, %4, cut short: %5, %6 bytes of samples")
        .arg(sound.sampleRate)
        .arg(sound.channels)
        .arg(sound.frames)
        .arg(sound.encoding, sound.cutShort)
        .arg(sound.samples.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    taltrove::fuzzing::quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const WavRead what : {WavRead::Description, WavRead::Samples}) {
        const WavResult first = decodeWav(bytes, what);
        const WavResult second = decodeWav(bytes, what);
        const QString said = describe(first);
        const auto check = [&](bool holds, const char *property) { require(holds, property, said); };
        check(said == describe(second) && (!first.sound || first.sound->samples == second.sound->samples),
              "the same bytes decoded twice give another answer");
        check(first.sound.has_value() == first.problem.isEmpty(), "a sound with a problem, or neither");
        if (!first.sound)
            continue;
        const WavSound &sound = *first.sound;
        check(sound.channels == 1 || sound.channels == 2, "a sound of other than one or two channels");
        check(sound.sampleRate >= 1000 && sound.sampleRate <= 384000, "a rate outside 1,000 to 384,000 Hz");
        check(sound.frames > 0, "a sound of no frames");
        check(sound.frames * sound.channels <= mostSamplesIn(qint64(size)),
              "more samples than the file's bytes can hold");
        if (what == WavRead::Samples)
            check(sound.samples.size() == sound.frames * 2 * sound.channels, "samples other than the frames given");
        else
            check(sound.samples.isEmpty(), "samples decoded for a description");
    }
    return 0;
}
