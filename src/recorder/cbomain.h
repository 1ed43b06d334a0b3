// The voice-track recorder's window: records one take from the first audio input through the
// microphone's effect chain, previews it on the pre-listen output, shows it in the waveform
// control, trims, normalises and amplifies it, saves it as a 16-bit PCM WAV file in the
// voice-track folder and asks the running player (its bus endpoint on the command line) to
// insert it after the selected row.
//
// The take (RecData) and its undo copy are shared with the reader thread (capture) and the
// output device's mixing thread (preview) under RecLock. An edit of the main thread computes
// its result outside the lock: meanwhile RecData stays unchanged (capture goes to a side
// buffer), and the result is put in place with a few swaps, followed by what was captured
// during the edit. So neither thread waits for more than a swap, and nothing captured is lost.
#pragma once
#include "HvControlTypes.h"
#include "messagewindow.h"

#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class QMenu;
class QAction;
class TAudio;
class THvInput;
class TDSPManager;
class TReaderThrd;
class TAudioPaint;
namespace platform {
class Timer;
}
namespace Ui {
class TForm6;
}

namespace cbomain {

using TRecData = std::vector<float>;

// Module state (one recorder per process).
extern TRecData RecData;
extern TRecData UndoData;
extern std::mutex RecLock;
extern std::atomic<qint32> RecSamples;
extern quint32 RecRate;
extern quint16 RecChans;
extern qint32 RecBytesPerSec;
extern std::atomic<qint32> GainDb;
extern qint64 PlayPos;
extern std::atomic<quint32> PeakLevels;
// Cleared by every float the capture appends (under RecLock), so a take that grew after its
// save is saved again before it is handed over.
extern std::atomic<bool> VoiceTrackSaved;
extern QString VoiceTrackFile;
extern quint32 PlayerWnd;

// The longest take in seconds (tests lower it).
extern int MaxRecordSeconds;
// The bus time-out of the player's liveness query (tests shorten it).
extern int PingTimeoutMs;

// The player's endpoint id from the command-line argument: a decimal 32-bit signed number
// widened with its sign, used when it is a valid endpoint id (1 .. 2^31 - 1); 0 otherwise.
quint32 ParsePlayerWnd(const QString& AArg);

// The take as 16-bit samples: round(s x 10^(gain/20) x 32768), halves to even, limited.
void ConvertToPcm16(const float* ASamples, size_t ACount, int AGainDb, qint16* AOut);
// The waveform's view of the take: the same with 16384 as full scale.
void ConvertToView(const float* ASamples, size_t ACount, int AGainDb, qint16* AOut);
// The 44-byte header of a 16-bit PCM WAV file with `ADataBytes` bytes of samples.
QByteArray WavHeader(quint32 ARate, quint16 AChans, quint32 ADataBytes);
// Writes the samples, converted as ConvertToPcm16, as a WAV file through a temporary file
// beside `AFileName`, renamed into place; false with the system's reason in `AError` ("No
// space left on device"); nothing of the new file is left then and an older file of that name
// is kept.
bool WriteWavFile(const QString& AFileName, quint32 ARate, quint16 AChans, const float* ASamples, size_t ACount,
                  int AGainDb, QString* AError);

// The edit primitives over the module state (main thread). Edit results are computed while
// RecData is frozen and put in place at the end; see the unit's comment.
// ADropUndo: the undo copy is freed first, for an edit that replaces it (the take, the edit's
// result and an older undo copy, 460 MB each for a 20-minute stereo take, are never held at
// once).
// Returns the floats captured so far (RecSamples at the moment RecData froze).
qint32 BeginEdit(bool ADropUndo = false);
// Puts ANewData (when given) in place of RecData; AOldToUndo makes the replaced data the undo
// copy, ANewUndo (when given) becomes the undo copy. Then appends what was captured meanwhile.
void EndEdit(TRecData* ANewData, bool AOldToUndo, TRecData* ANewUndo);
// Reserves room for a whole take at the input's format (the length limit and a few seconds),
// so that neither the take nor its waveform is ever moved while it grows (the capture would
// otherwise copy the whole take under RecLock each time the array doubles). Address space
// only: pages are touched as the take fills them.
void ReserveTake(quint32 ARate, quint16 AChans);
// Floats reserved for a take (0 before the first recording).
size_t TakeCapacity();
// Capture: appends a block (reader thread).
void AppendCaptured(const float* ASamples, size_t ACount);
// Takes the last `AFloats` captured floats off the end of the take (audio an input gave
// ahead of the time recorded); the take counts as unsaved when anything went.
void DropCapturedTail(qint64 AFloats);
// Floats of `ARate` Hz, `AChans` channels in `AMs` milliseconds (whole frames).
qint64 FloatsInTime(qint64 AMs, quint32 ARate, quint16 AChans);
// Number of edits that replaced RecData (the waveform rebuilds only the new part otherwise).
quint64 DataGeneration();
// Empties the take and the undo copy (tests).
void ResetState();

} // namespace cbomain

