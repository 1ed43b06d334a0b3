/*
 * Renders a playlist to an audio file faster than real time and can write a cue sheet beside it.
 * TRenderer plays cloned items into a decoding mixer, TReader pulls that mixer on its own thread
 * and feeds an external encoder program, and a timer on the main thread watches for the end. The
 * encoder is then finished on a further thread, and the timer collects the result. The dialogs
 * choose format, file and cue-sheet options; the replaceable functions at the end supply the
 * playlist, the year and the waiting time.
 */
#include "frm_mixdown.h"

#include "BaseType.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_engines.h"
#include "cv_mainplayer.h"
#include "cv_utils_commands.h"
#include "cv_utils_filetypematch.h"
#include "cv_utils_items.h"
#include "dm_player.h"
#include "dm_services.h"
#include "hv_utils_items.h"
#include "hv_utils_text.h"
#include "messagewindow.h"
#include "hv_utils_ui.h"
#include "hv_thread.h"
#include "sound.h"
#include "cast/encoder.h"
#include "streamarchive.h"
#include "timer.h"
#include "ui_frm_mixdown.h"
#include "ui_frm_mixdownsettings.h"
#include "ui_service.h"
#include "tool_windows.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace snd = platform::sound;
namespace cast = platform::sound::cast;

// ---- The reader thread -------------------------------------------------------------------

// Pulls the mixer in 5 ms blocks into the encoder as fast as the encoder takes them. After a
// block that left engine events on their way to the main thread, it waits until the main
// thread has handled them (and what they posted in turn) before the next block.
class TReader {
public:
    // On the main thread (its message window lives there).
    TReader(std::uint32_t AMixer, std::uint32_t AEncoder, int AEncoderChannels,
            std::function<void(const float*, int, int)> AObserver)
        : FMixer(AMixer), FEncoder(AEncoder), FOutChans(AEncoderChannels), FObserver(std::move(AObserver)),
          FWnd(std::make_unique<platform::MessageWindow>()) {
        // The first round's message comes behind the engine events queued so far; it posts a
        // second one, which comes behind what those events posted in turn.
        FWnd->setHandler([this](quint32 AMsg, quintptr AWParam, qintptr) -> qintptr {
            if (AMsg == kRound1) {
                FWnd->post(kRound2, AWParam);
                return 0;
            }
            {
                // The largest number wins, so FServed never falls back. It is changed under the
                // lock that the waiting reader holds while testing it, so the wake-up cannot be
                // missed.
                std::lock_guard g(FLock);
                FServed = std::max<quint64>(FServed, AWParam);
            }
            FCond.notify_all();
            return 0;
        });
    }
    // A std::thread destroyed while still joinable ends the program, and the thread uses the
    // members below, so it is joined first.
    ~TReader() { Stop(); }

    void Start() { FThread = std::thread([this] { Execute(); }); }
    // Ends the thread and waits for it (main thread).
    void Stop() {
        {
            std::lock_guard g(FLock);
            FTerminated = true;
        }
        FCond.notify_all();
        // The test makes a second Stop harmless: StartFinish stops the reader and the destructors
        // do so again.
        if (FThread.joinable()) FThread.join();
    }
    // Counted in the mixer's own stereo float format, before any mixing down to mono, so it has to
    // be converted to time with the mixer's handle and not with the encoder's channel count.
    std::int64_t GetTotalBytes() const { return FTotalBytes.load(); }
    // The encoder stopped taking input (its program ended or failed): the reader has ended.
    bool EncoderFailed() const { return FFailed.load(); }

private:
    static constexpr quint32 kRound1 = platform::msg::WM_APP + 1, kRound2 = platform::msg::WM_APP + 2;

