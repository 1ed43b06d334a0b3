/*
 * Hosts a queue frame in a top-level window that is created on demand and found again through
 * GWindow. The first show finishes the set-up (font, captions, frame, position); later shows only
 * bring the window forward. An accepted close saves the position, clears GWindow and schedules the
 * deletion.
 */
#include "frm_playbackqueue.h"

#include "HvPosSave.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "dm_player.h"
#include "fr_playbackqueue.h"
#include "tool_windows.h"
#include "ui_frm_playbackqueue.h"

#include <QCloseEvent>
#include <QPointer>
#include <QPushButton>

namespace {
// Turns null by itself when the window is deleted with its owner, so the next show cannot reach a
// dead object.
QPointer<TPlaybackQueueFrm> GWindow;
}

TPlaybackQueueFrm::TPlaybackQueueFrm(QWidget* AOwner) : QWidget(AOwner, Qt::Window), FUi(std::make_unique<Ui::TPlaybackQueueFrm>()) {
    FUi->setupUi(this);
    settingsui::SizeWindow(this, 498, 249, false);
    HvPosSave1 = new THvPosSave(this);
    HvPosSave1->Key = QStringLiteral("CV.PlaybackQueue");
    connect(FUi->Button1, &QPushButton::clicked, this, &QWidget::close);
}

TPlaybackQueueFrm::~TPlaybackQueueFrm() = default;

TPlaybackQueueFr* TPlaybackQueueFrm::PlaybackQueueFr1() const { return FUi->PlaybackQueueFr1; }

void TPlaybackQueueFrm::showEvent(QShowEvent* AEvent) {
    QWidget::showEvent(AEvent);
    if (FShown) return;
    FShown = true;
    com_settings::ApplyAuxFont(this);
    com_settings::TranslateForm(this, QStringLiteral("PlaybackQueue.Captions"), false);
    FUi->PlaybackQueueFr1->Init();
    // The file must be named before RestorePos reads from it.
    HvPosSave1->IniFileName = com_settings::GetNotesPosFileName(com_settings::CurrentProfileFN());
    HvPosSave1->RestorePos();
}

void TPlaybackQueueFrm::closeEvent(QCloseEvent* AEvent) {
    // The window goes with its frame, which stops listening to the queue; the other queue
    // frames go on.
    HvPosSave1->SavePos();
    QWidget::closeEvent(AEvent);
    if (!AEvent->isAccepted()) return;
    // Cleared right away because deleteLater waits for the event loop; a show request in between
    // must create a new window.
    if (GWindow == this) GWindow = nullptr;
    deleteLater();
}

namespace frm_playbackqueue {

void ShowPlaybackQueueWindow() {
    if (!GWindow) GWindow = new TPlaybackQueueFrm(dynamic_cast<QWidget*>(dm_player::GetMainForm()));
    GWindow->show();
    GWindow->raise();
    GWindow->activateWindow();
}

TPlaybackQueueFrm* PlaybackQueueWindow() { return GWindow.data(); }

} // namespace frm_playbackqueue
