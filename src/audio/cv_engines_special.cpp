#include "cv_engines_special.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <vector>

#include "HvInput.h"
#include "audio_levels.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "cv_autointro.h"
#include "cv_engine_video.h"
#include "cv_engines_container.h"
#include "cv_teaser.h"
#include "cv_utils_items.h"
#include "cv_utils_state.h"
#include "devices/devices.h"
#include "funcs_bass.h"
#include "hv_utils_items.h"
#include "speech.h"
#include "hv_thread.h"
#include "timer.h"

namespace snd = platform::sound;
namespace em = engine_msg;

namespace cv_engines {

TPlayback* PlayerOf(IPlaybackHost* AHost) { return dynamic_cast<TPlayback*>(AHost); }

namespace {

// The same path with its extension replaced by ".cue" (appended when it has none).
QString CueSheetName(const QString& AFN) {
    const QString name = hv_utils::ExtractFileName(AFN);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot < 0 ? AFN : AFN.left(AFN.size() - (name.size() - dot));
    return base + QStringLiteral(".cue");
}

bool HasCueSheet(const QString& AFN) {
    if (AFN.isEmpty() || cv_utils::IsNonFileItem(AFN) || hv_utils::IsMicIn(AFN)) return false;
    return QFileInfo(CueSheetName(AFN)).isFile();
}

} // namespace

QString CueSheetFile(const QString& AFN) { return CueSheetName(AFN); }

void GetSpecialEngineClass(const QString& AFN, TPlaybackEngineClass& AType) {
    using namespace hv_utils;
    if (IsTeaserEntry(AFN)) {
        AType = EngineClassOf<TPlaybackEngineTeaser>();
    } else if (IsTTSEntry(AFN)) {
        AType = EngineClassOf<TPlaybackEngineTTS>();
    } else if (IsLineIn(AFN) || IsMicIn(AFN)) {
        AType = EngineClassOf<TPlaybackEngineLineIn>();
    } else if (IsSayTimeEntry(AFN)) {
        AType = EngineClassOf<TPlaybackEngineTimeAnn>();
    } else if (IsContainerEntry(AFN)) {
        AType = EngineClassOf<TPlaybackEngineContainer>();
    } else if (HasCueSheet(AFN)) {
        AType = EngineClassOf<TPlaybackEngineCue>();
    } else if (IsVideoFile(AFN)) {
        // Without video (or its library) the file engine plays the sound.
        const TSystemIni* sys = com_settings::SystemIni();
        if (sys && sys->EnableVideo && funcs_bass::IsVideoPluginInstalled())
            AType = EngineClassOf<TPlaybackEngineVideoVLC>();
    }
}

namespace {

// A new name for a speech file in the temporary folder; empty with AError set when there is
// no temporary folder.
QString NewSpeechFile(QString& AError) {
    const QString dir = QDir::tempPath();
    if (dir.isEmpty()) {
        // The temporary folder (TMPDIR) does not exist.
        AError = QStringLiteral("no temporary folder");
        return {};
    }
    return dir + u'/' + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".wav");
}

// The text to speak: an absolute path of an existing regular file stands for that file's text
// (read as the spoken-text file reader reads it: regular files of a bounded size only).
QString SpokenText(const QString& AText) {
    const QFileInfo fi(AText);
    if (AText.isEmpty() || !fi.isAbsolute() || !fi.isFile()) return AText;
    QString entry = QStringLiteral("tts=") + AText;
    hv_utils::LoadTTSTextFile(entry);
    return entry.mid(4);
}

// Renders into AFile; the synthesiser's error text (no file left) or empty.
QString RenderSpeechTo(const QString& AText, int ARate, const QString& AVoice, const QString& AFile,
                       const std::atomic<bool>* ACancel) {
    QDir().mkpath(QFileInfo(AFile).path());
    QFile::remove(AFile);
    const std::string error = snd::synthesizeSpeech(SpokenText(AText).toStdString(), ARate, AVoice.toStdString(),
                                                    QFile::encodeName(AFile).toStdString(), ACancel);
    if (!error.empty()) QFile::remove(AFile);
    return QString::fromStdString(error);
}

} // namespace