    bool Terminated() {
        std::lock_guard g(FLock);
        return FTerminated;
    }
    // Lets the main thread handle everything queued for it so far.
    void WaitForMainThread() {
        // Each wait takes the next number. The third one posts 3 and returns once FServed is 3 or
        // more, or when the thread is told to end; without that second condition Stop could wait
        // for a reader that waits for the main thread.
        const quint64 want = ++FRequested;
        FWnd->post(kRound1, quintptr(want));
        std::unique_lock g(FLock);
        FCond.wait(g, [&] { return FTerminated || FServed >= want; });
    }
    void Execute() {
        snd::ChannelInfo ci;
        if (!snd::getInfo(FMixer, ci) || ci.channels <= 0) return;
        // At 44100 Hz this gives 220 frames, which is 1760 bytes of stereo float. The lower bound
        // of 1 keeps the buffer from being empty at very low rates.
        const int frames = std::max(1, ci.rate / 200); // 0.005 s
        const int frameBytes = ci.channels * int(sizeof(float));
        std::vector<float> buf(std::size_t(frames) * ci.channels);
        std::vector<float> mono(frames);
        while (!Terminated()) {
            const std::int64_t got = snd::getData(FMixer, buf.data(), std::uint32_t(frames * frameBytes));
            if (got > 0) {
                const int n = int(got / frameBytes);
                const float* out = buf.data();
                // The mixer runs in stereo, so a mono encoder gets the mean of both sides: 0.5 and
                // 0.1 become 0.3. Otherwise the block goes out unchanged.
                if (FOutChans == 1 && ci.channels == 2) {
                    for (int i = 0; i < n; ++i) mono[i] = (buf[2 * i] + buf[2 * i + 1]) * 0.5f;
                    out = mono.data();
                }
                // Runs on the reader thread, with the samples in the layout the encoder gets, and
                // holds up the mix while it works.
                if (FObserver) FObserver(out, n, FOutChans);
                if (!Write(out, n)) {
                    // A write that fails because Stop was called is no encoder failure, so the
                    // flag is left alone then.
                    if (!Terminated()) FFailed = true;
                    return;
                }
                // Added after the write has succeeded, so cue times count audio that the encoder
                // has taken.
                FTotalBytes.fetch_add(got);
            }
            // The player reacts to ends and mix points on the main thread: it must have done
            // so before the mix runs on. A stalled mixer (nothing playing) waits the same way,
            // then a moment more, so that the end of the list costs no processor.
            if (got <= 0 || TPlaybackEngineBass::CheckQueuedEvents()) WaitForMainThread();
            if (got <= 0) {
                std::unique_lock g(FLock);
                // A wait on the condition instead of a plain sleep, so that Stop ends the pause at
                // once.
                FCond.wait_for(g, std::chrono::milliseconds(5), [&] { return FTerminated; });
            }
        }
    }
    // Waits while the encoder takes no input, in short steps so that a stop is seen.
    bool Write(const float* AData, int AFrames) {
        for (;;) {
            // A timeout means that the encoder is still busy and the loop tries again; another
            // error, or a stop, gives up the block.
            if (cast::encodeReady(FEncoder, 50)) return cast::encodeWrite(FEncoder, AData, AFrames, 50);
            if (cast::lastError() != cast::CastErrTimeout || Terminated()) return false;
        }
    }

    std::uint32_t FMixer, FEncoder;
    int FOutChans;
    std::function<void(const float*, int, int)> FObserver;
    std::unique_ptr<platform::MessageWindow> FWnd;
    std::mutex FLock;
    std::condition_variable FCond;
    // FTerminated and FServed are read and written under FLock, because both threads use them.
    bool FTerminated = false;
    quint64 FServed = 0;
    quint64 FRequested = 0; // reader thread only
    std::atomic<std::int64_t> FTotalBytes{0};
    std::atomic<bool> FFailed{false};
    std::thread FThread;
};

// ---- The renderer ------------------------------------------------------------------------

TRenderer::TRenderer(int ARate, int AChans, int ABitrate, int AFormatIndex, const QString& AFileName)
    : FRate(ARate), FChans(AChans == 1 ? 1 : 2), FFilename(AFileName), FCueSheet(std::make_unique<QStringList>()) {
    // The encoder's line declares the channels it reads: MP3, Vorbis and Opus take stereo and
    // downmix themselves; AAC and FLAC take the chosen count (mono is mixed down here).
    FCmdLine = streamarchive::BuildEncoderCmdLine(AFormatIndex, ABitrate, FChans);
    // Comes after the command line is built, which still needs the chosen count. With format 0 and
    // one channel the line is built for 1, yet the encoder is fed 2, and the reader does no mixing
    // down.
    if (AFormatIndex == 0 || AFormatIndex == 1 || AFormatIndex == 4) FChans = 2;
    FArgs = streamarchive::EncoderProcessArguments(FCmdLine, FFilename, FRate);
    const QString folder = QFileInfo(FFilename).absolutePath();
    if (!folder.isEmpty()) QDir().mkpath(folder);
    FTimer = std::make_unique<platform::Timer>(250, [this] { TimerTick(); });
}

