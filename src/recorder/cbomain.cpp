#include "cbomain.h"

#include "AudioPaint.h"
#include "HvInput.h"
#include "HvLevelGraph.h"
#include "TBar.h"
#include "audio_main.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "cv_dspmanager.h"
#include "cv_plugins.h"
#include "cv_utils_state.h"
#include "dm_player.h"
#include "hv_utils_checked.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "mainthread.h"
#include "messagebus.h"
#include "parallel_parts.h"
#include "devices/devices.h"
#include "sound.h"
#include "thrd_readstrm.h"
#include "timer.h"
#include "ui_service.h"

#include "ui_cbomain.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QStringEncoder>
#include <QtEndian>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace snd = platform::sound;

namespace cbomain {

TRecData RecData;
TRecData UndoData;
std::mutex RecLock;
std::atomic<qint32> RecSamples{0};
quint32 RecRate = 0;
quint16 RecChans = 0;
qint32 RecBytesPerSec = 0;
std::atomic<qint32> GainDb{0};
qint64 PlayPos = 0;
std::atomic<quint32> PeakLevels{0};
std::atomic<bool> VoiceTrackSaved{false};
QString VoiceTrackFile;
quint32 PlayerWnd = 0;
int MaxRecordSeconds = 1200;
int PingTimeoutMs = platform::bus::kDefaultSendTimeoutMs;

namespace {
// While an edit of the main thread computes its result, RecData is frozen and capture goes
// here; both guarded by RecLock.
bool Editing = false;
TRecData Pending;
quint64 Generation = 0;
size_t Capacity = 0;
} // namespace

quint32 ParsePlayerWnd(const QString& AArg) {
    bool ok = false;
    const qint32 v = AArg.trimmed().toInt(&ok, 10); // fails outside the 32-bit range
    if (!ok || v <= 0) return 0;
    return quint32(v);
}

namespace {
// s x AFactor to 16 bits: nearest, halves to even (the processor's rounding), limited to
// -32768..32767; NaN gives 0.
void ConvertScaled(const float* ASamples, size_t ACount, float AFactor, qint16* AOut) {
    const __m128 f = _mm_set1_ps(AFactor), lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
    const auto scaled = [&](const float* p) {
        __m128 v = _mm_mul_ps(_mm_loadu_ps(p), f);
        v = _mm_and_ps(v, _mm_cmpord_ps(v, v)); // NaN -> 0
        return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, lo), hi));
    };
    size_t i = 0;
    for (; i + 8 <= ACount; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut + i), _mm_packs_epi32(scaled(ASamples + i), scaled(ASamples + i + 4)));
    for (; i < ACount; ++i) {
        float v = ASamples[i] * AFactor;
        v = v > 32767.0f ? 32767.0f : (v < -32768.0f ? -32768.0f : v);
        AOut[i] = qint16(v == v ? _mm_cvtss_si32(_mm_set_ss(v)) : 0);
    }
}
} // namespace

void ConvertToPcm16(const float* ASamples, size_t ACount, int AGainDb, qint16* AOut) {
    ConvertScaled(ASamples, ACount, float(std::pow(10.0, AGainDb / 20.0) * 32768.0), AOut);
}

void ConvertToView(const float* ASamples, size_t ACount, int AGainDb, qint16* AOut) {
    ConvertScaled(ASamples, ACount, float(std::pow(10.0, AGainDb / 20.0) * 16384.0), AOut);
}

namespace {
void PutU16(char* p, quint16 v) {
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}
void PutU32(char* p, quint32 v) {
    for (int i = 0; i < 4; ++i) p[i] = char((v >> (8 * i)) & 0xFF);
}
} // namespace

QByteArray WavHeader(quint32 ARate, quint16 AChans, quint32 ADataBytes) {
    QByteArray h(44, '\0');
    char* p = h.data();
    const quint16 chans = AChans == 2 ? 2 : 1;
    const quint16 align = quint16(chans * 16 / 8);
    std::memcpy(p, "RIFF", 4);
    PutU32(p + 4, ADataBytes + 36);
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, "fmt ", 4);
    PutU32(p + 16, 16);
    PutU16(p + 20, 1);
    PutU16(p + 22, chans);
    PutU32(p + 24, ARate);
    PutU32(p + 28, ARate * align);
    PutU16(p + 32, align);
    PutU16(p + 34, 16);
    std::memcpy(p + 36, "data", 4);
    PutU32(p + 40, ADataBytes);
    return h;
}