void RenderSpeech(const QString& AText, int ARate, const QString& AVoice, QString& AFile, QString& AError,
                  const std::atomic<bool>* ACancel) {
    AError.clear();
    AFile = NewSpeechFile(AError);
    if (AFile.isEmpty()) return;
    AError = RenderSpeechTo(AText, ARate, AVoice, AFile, ACancel);
    if (!AError.isEmpty()) AFile.clear();
}

// ---- Speech worker ---------------------------------------------------------------------

namespace {

// The one thread that renders speech, one job at a time in the order queued. It lives until
// the program ends; its destructor cancels what is left and waits for the running render.
class TSpeechWorker : public THvThread {
public:
    TSpeechWorker() { Start(); }
    ~TSpeechWorker() override {
        {
            std::lock_guard g(FLock);
            FQuit = true;
            for (const auto& j : FQueue) j->Cancel();
            if (FRunning) FRunning->Cancel();
        }
        FWake.notify_all();
        WaitFor();
    }
    void Add(std::shared_ptr<TSpeechJob> AJob) {
        {
            std::lock_guard g(FLock);
            FQueue.push_back(std::move(AJob));
        }
        FWake.notify_all();
    }
    bool Idle() {
        std::lock_guard g(FLock);
        return FQueue.empty() && !FRunning;
    }

protected:
    void Execute() override {
        NameThreadForDebugging("Speech");
        for (;;) {
            std::shared_ptr<TSpeechJob> job;
            {
                std::unique_lock g(FLock);
                FWake.wait(g, [this] { return FQuit || !FQueue.empty(); });
                if (FQuit) return;
                job = std::move(FQueue.front());
                FQueue.pop_front();
                FRunning = job;
            }
            job->Run();
            std::lock_guard g(FLock);
            FRunning.reset();
        }
    }

private:
    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::shared_ptr<TSpeechJob>> FQueue;
    std::shared_ptr<TSpeechJob> FRunning;
    bool FQuit = false;
};

TSpeechWorker& speechWorker() {
    static TSpeechWorker worker;
    return worker;
}

} // namespace

TSpeechJob::TSpeechJob(const QString& AText, int ARate, const QString& AVoice)
    : FText(AText), FVoice(AVoice), FRate(ARate) {
    FFile = NewSpeechFile(FError);
    if (FFile.isEmpty()) FDone = true;
}

QString TSpeechJob::Error() const {
    std::lock_guard g(FLock);
    return FError;
}

void TSpeechJob::Cancel() {
    std::lock_guard g(FLock);
    FCancel = true;
    if (FDone && !FFile.isEmpty()) QFile::remove(FFile);
}

void TSpeechJob::Run() {
    if (FDone) return;
    QString error;
    {
        QDir().mkpath(QFileInfo(FFile).path());
        QFile file(FFile);
        if (FCancel) {
            error = QString::fromLatin1(snd::kSpeechCancelled);
        } else if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                   file.write(QByteArray(int(kHeaderBytes), '\0')) != kHeaderBytes) {
            error = QStringLiteral("cannot write ") + FFile;
        } else {
            // Each block is in the file (flushed) before it counts as written, so that the
            // player reading the file meanwhile finds every sample it is told of.
            float peak = 0;
            const std::string e = snd::synthesizeSpeech(
                SpokenText(FText).toStdString(), FRate, FVoice.toStdString(),
                [&](const std::int16_t* s, std::size_t n) {
                    const std::int64_t at = FSamples.load();
                    for (std::int64_t i = 0; i < std::int64_t(n) && at + i < kLevelSamples; ++i)
                        peak = std::max(peak, std::fabs(float(s[i]) / 32768.0f));
                    FPeak = peak;
                    const qint64 bytes = qint64(n) * 2; // little-endian host
                    if (file.write(reinterpret_cast<const char*>(s), bytes) != bytes || !file.flush()) return false;
                    FSamples = at + std::int64_t(n);
                    return true;
                },
                &FCancel);
            error = QString::fromStdString(e);
            if (error.isEmpty()) {
                // The header with the speech's length (a WAV file counts its data in 32 bits).
                const quint32 data = quint32(std::min<std::int64_t>(FSamples.load() * 2, 0xFFFFFFFFll - 36));
                QByteArray h;
                auto put = [&h](quint32 v, int bytes) {
                    for (int i = 0; i < bytes; ++i) h.append(char((v >> (8 * i)) & 0xFF));
                };
                h.append("RIFF");
                put(36 + data, 4);
                h.append("WAVEfmt ");
                put(16, 4);
                put(1, 2); // PCM
                put(1, 2); // mono
                put(48000, 4);
                put(48000 * 2, 4);
                put(2, 2);
                put(16, 2);
                h.append("data");
                put(data, 4);
                if (!file.seek(0) || file.write(h) != h.size() || !file.flush())
                    error = QStringLiteral("cannot write ") + FFile;
            }
        }
    }
    std::lock_guard g(FLock);
    if (FCancel || !error.isEmpty()) QFile::remove(FFile);
    FError = FCancel ? QString::fromLatin1(snd::kSpeechCancelled) : error;
    FDone = true;
}

