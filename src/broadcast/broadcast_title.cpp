#include "broadcast_title.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "broadcast_main.h"
#include "cast/encoder.h"
#include "com_settings_types.h"
#include "hv_thread.h"
#include "hv_utils_items.h"
#include "hv_utils_system.h"
#include "hv_utils_thread.h"

namespace cast = platform::sound::cast;

namespace broadcast_title {

namespace {

struct TTempEncoder {
    const TBroadcastOutput* Ref = nullptr;
    bool bEnabled = false;
    QString sServer;
    int iEncoding = 0;
    int iFormat = 0;
    quint32 hEncoder = 0;
    bool StationLogoSent = false;
    QString LastCastTitle;
    QString NewTitle;
    bool Connected = false;
    std::int64_t ConnectedTS = 0; // tick count of the connection's start
};

// An Icecast Ogg mount takes titles only once Icecast has read the stream's first header
// page. Until then a refused title is sent again every second; a mount still refusing this
// long after its connection began never takes one (Icecast carries no titles for its codec),
// and the warning follows.
constexpr int kNotReadyRetryMs = 1000;
constexpr std::int64_t kNotReadyForMs = 20000;

// A connection (an output and the encoder of its connection) whose mount refuses titles for
// good: the warning goes out once for it, not at every title. A new connection has a new
// encoder and is told again.
struct TRefusingConnection {
    const TBroadcastOutput* Ref;
    quint32 hEncoder;
    bool operator==(const TRefusingConnection&) const = default;
};

class TThrdTitleUpdate : public THvThread {
public:
    TThrdTitleUpdate() : THvThread(true) {}
    void Wake()
    {
        {
            std::lock_guard lock(FLock);
            FSignalled = true;
        }
        FCV.notify_one();
    }
    void SetArtwork(const QByteArray& p)
    {
        std::lock_guard lock(FPictureSync);
        FArtwork = p;
    }
    TBroadcastSettings* Settings = nullptr;
    TReportProc ReportProc;
    std::mutex FSettingsLock;

protected:
    void TerminatedSet() override { Wake(); }
    void Execute() override;

private:
    bool SendTitle(const TTempEncoder& e, int& code);
    void Warn(int code, int i);
    std::mutex FLock;
    std::condition_variable FCV;
    bool FSignalled = false;
    std::mutex FPictureSync;
    QByteArray FArtwork;
};

std::mutex gUnitLock;
TThrdTitleUpdate* gThread = nullptr;

int KindOf(const QString& server)
{
    if (server.startsWith(QLatin1String("[I"))) return 0;
    return hv_utils::GetServerType(server);
}

} // namespace

bool TitleBytes(int Kind, int Format, int Encoding, const QString& Title, QByteArray& Out)
{
    using broadcast_main::EncodeMetaText;
    switch (Kind) {
    case 0:
        Out = EncodeMetaText(Title, !(Encoding == 0 || Encoding == 1));
        return true;
    case 1:
        if ((Format == 1 && Encoding == 0) || Encoding == 2) {
            Out = EncodeMetaText(Title, true);
            return true;
        }
        if (Encoding == 0 || Encoding == 1) {
            Out = EncodeMetaText(Title, false);
            return true;
        }
        return false;
    case 2:
        Out = EncodeMetaText(Title, Encoding == 0 || Encoding == 2);
        return true;
    default:
        return false;
    }
}

bool SendPicture(const QByteArray&, int, int, quint32) { return false; }

bool TThrdTitleUpdate::SendTitle(const TTempEncoder& e, int& code)
{
    QByteArray bytes;
    bool ok = TitleBytes(KindOf(e.sServer.trimmed()), e.iFormat, e.iEncoding, e.NewTitle, bytes);
    code = cast::CastErrParam;
    if (ok) {
        ok = cast::castSetTitle(e.hEncoder, bytes.toStdString());
        code = ok ? 0 : cast::lastError();
    }
    if (KindOf(e.sServer.trimmed()) == 2) {
        // Pictures would follow here; the legacy login cannot carry them.
        std::lock_guard lock(FPictureSync);
        FArtwork.clear();
    }
    return ok;
}

void TThrdTitleUpdate::Warn(int code, int i)
{
    TReportProc report;
    {
        std::lock_guard lock(FSettingsLock);
        report = ReportProc;
    }
    if (report) report(QStringLiteral("[W%1] Warning! Title update failed (Output %2)").arg(code).arg(i + 1));
}

void TThrdTitleUpdate::Execute()
{
    std::vector<TTempEncoder> encoders;
    // Outputs whose mount refused the title as not ready yet: they get it again after a
    // second. A pass woken by that timer sends to them only (other failures are not repeated).
    std::vector<const TBroadcastOutput*> retry;
    std::vector<TRefusingConnection> refusing;
    while (!Terminated()) {
        bool retryOnly = false;
        {
            std::unique_lock lock(FLock);
            if (!retry.empty())
                FCV.wait_for(lock, std::chrono::milliseconds(kNotReadyRetryMs), [&] { return FSignalled; });
            else FCV.wait(lock, [&] { return FSignalled; });
            retryOnly = !FSignalled;
            FSignalled = false;
        }
        const std::vector<const TBroadcastOutput*> retrying = std::move(retry);
        retry.clear();
        if (Terminated()) break;
        encoders.clear();
        TBroadcastSettings* settings;
        {
            std::lock_guard lock(FSettingsLock);
            settings = Settings;
        }
        if (!settings) continue;
        {
            TBroadcastLock lock;
            if (!settings->bEnableBroadcast) continue;
            for (int i = 0; i < settings->BOutputs()->Count(); ++i) {
                const TBroadcastOutput* o = settings->BOutputs()->GetItem(i);
                TTempEncoder t;
                t.Ref = o;
                t.bEnabled = o->bEnabled && !o->bDoNotSendMetadata;
                t.sServer = o->sServer;
                t.iEncoding = o->iEncoding;
                t.iFormat = o->iFormat;
                t.hEncoder = o->hEncoder;
                t.StationLogoSent = o->StationLogoSent;
                t.LastCastTitle = o->LastCastTitle;
                t.NewTitle = o->NewTitle;
                // Connected: a feed thread runs (the built-in server too).
                t.Connected = o->ReaderThrd != nullptr;
                t.ConnectedTS = o->FConnectedTS;
                encoders.push_back(t);
            }
        }
        // Connections that ended are forgotten.
        std::erase_if(refusing, [&](const TRefusingConnection& c) {
            return std::none_of(encoders.begin(), encoders.end(),
                                [&](const TTempEncoder& e) { return e.Ref == c.Ref && e.hEncoder == c.hEncoder; });
        });
        for (int i = 0; i < int(encoders.size()) && !Terminated(); ++i) {
            const TTempEncoder& e = encoders[size_t(i)];
            if (!e.bEnabled || e.LastCastTitle == e.NewTitle || e.sServer.trimmed().isEmpty() || !e.Connected)
                continue;
            if (retryOnly && std::find(retrying.begin(), retrying.end(), e.Ref) == retrying.end()) continue;
            int code = 0;
            if (SendTitle(e, code)) {
                if (Terminated()) break;
                TBroadcastLock lock;
                if (i < settings->BOutputs()->Count() && settings->BOutputs()->GetItem(i) == e.Ref)
                    settings->BOutputs()->GetItem(i)->LastCastTitle = e.NewTitle;
            } else if (code != cast::CastErrNotAvail) {
                Warn(code, i);
            } else if (hv_utils::TickCount64() - e.ConnectedTS < kNotReadyForMs) {
                retry.push_back(e.Ref);
            } else if (const TRefusingConnection c{e.Ref, e.hEncoder};
                       std::find(refusing.begin(), refusing.end(), c) == refusing.end()) {
                refusing.push_back(c);
                Warn(code, i);
            }
        }
    }
}

void EnsureTitleThread(TBroadcastSettings* Settings, TReportProc ReportProc)
{
    std::lock_guard lock(gUnitLock);
    if (!gThread) {
        gThread = new TThrdTitleUpdate;
        gThread->Settings = Settings;
        gThread->ReportProc = std::move(ReportProc);
        gThread->Start();
        return;
    }
    std::lock_guard l2(gThread->FSettingsLock);
    gThread->Settings = Settings;
    gThread->ReportProc = std::move(ReportProc);
}

void StartTitleUpdate()
{
    std::lock_guard lock(gUnitLock);
    if (gThread) gThread->Wake();
}

void SetTitleArtwork(const QByteArray& Picture)
{
    std::lock_guard lock(gUnitLock);
    if (gThread) gThread->SetArtwork(Picture);
}

void StopTitleUpdate()
{
    TThrdTitleUpdate* t;
    {
        std::lock_guard lock(gUnitLock);
        t = gThread;
        gThread = nullptr;
    }
    if (!t) return;
    t->Terminate();
    // A title request in progress ends within its time-outs; the thread is then freed.
    if (t->WaitFor(1050)) delete t;
    else {
        hv_utils::FreeThreadInBackground(t, 0);
    }
}

} // namespace broadcast_title