bool WriteWavFile(const QString& AFileName, quint32 ARate, quint16 AChans, const float* ASamples, size_t ACount,
                  int AGainDb, QString* AError) {
    const qint64 dataBytes = qint64(ACount) * 2;
    if (dataBytes > qint64(0xFFFFFFFFll) - 36) {
        if (AError) *AError = QStringLiteral("The voice track is too long for a WAV file");
        return false;
    }
    // Renamed into place only once whole and on the disk: a failed save keeps an older take
    // of the same name.
    hv_utils::TCheckedFileWriter f(AFileName);
    bool ok = f.Open() && f.Write(WavHeader(ARate, AChans, quint32(dataBytes)));
    // Converted and written a block at a time (little-endian samples).
    constexpr size_t kBlock = 65536;
    std::vector<qint16> pcm(std::min(ACount, kBlock));
    for (size_t at = 0; ok && at < ACount; at += kBlock) {
        const size_t n = std::min(kBlock, ACount - at);
        ConvertToPcm16(ASamples + at, n, AGainDb, pcm.data());
        if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
            for (size_t i = 0; i < n; ++i) pcm[i] = qToLittleEndian(pcm[i]);
        ok = f.Write(reinterpret_cast<const char*>(pcm.data()), qint64(n) * 2);
    }
    const QString error = ok ? f.Commit() : f.ErrorString();
    if (!error.isEmpty()) {
        if (AError) *AError = error;
        return false;
    }
    return true;
}

void ReserveTake(quint32 ARate, quint16 AChans) {
    Capacity = (size_t(std::max(1, MaxRecordSeconds)) + 5) * ARate * std::max<quint16>(1, AChans);
    std::lock_guard<std::mutex> g(RecLock);
    if (RecData.capacity() < Capacity) {
        TRecData room;
        room.reserve(Capacity);
        room.assign(RecData.begin(), RecData.end());
        RecData.swap(room);
    }
}

size_t TakeCapacity() { return Capacity; }

qint32 BeginEdit(bool ADropUndo) {
    TRecData dropped; // freed outside the lock
    std::lock_guard<std::mutex> g(RecLock);
    Editing = true;
    if (ADropUndo) dropped.swap(UndoData);
    return RecSamples.load();
}

void EndEdit(TRecData* ANewData, bool AOldToUndo, TRecData* ANewUndo) {
    TRecData dropped; // freed outside the lock
    // The new take gets the room of a whole take before it is put in place (see ReserveTake).
    if (ANewData && ANewData->capacity() < Capacity) ANewData->reserve(Capacity);
    {
        std::lock_guard<std::mutex> g(RecLock);
        if (ANewData) {
            if (AOldToUndo) {
                dropped.swap(UndoData);
                UndoData.swap(RecData);
            } else {
                dropped.swap(RecData);
            }
            RecData.swap(*ANewData);
            ++Generation;
        }
        if (ANewUndo) {
            if (dropped.empty()) dropped.swap(UndoData);
            else UndoData.clear();
            UndoData.swap(*ANewUndo);
        }
        if (!Pending.empty()) {
            RecData.insert(RecData.end(), Pending.begin(), Pending.end());
            Pending.clear();
        }
        Editing = false;
    }
}

void AppendCaptured(const float* ASamples, size_t ACount) {
    if (ACount == 0) return;
    std::lock_guard<std::mutex> g(RecLock);
    TRecData& to = Editing ? Pending : RecData;
    to.insert(to.end(), ASamples, ASamples + ACount);
    RecSamples.fetch_add(qint32(ACount), std::memory_order_relaxed);
    VoiceTrackSaved = false;
}

void DropCapturedTail(qint64 AFloats) {
    if (AFloats <= 0) return;
    std::lock_guard<std::mutex> g(RecLock);
    // The newest floats: those captured during an edit, then the end of the take.
    size_t left = size_t(AFloats);
    const size_t fromPending = std::min(left, Pending.size());
    Pending.resize(Pending.size() - fromPending);
    left -= fromPending;
    RecData.resize(RecData.size() - std::min(left, RecData.size()));
    RecSamples.fetch_sub(qint32(AFloats), std::memory_order_relaxed);
    VoiceTrackSaved = false;
}

qint64 FloatsInTime(qint64 AMs, quint32 ARate, quint16 AChans) {
    return std::max<qint64>(0, AMs) * qint64(ARate) / 1000 * qint64(AChans);
}

quint64 DataGeneration() {
    std::lock_guard<std::mutex> g(RecLock);
    return Generation;
}

void ResetState() {
    std::lock_guard<std::mutex> g(RecLock);
    TRecData().swap(RecData);
    TRecData().swap(UndoData);
    Pending.clear();
    Editing = false;
    ++Generation;
    RecSamples = 0;
    PlayPos = 0;
    PeakLevels = 0;
    GainDb = 0;
    VoiceTrackSaved = false;
    VoiceTrackFile.clear();
}

} // namespace cbomain

using namespace cbomain;