namespace {

// The player's side of a speech file that is being rendered: a stream of what the job has
// written so far, which waits (gives nothing) while the render is behind, and ends at the
// speech's end. Only the block asked for is held in memory.
snd::Handle OpenSpeechReader(const std::shared_ptr<TSpeechJob>& AJob) {
    struct TReader {
        std::shared_ptr<TSpeechJob> job;
        QFile file;
        std::int64_t pos = 0;
        std::vector<std::int16_t> block;
    };
    auto r = std::make_shared<TReader>();
    r->job = AJob;
    r->file.setFileName(AJob->File());
    if (!r->file.open(QIODevice::ReadOnly) || !r->file.seek(TSpeechJob::kHeaderBytes)) return 0;
    return snd::createProcStream(48000, 1, snd::FlagDecode | snd::FlagFloat, [r](void* buf, std::uint32_t bytes) {
        // Done first: once it is, the count of samples is final.
        const bool done = r->job->Done();
        const bool whole = done && r->job->Error().isEmpty();
        const std::int64_t avail = std::max<std::int64_t>(0, r->job->Samples() - r->pos);
        const std::int64_t n = std::min<std::int64_t>(avail, bytes / sizeof(float));
        r->block.resize(size_t(n));
        const qint64 got = n > 0 ? r->file.read(reinterpret_cast<char*>(r->block.data()), n * 2) / 2 : 0;
        float* out = static_cast<float*>(buf);
        for (qint64 i = 0; i < got; ++i) out[i] = float(r->block[size_t(i)]) / 32768.0f;
        r->pos += std::max<qint64>(0, got);
        const bool end = (done && !whole) || (whole && r->pos >= r->job->Samples()) || got < n;
        return std::uint32_t(std::max<qint64>(0, got) * sizeof(float)) | (end ? snd::kStreamProcEnd : 0u);
    });
}

} // namespace

std::shared_ptr<TSpeechJob> QueueSpeech(const QString& AText, int ARate, const QString& AVoice) {
    auto job = std::make_shared<TSpeechJob>(AText, ARate, AVoice);
    if (!job->Done()) speechWorker().Add(job);
    return job;
}

bool SpeechIdle() { return speechWorker().Idle(); }

QString FindSample(const QString& AFolder, const QStringList& AKeys) {
    if (AFolder.isEmpty()) return {};
    const QDir dir(AFolder);
    if (!dir.exists()) return {};
    // Unsorted: the order the file system lists them.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo& e : entries) {
        const QString n = e.fileName();
        const qsizetype dot = n.lastIndexOf(u'.');
        const QString name = (dot < 0 ? n : n.left(dot)).toLower();
        bool all = true;
        for (const QString& k : AKeys)
            if (!k.isEmpty() && !name.contains(k)) {
                all = false;
                break;
            }
        if (all) return e.absoluteFilePath();
    }
    return {};
}

} // namespace cv_engines

using namespace cv_engines;

// ---- Speech ----------------------------------------------------------------------------

TPlaybackEngineTTS::TPlaybackEngineTTS(const QString& AFN, quint32 AMixer) : TPlaybackEngineBass(AFN, AMixer) {
    FReadyTimer = std::make_unique<platform::Timer>(50, [this] { ReadyCheck(); });
}

TPlaybackEngineTTS::~TPlaybackEngineTTS() {
    FReadyTimer.reset();
    DeleteWav();
}

void TPlaybackEngineTTS::DeleteWav() {
    if (FJob) {
        FJob->Cancel(); // a render still to come removes its own file
        FJob.reset();
    }
    if (!FWavFile.isEmpty()) QFile::remove(FWavFile);
}