// Takes the parts down from the user to the used: no more ticks, then the encoder and the reader,
// then playlist and playback, and the mixer last because both the reader and the playback work on
// it.
TRenderer::~TRenderer() {
    if (FTimer) FTimer->setEnabled(false);
    // The encoder's program goes with the render, whether it still takes the mix or finishes
    // its file: its finish is cut short on the finish's own thread, which ends by itself.
    if (!FFinish && FEncoder) StartFinish(false);
    // The abort makes the pending encodeFinish return early. The destructor does not wait for it,
    // since the finish thread shares ownership of the TFinish data.
    if (FFinish && FFinish->Encoder && !FFinish->Finished) cast::encodeAbort(FFinish->Encoder);
    if (FReader) FReader->Stop();
    FPlaylist.reset();
    FPlayback.reset();
    if (FMixer) snd::freeChannel(FMixer);
    FMixer = 0;
}

std::int64_t TRenderer::TotalBytes() const { return FReader ? FReader->GetTotalBytes() : 0; }

// Only the last suffix is replaced: "show.part1.mp3" gives "show.part1.cue" in the same folder.
QString TRenderer::CueFileName() const {
    const QFileInfo fi(FFilename);
    return fi.path() + u'/' + fi.completeBaseName() + QStringLiteral(".cue");
}

void TRenderer::Report(const QString& AMsg, qint32 AKind) {
    if (OnReportEvent) OnReportEvent(AMsg, AKind);
}

void TRenderer::DoRender() { Render(frm_mixdown::ActivePlaylist() ? frm_mixdown::ActivePlaylist()() : nullptr); }

// Sets up the whole chain and returns while the render runs on. It throws EAudioException when the
// mixer or the encoder cannot be made; what exists by then stays in the members for the destructor
// to free.
void TRenderer::Render(const TPlaylist* ASource) {
    FSource = ASource;
    const QFileInfo fi(FFilename);
    *FCueSheet << QStringLiteral("REM DATE %1").arg(frm_mixdown::CueSheetYear()())
               << QStringLiteral("REM COMMENT  \"Created in Corvanta\"")
               << QStringLiteral("FILE \"%1\" %2").arg(hv_utils::CueFileText(fi.fileName()), fi.suffix().toUpper());
    // A decoding mixer has no output of its own: the mix advances just as fast as the reader pulls
    // it. It has two channels whatever FChans says.
    FMixer = snd::createMixer(FRate, 2, snd::FlagFloat | snd::FlagDecode);
    if (!FMixer) throw EAudioException(snd::lastError(), QStringLiteral("Unable to create mixer. Code: %d"));

    const auto& trackList = dm_services::Services().Library.TrackList;
    FPlayback = std::make_unique<TPlayback>(FMixer, 0, trackList ? trackList() : nullptr,
                                            [] { return com_settings::NowTZ(); });
    TProfile* profile = com_settings::CurrentProfile();
    FPlayback->PlayerSettings = com_settings::PlayerIni();
    FPlayback->MixDown = true;
    FPlayback->FileTypes = profile ? profile->FileTypes() : nullptr;
    FPlayback->ProfileSettings = profile;
    FPlayback->OnReportEvent = [this](const QString& AMsg, qint32 AKind) { Report(AMsg, AKind); };
    // The handlers are set before Play, so that the first track is reported and gets its cue entry
    // too.
    FPlayback->OnBeforePlay = [this](TPlayback*, bool) {
        if (FPlaylist && FPlaylist->CurrentTrack()) Report(FPlaylist->CurrentTrack()->TrackTitle, 1);
    };
    FPlayback->OnAfterPlay = [this](TPlayback*, bool) {
        if (FPlaylist) AfterPlay(FPlaylist->CurrentTrack());
    };
    FPlaylist = std::make_unique<TPlaylist>();
    FPlayback->SetCurrentPlaylist(FPlaylist.get());
    FPlaylist->SetPlayback(FPlayback.get());
    // The render plays clones in a list of its own, so moving through the tracks leaves the
    // current track of the source list alone. A null source gives an empty list.
    if (ASource)
        for (int i = 0; i < ASource->Count(); ++i) FPlaylist->AddItem(ASource->Items(i)->Clone());
    if (FPlaylist->Count() > 0) FPlaylist->SetCurrentTrack(FPlaylist->Items(0));
    // Playback starts before there is a reader to pull the mix. A cue entry made during this call
    // therefore gets time 0, which is right for the first track.
    FPlayback->Play(0, false);

    cast::EncoderSpec spec;
    for (const QString& a : FArgs) spec.argv.push_back(a.toStdString());
    spec.bits = 16;
    spec.channels = FChans;
    spec.rate = FRate;
    // An empty argument list starts nothing and is reported below as a creation error, because
    // lastError would then speak of some earlier call.
    FEncoder = spec.argv.empty() ? 0 : cast::encodeStart(spec);
    if (!FEncoder)
        throw EAudioException(spec.argv.empty() ? int(cast::CastErrCreate) : cast::lastError(),
                              QStringLiteral("Unable to start encoder. Code: %d"));
    cast::encodeSetPaused(FEncoder, false);
    // The reader gets a copy of OnEncoderBlock, so an observer set after this point is not called.
    FReader = std::make_unique<TReader>(FMixer, FEncoder, FChans, OnEncoderBlock);
    FReader->Start();
    FTimer->setEnabled(true);
}

