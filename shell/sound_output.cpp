// The sound output on Linux: Qt Multimedia, which reaches PulseAudio or
// PipeWire. Built as a module of its own that the program loads on the
// first play: linked into the program, Qt Multimedia and the sound
// libraries under it would be loaded at every start.
#include "platform.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QPointer>

namespace {
using taltrove::shell::Sound;

// The one sound playing, kept once it has played out until the next play or
// stop (the page stops it when it is left). Both belong to the application
// object, so they go before the sound system does when the program ends.
QPointer<QAudioSink> sink;
QPointer<QBuffer> buffer;

void stop()
{
    if (sink) {
        sink->stop();
        delete sink;
    }
    delete buffer;
}

QString play(const Sound &sound)
{
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return QStringLiteral("there is no sound output on this machine");
    QAudioFormat format;
    format.setSampleRate(sound.sampleRate);
    format.setChannelCount(sound.channels);
    format.setSampleFormat(sound.bitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        return QStringLiteral("the sound output (%1) cannot play %2 Hz %3")
            .arg(device.description())
            .arg(sound.sampleRate)
            .arg(sound.channels == 1 ? QStringLiteral("mono") : QStringLiteral("stereo"));

    buffer = new QBuffer(qApp);
    buffer->setData(sound.samples);
    buffer->open(QIODevice::ReadOnly);
    sink = new QAudioSink(device, format, qApp);
    sink->start(buffer);
    if (sink->error() != QAudio::NoError || sink->state() == QAudio::StoppedState) {
        stop();
        return QStringLiteral("the sound output (%1) could not be opened").arg(device.description());
    }
    return {};
}
} // namespace

// Plays `sound`, or stops when it is null; false with the reason in `why`
// when it cannot.
extern "C" Q_DECL_EXPORT bool taltrove_play_sound(const Sound *sound, QString *why)
{
    if (!sound) {
        stop();
        return true;
    }
    *why = play(*sound);
    return why->isEmpty();
}