void TPlaybackEngineTTS::CreateStream() {
    FItem = FFN;
    // The text's macros are expanded now, as the render is queued.
    auto job = QueueSpeech(hv_utils::GetTTSText(FFN), hv_utils::GetTTSRate(FFN), hv_utils::GetTTSVoice(FFN));
    FFN = job->File();
    FWavFile = job->File();
    if (job->File().isEmpty()) {
        // Failed before it was queued (no temporary folder): no stream. (A short text may
        // already be rendered by now: that one is taken up by the ready check.)
        if (TPlayback* p = PlayerOf(FPlayback))
            p->DoReportEvent(QStringLiteral("TTS Error: %1 (%2)").arg(job->Error(), FItem), 0);
        FErrCode = snd::ErrFileOpen;
        return;
    }
    // The file (48 kHz mono) joins this mixer once its first seconds are rendered; until
    // then the mixer gives nothing and its position stays at 0.
    FStream = snd::createMixer(48000, 1, snd::FlagDecode | snd::FlagFloat);
    if (!FStream) {
        job->Cancel();
        return;
    }
    FJob = std::move(job);
    FPeakLevel = 0;
    FLength = 0;
    FNoDuration = true; // no syncs until the speech is there
    FReadyTimer->start();
}

quint32 TPlaybackEngineTTS::GetLastErrorCode() {
    return FErrCode ? FErrCode : TPlaybackEngineBass::GetLastErrorCode();
}

void TPlaybackEngineTTS::ReadyCheck() {
    if (!FJob) return;
    if (!FSpeaking) {
        if (!FJob->Playable()) return;
        if (FJob->Done() && !FJob->Error().isEmpty()) return Finish();
        // The speech is levelled to peak at full scale, from its first 128000 samples.
        const float peak = FJob->Peak();
        if (peak > 0) FPeakLevel = -20.0 * std::log10(double(peak));
        FPreamp->SetTagLevel(FPeakLevel);
        const snd::Handle reader = OpenSpeechReader(FJob);
        FJoinedAt = GetPlaybackPos();
        if (!reader || !snd::mixerAddChannel(FStream, reader, snd::FlagAutoFree | snd::FlagSourceNoRampIn)) {
            if (reader) snd::freeChannel(reader);
            FJob->Cancel();
            FJob.reset();
            EndItem();
            return;
        }
        FSpeaking = true;
    }
    if (FJob->Done()) Finish();
}

void TPlaybackEngineTTS::Finish() {
    FReadyTimer->stop();
    const QString error = FJob->Error();
    const std::int64_t samples = FJob->Samples();
    FJob.reset();
    if (!error.isEmpty()) {
        if (TPlayback* p = PlayerOf(FPlayback))
            p->DoReportEvent(QStringLiteral("TTS Error: %1 (%2)").arg(error, FItem), 0);
        EndItem();
        return;
    }
    if (samples <= 0) {
        // Nothing to say (an empty text): the item ends.
        EndItem();
        return;
    }
    FLength = FJoinedAt + qint32(samples * 1000 / 48000);
    TimeMarkFixed.include(tmCueOut);
    TimeMarkFixed.include(tmLen);
    FNoDuration = false;
    SetTimeMark(tmCueOut, FLength);
    SetTimeMark(tmLen, FLength);
    if (FPlaybackState == psPlay) SetAllSyncs();
    Fire(OnUpdate);
}

void TPlaybackEngineTTS::EndItem() {
    FRenderFailed = true;
    if (FPlaybackState == psPlay || FPlaybackState == psPause) PostEngineMessage(IntWnd(), em::EndSync, em::StopNow);
}

void TPlaybackEngineTTS::Play() {
    // The player sets the item's tag level after the stream was made; speech keeps its own.
    FPreamp->SetTagLevel(FPeakLevel);
    TPlaybackEngineBass::Play();
    if (FRenderFailed) PostEngineMessage(IntWnd(), em::EndSync, em::StopNow);
}

void TPlaybackEngineTTS::FadeOut() {
    // Quiet until the first of the speech is rendered, and a channel that gives nothing would
    // never end a fade: the item simply stops.
    if (!FSpeaking) {
        PostStopNow();
        return;
    }
    TPlaybackEngineBass::FadeOut();
}

