/*
 * Runs the stream archive's settings dialog and record panel on top of the shared player settings
 * object. The dialog copies the stored values into its controls when built, refreshes its example
 * file name as the template or format changes, and writes the values back in Button1Click. The
 * panel changes the same settings object directly and switches the archive objects on and off. A
 * 250 ms timer polls the main archive for the indicator and the elapsed time, so the panel also
 * follows a recording that was started elsewhere. Both windows accept a null settings object and
 * then skip the loading or storing.
 */
#include "frm_streamarchive.h"

#include "BaseType.h"
#include "HvAccessibleControls.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "dm_player.h"
#include "hv_utils_text.h"
#include "hv_utils_ui.h"
#include "streamarchive.h"
#include "timer.h"
#include "tool_dialog_kit.h"
#include "ui_frm_streamarchive.h"
#include "ui_frm_streamarchive_ui.h"
#include "ui_service.h"
#include "tool_windows.h"
#include "hv_utils_dpi.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>

namespace {
// A guarded pointer: it turns null by itself once the panel is deleted, through its own
// deleteLater or by its owner, so the opener can test it to decide whether to build a new panel.
QPointer<TStreamarchiveUIFrm> GPanel;
} // namespace

// ---- Settings dialog ---------------------------------------------------------------------

TStreamArchiveFrm::TStreamArchiveFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TStreamArchiveFrm>()) {
    FUi->setupUi(this);
    // This width is the limit to which UpdateExample shortens the file name.
    FUi->lbl74l->setFixedWidth(hv_utils::ScaleDPI(360));
    FUi->lblLabel72->setMinimumHeight(FUi->lblLabel72->heightForWidth(hv_utils::ScaleDPI(460)));
    settingsui::SizeWindow(this, 499, 331, true);
    // Starting values for the case that no settings can be read or the stored rate is not in the
    // list; otherwise LoadSettings, called last, replaces them.
    FUi->cbSampleFreq->setCurrentText(QStringLiteral("22050"));
    FUi->cbBitrate->setCurrentText(QStringLiteral("64"));
    connect(FUi->cbFormat, &QComboBox::currentIndexChanged, this, [this] { FormatChange(); });
    connect(FUi->edFolder, &QLineEdit::textChanged, this, [this] { UpdateExample(); });
    connect(FUi->Button17, &QPushButton::clicked, this, [this] { Button17Click(); });
    connect(FUi->Button1, &QPushButton::clicked, this, [this] {
        if (Button1Click()) accept();
    });
    connect(FUi->Button2, &QPushButton::clicked, this, [this] { reject(); });
    com_settings::TranslateForm(this, QStringLiteral("StreamArchive.Captions"), false);
    com_settings::ApplyAuxFont(this);
    LoadSettings();
}

// Defined here, where the generated Ui class is complete, because unique_ptr needs the full type
// to delete it.
TStreamArchiveFrm::~TStreamArchiveFrm() = default;

void TStreamArchiveFrm::LoadSettings() {
    const TPlayerIni* p = com_settings::PlayerIni();
    if (!p) return;
    FUi->chSAMicOnly->setChecked(p->StreamArchiveMicOnly);
    FUi->chSARecordWithoutDSP->setChecked(p->StreamArchiveNoDSP);
    // Format, bitrate and channels have no settings of their own: they are parsed back from the
    // encoder command line that Button1Click builds.
    const streamarchive::TCodecParams c = streamarchive::ParseEncoderCmdLine(p->SAEncoderCmdLine);
    // Without the blocker the new format index would fire FormatChange while the other controls
    // still hold old values; the explicit call further down does that work instead.
    const QSignalBlocker block(FUi->cbFormat);
    FUi->cbFormat->setCurrentIndex(std::clamp(c.FormatIdx, 0, 4));
    FUi->cbBitrate->setCurrentText(QString::number(c.Bitrate));
    // The list index is the channel count less one: 1 channel gives 0, 2 give 1, and a parsed 0 or
    // 6 is forced to 0 or 1.
    FUi->cbChannels->setCurrentIndex(std::clamp(c.Channels - 1, 0, 1));
    FUi->edFolder->setText(p->SAPath);
    FUi->chSplitRecs->setChecked(p->SASplitOn);
    FUi->uSplitMin->setValue(p->SASplitInterval);
    const int rate = FUi->cbSampleFreq->findText(QString::number(p->SASampleRate));
    if (rate >= 0) FUi->cbSampleFreq->setCurrentIndex(rate);
    // Must follow the sample rate: for format 4 it replaces the loaded rate with 48000 and locks
    // the box.
    FormatChange();
    FUi->cbEncSrc->setCurrentIndex(std::clamp(p->SASource, 0, 3));
}