class TForm6 : public QWidget {
    Q_OBJECT
public:
    explicit TForm6(QWidget* AParent = nullptr);
    ~TForm6() override;

    // Controls (object names as in the form).
    QWidget* bRec() const;
    QWidget* bStop() const;
    QWidget* bPlay() const;
    QWidget* Button1() const;
    QWidget* Button4() const;
    QWidget* Button5() const;
    QWidget* Button2() const;
    QWidget* Button6() const;
    TAudioPaint* AP() const;
    class THvLevelGraph2* LV() const;
    class TTBar* Gain() const;
    class QLabel* Label1() const;
    class QLabel* lbcmgain() const;
    QMenu* PopupMenu1() const { return FPopupMenu1; }
    QAction* Undo1() const { return FUndo1; }
    QAction* Deletebeforecursor1() const { return FDelBefore; }
    QAction* Deleteaftercursor1() const { return FDelAfter; }
    QAction* Normalize1() const { return FNormalize; }
    platform::Timer* Timer1() const { return FTimer1.get(); }
    platform::Timer* Timer2() const { return FTimer2.get(); }

    // State for the owner and tests.
    bool Recording() const;
    quint32 PreviewStream() const { return FPreview; }
    quint32 OutputMixer() const { return FOutputMixer; }
    quint32 RecordingMixer() const { return FRecMixer; }
    quint32 InputChannel() const { return FInputChan; }
    THvInput* InputConsumer() const { return FInput.get(); }
    TAudio* Audio() const { return FAudio.get(); }
    bool InputError() const { return FInputError; }
    // The player argument when set before the window shows (else the program's first
    // command-line argument).
    QString PlayerArgument;

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void bRecClick();
    void bStopClick();
    void bPlayClick();
    void Timer1Timer();
    void Timer2Timer();
    void Button1Click();
    void Button2Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void PopupMenu1Popup();
    void Undo1Click();
    void Deletebeforecursor1Click();
    void Deleteaftercursor1Click();
    void Normalize1Click();
    void GainChange();
    void SaveUndo();
    void RestoreUndo();
    void RebuildWaveform();
    // The report message ($8086): the text in an "Error" box.
    void OnErrorMsg(const QString& AText);
    // Form-wide keys, at their release: Esc, I or T, R.
    bool FormKeyUp(int AKey);

protected:
    void showEvent(QShowEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void ApplyLayout();
    // The float index of the cursor, rounded down to a whole frame.
    size_t CursorIndex() const;
    void AfterEdit();
    // True when the take may go: it is empty or saved, or the operator answers "Are you
    // sure?" with Yes.
    bool ConfirmDropTake();
    // The floats of the time recorded until `ANowMs` (the recording clock).
    qint64 RecordedFloats(qint64 ANowMs) const;
    // At Stop: reads in what the input recorded until now and is still on its way, then ends
    // the take at the time recorded.
    void FinishTake();

    std::unique_ptr<Ui::TForm6> ui;
    // The form-wide keys act only at the release of a press this window had.
    hv_controls::TKeysDown FKeysDown;
    QMenu* FPopupMenu1 = nullptr;
    QAction* FUndo1 = nullptr;
    QAction* FDelBefore = nullptr;
    QAction* FDelAfter = nullptr;
    QAction* FNormalize = nullptr;
    std::unique_ptr<platform::Timer> FTimer1;
    std::unique_ptr<platform::Timer> FTimer2;
    platform::MessageWindow FReportWindow;
    std::unique_ptr<TDSPManager> DSPManager;
    std::unique_ptr<TAudio> FAudio;
    std::unique_ptr<THvInput> FInput;
    std::unique_ptr<TReaderThrd> FReader;
    quint32 FOutputMixer = 0;
    quint32 FRecMixer = 0;
    quint32 FInputChan = 0;
    quint32 FPreview = 0;
    bool FInputError = false;
    bool FShown = false;
    bool FDestroyed = false;
    int FTicks = 0;
    // The recording's start on the platform clock's monotonic milliseconds.
    qint64 FRecStartMs = 0;
    // What of RecData the waveform shows: its length, the edit generation and the gain.
    size_t FShownCount = 0;
    quint64 FShownGeneration = ~0ull;
    int FShownGain = 0;
};
