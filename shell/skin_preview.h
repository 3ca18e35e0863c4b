#pragma once

// What the Setup page shows of a skin's files before they are installed:
// the picture in the Background box's tooltip, a sound's description in
// its box's tooltip, and the sound itself, played on request.

#include <QElapsedTimer>
#include <QKeySequence>
#include <QString>

namespace taltrove::shell {

// The busy cursor while a file is read: an entry of a big solid archive
// takes seconds the first time.
class BusyCursor
{
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// What the Background box's tooltip shows for its text: the picture it
// names, scaled to fit 200 x 200 pixels, with its size; or, as plain
// text, why there is none. Reads the file afresh each time and lets it
// go before returning.
QString pictureTip(const QString &text);

// What a sound box's tooltip shows for its text: the sound's length,
// rate and channels and how to play it, or why it cannot play. Reads
// the file afresh each time and lets it go before returning.
QString soundTip(const QString &text);

// Plays the focused sound box's sound, and stops it when pressed again.
const QKeySequence &playKey();

// One sound at a time, of the box `item`: the sound output says nothing
// when a sound ends, so how long it plays is kept here.
class SoundPlayer
{
public:
    bool isPlaying(int item) const;
    // Stops any sound, then plays the one `text` names: empty when it
    // plays (or `text` is empty), else what to tell the user.
    QString play(int item, const QString &text);
    void stop();

private:
    int m_playing = -1; // the item whose sound was last started; -1: none
    QElapsedTimer m_clock;
    qint64 m_length = 0;
};

} // namespace taltrove::shell