// Index 3 (FLAC) takes no bitrate, so that box and its label are hidden. Index 4 (Opus) is held at
// 48000 with the rate box disabled; leaving it unlocks the box but does not bring back the earlier
// rate.
void TStreamArchiveFrm::FormatChange() {
    UpdateExample();
    const bool flac = FUi->cbFormat->currentIndex() == 3;
    FUi->cbBitrate->setVisible(!flac);
    FUi->lbl121->setVisible(!flac);
    const bool opus = FUi->cbFormat->currentIndex() == 4;
    if (opus) FUi->cbSampleFreq->setCurrentText(QStringLiteral("48000"));
    FUi->cbSampleFreq->setEnabled(!opus);
}

void TStreamArchiveFrm::UpdateExample() {
    // The clamp turns the -1 of a list without a selection into format 0.
    const int f = std::clamp(FUi->cbFormat->currentIndex(), 0, 4);
    FExample = streamarchive::ExpandFileNameTemplate(FUi->edFolder->text(), streamarchive::FormatExtension(f));
    QLabel* l = FUi->lbl74l;
    l->setText(l->fontMetrics().elidedText(FExample, Qt::ElideRight, l->width()));
    l->setToolTip(FExample);
}

void TStreamArchiveFrm::resizeEvent(QResizeEvent* AEvent) {
    QDialog::resizeEvent(AEvent);
    UpdateExample();
}

// Changes the folder part of the template and keeps the name after the last slash of either kind.
// For "D:\Rec\x.mp3" cut is 6, so folder is "D:\Rec" and name "x.mp3". Without a slash cut is -1:
// the whole text is the name and the picker starts with an empty folder.
void TStreamArchiveFrm::Button17Click() {
    QString t = FUi->edFolder->text();
    const qsizetype cut = std::max(t.lastIndexOf(u'/'), t.lastIndexOf(u'\\'));
    const QString name = t.mid(cut + 1);
    QString folder = cut >= 0 ? t.left(cut) : QString();
    if (!hv_utils::SelectFolder(folder)) return;
    // A picked root such as "E:\" can end in a separator; dropping it avoids a doubled one when
    // the name is joined on.
    if (folder.endsWith(u'/') || folder.endsWith(u'\\')) folder.chop(1);
    FUi->edFolder->setText(folder + QDir::separator() + name);
}