void TPlaybackEngineTTS::SetPlaybackPos(qint32 Value) {
    // Nothing to seek in before the speech is there.
    if (!FJob && !FRenderFailed) TPlaybackEngineBass::SetPlaybackPos(Value);
}

void TPlaybackEngineTTS::DoStop() {
    FReadyTimer->stop();
    TPlaybackEngineBass::DoStop();
    DeleteWav();
}

// ---- Line input ------------------------------------------------------------------------

void TPlaybackEngineLineIn::CreateStream() {
    FStream = 0;
    TPlayback* p = PlayerOf(FPlayback);
    TInputManager* inputs = p ? p->InputManager : nullptr;
    if (inputs) {
        THvInput* in = hv_utils::IsMicIn(FFN) ? inputs->GetMicInput(0)
                                              : inputs->GetLineInput(hv_utils::GetLineInIndex(FFN) - 1);
        if (in) FStream = in->CreateChan(snd::FlagDecode | snd::FlagFloat);
    }
    FLength = qint32(hv_utils::GetPauseDuration(hv_utils::ExtractFileName(FFN)));
    FNoDuration = FLength == 0;
}

quint32 TPlaybackEngineLineIn::GetLastErrorCode() {
    const int code = snd::lastError();
    return code == 0 ? quint32(-1) : quint32(code);
}

// ---- Time announcement -----------------------------------------------------------------

namespace {
// Selects device 0 for new channels and gives the caller's device back when it goes.
class TDeviceZero {
public:
    TDeviceZero() : FPrevious(snd::currentDevice()) {
        if (FPrevious != 0) snd::setCurrentDevice(0);
    }
    ~TDeviceZero() {
        if (FPrevious != 0) snd::setCurrentDevice(FPrevious);
    }
    TDeviceZero(const TDeviceZero&) = delete;
    TDeviceZero& operator=(const TDeviceZero&) = delete;

private:
    int FPrevious;
};
} // namespace

void TPlaybackEngineTimeAnn::CreateStream() {
    FStream = 0;
    FErrCode = 0;
    const QString folder = FFN.mid(8).trimmed();
    TPlayback* p = PlayerOf(FPlayback);
    const QTime now =
        platform::fromTDateTime(p ? p->GetCurrentTime() : platform::Clock::instance().stationNow()).time();
    const QString hh = QString::asprintf("%.2d", now.hour());
    const QString mm = QString::asprintf("%.2d", now.minute());
    QString hourFile, minuteFile;
    if (now.minute() != 0) {
        hourFile = FindSample(folder, {QStringLiteral("h"), hh});
        minuteFile = FindSample(folder, {QStringLiteral("m"), mm});
        if (minuteFile.isEmpty()) {
            FErrCode = kNoMinuteSample;
            return;
        }
    } else {
        hourFile = FindSample(folder, {QStringLiteral("h"), hh, QStringLiteral("o")});
    }
    if (hourFile.isEmpty()) {
        FErrCode = kNoHourSample;
        return;
    }

    TDeviceZero device;
    constexpr int kRate = 44100;
    snd::Handle push = 0, mixer = 0, sample = 0;
    try {
        push = snd::createPushStream(kRate, 2, snd::FlagDecode | snd::FlagFloat);
        CheckBassError();
        std::vector<char> block(65536);
        for (const QString& f : {hourFile, minuteFile}) {
            if (f.isEmpty()) continue;
            // A mixer per sample, ending with it: the sample ends on its own frame, so the
            // next one follows without a gap.
            mixer = snd::createMixer(kRate, 2, snd::FlagFloat | snd::FlagMixerEnd);
            CheckBassError();
            sample = snd::createFileStream(QFile::encodeName(f).toStdString(), snd::FlagDecode | snd::FlagFloat);
            if (!sample) {
                FErrCode = snd::lastError();
                throw EAudioException(FErrCode);
            }
            snd::mixerAddChannel(mixer, sample, snd::FlagSourceDownmix | snd::FlagAutoFree | snd::FlagSourceNoRampIn);
            CheckBassError();
            sample = 0; // the mixer frees it
            for (;;) {
                const std::int64_t got = snd::getData(mixer, block.data(), std::uint32_t(block.size()));
                if (got <= 0) break;
                if (snd::pushData(push, block.data(), std::uint32_t(got)) < 0) CheckBassError();
            }
            snd::freeChannel(mixer);
            mixer = 0;
        }
        snd::pushData(push, nullptr, 0, true);
        CheckBassError();
    } catch (const EAudioException& e) {
        if (!FErrCode) FErrCode = e.ErrCode();
        for (snd::Handle h : {sample, mixer, push})
            if (h) snd::freeChannel(h);
        return;
    }
    FStream = push;
    const std::int64_t queued = snd::pushData(push, nullptr, 0);
    FLength = queued > 0 ? qint32(std::trunc(snd::bytesToSeconds(push, queued) * 1000)) : 0;
}