namespace {

// The peak DSP: even floats of a block feed the left maximum, odd ones the right (a mono
// input feeds both); only the positive side counts.
void PeakDsp(snd::DspHandle, snd::Handle, float* samples, int frames, int channels) {
    float l = 0, r = 0;
    const int n = frames * channels;
    for (int i = 0; i < n; ++i) {
        if (i % 2 == 0) l = std::max(l, samples[i]);
        else r = std::max(r, samples[i]);
    }
    const auto scale = [](float v) { return quint32(std::clamp(double(v) * 32768.0, 0.0, 32768.0)); };
    PeakLevels.store(scale(r) * 65536u + scale(l), std::memory_order_relaxed);
}

void CaptureDsp(snd::DspHandle, snd::Handle, float* samples, int frames, int channels) {
    AppendCaptured(samples, size_t(frames) * size_t(channels));
}

void GainDsp(snd::DspHandle, snd::Handle, float* samples, int frames, int channels) {
    const int db = GainDb.load(std::memory_order_relaxed);
    if (db == 0) return;
    const float f = float(std::pow(10.0, db / 20.0));
    const int n = frames * channels;
    for (int i = 0; i < n; ++i) samples[i] *= f;
}

// The preview's read procedure: the take from PlayPos on; the end flag once it is all given.
std::uint32_t PreviewRead(void* buffer, std::uint32_t bytes) {
    std::lock_guard<std::mutex> g(RecLock);
    const size_t n = RecData.size();
    if (PlayPos < 0 || size_t(PlayPos) >= n) return snd::kStreamProcEnd;
    const size_t count = std::min<size_t>(bytes / 4, n - size_t(PlayPos));
    std::memcpy(buffer, RecData.data() + PlayPos, count * 4);
    PlayPos += qint64(count);
    return std::uint32_t(count * 4);
}

constexpr int kErrorBox = ui::MB_OK | ui::MB_ICONERROR;
const QString kErrorCaption = QStringLiteral("Error");

} // namespace

