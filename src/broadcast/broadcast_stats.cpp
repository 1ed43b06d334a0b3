/*
 * Polls the outputs' servers for listener counts and publishes a total. A background thread
 * repeats a pass: for each output it copies the needed settings into a TStatReader under the
 * outputs lock, sends the request with no lock held, then locks again to store count, peak, error
 * text and history. The pass result goes to totals under their own lock, where getters and the
 * registered provider read it. StartStatsReader must come before a pass can do anything, and
 * StopStatsReader must return before the settings are freed.
 */
#include "broadcast_stats.h"

#include <QUrl>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include "cast/encoder.h"
#include "clock.h"
#include "com_settings_types.h"
#include "cv_http.h"
#include "hv_thread.h"
#include "hv_utils_items.h"
#include "hv_utils_text.h"
#include "hv_utils_thread.h"
#include "service_hooks.h"

namespace cast = platform::sound::cast;

namespace broadcast_stats {

// Surrounding blanks are accepted, but text with anything else beside the number gives 0: " 12 "
// is 12, "1,024" is 0. A missing element arrives as an empty string and so also counts as 0.
int ToNumber(const QString& s)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok ? v : 0;
}

namespace {

// Guards gTotal, gPeakTotal and gCounted together, so the provider sees a total and its counted
// flag from the same update.
std::shared_mutex gTotalsLock;
int gTotal = 0;
int gPeakTotal = 0;
bool gCounted = false; // the last pass read at least one output's count

std::mutex gHttpLock;
THttpGet gHttpGet;

QString HttpGet(const QString& url, const QString& user, const QString& pass)
{
    THttpGet get;
    {
        // The function is copied under the lock and called after it is released, so a slow request
        // does not block SetHttpGet, and a replacement cannot destroy the function while it runs.
        std::lock_guard lock(gHttpLock);
        get = gHttpGet;
    }
    if (get) return get(url, user, pass);
    cv_http::THTTPGetLimits limits;
    limits.TotalTimeout = 30000;
    return cv_http::HTTPGet(url, user, pass, limits);
}

QString Masked(const QString& s) { return QString::fromStdString(cast::maskUrl(s.toStdString())); }

struct TStatReader {
    const TBroadcastOutput* FInEncoder = nullptr;
    quint32 FhEncoder = 0;
    QString FServer;
    QString FPassword;
    QString FRelayServer, FRelayMount;
    bool FRelaySSL = false;
    int FRelayType = -1;
    int FListeners = 0;
    // -1 means the server gave no peak; UpdateEncoderData then works from the output's own peak
    // and the current count.
    int FPeakListeners = -1;
    bool FIntSrv = false;
    bool FCounted = false; // this output's server gave a count
    QString FStatError;

    // 2: no such output, 1: nothing to read, 0: set up.
    int SetStatsServer(TBroadcastSettings* s, int i)
    {
        if (i < 0 || i >= s->BOutputs()->Count()) return 2;
        const TBroadcastOutput* o = s->BOutputs()->GetItem(i);
        if (!o->bEnabled || !s->bEnableBroadcast) return 1;
        // Used later only to compare addresses, not to reach the output, because the output may
        // change or go once the lock is released.
        FInEncoder = o;
        FhEncoder = o->hEncoder;
        FServer = o->sServer.trimmed();
        for (const char* p : {"http://", "https://"})
            if (FServer.startsWith(QLatin1String(p), Qt::CaseInsensitive)) FServer = FServer.mid(int(strlen(p)));
        FPassword = o->bUseRelay ? o->sAdminPassword : o->sPassword;
        FRelayServer = o->sRelayAddress.trimmed();
        FRelayMount = o->sRelayMount.trimmed();
        FRelaySSL = o->bRelaySSL;
        FRelayType = o->bUseRelay ? o->iRelayType : -1;
        return 0;
    }

    void ReadShoutcastStats(const QString& S)
    {
        // A stream number may follow the server after a comma: "host:8000,2" asks host:8000 for
        // sid 2, while "host:8000" asks for sid 1.
        const qsizetype comma = S.indexOf(u',');
        const QString server = comma < 0 ? S : S.left(comma);
        const QString sid = comma < 0 ? QStringLiteral("1") : S.mid(comma + 1);
        // Percent-encoding keeps a "&" in the password from ending the parameter. One arg() call
        // with all three values fills the places in a single pass, so a "%26" in the encoded
        // password is not taken for a placeholder.
        const QString url = QStringLiteral("http://%1/admin.cgi?pass=%2&mode=viewxml&page=1&sid=%3")
                                .arg(server, QString::fromLatin1(QUrl::toPercentEncoding(FPassword)),
                                     QString::fromLatin1(QUrl::toPercentEncoding(sid)));
        const QString xml = HttpGet(url, QString(), QString());
        const QStringList v =
            ReadXmlValues(xml, {QStringLiteral("CURRENTLISTENERS"), QStringLiteral("PEAKLISTENERS")}, 1);
        FListeners = ToNumber(v.value(0));
        FPeakListeners = ToNumber(v.value(1));
    }

