// The companion programs started from the main window: the music library, the playlist
// generator, the report viewer and the ad scheduler. Each gets the main window's bus id and,
// for two of them, the current profile, as separate arguments (never through a shell). A
// program that is missing or fails to start is not reported.
#include "plmain.h"

#include "HvButton.h"
#include "com_settings_datafolder.h"
#include "cv_uac.h"
#include "dm_player.h"
#include "ui_service.h"

#include <QAction>
#include <QBoxLayout>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QTextEdit>

namespace {

void StartModule(const QString& AProgram, const QStringList& AArguments) {
    // An empty setting, a folder or a missing file: nothing starts and nothing is shown.
    if (AProgram.isEmpty() || !QFileInfo(AProgram).isFile()) return;
    ui::ProcessRequest r;
    r.program = AProgram;
    r.arguments = AArguments;
    (void)ui::service().startProcess(r, nullptr);
}

QString Handle() { return QString::number(dm_player::MainWindowBusId()); }

} // namespace

void TForm1::aModuleMusicLibraryExecute() {
    if (!UAC::HasPerm(ucLibrary, true)) return;
    StartModule(dm_player::MusicLibraryPath(),
                {QStringLiteral("-playerwnd=") + Handle(), QStringLiteral("-profile=") + com_settings::CurrentProfileFN()});
}

void TForm1::aModulePlgenExecute() {
    if (!UAC::HasPerm(ucPlGen, true)) return;
    StartModule(dm_player::PlaylistGeneratorPath(), {QStringLiteral("-plwnd=") + Handle()});
}

void TForm1::aModuleReportGenExecute() {
    StartModule(dm_player::ReportViewerPath(),
                {QStringLiteral("-profile=") + com_settings::CurrentProfileFN(), QStringLiteral("--handle=") + Handle()});
}

void TForm1::aModuleAdsExecute() {
    // Ctrl+H belongs to a rich-text editor that has the focus (its find and replace).
    if (qobject_cast<QTextEdit*>(QApplication::focusWidget())) return;
    if (!UAC::HasPerm(ucAds, true)) return;
    StartModule(dm_player::AdsProgramPath(), {QStringLiteral("-player=") + Handle()});
}

void TForm1::SetUpModuleItems() {
    QMenu* tools = MainMenu("Tools1", QStringLiteral("Tools"));
    QMenu* playlist = MainMenu("Playlist1", QStringLiteral("Playlist"));
    struct Module {
        const char* name;
        const char* text;
        const char* keys;
        const char* button;
        void (TForm1::*run)();
    } const modules[] = {
        {"aModulePlgen", "Quorrin", "Ctrl+G", "tbPlGen", &TForm1::aModulePlgenExecute},
        {"aModuleMusicLibrary", "Music Library", "Ctrl+B", "tbLibrary", &TForm1::aModuleMusicLibraryExecute},
        {"aModuleAds", "Spotwell", "Ctrl+H", "tbAds", &TForm1::aModuleAdsExecute},
        {"aModuleReportGen", "Report Generator", "", "tbReportGen", &TForm1::aModuleReportGenExecute},
    };
    QWidget* bar = findChild<QWidget*>(QStringLiteral("Panel3"));
    for (const Module& m : modules) {
        auto* a = new QAction(QLatin1String(m.text), this);
        a->setObjectName(QLatin1String(m.name));
        a->setToolTip(QLatin1String(m.text));
        if (*m.keys) a->setShortcut(QKeySequence(QLatin1String(m.keys)));
        const auto run = m.run;
        connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
        if (run == &TForm1::aModulePlgenExecute) {
            // The first item of the Playlist menu.
            playlist->insertAction(playlist->actions().value(0), a);
        } else {
            tools->addAction(a);
        }
        if (bar && bar->layout()) {
            auto* b = new THvSpeedButton(bar);
            b->setObjectName(QLatin1String(m.button));
            b->setText(QLatin1String(m.text));
            b->setToolTip(QLatin1String(m.text));
            b->setAccessibleName(QLatin1String(m.text));
            b->BaseAction = a;
            b->UpdateBaseActionValues();
            // The module group stands before the broadcasting button.
            auto* box = static_cast<QBoxLayout*>(bar->layout());
            const int at = box->indexOf(bar->findChild<QWidget*>(QStringLiteral("tbBroadcastOn")));
            box->insertWidget(at < 0 ? box->count() : at, b);
        }
    }
}