// Adds one cue entry for the track, timed by the amount of mix the encoder has taken so far.
// Tracks whose file type is excluded in the profile are passed over.
void TRenderer::AfterPlay(TPlaylistItem* AItem) {
    if (!AItem) return;
    const TProfile* profile = com_settings::CurrentProfile();
    if (profile && profile->MixdownCuesheetExcludeFT) {
        const int idx = AItem->GetFileTypeIdx();
        const TFileTypesArray* types = profile->FileTypes();
        // The first two file types cannot be excluded: the settings list starts at type 2, as
        // OkClick shows.
        if (idx >= 2 && types && idx < types->Count()) {
            const QString id = types->GetItem(idx)->Id;
            // OkClick joins the identifiers with a bare line feed; the pattern also accepts lists
            // with carriage returns.
            const QStringList excluded = profile->MixdownCuesheetExcludeFTList.split(QRegularExpression(QStringLiteral("\r?\n")));
            for (const QString& e : excluded)
                if (e.compare(id, Qt::CaseInsensitive) == 0) return;
        }
    }
    // Raised after the exclusion test, so the numbers stay consecutive: with the second of three
    // tracks excluded, the others become 01 and 02.
    ++FTrackIdx;
    // Stereo float at 44100 Hz takes 352800 bytes a second, so 3528000 bytes give 10000 ms.
    const qint64 ms = FReader ? qint64(snd::bytesToSeconds(FMixer, FReader->GetTotalBytes()) * 1000.0) : 0;
    *FCueSheet << QString::asprintf("  TRACK %.2d AUDIO", FTrackIdx)
               << QStringLiteral("    TITLE \"%1\"").arg(hv_utils::CueText(AItem->T.Title))
               << QStringLiteral("    PERFORMER \"%1\"").arg(hv_utils::CueText(AItem->T.Artist))
               << QStringLiteral("    INDEX 01 %1").arg(hv_utils::FormatCueTime(ms));
}

// Both conditions are needed: the list may have no current track while the playback state is still
// psPlay.
bool TRenderer::CheckDone() {
    return FPlayback && FPlaylist && FPlaylist->GetCurrentTrackIndex() == -1 && FPlayback->GetPlaybackState() != psPlay;
}

