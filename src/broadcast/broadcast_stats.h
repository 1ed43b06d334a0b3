// Listener counters: one background thread asks every enabled output's server (or its relay)
// for its listeners at a fixed interval, keeps each output's count, peak, error text and
// per-minute history, and publishes the total and its peak.
#pragma once
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <stdexcept>

class TBroadcastSettings;

namespace broadcast_stats {

// A whole number from a statistics page; 0 when the text is none.
int ToNumber(const QString& s);

// Starts the reader once (a second call only updates the settings); interval
// StatsCheckInterval. Registers the total as the program's listener count.
void StartStatsReader(TBroadcastSettings* Settings, std::function<void(const QString&)> ReportProc = {});
// Ends the reader: waits 250 ms at most, then leaves it to end in the background.
void StopStatsReader();
// Runs one pass now on the calling thread (tests and the first count at start-up).
void ReadAllNow();

// The total of the last completed pass (the foundation's GetListeners() gives the same) and
// its peak.
int GetTotalListeners();
void SetListeners(int Value);
int GetPeakListeners();
void SetPeakListeners(int Value);

// A statistics answer that is not well-formed XML.
class EStatParseError : public std::runtime_error {
public:
    explicit EStatParseError(const QString& s) : std::runtime_error(s.toStdString()) {}
};

// The contents of the named elements (case-insensitive), in the order of Names; stops after
// LastIndex + 1 stores. Throws EStatParseError on XML that is not well formed.
QStringList ReadXmlValues(const QString& Xml, const QStringList& Names, int LastIndex);
// The "listeners" count inside the <source mount="Mount"> element; 0 when none.
int GetMountListeners(const QString& Xml, const QString& Mount);

// Statistics requests go through this (URL, user, password -> body; throws on failure).
// Tests may replace it; by default cv_http::HTTPGet with 15 s time-outs.
using THttpGet = std::function<QString(const QString& Url, const QString& User, const QString& Password)>;
void SetHttpGet(THttpGet Get);

} // namespace broadcast_stats
