// The ".state" companion of saved playlists, the small parsers of entry texts and the
// playback report channel (namespace cv_utils).
#pragma once
#include "BaseType.h"
#include "hv_persist.h"
#include "messagewindow.h"

#include <QList>
#include <QString>
#include <QStringList>

// Per-entry overrides and played marks of one playlist entry.
class TPlaylistStateItem : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(bool Played MEMBER FPlayed)
    Q_PROPERTY(bool Scheduled MEMBER FScheduled)
    Q_PROPERTY(qint32 CueIn MEMBER FCueIn)
    Q_PROPERTY(qint32 FadeIn MEMBER FFadeIn)
    Q_PROPERTY(qint32 FadeOut MEMBER FFadeOut)
    Q_PROPERTY(qint32 CueOut MEMBER FCueOut)
    Q_PROPERTY(qint32 Mix MEMBER FMix)
    Q_PROPERTY(double Level MEMBER FLevel)
public:
    Q_INVOKABLE explicit TPlaylistStateItem(QObject* parent = nullptr) : TCollectionItem(parent) {}

    bool FPlayed = false;
    bool FScheduled = false;
    qint32 FCueIn = -1;   // ms, -1 = none
    qint32 FFadeIn = -1;
    qint32 FFadeOut = -1;
    qint32 FCueOut = -1;
    qint32 FMix = -1;
    double FLevel = 0.0;  // dB
};

class TPlaylistStateItemCol : public TOwnedCollection<TPlaylistStateItem> {
    Q_OBJECT
public:
    explicit TPlaylistStateItemCol(QObject* parent = nullptr) : TOwnedCollection<TPlaylistStateItem>(parent) {}
};

// The item states of one playlist, one per entry in playlist order; saved with
// hv_utils::SaveComponentToFile to "<playlist file>.state".
class TPlaylistState : public QObject {
    Q_OBJECT
    Q_PROPERTY(TPlaylistStateItemCol* C READ C)
public:
    Q_INVOKABLE explicit TPlaylistState(QObject* parent = nullptr)
        : QObject(parent), FC(new TPlaylistStateItemCol(this))
    {
    }
    TPlaylistStateItemCol* C() const { return FC; }

private:
    TPlaylistStateItemCol* FC;
};

namespace cv_utils {

// Fills Teaser from a "teaser=" entry; false (record cleared) with fewer than 9 fields or a
// bad whole number.
bool ParseTeaser(const QString& S, TTeaser& Teaser);
// Fills Params from "path|position|probability[|level[|expiration|expires]]"; false (record
// cleared) with fewer than 3 fields.
bool ParseVoiceInsParams(const QString& S, TVIParams& Params);
// "0, 15,30,45": every part a whole number 0..59; false at the first part that is not.
bool ParseMinutes(const QString& S, QList<qint32>& Minutes);
// A tempo text as a whole number ("128,4" -> "128"), empty when 0 or not a number.
QString NormalizeBPM(const QString& S);
// A gain text ("-6.5 dB", "+3 DB") in dB, limited to -100..100; 0 when not a number.
double ParseGainText(const QString& S);
// The entry's ReplayGain by Mode (1 track first, 2 album first) plus Preamp; Default and
// false when there is no gain text.
bool GetReplayGain(const TPlaylistEntry& Entry, qint32 Mode, qint32 Preamp, qint32 Default, double& Gain);
// Moves or inserts Item at the top of the line list ListText (at most 20 lines).
QString AddToRecentList(const QString& Item, const QString& ListText);
// '<item name="value" ... />' from name=value lines.
QString MakeXmlItem(const QStringList& List);
// The attributes of every "item" element of S as name=value lines, in document order.
QStringList ParseXmlItems(const QString& S);
// True when Month/Day lies in the yearly range of two "yyyy-mm-dd" dates (ranges may run
// over the turn of the year); true when either date lacks its month or day.
bool IsInYearlyRange(const QString& StartDate, const QString& EndDate, qint32 Month, qint32 Day);
// Seconds to the nearest whole number of milliseconds.
qint32 SecToMs(float Seconds);

// Registers the window that receives report lines (an invalid handle unregisters). The
// window gets msg::WM_REPORT_PLAYBACK with wParam the kind and lParam a `const QString*`
// valid during the call.
void SetReportWindow(const platform::MessageWindow::Handle& Handle);
// Hands a report line (CR and LF removed) to the report window; any thread. On the main
// thread the window handles it before the call returns; from another thread the call is
// queued to the main thread and returns at once. Without a window, errors (AType 0) go to a
// queued error box and other kinds to the program's log. Never throws.
void ReportPlayback(const QString& S, qint32 AType);
void ReportPlaybackError(const QString& S);

} // namespace cv_utils