void TRenderer::TimerTick() {
    // Once the finish has begun, the ticks do nothing but wait for its flag, so StartFinish is not
    // run a second time from here.
    if (FFinish) {
        if (FFinish->Finished.load()) Finished();
        return;
    }
    // Nothing pulls the mix any more: the render ends here, without a cue sheet.
    if (FReader && FReader->EncoderFailed()) return StartFinish(true);
    if (CheckDone()) StartFinish(false);
}

// Hands the encoder over to a thread of its own, because waiting for its program may take up to
// the full finish time and would freeze the window.
void TRenderer::StartFinish(bool AEarly) {
    FFinishEarly = AEarly;
    // The reader must have ended first: it may still be writing to the encoder that is about to be
    // finished.
    if (FReader) FReader->Stop();
    // The renderer gives up its handle here, so the destructor cannot start a second finish for
    // the same encoder.
    const cast::EncHandle encoder = std::exchange(FEncoder, 0);
    if (encoder) cast::encodeSetNotify(encoder, {});
    const int wait = frm_mixdown::EncoderFinishWaitMs();
    // Shared with the thread, so the result has a place to go even if the renderer is destroyed in
    // the meantime. For the same reason the thread captures no pointer to the renderer.
    auto finish = std::make_shared<TFinish>();
    finish->Encoder = encoder;
    FFinish = finish;
    THvThread::CreateAnonymousThread([finish, wait] {
        if (finish->Encoder) (void)cast::encodeFinish(finish->Encoder, wait, &finish->End);
        else finish->End = cast::EncodeEnd{true, true, 0, 0};
        // Set last: Finished reads End only after the timer has seen this flag, so End is complete
        // by then.
        finish->Finished = true;
    })->Start();
}

void TRenderer::Finished() {
    // Stopped first, so that the result is handled once and later ticks do not report it again.
    FTimer->setEnabled(false);
    // Only a program that ended with exit status 0 made the file: anything else leaves the
    // file as it is, and no cue sheet points into it.
    const int wait = frm_mixdown::EncoderFinishWaitMs();
    const cast::EncodeEnd& end = FFinish->End;
    if (FFinishEarly) {
        Report(QStringLiteral("The encoder stopped before the end of the list: %1.").arg(frm_mixdown::EncoderEndText(end, wait)), 0);
    } else if (!end.succeeded()) {
        Report(QStringLiteral("The encoder failed at the end of the list: %1.").arg(frm_mixdown::EncoderEndText(end, wait)), 0);
    } else {
        Report(QStringLiteral("* Done *"), 3);
        const TProfile* profile = com_settings::CurrentProfile();
        if (profile && profile->MixdownCuesheet) SaveCueSheet();
    }
    // Set before the callback, so that a handler asking for the state finds the render done.
    FDone = true;
    if (OnDone) OnDone();
}

void TRenderer::SaveCueSheet() {
    // Starts the file with the UTF-8 byte order mark, by which players can recognise the encoding
    // of titles.
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& l : *FCueSheet) bytes += (l + QStringLiteral("\r\n")).toUtf8();
    // An empty text means success. A failure is reported but does not undo the render, whose audio
    // file is already complete.
    const QString error = hv_utils::WriteFileAtomic(CueFileName(), bytes);
    if (!error.isEmpty()) Report(QStringLiteral("Unable to save the cue sheet \"%1\": %2").arg(CueFileName(), error), 0);
}

// ---- The dialog --------------------------------------------------------------------------

TMixdownFrm::TMixdownFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TMixdownFrm>()) {
    FUi->setupUi(this);
    settingsui::SizeWindow(this, 460, 360, true);
    FUi->cbSampleFreq->setCurrentText(QStringLiteral("44100"));
    FUi->cbFormat->setCurrentIndex(0);
    // The index is one less than the channel count, since btRenderClick adds 1: index 1 is stereo.
    FUi->cbChannels->setCurrentIndex(1);
    FUi->cbBitrate->setCurrentText(QStringLiteral("256"));
    connect(FUi->btRender, &QPushButton::clicked, this, [this] { btRenderClick(); });
    connect(FUi->btSettings, &QPushButton::clicked, this, [this] { btSettingsClick(); });
    connect(FUi->Button3, &QPushButton::clicked, this, [this] { reject(); });
    connect(FUi->Button1, &QPushButton::clicked, this, [] {
        hv_utils::ShowHelpTopic(com_settings::HelpFileName() + QStringLiteral("::/mixdown-playlist-to-file.htm"));
    });
    com_settings::TranslateForm(this, QStringLiteral("Mixdown.Captions"), false);
    com_settings::ApplyAuxFont(this);
}