TForm6::TForm6(QWidget* AParent)
    : QWidget(AParent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TForm6>()) {
    TImageCollection::UseIconTheme(); // the buttons' pictures come from the icon theme
    ui->setupUi(this);
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("Voice tracking - Corvanta"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    ui->Label1->hide();
    FReportWindow.setHandler([this](quint32 AMsg, quintptr, qintptr ALParam) -> qintptr {
        if (AMsg == platform::msg::WM_REPORT_PLAYBACK && ALParam)
            OnErrorMsg(*reinterpret_cast<const QString*>(ALParam));
        return 0;
    });

    // The edit menu.
    FPopupMenu1 = new QMenu(this);
    FPopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const auto item = [this](const char* AName, const QString& ACaption, void (TForm6::*AHandler)()) {
        QAction* a = FPopupMenu1->addAction(ACaption);
        a->setObjectName(QLatin1String(AName));
        connect(a, &QAction::triggered, this, [this, AHandler] { (this->*AHandler)(); });
        return a;
    };
    FUndo1 = item("Undo1", QStringLiteral("Undo"), &TForm6::Undo1Click);
    FPopupMenu1->addSeparator()->setObjectName(QStringLiteral("N1"));
    FDelBefore = item("Deletebeforecursor1", QStringLiteral("Delete before cursor"), &TForm6::Deletebeforecursor1Click);
    FDelAfter = item("Deleteaftercursor1", QStringLiteral("Delete after cursor"), &TForm6::Deleteaftercursor1Click);
    FPopupMenu1->addSeparator()->setObjectName(QStringLiteral("N2"));
    FNormalize = item("Normalize1", QStringLiteral("Normalize"), &TForm6::Normalize1Click);
    connect(FPopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });

    connect(ui->bRec, &QPushButton::clicked, this, [this] { bRecClick(); });
    connect(ui->bStop, &QPushButton::clicked, this, [this] { bStopClick(); });
    connect(ui->bPlay, &QPushButton::clicked, this, [this] { bPlayClick(); });
    connect(ui->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(ui->Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(ui->Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(ui->Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(ui->Button6, &QPushButton::clicked, this, [this] { Button6Click(); });

    // The level meter and the waveform as the window shows them.
    THvLevelGraph2* lv = ui->LV;
    lv->BackColor = clBlack;
    lv->FrameColor = clBlack;
    lv->LevelFrameColor = clBlack;
    lv->GradLow = clLime;
    lv->GradHigh = clRed;
    lv->SetBottom_dB(-20);
    lv->SetMax_dB(0);
    lv->SetSmoothLevel(false);
    TAudioPaint* ap = ui->AP;
    ap->SetColorBack(clWhite);
    ap->SetColorLine(TColor(65897));
    ap->SetColorCursor(clBlack);
    ap->SetShowCursor(true);
    ap->SetShowIntro(false);
    ap->SetShowZeroLevel(false);
    ap->SetColorHighLevel(TColor(230));
    ap->SetAllowLabelDrag(true);
    ap->SetPosStart(-1);
    ap->SetPosFadeIn(-1);
    ap->SetPosFadeOut(-1);
    ap->SetPosEnd(-1);
    ap->SetTabStop(true);
    ui->Gain->SetMin(-15);
    ui->Gain->SetMax(15);
    ui->Gain->SetPosition(0);
    ui->Gain->OnChange = [this](QObject*) { GainChange(); };

    FTimer1 = std::make_unique<platform::Timer>(10, [this] { Timer1Timer(); });
    FTimer2 = std::make_unique<platform::Timer>(100, [this] { Timer2Timer(); });
    FTimer1->setEnabled(true);
    FTimer2->setEnabled(false);

    ApplyLayout();
    FormCreate();
}

TForm6::~TForm6() { FormDestroy(); }

QWidget* TForm6::bRec() const { return ui->bRec; }
QWidget* TForm6::bStop() const { return ui->bStop; }
QWidget* TForm6::bPlay() const { return ui->bPlay; }
QWidget* TForm6::Button1() const { return ui->Button1; }
QWidget* TForm6::Button4() const { return ui->Button4; }
QWidget* TForm6::Button5() const { return ui->Button5; }
QWidget* TForm6::Button2() const { return ui->Button2; }
QWidget* TForm6::Button6() const { return ui->Button6; }
TAudioPaint* TForm6::AP() const { return ui->AP; }
THvLevelGraph2* TForm6::LV() const { return ui->LV; }
TTBar* TForm6::Gain() const { return ui->Gain; }
QLabel* TForm6::Label1() const { return ui->Label1; }
QLabel* TForm6::lbcmgain() const { return ui->lbcmgain; }

bool TForm6::Recording() const { return !ui->Label1->isHidden(); }

// The form's geometry is written at 96 DPI: every control and the client size scale.
void TForm6::ApplyLayout() {
    const auto scaled = [](const QRect& r) {
        return QRect(hv_utils::ScaleDPI(r.x()), hv_utils::ScaleDPI(r.y()), hv_utils::ScaleDPI(r.width()),
                     hv_utils::ScaleDPI(r.height()));
    };
    for (QWidget* w : {static_cast<QWidget*>(ui->bRec), static_cast<QWidget*>(ui->bStop),
                       static_cast<QWidget*>(ui->bPlay), static_cast<QWidget*>(ui->Button5),
                       static_cast<QWidget*>(ui->Label1), static_cast<QWidget*>(ui->Panel1),
                       static_cast<QWidget*>(ui->AP), static_cast<QWidget*>(ui->LV),
                       static_cast<QWidget*>(ui->Button4), static_cast<QWidget*>(ui->Button1),
                       static_cast<QWidget*>(ui->Button2), static_cast<QWidget*>(ui->Gain),
                       static_cast<QWidget*>(ui->lbcmgain), static_cast<QWidget*>(ui->Button6)})
        w->setGeometry(scaled(w->geometry()));
    setFixedSize(hv_utils::ScaleDPI(465), hv_utils::ScaleDPI(172));
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect a = s->availableGeometry();
        move(a.center() - QPoint(width() / 2, height() / 2));
    }
}

void TForm6::FormCreate() {
    cv_plugins::InitPlugins(com_settings::SystemIni(), com_settings::UserDir(),
                            com_settings::ProgramDir() + QStringLiteral("Plugins/"));
}

void TForm6::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TForm6::FormShow() {
    // 1. Reports of the audio set-up and the input layer arrive as $8086.
    cv_utils::SetReportWindow(FReportWindow.handle());
    // 2. An empty view.
    ui->AP->FileData.assign(1, 0);
    ui->AP->MaxFD = 1.0f;
    ui->AP->FileLen = 1;
    ui->AP->DataReady = true;
    ui->AP->NeedRepaint();
    // 3. The no-sound device.
    snd::DeviceOptions none;
    none.sampleRate = 44100;
    snd::initDevice(0, none);
    snd::setCurrentDevice(0);
    // 4. The factory input (the default recording device) bound as the player binds it at its
    // start, in the settings object only; then the audio set-up.
    if (TSystemIni* sys = com_settings::SystemIni()) HvInput::PickDefaultInput(*sys);
    FAudio = std::make_unique<TAudio>(com_settings::SystemIni(), [](const QString& S) { cv_utils::ReportPlaybackError(S); });
    // 5. The output mixer on the pre-listen output. When it cannot be made, the window goes on
    // without preview.
    try {
        int rate = 48000;
        if (TSystemIni* sys = com_settings::SystemIni(); sys && sys->OutputDevice()->Count() > 2)
            rate = sys->OutputDevice()->Items(2)->SampleFreq;
        FOutputMixer = snd::createMixer(rate, 2, snd::FlagDecode | snd::FlagFloat | snd::FlagMixerNonStop);
        audio_main::CheckBassError();
        FAudio->InitOutput(2, FOutputMixer);
        // 6. The pre-listen device could not be opened.
        const TSplitterArray outs = FAudio->GetOutputs();
        if (outs.size() > 2 && outs[2].InitResult != 0)
            ui::service().messageBox(com_settings::LangStrings[35] + QStringLiteral(" Code: ") +
                                         QString::number(outs[2].InitResult),
                                     QStringLiteral("Preview device"), ui::MB_OK | ui::MB_ICONWARNING);
    } catch (const EAudioException& e) {
        FOutputMixer = 0;
        ui::service().messageBox(e.Message(), kErrorCaption, kErrorBox);
    }
    // 7. The reader thread.
    FReader = std::make_unique<TReaderThrd>();
    FReader->SetChan(0);
    FReader->Start();
    // 8. The player, and the input layer's reports.
    const QStringList args = QCoreApplication::arguments();
    PlayerWnd = ParsePlayerWnd(PlayerArgument.isNull() ? args.value(1) : PlayerArgument);
    THvInput::SetErrorReportCallback([](const QString& S) { cv_utils::ReportPlaybackError(S); });
    ui->Button1->setEnabled(PlayerWnd != 0);
    // 9. Language, font, and the recording label's colour.
    com_settings::TranslateForm(this, QStringLiteral("Voicetrack.Captions"), false);
    hv_utils::SetDefaultFormFont(this);
    QFont lf(QStringLiteral("Segoe UI"));
    lf.setPixelSize(hv_utils::ScaleDPI(14));
    lf.setBold(true);
    ui->Label1->setFont(lf);
    QPalette pal = ui->Label1->palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    ui->Label1->setPalette(pal);
}

void TForm6::FormDestroy() {
    if (FDestroyed) return;
    FDestroyed = true;
    FTimer1.reset();
    FTimer2.reset();
    if (Recording() || FPreview) bStopClick();
    DSPManager.reset();
    if (FReader) FReader->Stop();
    FReader.reset();
    FInput.reset();
    if (FRecMixer) snd::freeChannel(FRecMixer);
    FRecMixer = 0;
    if (FAudio && FOutputMixer) FAudio->FreeOutput(2);
    if (FOutputMixer) snd::freeChannel(FOutputMixer);
    FOutputMixer = 0;
    FAudio.reset();
    if (FShown) {
        THvInput::SetErrorReportCallback({});
        cv_utils::SetReportWindow(platform::MessageWindow::Handle());
    }
}

void TForm6::closeEvent(QCloseEvent* e) {
    // Close, Esc and the close box: a recording ends first, then an unsaved take is only
    // given up after the question.
    if (Recording() || FPreview) bStopClick();
    if (!ConfirmDropTake()) {
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

bool TForm6::ConfirmDropTake() {
    bool empty;
    {
        std::lock_guard<std::mutex> g(RecLock);
        empty = RecData.empty() && Pending.empty();
    }
    if (empty || VoiceTrackSaved) return true;
    return ui::service().messageBox(com_settings::LangStrings[31], windowTitle(), ui::MB_YESNO | ui::MB_ICONQUESTION) ==
           ui::IDYES;
}

void TForm6::OnErrorMsg(const QString& AText) {
    FInputError = true;
    ui::service().messageBox(AText, kErrorCaption, kErrorBox);
}

void TForm6::bRecClick() {
    if (Recording()) {
        bStopClick();
        return;
    }
    // The new recording empties the take.
    if (!ConfirmDropTake()) return;
    bStopClick();
    {
        std::lock_guard<std::mutex> g(RecLock);
        RecData.clear();
        RecSamples = 0;
    }
    // The previous recording's mixer and consumer go now (the reader no longer reads them).
    if (FRecMixer) snd::freeChannel(FRecMixer);
    FRecMixer = 0;
    FInput = std::make_unique<THvInput>();
    FInputError = false;
    FInput->SetInputIdx(0);
    if (FInputError) {
        FInput.reset();
        return;
    }
    if (TSystemIni* sys = com_settings::SystemIni()) FInput->SetAmp(sys->MicPreamp);
    const qint64 opening = platform::Clock::instance().monotonicMs();
    FInputChan = FInput->CreateChan(snd::FlagDecode);
    if (FInputChan == 0) {
        FInput.reset();
        return;
    }
    snd::setDsp(FInputChan, PeakDsp, 1);
    snd::ChannelInfo info;
    snd::getInfo(FInputChan, info);
    RecRate = quint32(info.rate);
    RecChans = quint16(info.channels);
    // The recording clock starts with the device: when it opened, or earlier by what it has
    // queued already when it took its time to open (a card's first block comes after a
    // start-up delay), never before Record.
    {
        const qint64 queued = std::max<std::int64_t>(0, snd::pushData(FInputChan, nullptr, 0));
        const qint64 perSecond = qint64(RecRate) * std::max<quint16>(1, RecChans) * 4;
        const qint64 now = platform::Clock::instance().monotonicMs();
        FRecStartMs = std::max(opening, perSecond > 0 ? now - queued * 1000 / perSecond : now);
    }
    ReserveTake(RecRate, RecChans);
    FRecMixer = snd::createMixer(int(RecRate), RecChans, snd::FlagDecode | snd::FlagFloat);
    if (FRecMixer == 0) {
        FInput.reset();
        OnErrorMsg(QStringLiteral("Unable to create the recording mixer. Code: %1").arg(snd::lastError()));
        return;
    }
    snd::setDsp(FRecMixer, CaptureDsp, 1);
    RecBytesPerSec = qint32(snd::secondsToBytes(FRecMixer, 1.0));
    // The take starts with the input's first frame: no ramp-in.
    snd::mixerAddChannel(FRecMixer, FInputChan, snd::FlagSourceNoRampIn);
    DSPManager.reset();
    DSPManager = std::make_unique<TDSPManager>(QStringLiteral("Mic"));
    if (TPlayerIni* pl = com_settings::PlayerIni()) DSPManager->SetDSPList(pl->MicDSPList());
    DSPManager->SetWorkChannel(FRecMixer);
    if (DSPManager->DSPList()) DSPManager->StartAllDSPs();
    FReader->SetChan(FRecMixer, FInputChan);
    VoiceTrackSaved = false;
    FTicks = 0;
    ui->Label1->setText(QStringLiteral("[rec] 0:00.0"));
    ui->Label1->show();
    FTimer2->setEnabled(true);
}

void TForm6::bStopClick() {
    if (Recording()) FinishTake(); // still through the microphone chain
    DSPManager.reset();
    if (Recording()) {
        FInput.reset();
        FInputChan = 0;
        ui->LV->SetLevelL(0);
        ui->LV->SetLevelR(0);
        PeakLevels = 0;
        RebuildWaveform();
        ui->Label1->hide();
        if (FTimer2) FTimer2->setEnabled(false);
    }
    if (FPreview) snd::freeChannel(FPreview);
    FPreview = 0;
}

void TForm6::FinishTake() {
    const qint64 due = RecordedFloats(platform::Clock::instance().monotonicMs());
    // What the input recorded until now may still be on its way (the card's buffer, the
    // capture ring, the input's queue): the reader goes on until it is in, for at most a
    // second, and no longer once the input has delivered nothing for a fifth of a second.
    constexpr int kStepMs = 10, kMostMs = 1000, kIdleMs = 200;
    qint64 seen = RecSamples.load();
    for (int waited = 0, idle = 0; RecSamples.load() < due && waited < kMostMs && idle < kIdleMs;
         waited += kStepMs, idle += kStepMs) {
        if (FReader) FReader->Wake();
        platform::waitServingMainThread([due] { return RecSamples.load() >= due; }, kStepMs, {FReader.get()});
        if (RecSamples.load() != seen) {
            seen = RecSamples.load();
            idle = 0;
        }
    }
    if (FReader) FReader->SetChan(0);
    // Audio the input gave ahead of the time recorded is not part of the take: a sound
    // server's source may deliver blocks of seconds rendered in advance (PulseAudio's sine
    // source and a null sink's monitor give 2 s at a time, the first block at once).
    DropCapturedTail(RecSamples.load() - due);
}

void TForm6::bPlayClick() {
    bStopClick();
    if (FOutputMixer == 0 || RecRate == 0) return; // no pre-listen output, or nothing recorded yet
    {
        std::lock_guard<std::mutex> g(RecLock);
        PlayPos = 0;
    }
    try {
        FPreview = snd::createProcStream(int(RecRate), RecChans, snd::FlagDecode | snd::FlagFloat, PreviewRead);
        audio_main::CheckBassError();
        snd::setDsp(FPreview, GainDsp, 0);
        if (!snd::mixerAddChannel(FOutputMixer, FPreview, snd::FlagAutoFree | snd::FlagSourceNoRampIn)) audio_main::CheckBassError();
    } catch (const EAudioException& e) {
        if (FPreview) snd::freeChannel(FPreview);
        FPreview = 0;
        ui::service().messageBox(e.Message(), kErrorCaption, kErrorBox);
    }
}

void TForm6::Timer1Timer() {
    float l = 0, r = 0;
    if (Recording()) {
        const quint32 p = PeakLevels.load(std::memory_order_relaxed);
        l = float(p & 0xFFFF) / 32767.0f;
        r = float(p >> 16) / 32767.0f;
    } else if (FPreview) {
        // Still playing, or waiting for the mixer's next block (stalled); stopped once the take
        // has ended and the mixer freed the stream.
        if (snd::isActive(FPreview) != snd::ActiveState::Stopped) {
            float peaks[2] = {0, 0};
            if (snd::getLevel(FPreview, peaks, RecChans >= 2 ? 2 : 1)) {
                l = peaks[0];
                r = RecChans >= 2 ? peaks[1] : peaks[0];
            }
            ui->AP->SetCursorPos(snd::getPosition(FPreview));
        } else {
            ui->AP->SetCursorPos(ui->AP->FileLen);
            FPreview = 0;
        }
    }
    ui->LV->SetLevelL(l);
    ui->LV->SetLevelR(r);
}

qint64 TForm6::RecordedFloats(qint64 ANowMs) const { return FloatsInTime(ANowMs - FRecStartMs, RecRate, RecChans); }

void TForm6::Timer2Timer() {
    ++FTicks;
    // The take so far, up to the time recorded (an input may deliver ahead of time).
    const qint64 samples =
        std::min<qint64>(RecSamples.load(std::memory_order_relaxed), RecordedFloats(platform::Clock::instance().monotonicMs()));
    const qint64 ms = RecBytesPerSec > 0 ? qint64(double(samples) * 4.0 / RecBytesPerSec * 1000.0) : 0;
    ui->Label1->setText(QString::asprintf("[rec] %d:%.2d.%d", int(ms / 60000), int(ms / 1000 % 60), int(ms % 1000 / 100)));
    if (FTicks % 10 == 0) RebuildWaveform();
    if (samples * 4 > qint64(RecBytesPerSec) * MaxRecordSeconds) bStopClick();
}

void TForm6::Button1Click() {
    if (!VoiceTrackSaved) {
        Button4Click();
        if (!VoiceTrackSaved) return;
    }
    const QString list = com_settings::GetLBTempFileName();
    QDir().mkpath(QFileInfo(list).absolutePath());
    const QString text = QStringLiteral("#EXTM3U\r\n") + VoiceTrackFile + QStringLiteral("\r\n");
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray bytes = utf16.encode(text);
    if (const QString error = hv_utils::WriteFileAtomic(list, bytes); !error.isEmpty()) {
        // The player must not read an older list.
        ui::service().messageBox(QStringLiteral("Unable to write %1: %2").arg(list, error), kErrorCaption, kErrorBox);
        return;
    }
    std::optional<qintptr> answer;
    if (PlayerWnd != 0) answer = platform::bus::send(PlayerWnd, platform::msg::WM_PING_ALIVE, 0, 0, PingTimeoutMs);
    if (!answer || *answer != 10000)
        ui::service().messageBox(QStringLiteral("Unable to insert the voice track into playlist."), kErrorCaption,
                                 kErrorBox);
    if (PlayerWnd != 0) platform::bus::post(PlayerWnd, platform::msg::WM_INSERT_TEMP_PLAYLIST, 1, 3);
}

void TForm6::Button2Click() {
    ui::service().messageBox(QStringList{QStringLiteral("cuebooth keyboard shortcuts:"), QString(),
                                         QStringLiteral("ESC - close"), QStringLiteral("R - start/stop recording"),
                                         QStringLiteral("I or T - insert voice track into playlist")}
                                 .join(QStringLiteral("\r\n")),
                             QStringLiteral("Keyboard Shortcuts"), ui::MB_OK | ui::MB_ICONINFORMATION);
}

void TForm6::Button4Click() {
    const QString folder = com_settings::GetVoiceTracksFolder();
    if (!folder.isEmpty()) QDir().mkpath(folder);
    ui::FileDialogRequest req;
    req.mode = ui::FileDialogRequest::Save;
    req.caption = QStringLiteral("Save voice track");
    req.folder = folder;
    req.fileName = platform::Clock::instance().localNow().toString(QStringLiteral("yyyy-MM-dd HHmmss"));
    req.filter = QStringLiteral("*.wav|*.wav");
    req.filterIndex = 1;
    req.defaultExt = QStringLiteral("wav");
    QStringList files;
    if (!ui::service().fileDialog(req, files) || files.isEmpty() || files.first().isEmpty()) return;
    QString fn = files.first();
    if (QFileInfo(fn).suffix().isEmpty()) fn += QStringLiteral(".wav");
    if (QFileInfo(fn).isRelative() && !folder.isEmpty()) fn = QDir(folder).filePath(fn);
    const quint32 rate = RecRate ? RecRate : quint32(com_settings::SystemIni() ? com_settings::SystemIni()->MixerFreq : 48000);
    // The take stays as it is while it is written (capture meanwhile goes on beside it).
    QString err;
    const qint32 captured = BeginEdit();
    const bool ok = WriteWavFile(fn, rate, RecChans, RecData.data(), RecData.size(), GainDb.load(), &err);
    EndEdit(nullptr, false, nullptr);
    if (!ok) {
        // A failed save leaves the take unsaved, also after an earlier save: Insert then asks
        // for a file again rather than hand over one that was not written.
        VoiceTrackSaved = false;
        ui::service().messageBox(QStringLiteral("Unable to save voice track: ") + err, kErrorCaption, kErrorBox);
        return;
    }
    VoiceTrackFile = fn;
    // Saved, unless the recording went on while the file was written.
    std::lock_guard<std::mutex> g(RecLock);
    VoiceTrackSaved = RecSamples.load() == captured;
}

void TForm6::Button5Click() {
    FPopupMenu1->popup(ui->Button5->mapToGlobal(QPoint(0, ui->Button5->height())));
}

void TForm6::Button6Click() { close(); }

void TForm6::PopupMenu1Popup() {
    std::lock_guard<std::mutex> g(RecLock);
    FUndo1->setEnabled(!UndoData.empty());
}

size_t TForm6::CursorIndex() const {
    const qint64 pos = std::max<qint64>(0, ui->AP->CursorPos());
    const size_t chans = std::max<size_t>(1, RecChans);
    size_t idx = size_t(pos / 4);
    idx -= idx % chans;
    return idx;
}

void TForm6::AfterEdit() {
    ui->AP->SetCursorPos(0);
    RebuildWaveform();
    VoiceTrackSaved = false;
}

void TForm6::SaveUndo() {
    BeginEdit(true);
    TRecData copy(RecData);
    EndEdit(nullptr, false, &copy);
}

void TForm6::RestoreUndo() {
    TRecData dropped;
    {
        std::lock_guard<std::mutex> g(RecLock);
        dropped.swap(RecData);
        RecData.swap(UndoData);
        ++Generation;
    }
}

void TForm6::Undo1Click() {
    {
        std::lock_guard<std::mutex> g(RecLock);
        if (UndoData.empty()) return;
    }
    RestoreUndo();
    AfterEdit();
}

// An empty take array with the room of a whole take (see ReserveTake).
static TRecData NewTake(size_t ASize) {
    TRecData t;
    t.reserve(std::max(ASize, TakeCapacity()));
    return t;
}

void TForm6::Deletebeforecursor1Click() {
    const size_t idx = CursorIndex();
    BeginEdit(true);
    TRecData kept = NewTake(RecData.size());
    kept.assign(RecData.begin() + std::ptrdiff_t(std::min(idx, RecData.size())), RecData.end());
    EndEdit(&kept, true, nullptr);
    AfterEdit();
}

void TForm6::Deleteaftercursor1Click() {
    const size_t idx = CursorIndex();
    BeginEdit(true);
    TRecData kept = NewTake(RecData.size());
    kept.assign(RecData.begin(), RecData.begin() + std::ptrdiff_t(std::min(idx, RecData.size())));
    EndEdit(&kept, true, nullptr);
    AfterEdit();
}

void TForm6::Normalize1Click() {
    BeginEdit(true);
    float peak = 0;
    for (const float v : RecData) peak = std::max(peak, std::fabs(v));
    if (!(peak > 0) || !std::isfinite(peak)) {
        // A silent take: only the undo copy.
        TRecData copy(RecData);
        EndEdit(nullptr, false, &copy);
        return;
    }
    TRecData scaled = NewTake(RecData.size());
    scaled.resize(RecData.size());
    std::transform(RecData.begin(), RecData.end(), scaled.begin(), [peak](float v) { return v / peak; });
    EndEdit(&scaled, true, nullptr);
    AfterEdit();
}

void TForm6::GainChange() {
    const int pos = ui->Gain->Position();
    ui->lbcmgain->setText(QStringLiteral("%1 dB").arg(pos));
    GainDb = pos;
    RebuildWaveform();
    VoiceTrackSaved = false;
}

// Room for the view of a whole take, growing by half when a take passes it.
static void ReserveView(TFileData& AData, size_t ANeeded) {
    if (AData.capacity() >= ANeeded) return;
    AData.reserve(std::max({ANeeded, TakeCapacity(), AData.capacity() + AData.capacity() / 2}));
}

void TForm6::RebuildWaveform() {
    TAudioPaint* ap = ui->AP;
    ap->DataReady = false;
    const int gain = GainDb.load();
    size_t n = 0;
    bool whole = false;
    {
        std::lock_guard<std::mutex> g(RecLock);
        n = RecData.size();
        if (Generation == FShownGeneration && gain == FShownGain && n >= FShownCount &&
            ap->FileData.size() == FShownCount) {
            // Only what was captured since the last rebuild.
            ReserveView(ap->FileData, n);
            ap->FileData.resize(n);
            ConvertToView(RecData.data() + FShownCount, n - FShownCount, gain, ap->FileData.data() + FShownCount);
        } else {
            whole = true;
            Editing = true;
            FShownGeneration = Generation;
        }
    }
    if (whole) {
        ReserveView(ap->FileData, n);
        ap->FileData.resize(n);
        // The take is frozen (the capture appends aside): converted by a few threads at once,
        // each float as one thread would.
        const float* from = RecData.data();
        qint16* to = ap->FileData.data();
        recorder_parts::ForEachPart(n, recorder_parts::PartsFor(n, TAudioPaint::kSamplesPerScanPart), 8,
                                    [&](size_t, size_t begin, size_t end) { ConvertToView(from + begin, end - begin, gain, to + begin); });
        EndEdit(nullptr, false, nullptr);
    }
    FShownCount = n;
    FShownGain = gain;
    ap->MaxFD = 1.0f;
    ap->DataReady = true;
    ap->FileLen = (qint64(n) - 1) * 4;
    ap->NeedRepaint();
}

void TForm6::keyPressEvent(QKeyEvent* e) {
    FKeysDown.Track(e);
    QWidget::keyPressEvent(e);
}

void TForm6::keyReleaseEvent(QKeyEvent* e) {
    if (!FKeysDown.Track(e) || e->isAutoRepeat() || !FormKeyUp(e->key())) QWidget::keyReleaseEvent(e);
}

void TForm6::changeEvent(QEvent* e) {
    // Keys held while another window took the keyboard are released there.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow()) FKeysDown.Clear();
    QWidget::changeEvent(e);
}

bool TForm6::FormKeyUp(int AKey) {
    switch (AKey) {
    case Qt::Key_Escape: Button6Click(); return true;
    case Qt::Key_I:
    case Qt::Key_T: Button1Click(); return true;
    case Qt::Key_R: bRecClick(); return true;
    default: return false;
    }
}