bool TStreamArchiveFrm::Button1Click() {
    TPlayerIni* p = com_settings::PlayerIni();
    if (!p) return true;
    p->StreamArchiveMicOnly = FUi->chSAMicOnly->isChecked();
    p->StreamArchiveNoDSP = FUi->chSARecordWithoutDSP->isChecked();
    // toInt clears ok when the text is not a whole number, as with an empty box; the bitrate then
    // becomes 64 and the rate 22050.
    bool ok = false;
    int bitrate = FUi->cbBitrate->currentText().trimmed().toInt(&ok);
    if (!ok) bitrate = 64;
    p->SAEncoderCmdLine = streamarchive::BuildEncoderCmdLine(FUi->cbFormat->currentIndex(), bitrate,
                                                             FUi->cbChannels->currentIndex() + 1);
    int rate = FUi->cbSampleFreq->currentText().toInt(&ok);
    p->SASampleRate = ok ? rate : 22050;
    p->SAPath = FUi->edFolder->text();
    p->SASplitOn = FUi->chSplitRecs->isChecked();
    p->SASplitInterval = int(FUi->uSplitMin->value());
    p->SASource = FUi->cbEncSrc->currentIndex();
    // Saved before the overwrite question, so answering No keeps the dialog open but does not take
    // the stored values back.
    tool_dialog_kit::SavePlayerIni();
    const int f = std::clamp(FUi->cbFormat->currentIndex(), 0, 4);
    QString file = streamarchive::ExpandFileNameTemplate(p->SAPath, streamarchive::FormatExtension(f));
    // QFileInfo expects forward slashes on all platforms, while the template may hold backslashes.
    file.replace(u'\\', u'/');
    if (QFileInfo::exists(file) &&
        hv_utils::MyMessageBox(com_settings::LangStrings[38], QStringLiteral("Overwrite"),
                               ui::MB_YESNO | ui::MB_ICONWARNING) != ui::IDYES)
        return false;
    return true;
}

// ---- Record panel ------------------------------------------------------------------------

TStreamarchiveUIFrm::TStreamarchiveUIFrm(QWidget* AParent)
    : QDialog(AParent), FUi(std::make_unique<Ui::TStreamarchiveUIFrm>()) {
    FUi->setupUi(this);
    FUi->pStatus->setFixedSize(hv_utils::ScaleDPI(9), hv_utils::ScaleDPI(19));
    settingsui::SizeWindow(this, 385, 97, true);
    FUi->btRec->setIcon(QIcon::fromTheme(QStringLiteral("media-record")));
    FUi->btStop->setIcon(QIcon::fromTheme(QStringLiteral("media-playback-stop")));
    // Both widgets are drawn by eventFilter, which needs to see their paint events.
    FUi->pStatus->installEventFilter(this);
    FUi->PaintBox1->installEventFilter(this);
    if (const TPlayerIni* p = com_settings::PlayerIni()) FUi->chKeepSAState->setChecked(p->SAKeepState);
    connect(FUi->btRec, &QPushButton::clicked, this, [this] { btRecClick(); });
    connect(FUi->btStop, &QPushButton::clicked, this, [this] { btStopClick(); });
    connect(FUi->btSASettings, &QPushButton::clicked, this, [this] { btSASettingsClick(); });
    // This changes the settings object in memory; done copies the box once more when the panel
    // closes.
    connect(FUi->chKeepSAState, &QCheckBox::clicked, this, [this] {
        if (TPlayerIni* p = com_settings::PlayerIni()) p->SAKeepState = FUi->chKeepSAState->isChecked();
    });
    com_settings::TranslateForm(this, QStringLiteral("StreamArchive.Captions"), false);
    com_settings::ApplyAuxFont(this);
    FTimer = std::make_unique<platform::Timer>(250, [this] { TimerTick(); });
    FTimer->setEnabled(true);
    // Fills the indicator and time at once; the timer would first bring the time at its fourth
    // tick.
    UpdateState(true);
}

TStreamarchiveUIFrm::~TStreamarchiveUIFrm() = default;

void TStreamarchiveUIFrm::UpdateState(bool AShowTime) {
    const streamarchive::TStreamArchive& a = streamarchive::MainArchive();
    // Set before update, which merely schedules the repaint: eventFilter picks the colour from
    // this field.
    FIndicator = a.GetArchiveState();
    FUi->pStatus->update();
    if (!AShowTime) return;
    // The monotonic clock keeps the elapsed time right when the system time is changed. Idle shows
    // zero.
    const qint64 ms = FIndicator ? platform::Clock::instance().monotonicMs() - a.GetRecordingStarted() : 0;
    FUi->lbRecorded->setText(hv_utils::FormatDuration(ms, QStringLiteral("d"), true));
}

