// The main file explorer on the window's fixed "File Explorer" page (a list or a tree explorer
// by the player setting UseExplorerTree) and its state in the profile: the folder, the
// quick-access switch and folders.
#include "plmain.h"

#include "com_settings.h"
#include "com_settings_profile.h"
#include "cv_zones.h"
#include "fr_fileexplorer.h"

#include <QLayout>

IZoneExplorerFrame* TForm1::MainExplorerFrame() const { return cv_zones::PageFrameAs<IZoneExplorerFrame>(LeftFixedPage(0)); }

void TForm1::SetUpExplorerPage() {
    QWidget* page = LeftFixedPage(0);
    if (!page || MainExplorerFrame()) return;
    const TPlayerIni* ini = com_settings::PlayerIni();
    QWidget* frame = nullptr;
    if (ini && ini->UseExplorerTree) {
        auto* f = new TFileExplorerTreeFr(page);
        f->Init();
        frame = f;
    } else {
        auto* f = new TFileExplorerFr(page);
        f->Init();
        frame = f;
    }
    page->layout()->addWidget(frame);
}

void TForm1::SaveMainExplorerState(TProfile& P) {
    IZoneExplorerFrame* f = MainExplorerFrame();
    if (!f) return;
    P.ExplorerPath = f->Folder();
    if (f->IsTreeExplorer()) return;
    P.ShowQuickAccessFolders = f->ShowQuickAccessFolders();
    P.QuickAccessFolders = f->QuickAccessFolders();
}

void TForm1::LoadMainExplorerState(const TProfile& P) {
    IZoneExplorerFrame* f = MainExplorerFrame();
    if (!f) return;
    f->SetFolder(P.ExplorerPath);
    if (f->IsTreeExplorer()) return;
    f->SetQuickAccessFolders(P.QuickAccessFolders);
    f->SetShowQuickAccessFolders(P.ShowQuickAccessFolders);
}