    void ReadServerStats()
    {
        // The built-in server needs no request; UpdateEncoderData takes the count from the output
        // itself, under the outputs lock.
        if (FServer.startsWith(QLatin1String("[I"))) {
            FIntSrv = true;
            return;
        }
        switch (hv_utils::GetServerType(FServer)) {
        case 0:
        case 2:
            ReadShoutcastStats(FServer);
            break;
        case 1: {
            std::string xml;
            if (!cast::castGetStats(FhEncoder, xml)) {
                throw EStatParseError(
                    QStringLiteral("%1 (CastGetStats)").arg(hv_utils::GetErrorText(cast::lastError(), true)));
            }
            FListeners = ToNumber(ReadXmlValues(QString::fromUtf8(xml), {QStringLiteral("Listeners")}, 0).value(0));
            break;
        }
        default:
            FCounted = false; // Windows Media: no client counts on this platform
            break;
        }
    }

    void ReadStatsInfo()
    {
        FListeners = 0;
        FPeakListeners = -1;
        FIntSrv = false;
        // Assumed true until a branch without a count or a failure clears it.
        FCounted = true;
        FStatError.clear();
        try {
            if (FRelayType == -1) {
                ReadServerStats();
            } else if (FRelayType == 0) {
                // The mount is passed on as the stream number in the "server,sid" form that
                // ReadShoutcastStats splits.
                ReadShoutcastStats(FRelayServer + (FRelayMount.isEmpty() ? QString() : u',' + FRelayMount));
            } else if (FRelayType == 1) {
                const QString base = (FRelaySSL ? QStringLiteral("https://") : QStringLiteral("http://")) + FRelayServer;
                // A password with a colon holds user and password, split at the first colon:
                // "admin:x:y" logs in as "admin" with "x:y". Without one the user is "source" and
                // only the mount's client list is asked for.
                const qsizetype colon = FPassword.indexOf(u':');
                if (colon < 0) {
                    const QString xml = HttpGet(QStringLiteral("%1/admin/listclients?mount=%2")
                                                    .arg(base, QString::fromLatin1(QUrl::toPercentEncoding(FRelayMount))),
                                                QStringLiteral("source"), FPassword);
                    FListeners = ToNumber(ReadXmlValues(xml, {QStringLiteral("Listeners")}, 0).value(0));
                } else {
                    const QString xml = HttpGet(QStringLiteral("%1/admin/stats").arg(base), FPassword.left(colon),
                                                FPassword.mid(colon + 1));
                    FListeners = FRelayMount.isEmpty()
                                     ? ToNumber(ReadXmlValues(xml, {QStringLiteral("listeners")}, 0).value(0))
                                     : GetMountListeners(xml, FRelayMount);
                }
            } else {
                FCounted = false;
            }
        } catch (const cv_http::EHTTPError& e) {
            // The Shoutcast request URL carries the password in its query, so error text is masked
            // before it is kept.
            FStatError = Masked(e.Text());
        } catch (const std::exception& e) {
            FStatError = Masked(QString::fromStdString(e.what()));
        }
        // A failed read adds nothing to the total and must not make the pass look counted, even if
        // a value was stored before the error.
        if (!FStatError.isEmpty()) {
            FListeners = 0;
            FPeakListeners = -1;
            FCounted = false;
        }
    }