void TStreamarchiveUIFrm::TimerTick() {
    ++FTimerPassCnt;
    // The indicator is refreshed at each tick, the time at every fourth: 4 x 250 ms is once a
    // second.
    UpdateState(FTimerPassCnt % 4 == 0);
}

void TStreamarchiveUIFrm::btRecClick() {
    TPlayerIni* p = com_settings::PlayerIni();
    if (!p) return;
    p->StreamArchiveOn = true;
    IPlayerForm* form = dm_player::GetMainForm();
    // With the microphone-only option, recording starts now only if the microphone button is on,
    // and a missing main form counts as off. StreamArchiveOn stays true either way.
    const bool record = !p->StreamArchiveMicOnly || (form && form->GetMicButtonState());
    streamarchive::MainArchive().SetArchiveMode(record, true, false);
    UpdateState(false);
}

void TStreamarchiveUIFrm::btStopClick() {
    if (TPlayerIni* p = com_settings::PlayerIni()) p->StreamArchiveOn = false;
    streamarchive::MainArchive().SetArchiveMode(false, true, false);
    // The command archive is stopped along with the main one when its duration limit is -1; with
    // another limit it is left alone.
    if (streamarchive::CommandArchive().GetDurationLimit() == -1) streamarchive::CommandArchive().SetArchiveMode(false, true, false);
    UpdateState(true);
}

void TStreamarchiveUIFrm::btSASettingsClick() {
    TStreamArchiveFrm dlg(this);
    dlg.exec();
}

void TStreamarchiveUIFrm::done(int AResult) {
    // Close, Escape and the window's close box all end here: the panel goes.
    if (TPlayerIni* p = com_settings::PlayerIni()) p->SAKeepState = FUi->chKeepSAState->isChecked();
    FTimer->setEnabled(false);
    QDialog::done(AResult);
    // Deletion waits for the event loop because done can run inside one of the panel's own
    // handlers. The panel must therefore be created with new, as ShowStreamArchiveWindow does.
    deleteLater();
}

bool TStreamarchiveUIFrm::eventFilter(QObject* AObject, QEvent* AEvent) {
    if (AEvent->type() == QEvent::Paint && AObject == FUi->pStatus) {
        QWidget* w = FUi->pStatus;
        QPainter p(w);
        p.fillRect(w->rect(), w->palette().color(QPalette::Button));
        // Integer half: a height of 19 gives 9 rows for the red upper part (recording) and 10 for
        // the grey lower part (idle).
        const int h = w->height() / 2;
        if (FIndicator) p.fillRect(QRect(0, 0, w->width(), h), QColor(255, 0, 0));
        else p.fillRect(QRect(0, h, w->width(), w->height() - h), QColor(128, 128, 128));
        return true;
    }
    if (AEvent->type() == QEvent::Paint && AObject == FUi->PaintBox1) {
        QWidget* w = FUi->PaintBox1;
        QPainter p(w);
        p.setPen(QColor(128, 128, 128));
        // drawRect with a thin pen reaches one pixel beyond the given width and height, so the
        // rectangle is shrunk to keep the right and bottom edges visible.
        p.drawRect(w->rect().adjusted(0, 0, -1, -1));
        return true;
    }
    return QDialog::eventFilter(AObject, AEvent);
}

namespace frm_streamarchive_ui {

void ShowStreamArchiveWindow(QWidget* AOwner) {
    if (!GPanel) {
        GPanel = new TStreamarchiveUIFrm(AOwner);
        // Only a new panel is centred on its owner; one already open stays where the operator
        // moved it.
        if (AOwner) GPanel->move(AOwner->geometry().center() - GPanel->rect().center());
    }
    GPanel->show();
    GPanel->raise();
    GPanel->activateWindow();
}

TStreamarchiveUIFrm* StreamArchiveWindow() { return GPanel.data(); }

} // namespace frm_streamarchive_ui