TMixdownFrm::~TMixdownFrm() = default;

QString TMixdownFrm::LogText() const { return FUi->mLog->toPlainText(); }

void TMixdownFrm::AddLog(const QString& AText) {
    FUi->mLog->appendPlainText(AText);
    FUi->mLog->verticalScrollBar()->setValue(FUi->mLog->verticalScrollBar()->maximum());
}

void TMixdownFrm::btRenderClick() {
    const auto& active = frm_mixdown::ActivePlaylist();
    const TPlaylist* pl = active ? active() : nullptr;
    if (!pl || !frm_mixdown::CanRender(pl)) {
        hv_utils::MyMessageBox(QStringLiteral("Playlist contains items that are not supported by this feature. Unsupported "
                                              "items are: network streams, commands, linear input."),
                               QStringLiteral("Error"), ui::MB_ICONWARNING);
        return;
    }
    // With nothing selected the index is -1 and becomes format 0.
    const int format = std::clamp(FUi->cbFormat->currentIndex(), 0, 4);
    const QString ext = streamarchive::FormatExtension(format);
    ui::FileDialogRequest req;
    req.mode = ui::FileDialogRequest::Save;
    req.filter = QStringLiteral("*.%1|*.%1").arg(ext);
    req.defaultExt = ext;
    QStringList files;
    if (!ui::service().fileDialog(req, files) || files.isEmpty()) return;
    pl = active ? active() : nullptr; // the list may have gone while the picker was open
    if (!pl) return;
    // Drops a render still under way, and this happens after the file is chosen: cancelling the
    // picker leaves a running render alone.
    FRenderer.reset();
    FUi->mLog->clear();
    AddLog(QStringLiteral("* Starting *"));
    bool ok = false;
    // Text that is no number, or a rate of zero or less, falls back to 44100.
    int rate = FUi->cbSampleFreq->currentText().toInt(&ok);
    if (!ok || rate <= 0) rate = 44100;
    int bitrate = FUi->cbBitrate->currentText().trimmed().toInt(&ok);
    if (!ok) bitrate = 256;
    FRenderer = std::make_unique<TRenderer>(rate, FUi->cbChannels->currentIndex() + 1, bitrate, format, files.first());
    // Connected before Render, which can already report the first track while it sets up.
    FRenderer->OnReportEvent = [this](const QString& AMsg, qint32) { AddLog(AMsg); };
    try {
        // A failed start is shown in the log. The half-built renderer stays in FRenderer until the
        // next render or until the dialog closes.
        FRenderer->Render(pl);
    } catch (const std::exception& e) {
        AddLog(QString::fromUtf8(e.what()));
    }
}

void TMixdownFrm::btSettingsClick() {
    TMixdownSettingsFrm dlg(com_settings::CurrentProfile(), this);
    dlg.exec();
}

// Closing the window abandons the render. Here and in done the renderer goes before the base class
// acts, and a second reset finds nothing left to do.
void TMixdownFrm::closeEvent(QCloseEvent* AEvent) {
    FRenderer.reset();
    QDialog::closeEvent(AEvent);
}

void TMixdownFrm::done(int AResult) {
    FRenderer.reset();
    QDialog::done(AResult);
}

// ---- The cue-sheet settings --------------------------------------------------------------