// ---- Teaser ----------------------------------------------------------------------------

TPlaybackEngineTeaser::TPlaybackEngineTeaser(const QString& AFN, quint32 AMixer) : TPlaybackEngineBass(AFN, AMixer) {
    FReadyTimer = std::make_unique<platform::Timer>(150, [this] { ReadyCheck(); });
}

TPlaybackEngineTeaser::~TPlaybackEngineTeaser() {
    FReadyTimer.reset();
    FPlaybackTimer.reset();
}

QString TPlaybackEngineTeaser::GetUpcomingTracks(qint32 ALookAhead) {
    TPlayback* p = PlayerOf(FPlayback);
    TPlaylist* pl = p ? p->GetCurrentPlaylistP() : nullptr;
    if (!pl || pl->Count() == 0) return {};
    qint32 first = pl->CurrentTrack() ? pl->GetCurrentTrackIndex() + 1 : p->LastStarted().Index;
    qint32 last = first + ALookAhead;
    first = std::clamp(first, 0, pl->Count() - 1);
    last = std::clamp(last, 0, pl->Count() - 1);
    const QStringList filter = FTeaser.TagsList.toLower().split(u'\t', Qt::SkipEmptyParts);
    const TPlayerSettings& s = Settings();
    QStringList files;
    for (qint32 i = first; i <= last; ++i) {
        const TPlaylistItem* it = pl->Items(i);
        if (s.VOExFileTypes && it->GetFileTypeIdx() != 1) continue;
        if (!it->Playable() || cv_utils::IsNonFileItem(it->FN)) continue;
        if (it->T.Rating < s.VOMinTrackRating) continue;
        if (FTeaser.TagsFilter && !cv_autointro::ContainsAnyTags(filter, it->T.TagsList.toLower())) continue;
        files << it->FN;
    }
    return files.isEmpty() ? QString() : files.join(u'\n') + u'\n';
}

void TPlaybackEngineTeaser::CreateStream() {
    FStream = 0;
    FBadString = !cv_utils::ParseTeaser(FFN, FTeaser);
    if (!FBadString) {
        const QString upcoming = GetUpcomingTracks(FTeaser.TrackAhead);
        FStream = cv_teaser::CreateTeaserStream(FFN, snd::FlagDecode | snd::FlagFloat, upcoming);
    }
    if (!FStream) return;
    FLength = 0;
    FNoDuration = true; // no syncs while the montage is being built
    FReadyTimer->start();
}

quint32 TPlaybackEngineTeaser::GetLastErrorCode() {
    // A string that does not parse never reached the builder: its own code for a bad string.
    if (FBadString) return cv_teaser::kTeaserBadString;
    const quint32 code = cv_teaser::GetTeaserError();
    return code ? code : cv_teaser::kTeaserBuilding;
}

void TPlaybackEngineTeaser::ReadyCheck() {
    qint64 pos = 0, end = 0;
    if (!FStream || !cv_teaser::GetTeaserEndInfo(FStream, pos, end)) return;
    FReadyTimer->stop();
    FNoDuration = false;
    SetEndPointSync();
    FPlaybackTimer = std::make_unique<platform::Timer>(75, [this] { EndWatch(); });
    FPlaybackTimer->start();
}

void TPlaybackEngineTeaser::EndWatch() {
    qint64 pos = 0, end = 0;
    if (FPlaybackState == psEnd || !FStream || !cv_teaser::GetTeaserEndInfo(FStream, pos, end)) return;
    const qint64 left = end - pos;
    if (left < GetTimeMark(tmMix)) ProcessMixSync(); // acts once
    if (left < GetTimeMark(tmFadeOut) && !FFadeOutFired) {
        FFadeOutFired = true;
        PostEngineMessage(IntWnd(), em::FadeOutSync);
    }
}
