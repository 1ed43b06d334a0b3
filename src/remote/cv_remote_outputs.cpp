// Streaming outputs, stream title, stream archive, compressor and song requests over the
// remote interface.
#include "cv_remote_outputs.h"

#include <QDir>
#include <QXmlStreamReader>
#include <memory>
#include <vector>

#include "broadcast_main.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_pathcheck.h"
#include "com_settings_types.h"
#include "cv_dspmanager.h"
#include "cv_remote_actions.h"
#include "cv_scheduler_cmds.h"
#include "cv_songrequest.h"
#include "cv_stats.h"
#include "cv_utils_state.h"
#include "dm_player.h"
#include "hv_persist.h"
#include "hv_utils.h"
#include "hv_utils_persist.h"
#include "hv_utils_system.h"
#include "hv_utils_text.h"
#include "hv_utils_thread.h"
#include "hv_utils_ui.h"
#include "streamarchive.h"

namespace cv_remote {

namespace {

QString Esc(const QString& S) { return hv_utils::XMLEscape(S); }
// The spelling Flag reads back, so a getencoder answer can be sent unchanged to setencoder.
QString Bool(bool B) { return B ? QStringLiteral("True") : QStringLiteral("False"); }

TBroadcastOutputs* Outputs() {
    // Null while there are no player settings; callers test for it before they touch an output.
    TPlayerIni* ini = com_settings::PlayerIni();
    return ini ? ini->BOutputs() : nullptr;
}

// The player settings: a copy of their text taken under the outputs lock, written after it
// is released (an encoder thread waiting for the lock never waits for the disk): a
// temporary file renamed into place (mode 0600), then the ".bak" copy. After a damaged read
// of player.ini the settings' own save runs (under the lock), which keeps the damaged file.
void SavePlayerSettings() {
    TPlayerIni* ini = com_settings::PlayerIni();
    // Without settings there is nothing to write, and an existing player.ini is left as it is.
    if (!ini) return;
    const QString fn = com_settings::UserDir() + QStringLiteral("player.ini");
    QByteArray text;
    {
        TBroadcastLock lock;
        if (!ini->ReadSuccessful) {
            ini->Save(fn);
            return;
        }
        // Turning the settings into text is the one part that needs the lock, since other threads
        // may read or change the outputs; the block ends here to release it before the file is
        // written.
        text = hv_persist::ComponentToText(ini);
    }
    // A non-empty result is the error text. The return below then skips the backup step, so the
    // ".bak" copy is not renewed after a failed write.
    if (const QString err = hv_utils::WriteFileAtomic(fn, text, true); !err.isEmpty()) {
        hv_utils::ErrorMessageBox(
            QStringLiteral("Error saving file (player.ini): Cannot create file \"%1\". %2.").arg(fn, err));
        return;
    }
    hv_utils::BackupFile(fn);
}

// The main DSP chain: the one the scheduler commands use.
TDSPManager* MainDSP() {
    // A function set in the command services decides alone: its answer is returned even when it is
    // null, and the search by name below runs only when no function is set.
    if (const auto& f = cv_scheduler::CommandServices().MainDSP) return f();
    for (TDSPManager* m : cv_dspmanager::Managers())
        if (m->Name() == QLatin1String("Main")) return m;
    return nullptr;
}

// Item 1 of the main chain when it is the built-in compressor.
TDSPItemC* CompressorItem(TDSPManager*& AManager) {
    // The manager is handed back even when the result is null, so callers must test the item and
    // not the manager. SetCompressor needs the manager to start or stop the item.
    AManager = MainDSP();
    // Item 1 is the second in the chain, so a chain with fewer than two items has no compressor to
    // offer.
    if (!AManager || !AManager->DSPList() || AManager->DSPList()->Count() < 2) return nullptr;
    TDSPItemC* d = AManager->DSPList()->GetItem(1);
    return d->T == TDSPItemC::dspIntegrated && d->IntDSPKind == TDSPItemC::dspCompressor ? d : nullptr;
}

// Reported by GetCompressor as Value0 to Value4 while the item does not hold exactly five
// parameters. They are strings because the parameters are stored as strings, and their order must
// match the value0 to value4 that SetCompressor stores.
const char* const kCompressorDefaults[5] = {"3", "-16", "5", "10", "200"};

// A number attribute: its value, or AOld when missing or not a number.
int Number(const QXmlStreamAttributes& A, const char* AName, int AOld) {
    if (!A.hasAttribute(QLatin1String(AName))) return AOld;
    bool ok = false;
    const int v = A.value(QLatin1String(AName)).toInt(&ok);
    // An empty, non-numeric or too large value counts as missing: Bitrate="abc" on an output set
    // to 128 leaves 128.
    return ok ? v : AOld;
}
// A missing attribute gives an empty string. Unlike the numbers, a server or display name left out
// of a setencoder document is therefore cleared, not kept.
QString Text(const QXmlStreamAttributes& A, const char* AName) { return A.value(QLatin1String(AName)).toString(); }
bool Flag(const QXmlStreamAttributes& A, const char* AName) {
    // Any letter case of "True" counts; a missing attribute is false, so an element without
    // Enabled switches its output off.
    return Text(A, AName).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}
// A password attribute: the mask stands for the password as it is.
QString Secret(const QXmlStreamAttributes& A, const char* AName, const QString& AOld) {
    const QString v = Text(A, AName);
    // Only the exact mask keeps the old password. A missing or empty attribute clears it, so a
    // client must send back the mask it received to leave the password alone.
    return v == kPasswordMask ? AOld : v;
}

} // namespace

// ---- Outputs --------------------------------------------------------------------------

TAnswer GetEncoderStatusXML() {
    QStringList lines{XmlPrologue(), QStringLiteral("<Encoders>")};
    if (TPlayerIni* ini = com_settings::PlayerIni()) {
        ini->UpdateEncoderStatus();
        // Plain copies of what the answer needs: the lock is held just while they are filled, and
        // the escaping and formatting happen after its release.
        struct TRow {
            QString Status, Error, Name;
            int Listeners;
        };
        std::vector<TRow> rows;
        {
            TBroadcastLock lock;
            TBroadcastOutputs* outs = ini->BOutputs();
            rows.reserve(size_t(outs->Count()));
            for (int i = 0; i < outs->Count(); ++i) {
                const TBroadcastOutput* o = outs->GetItem(i);
                // A connection error is passed on only for an enabled output that has no reader
                // thread; in other cases the field is empty, so an old error does not appear
                // beside a working connection. An output without a display name is listed under
                // its server.
                rows.push_back({o->Status, o->bEnabled && !o->ReaderThrd ? o->ConnectError : QString(),
                                o->sDisplayName.isEmpty() ? o->sServer : o->sDisplayName, o->Listeners()});
            }
        }
        // The index is the output's place in the list, the same number that getencoder, setencoder
        // and deleteencoder take as id. It shifts when an earlier output is deleted.
        for (size_t i = 0; i < rows.size(); ++i)
            lines << QStringLiteral("<Encoder index=\"%1\" status=\"%2\" error=\"%3\" name=\"%4\" listeners=\"%5\" />")
                         .arg(i)
                         .arg(rows[i].Status, Esc(rows[i].Error), Esc(rows[i].Name))
                         .arg(rows[i].Listeners);
    }
    lines << QStringLiteral("</Encoders>");
    return TAnswer::Xml(lines);
}

TAnswer GetEncoderXML(qint32 AIndex, bool ASecrets) {
    TBroadcastOutputs* outs = Outputs();
    QString line;
    {
        TBroadcastLock lock;
        // The range is tested under the same lock as the reads below, so the output cannot be
        // removed by another holder of the lock in between.
        if (!outs || AIndex < 0 || AIndex >= outs->Count()) return TAnswer::Xml({});
        const TBroadcastOutput* o = outs->GetItem(AIndex);
        const QString pass = ASecrets ? o->sPassword : kPasswordMask;
        const QString stat = ASecrets ? o->sAdminPassword : kPasswordMask;
        // The text is built from two patterns, each filled on its own before they are joined; that
        // is why the second one counts from %1 again.
        line = QStringLiteral("<Encoder Server=\"%1\" Password=\"%2\" Public=\"%3\" Format=\"%4\" Bitrate=\"%5\" "
                              "Encoding=\"%6\" SampleRate=\"%7\" Channels=\"%8\" StatPassword=\"%9\" ")
                   .arg(Esc(o->sServer), Esc(pass), Bool(o->bPublic))
                   .arg(o->iFormat)
                   .arg(o->iBitrate)
                   .arg(o->iEncoding)
                   .arg(o->iSampleRate)
                   .arg(o->iChannels)
                   .arg(Esc(stat)) +
               QStringLiteral("DisplayName=\"%1\" Enabled=\"%2\" UseStatsRelay=\"%3\"></Encoder>")
                   .arg(Esc(o->sDisplayName), Bool(o->bEnabled), Bool(o->bUseRelay));
    }
    return TAnswer::Xml({XmlPrologue(), line});
}

QString SetEncoderXML(qint32 AIndex, const QString& AXml, qint32 ALimit) {
    QList<QXmlStreamAttributes> elements;
    try {
        // The whole document is parsed before the main-thread step begins, so an error near its
        // end cannot leave earlier elements applied.
        elements = ReadEncoderElements(AXml);
    } catch (const EEncoderXmlError& e) {
        // Nothing is applied, saved or restarted.
        const QString msg = QString::fromUtf8(e.what());
        cv_utils::ReportPlaybackError(msg);
        return QStringLiteral("Error: ") + msg;
    }
    TBroadcastOutputs* outs = Outputs();
    if (!outs) return QStringLiteral("OK");
    QString answer = QStringLiteral("OK");
    // The outputs are objects of the settings, which live on the main thread: an output is
    // added there (the list its parent), changed, restarted and saved in the same step.
    RunStep([&] {
        // A copy, because it moves to the new output once one is added. Further elements then
        // write to that same output instead of adding more.
        qint32 index = AIndex;
        bool changed = false;
        {
            TBroadcastLock lock;
            for (const QXmlStreamAttributes& a : elements) {
                // With limit=2 and two outputs, 2 >= 3 is false and a third is added; with three
                // outputs the request is refused. The sum is made in 64 bits because 2147483647 +
                // 1 does not fit in 32. Only the first element can meet this test, as index is no
                // longer -1 afterwards, so a refusal leaves every output as it was.
                if (index == -1 && ALimit != -1 && outs->Count() >= qint64(ALimit) + 1) {
                    answer = QStringLiteral("Limit reached");
                    return;
                }
                // With three outputs, id 7 adds a fourth and index becomes 3, its real place,
                // which the restart below needs.
                if (index < 0 || index >= outs->Count()) {
                    outs->Add();
                    index = outs->Count() - 1;
                }
                TBroadcastOutput* o = outs->GetItem(index);
                // The new values are first read into locals, with the output's present ones as
                // fallback, so that the comparison below still sees the old settings.
                const int format = Number(a, "Format", o->iFormat);
                const int bitrate = Number(a, "Bitrate", o->iBitrate);
                const int rate = Number(a, "SampleRate", o->iSampleRate);
                const int channels = Number(a, "Channels", o->iChannels);
                const bool pub = Flag(a, "Public");
                const QString server = Text(a, "Server");
                const QString password = Secret(a, "Password", o->sPassword);
                const bool enabled = Flag(a, "Enabled");
                // This must stay ahead of the assignments, or old and new would be equal. A new
                // display name or statistics password alone does not set the flag: it is stored
                // and saved without a restart.
                changed = format != o->iFormat || bitrate != o->iBitrate || rate != o->iSampleRate ||
                          channels != o->iChannels || pub != o->bPublic || server != o->sServer ||
                          password != o->sPassword || enabled != o->bEnabled;
                o->sServer = server;
                o->sPassword = password;
                o->bPublic = pub;
                o->iFormat = format;
                o->iBitrate = bitrate;
                o->iSampleRate = rate;
                o->iEncoding = Number(a, "Encoding", o->iEncoding);
                o->iChannels = channels;
                o->sAdminPassword = Secret(a, "StatPassword", o->sAdminPassword);
                o->sDisplayName = Text(a, "DisplayName");
                o->bEnabled = enabled;
                o->bUseRelay = Flag(a, "UseStatsRelay");
            }
        }
        // The lock taken above has been released here. SavePlayerSettings takes its own and relies
        // on no lock being held while it writes the file.
        if (changed) broadcast_main::StartOutput(index);
        // Runs even when no restart was needed, since fields outside the comparison may have
        // changed.
        SavePlayerSettings();
    });
    return answer;
}

void DeleteEncoder(qint32 AIndex) {
    TBroadcastOutputs* outs = Outputs();
    if (!outs) return;
    QString encoderId;
    bool deleted = false;
    // Stopped and freed on the main thread, where the output lives.
    RunStep([&] {
        TBroadcastLock lock;
        // Tested inside the step and under the lock, because the list may have become shorter
        // since the request arrived.
        if (AIndex < 0 || AIndex >= outs->Count()) return;
        broadcast_main::StopOutput(AIndex);
        // Copied before Delete frees the output; the statistics are found by this ID later, when
        // the output no longer exists.
        encoderId = outs->GetItem(AIndex)->EncoderID;
        outs->Delete(AIndex);
        deleted = true;
    });
    if (!deleted) return;
    // The statistics go later; the answer does not wait for them.
    hv_utils::QueueInMainThread([encoderId] {
        if (Tdm_stats* s = cv_stats::dm_stats()) s->DeleteDataForEncoder(encoderId);
    });
}

// ---- Archive and compressor -----------------------------------------------------------

bool GetStreamArchiveState() {
    bool on = false;
    RunStep([&on] { on = streamarchive::MainArchive().GetArchiveState(); });
    return on;
}

TAnswer GetCompressor() {
    TAnswer a;
    // The answer for "no compressor": an empty body that still carries the XML content type, set
    // by hand because TAnswer::Xml is used only when there is a line to send.
    a.Kind = TAnswer::akXml;
    a.ContentType = "text/xml; charset=UTF-8";
    QString line;
    RunStep([&line] {
        TDSPManager* m = nullptr;
        const TDSPItemC* d = CompressorItem(m);
        // This leaves just the step; the empty line tells the code after it that there is no
        // compressor.
        if (!d) return;
        line = QStringLiteral("<Compressor On=\"%1\"").arg(Bool(d->State == TDSPItemC::psActive));
        for (int i = 0; i < 5; ++i)
            line += QStringLiteral(" Value%1=\"%2\"")
                        .arg(i)
                        .arg(d->Params.size() == 5 ? Esc(d->Params[i]) : QLatin1String(kCompressorDefaults[i]));
        line += QStringLiteral(" />");
    });
    if (line.isEmpty()) return a;
    TAnswer x = TAnswer::Xml({XmlPrologue(), QStringLiteral("<DSP>"), line, QStringLiteral("</DSP>")});
    return x;
}

void SetCompressor(const TParams& AParams) {
    RunStep([&AParams] {
        TDSPManager* m = nullptr;
        TDSPItemC* d = CompressorItem(m);
        if (!d) return;
        // Kept to tell a mere change of values from a switch on or off, which are handled
        // differently below.
        const TDSPItemC::TPluginState old = d->State;
        // The comparison is exact here, unlike Flag: "true" or "1" switches the compressor off.
        const TDSPItemC::TPluginState state =
            Param(AParams, QStringLiteral("on")) == QLatin1String("True") ? TDSPItemC::psActive : TDSPItemC::psOff;
        // The five values are replaced before the item is updated or started, so that it works
        // with the new ones.
        d->Params.clear();
        for (int i = 0; i < 5; ++i) d->Params << Param(AParams, QStringLiteral("value%1").arg(i));
        if (state == old) {
            // With the state unchanged, the existing instance is updated instead of being
            // restarted. The cast gives null when there is no instance or it is of another type;
            // the values are then just stored.
            if (auto* dsp = dynamic_cast<TIntegratedDSP*>(d->IntDsp.get())) dsp->UpdateDSP();
        } else {
            d->State = state;
            // The 1 is the item's place in the chain and must match the one CompressorItem looks
            // up.
            if (state == TDSPItemC::psActive) m->StartDSP(1);
            else m->StopDSP(1);
        }
        m->Changed();
    });
}

// ---- Song requests --------------------------------------------------------------------

QString DoAddSongRequest(const QString& AFileName, const QString& AMessage) {
    // A local path is cleaned first ("/m/./a.wav", "/m/x/../a.wav", "//m/a.wav" are
    // "/m/a.wav"): the check sees the file itself, and one file is one request however its
    // path was spelt. Addresses and made items stay as they are.
    const QString fileName = AFileName.startsWith(QLatin1Char('/')) ? QDir::cleanPath(AFileName) : AFileName;
    auto request = std::make_unique<TSongRequest::TRequest>();
    request->FN = fileName;
    request->Msg = AMessage;
    // Taken before the step, so time spent waiting for the main thread does not make the request
    // look newer.
    request->TS = hv_utils::TickCount64();
    QString answer = QStringLiteral("OK");
    RunStep([&] {
        // A requested playlist is played as a list: its entries follow the remote rule too.
        if (!com_settings::IsPathAllowed(fileName, com_settings::kPathFromRemote) || !IsEntryAllowed(fileName)) {
            answer = QStringLiteral("ENNN: Path not allowed");
            return;
        }
        // A file already requested keeps its first request.
        cv_songrequest::SongRequests().Add(request);
    });
    return answer;
}

TAnswer GetRequestedSongList() {
    QStringList lines{XmlPrologue(), QStringLiteral("<SongRequest>")};
    // The list is read in a single step, so no other main-thread work can add or clear requests
    // halfway; the pointers from GetItems are not kept beyond it.
    RunStep([&lines] {
        const TSongRequest& s = cv_songrequest::SongRequests();
        for (int i = 0; i < s.GetCount(); ++i) {
            const TSongRequest::TRequest* r = s.GetItems(i);
            // Both values go into one arg call, which fills the places together: a file name
            // containing "%2" is not taken for the place of the message.
            lines << QStringLiteral("<Request filename=\"%1\" message=\"%2\" />").arg(Esc(r->FN), Esc(r->Msg));
        }
    });
    lines << QStringLiteral("</SongRequest>");
    return TAnswer::Xml(lines);
}

// ---- Dispatch -------------------------------------------------------------------------

void RegisterOutputActions() {
    // Captured by copy in the actions below, which are called after this function has returned.
    const auto ok = [] { return TAnswer::Text(QStringLiteral("OK")); };
    RegisterAction(QStringLiteral("encoderstatus"), [](const TParams&) { return GetEncoderStatusXML(); });
    RegisterAction(QStringLiteral("getencoder"), [](const TParams& P) {
        const TRequestInfo peer = CurrentRequest();
        // Without a remote password anything that reaches this computer would read them.
        return GetEncoderXML(IntParam(P, QStringLiteral("id"), -1), (peer.Loopback || peer.Tls) && RemotePasswordSet());
    });
    RegisterAction(QStringLiteral("setencoder"), [](const TParams& P) {
        // A missing id becomes -1, which adds an output; a missing limit becomes -1, which means
        // no limit.
        return TAnswer::Text(SetEncoderXML(IntParam(P, QStringLiteral("id"), -1), Param(P, QStringLiteral("data")),
                                           IntParam(P, QStringLiteral("limit"), -1)));
    });
    RegisterAction(QStringLiteral("deleteencoder"), [ok](const TParams& P) {
        // Here the default of -1 lies outside the list, so a request without an id deletes
        // nothing, though it is still answered "OK".
        DeleteEncoder(IntParam(P, QStringLiteral("id"), -1));
        return ok();
    });
    RegisterAction(QStringLiteral("setcasttitle"), [ok](const TParams& P) {
        // Queued: the answer does not wait for the title to reach the servers.
        const QString title = Param(P, QStringLiteral("title"));
        hv_utils::QueueInMainThread([title] { dm_player::DoSetCastTitle(title); });
        return ok();
    });
    RegisterAction(QStringLiteral("streamarchivestatus"), [](const TParams&) {
        return TAnswer::Text(GetStreamArchiveState() ? QStringLiteral("1") : QStringLiteral("0"));
    });
    RegisterAction(QStringLiteral("getcompressor"), [](const TParams&) { return GetCompressor(); });
    RegisterAction(QStringLiteral("setcompressor"), [ok](const TParams& P) {
        SetCompressor(P);
        return ok();
    });
    RegisterAction(QStringLiteral("songrequest"), [](const TParams& P) {
        return TAnswer::Text(
            DoAddSongRequest(Param(P, QStringLiteral("filename")), Param(P, QStringLiteral("message"))));
    });
    RegisterAction(QStringLiteral("songrequestclear"), [ok](const TParams&) {
        // Done as a step and not queued, so the list is already empty when "OK" is sent.
        RunStep([] { cv_songrequest::SongRequests().Clear(); });
        return ok();
    });
    RegisterAction(QStringLiteral("songrequestlist"), [](const TParams&) { return GetRequestedSongList(); });
}

} // namespace cv_remote