TMixdownSettingsFrm::TMixdownSettingsFrm(TProfile* AProfile, QWidget* AParent)
    : QDialog(AParent), FUi(std::make_unique<Ui::TMixdownSettingsFrm>()), FProfile(AProfile) {
    FUi->setupUi(this);
    settingsui::SizeWindow(this, 320, 300, true);
    connect(FUi->btOK, &QPushButton::clicked, this, [this] {
        OkClick();
        accept();
    });
    connect(FUi->btCancel, &QPushButton::clicked, this, [this] { reject(); });
    com_settings::TranslateForm(this, QStringLiteral("Mixdown.Captions"), false);
    com_settings::ApplyAuxFont(this);
    // Without a profile the controls keep their designed state and OkClick stores nothing.
    if (FProfile) {
        FUi->chSaveCuesheet->setChecked(FProfile->MixdownCuesheet);
        FUi->chCueExcludeFT->setChecked(FProfile->MixdownCuesheetExcludeFT);
        cv_utils::FillFileTypesList(FUi->ListView1, false, FProfile->MixdownCuesheetExcludeFTList, FProfile->FileTypes());
    }
}

TMixdownSettingsFrm::~TMixdownSettingsFrm() = default;

void TMixdownSettingsFrm::OkClick() {
    if (!FProfile) return;
    FProfile->MixdownCuesheet = FUi->chSaveCuesheet->isChecked();
    FProfile->MixdownCuesheetExcludeFT = FUi->chCueExcludeFT->isChecked();
    QStringList ids;
    const TFileTypesArray* types = FProfile->FileTypes();
    // Row r stands for file type r + 2, so a check on row 0 excludes type 2. Rows past the end of
    // the type list are skipped.
    for (int r = 0; r < FUi->ListView1->count(); ++r)
        if (FUi->ListView1->item(r)->checkState() == Qt::Checked && types && r + 2 < types->Count())
            ids << types->GetItem(r + 2)->Id;
    FProfile->MixdownCuesheetExcludeFTList = ids.join(QLatin1Char('\n'));
}

// ---- Entry points ------------------------------------------------------------------------

namespace frm_mixdown {

// Returned by reference, so a caller can put another source in its place. The default follows the
// playback control to its playlist frame and gives null as soon as one of them is absent.
std::function<const TPlaylist*()>& ActivePlaylist() {
    static std::function<const TPlaylist*()> f = []() -> const TPlaylist* {
        TPlaybackControl* c = dm_player::PlaybackControl();
        IPlaylistFrame* fr = c ? c->GetPlaylistFr() : nullptr;
        return fr ? fr->Playlist() : nullptr;
    };
    return f;
}

std::function<int()>& CueSheetYear() {
    static std::function<int()> f = [] { return platform::Clock::instance().localNow().date().year(); };
    return f;
}

// In milliseconds and changeable through the reference; StartFinish reads it at the start of each
// finish, and Finished reads it again for the message.
int& EncoderFinishWaitMs() {
    static int ms = 30000;
    return ms;
}

// The order of the tests matters: a signal or an exit status means something only once the program
// has ended and its end could be read. A wait of 1500 ms is shown as 1.5 s.
QString EncoderEndText(const cast::EncodeEnd& AEnd, int AWaitMs) {
    if (!AEnd.ended)
        return QStringLiteral("its program did not finish within %1 s and was ended").arg(QString::number(AWaitMs / 1000.0));
    if (!AEnd.known) return QStringLiteral("the end of its program could not be read");
    if (AEnd.signal)
        return QStringLiteral("its program was ended by signal %1 (%2)").arg(AEnd.signal).arg(QString::fromLocal8Bit(strsignal(AEnd.signal)));
    return QStringLiteral("its program ended with exit status %1").arg(AEnd.exitStatus);
}

// One unsupported item refuses the whole list. An empty list passes, a null one does not.
bool CanRender(const TPlaylist* APlaylist) {
    if (!APlaylist) return false;
    for (int i = 0; i < APlaylist->Count(); ++i) {
        const QString& fn = APlaylist->Items(i)->FN;
        if (hv_utils::IsURL(fn) || cv_utils::IsCommand(fn) || cv_utils::IsCommandItem(fn) || hv_utils::IsLineIn(fn))
            return false;
    }
    return true;
}

void ShowMixdownDialog() {
    // Lives on the stack for the length of exec, so its renderer cannot outlast this call.
    TMixdownFrm dlg;
    // No owner, centred on the main window.
    if (auto* main = dynamic_cast<QWidget*>(dm_player::GetMainForm()))
        dlg.move(main->geometry().center() - dlg.rect().center());
    dlg.exec();
}

} // namespace frm_mixdown
