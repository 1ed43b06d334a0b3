// Stream titles: one background thread sends each connected output its pending title
// (NewTitle) once per change, in the encoding its server kind needs.
#pragma once
#include <QByteArray>
#include <QString>
#include <functional>

class TBroadcastSettings;

namespace broadcast_title {

using TReportProc = std::function<void(const QString& Text)>;

// Starts the title thread once (later calls only update the settings and report procedure).
void EnsureTitleThread(TBroadcastSettings* Settings, TReportProc ReportProc);
// Wakes the thread: every output whose NewTitle differs from its LastCastTitle gets it.
void StartTitleUpdate();
// Keeps a copy of a picture for the next title (empty clears it).
void SetTitleArtwork(const QByteArray& Picture);
// Ends the thread (waits about a second at most).
void StopTitleUpdate();

// The bytes a title is sent as, by server kind (0 Shoutcast v1 and the built-in server,
// 1 Icecast, 2 Shoutcast v2), format code and iEncoding; false when the kind sends none.
bool TitleBytes(int Kind, int Format, int Encoding, const QString& Title, QByteArray& Out);

// Pictures for Shoutcast v2 servers: the legacy source login used here carries none.
bool SendPicture(const QByteArray& Picture, int Base, int OutputIdx, quint32 Encoder);

} // namespace broadcast_title