    void UpdateEncoderData(TBroadcastOutput* o)
    {
        if (FIntSrv) FListeners = o->Listeners();
        // The output's peak is never lowered here. With a stored peak of 10, a server peak of 20
        // gives 20; a server peak of 5, or none, leaves 10 unless the current count is higher, so
        // 12 listeners give 12.
        if (FPeakListeners == -1 || o->PeakListeners() >= FPeakListeners) {
            if (o->PeakListeners() < FListeners) o->SetPeakListeners(FListeners);
        } else {
            o->SetPeakListeners(FPeakListeners);
        }
        o->SetListeners(FListeners);
        o->StatsError = FStatError;
    }
};

// One pass over the outputs: the total, and whether any output gave a count.
struct TPass {
    int Total = 0;
    bool Counted = false;
};

TPass ReadAll(TBroadcastSettings* s, const std::function<bool()>& terminated)
{
    // The settings may go once the reader is told to end: every section that reads them checks
    // that first, under the outputs lock (the stop passes through that lock after telling).
    TPass pass;
    int count;
    {
        TBroadcastLock lock;
        if (terminated()) return pass;
        count = s->BOutputs()->Count();
    }
    for (int i = 0; i < count; ++i) {
        TStatReader r;
        int state;
        {
            TBroadcastLock lock;
            if (terminated()) break;
            state = r.SetStatsServer(s, i);
        }
        if (state != 0) continue;
        r.ReadStatsInfo();
        TBroadcastLock lock;
        if (terminated()) break;
        // The list may have changed during the request, so the result is dropped unless the same
        // output still stands at this index.
        if (i < s->BOutputs()->Count() && s->BOutputs()->GetItem(i) == r.FInEncoder) {
            TBroadcastOutput* o = s->BOutputs()->GetItem(i);
            r.UpdateEncoderData(o);
            // Added after UpdateEncoderData, which fills in the built-in server's count.
            pass.Total += r.FListeners;
            pass.Counted = pass.Counted || r.FCounted;
            const QDateTime now = platform::Clock::instance().localNow();
            const int minute = now.time().minute();
            // Only the first pass in a new minute adds a sample; with passes every 10 seconds the
            // others in that minute add none.
            if (minute != o->LastQMinute) {
                o->LastQMinute = minute;
                TBOListeners sample;
                sample.L = o->Listeners();
                sample.TS = platform::toTDateTime(now);
                o->Q.Add(sample);
            }
        }
    }
    return pass;
}

void PublishTotal(const TPass& pass)
{
    std::unique_lock lock(gTotalsLock);
    gTotal = pass.Total;
    gCounted = pass.Counted;
    if (gPeakTotal < pass.Total) gPeakTotal = pass.Total;
}

class TStatsReaderThrd : public THvThread {
public:
    TStatsReaderThrd() : THvThread(true) {}
    // Atomic because StartStatsReader may replace it while the thread runs.
    std::atomic<TBroadcastSettings*> Settings{nullptr};
    int FInterval = 10000;

protected:
    void TerminatedSet() override
    {
        {
            std::lock_guard lock(FLock);
            // Set under FLock so that a stop arriving just before the wait is not lost: the wait
            // finds the flag set and returns at once.
            FSignalled = true;
        }
        FCV.notify_all();
    }
    void Execute() override
    {
        while (!Terminated()) {
            const TPass pass = ReadAll(Settings.load(), [this] { return Terminated(); });
            // A pass cut short holds only a partial total, so it is not published.
            if (Terminated()) break;
            PublishTotal(pass);
            std::unique_lock lock(FLock);
            // The interval runs from the end of a pass, so slow servers stretch the period between
            // passes.
            FCV.wait_for(lock, std::chrono::milliseconds(FInterval), [&] { return FSignalled; });
            FSignalled = false;
        }
    }

private:
    std::mutex FLock;
    std::condition_variable FCV;
    bool FSignalled = false;
};

std::mutex gUnitLock;
TStatsReaderThrd* gThread = nullptr;
TBroadcastSettings* gSettings = nullptr;

} // namespace

void SetHttpGet(THttpGet Get)
{
    std::lock_guard lock(gHttpLock);
    gHttpGet = std::move(Get);
}

void StartStatsReader(TBroadcastSettings* Settings, std::function<void(const QString&)>)
{
    std::lock_guard lock(gUnitLock);
    gSettings = Settings;
    ::broadcast_stats::SetListenersProvider([] {
        std::shared_lock lock(gTotalsLock);
        // -1 tells "no output gave a count" apart from a real count of 0.
        return qint32(gCounted ? gTotal : -1);
    });
    if (gThread) {
        // A running thread takes the new settings at its next pass but keeps its old interval.
        gThread->Settings = Settings;
        return;
    }
    gThread = new TStatsReaderThrd;
    gThread->Settings = Settings;
    // The floor of 100 keeps a zero or negative setting from making the thread poll without a
    // pause.
    gThread->FInterval = std::max(100, Settings->StatsCheckInterval);
    gThread->Start();
}

void StopStatsReader()
{
    TStatsReaderThrd* t;
    {
        std::lock_guard lock(gUnitLock);
        // Taking the pointer out under the lock lets one caller alone end the thread; a second
        // stop finds null and returns.
        t = gThread;
        gThread = nullptr;
        gSettings = nullptr;
        // The program's listener count is ours only while the reader runs.
        ::broadcast_stats::SetListenersProvider(nullptr);
    }
    if (!t) return;
    t->Terminate();
    // A pass that still reads the settings finishes its section; any later one sees the end
    // before it touches them, so the settings may be freed after this even if the thread waits
    // on a slow server for a while yet.
    { TBroadcastLock barrier; }
    if (t->WaitFor(250)) delete t;
    else hv_utils::FreeThreadInBackground(t, 0);
}

// Blocks for the whole pass, requests included, and does nothing while no settings are registered.
// Its stop check always answers no, so the settings must outlive the call.
void ReadAllNow()
{
    TBroadcastSettings* s;
    {
        std::lock_guard lock(gUnitLock);
        s = gSettings;
    }
    if (s) PublishTotal(ReadAll(s, [] { return false; }));
}

// Gives the bare total, without the provider's -1 for a pass that counted nothing.
int GetTotalListeners()
{
    std::shared_lock lock(gTotalsLock);
    return gTotal;
}

// Marks the value as counted so the provider reports it. The peak is left alone, and the next
// published pass overwrites the value.
void SetListeners(int Value)
{
    std::unique_lock lock(gTotalsLock);
    gTotal = Value;
    gCounted = true;
}

int GetPeakListeners()
{
    std::shared_lock lock(gTotalsLock);
    return gPeakTotal;
}

// May lower the peak; the next published pass raises it again if its total is higher.
void SetPeakListeners(int Value)
{
    std::unique_lock lock(gTotalsLock);
    gPeakTotal = Value;
}

} // namespace broadcast_stats
