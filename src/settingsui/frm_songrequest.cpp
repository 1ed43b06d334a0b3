/*
 * Shows the song-request frame in a single window that frees itself on closing.
 * ShowSongRequestsWindow creates it on demand or brings the existing one forward; the first show
 * event translates it, restores its position and fills the frame. Button1 and Escape reach done
 * through reject, where the position is saved before the window is hidden and deleted.
 */
#include "frm_songrequest.h"

#include "HvPosSave.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "fr_songrequest.h"
#include "hv_utils_dpi.h"
#include "tool_windows.h"
#include "ui_frm_songrequest.h"

#include <QPointer>
#include <QPushButton>

namespace {
// Turns null by itself once the window is destroyed, so it never dangles after deleteLater has
// done its work.
QPointer<TSongRequestFrm> GWindow;
}

TSongRequestFrm::TSongRequestFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TSongRequestFrm>()) {
    FUi->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setMinimumSize(hv_utils::ScaleDPI(400), hv_utils::ScaleDPI(300));
    settingsui::SizeWindow(this, 564, 324, false);
    HvPosSave1 = new THvPosSave(this);
    HvPosSave1->Key = QStringLiteral("CVSongRequest");
    // Escape rejects the dialog, which closes it as the button does.
    connect(FUi->Button1, &QPushButton::clicked, this, [this] { reject(); });
}

TSongRequestFrm::~TSongRequestFrm() = default;

TSongRequestFr* TSongRequestFrm::SongRequestFr1() const { return FUi->SongRequestFr1; }

void TSongRequestFrm::showEvent(QShowEvent* AEvent) {
    QDialog::showEvent(AEvent);
    // Show events can come again, for instance after minimising; without this flag the saved
    // position would be applied again and the frame initialised twice.
    if (FShown) return;
    FShown = true;
    com_settings::TranslateForm(this, QStringLiteral("SongRequest.Captions"), true);
    com_settings::ApplyAuxFont(this);
    HvPosSave1->IniFileName = com_settings::GetWindowPosFileName();
    HvPosSave1->RestorePos();
    FUi->SongRequestFr1->Init();
    FUi->SongRequestFr1->UpdateList();
}

void TSongRequestFrm::done(int AResult) {
    // Close, Escape and the window's close box all end here: the window goes.
    HvPosSave1->SavePos();
    QDialog::done(AResult);
    // Deletion waits for the event loop because done can run inside the window's own button
    // handler.
    deleteLater();
}

namespace frm_songrequest {

void ShowSongRequestsWindow() {
    if (!GWindow) GWindow = new TSongRequestFrm();
    GWindow->show();
    GWindow->raise();
    GWindow->activateWindow();
}

TSongRequestFrm* SongRequestsWindow() { return GWindow.data(); }

} // namespace frm_songrequest
