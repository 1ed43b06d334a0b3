// Mixdown: the active playlist tab's list rendered into one encoded file, exactly as it would
// go on air (a private player in mixdown mode on clones of the items, fades, crossfades and
// marks included), with a cue sheet of the started tracks beside it.
//
// The private player plays into a decoding mixer; the reader thread pulls it block by block
// and writes each block, as 16-bit PCM, to the command-line encoder. After a block that left
// engine events for the main thread, the reader waits until the main thread has handled them
// (the player starts the next track there), so the render never runs ahead of the player's
// reactions and cue times are the exact mixer position of each start. The main thread stays
// free between blocks.
#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "cast/encoder.h"

namespace Ui {
class TMixdownFrm;
class TMixdownSettingsFrm;
} // namespace Ui
namespace platform {
class Timer;
}
class TPlayback;
class TPlaylist;
class TPlaylistItem;
class TProfile;

class TRendererBase {
public:
    virtual ~TRendererBase() = default;
    virtual void DoRender() = 0;
    virtual bool CheckDone() = 0;
};

class TReader;

class TRenderer : public TRendererBase {
public:
    using TReportEvent = std::function<void(const QString& AMsg, qint32 AKind)>;
    // AFormatIndex 0 MP3, 1 OGG, 2 AAC+, 3 FLAC, 4 OPUS; AChans 1 or 2. The output's folder
    // is created here.
    TRenderer(int ARate, int AChans, int ABitrate, int AFormatIndex, const QString& AFileName);
    // Ends the render without waiting for anything: its encoder is stopped on a thread of its
    // own, also while it finishes its file (an unfinished file stays as far as it was written,
    // without a cue sheet).
    ~TRenderer() override;
    TRenderer(const TRenderer&) = delete;
    TRenderer& operator=(const TRenderer&) = delete;

    // Starts the render of ASource's items (clones); throws EAudioException (the message in
    // what()) when the mixer or the encoder cannot start.
    void Render(const TPlaylist* ASource);
    void DoRender() override;
    bool CheckDone() override;

    TReportEvent OnReportEvent;
    // Called on the main thread once the render is done (encoder finished, cue sheet written).
    std::function<void()> OnDone;
    // Every block as the encoder gets it (interleaved float at the encoder's channel count), on
    // the reader thread: for checks of the output.
    std::function<void(const float* ASamples, int AFrames, int AChannels)> OnEncoderBlock;

    // The encoder's program and arguments (the output path is one argument).
    const QStringList& Arguments() const { return FArgs; }
    const QString& FileName() const { return FFilename; }
    const QStringList& CueSheet() const { return *FCueSheet; }
    QString CueFileName() const;
    bool Done() const { return FDone; }
    // The list has been rendered and the encoder's program finishes its file.
    bool Finishing() const { return FFinish && !FDone; }
    int EncoderChannels() const { return FChans; }
    std::int64_t TotalBytes() const;

private:
    void Report(const QString& AMsg, qint32 AKind);
    void AfterPlay(TPlaylistItem* AItem);
    void TimerTick();
    // Stops the reader, then closes the encoder's input and waits for its program on a thread
    // of its own (the main thread stays free); the timer reads its end. AEarly: the encoder
    // stopped taking input before the end of the list.
    void StartFinish(bool AEarly);
    void Finished();
    void SaveCueSheet();

    std::unique_ptr<TPlayback> FPlayback;
    std::unique_ptr<TPlaylist> FPlaylist;
    std::uint32_t FMixer = 0;
    std::uint32_t FEncoder = 0;
    std::unique_ptr<TReader> FReader;
    int FRate = 44100;
    int FChans = 2;
    QString FCmdLine;
    QStringList FArgs;
    QString FFilename;
    std::unique_ptr<QStringList> FCueSheet;
    std::unique_ptr<platform::Timer> FTimer;
    int FTrackIdx = 0;
    bool FDone = false;
    const TPlaylist* FSource = nullptr;
    // The encoder's finish, shared with the thread that waits for its program (which frees
    // itself, so that a renderer freed meanwhile does not wait for it).
    struct TFinish {
        platform::sound::cast::EncHandle Encoder = 0;
        std::atomic<bool> Finished{false};
        platform::sound::cast::EncodeEnd End; // written before Finished
    };
    std::shared_ptr<TFinish> FFinish;
    bool FFinishEarly = false;
};

class TMixdownFrm : public QDialog {
    Q_OBJECT
public:
    explicit TMixdownFrm(QWidget* AParent = nullptr);
    ~TMixdownFrm() override;

    void btRenderClick();
    void btSettingsClick();
    TRenderer* Renderer() const { return FRenderer.get(); }
    QString LogText() const;
    Ui::TMixdownFrm* Form() const { return FUi.get(); }

protected:
    void closeEvent(QCloseEvent* AEvent) override;
    void done(int AResult) override;

private:
    void AddLog(const QString& AText);
    std::unique_ptr<Ui::TMixdownFrm> FUi;
    std::unique_ptr<TRenderer> FRenderer;
};

class TMixdownSettingsFrm : public QDialog {
    Q_OBJECT
public:
    TMixdownSettingsFrm(TProfile* AProfile, QWidget* AParent = nullptr);
    ~TMixdownSettingsFrm() override;
    void OkClick();
    Ui::TMixdownSettingsFrm* Form() const { return FUi.get(); }

private:
    std::unique_ptr<Ui::TMixdownSettingsFrm> FUi;
    TProfile* FProfile;
};

namespace frm_mixdown {
// The modal dialog (no owner).
void ShowMixdownDialog();
// The playlist of the active playlist tab (null when none); replaceable for tests.
std::function<const TPlaylist*()>& ActivePlaylist();
// The year written into the cue sheet's "REM DATE" (the computer's year); replaceable.
std::function<int()>& CueSheetYear();
// How long the encoder's program may take to finish its file once its input ended (ms); a
// program still running then is ended, and the render failed.
int& EncoderFinishWaitMs();
// The log line of an encoder program's end that is not a success (its exit status, the
// signal that ended it, or that it did not finish within AWaitMs).
QString EncoderEndText(const platform::sound::cast::EncodeEnd& AEnd, int AWaitMs);
// True when every item of APlaylist can be rendered (no stream address, command, ".command"
// item or line input).
bool CanRender(const TPlaylist* APlaylist);
} // namespace frm_mixdown
