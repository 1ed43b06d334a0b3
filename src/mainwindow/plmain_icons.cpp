// The main window's icon sets: the pictures of its commands (menu and toolbar) and of every
// auxiliary player's toolbar come from one of the data module's two main collections (the icon
// theme's coloured or monochrome icons); the main toolbar's buttons show them as they read on
// the window colour.
#include "plmain.h"

#include "com_settings.h"
#include "com_settings_profile.h"
#include "dm_player.h"
#include "fr_AuxPlayer.h"
#include "hv_utils_dpi.h"
#include "rkSmartTabs.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QToolButton>

#include <utility>

namespace {

// The commands and their pictures, by object name. A command that is not in the window is
// passed over.
constexpr std::pair<const char*, const char*> kCommandPictures[] = {
    {"aNew", "new"},
    {"aOpen", "open"},
    {"aSave", "save"},
    {"aSaveAs", "save_as"},
    {"aEditCut", "cut"},
    {"aEditCopy", "copy"},
    {"aEditPaste", "paste"},
    {"aEditUndo", "undo"},
    {"N25", "add_file"},
    {"Addfolder1", "add folder"},
    {"N47", "add_playlist"},
    {"N58", "addtracks_from_playlist"},
    {"Recordvoicetrack1", "record"},
    {"ShowLeftPanel", "wz_left"},
    {"miWz1", "wz_one"},
    {"miWz2", "wz_two"},
    {"miWz3", "wz_three"},
    {"DZone", "wz_additional"},
    {"aSettings", "settings"},
    {"Crossfades", "crossfades"},
    {"Crossfades2", "crossfades"},
    {"N48", "hotkeys"},
    {"DSP1", "DSP"},
    {"N33", "userprofile"},
    {"aModuleMusicLibrary", "music_library"},
    {"aModulePlgen", "playlist_generator"},
    {"aModuleReportGen", "report_generator"},
    {"aModuleAds", "ads_scheduler"},
};

// The main toolbar's buttons that stand for a menu item without mirroring it.
constexpr std::pair<const char*, const char*> kButtonPictures[] = {
    {"btStreamArchive", "record"}, {"btn1", "statistic"}, {"tbLeftPanel", "wz_left"}, {"tbWz1", "wz_one"}, {"tbWz2", "wz_two"}, {"tbWz3", "wz_three"}, {"tbWzAdd", "wz_additional"},
};

// An auxiliary player's toolbar buttons.
constexpr std::pair<const char*, const char*> kAuxPictures[] = {
    {"tbNew", "new"},          {"tbOpen", "open"},           {"tbSave", "save"},
    {"tbAddTrack", "add_file"}, {"tbAddFolder", "add folder"}, {"tbSettings", "settings"},
};

// The left zone's fixed tabs, in their order.
constexpr const char* kLeftTabPictures[] = {"file_explorer", "search", "scheduler", "DSP"};

QIcon Picture(const TImageCollection& ASet, const char* AName) { return ASet.Icon(ASet.IndexOf(QLatin1String(AName))); }

void ShowPicturesIn(QMenu* AMenu, bool AShow) {
    for (QAction* a : AMenu->actions()) {
        a->setIconVisibleInMenu(AShow);
        if (a->menu()) ShowPicturesIn(a->menu(), AShow);
    }
}

} // namespace

void TForm1::ApplyIconSet() {
    const TProfile* p = Profile();
    const TdmPlayer* dm = dm_player::Module();
    if (!p || !dm) return;
    // 0 and 1 choose a set; any other value keeps the pictures the window has (the second set
    // before the first choice).
    if (p->IconSetIdx == 0 || !FIconSet) FIconSet = &dm->icMain2();
    if (p->IconSetIdx == 1) FIconSet = &dm->icMain();
    for (const auto& [name, picture] : kCommandPictures)
        if (QAction* a = Action(name)) a->setIcon(Picture(*FIconSet, picture));
    for (const auto& [name, picture] : kButtonPictures)
        if (auto* b = findChild<QToolButton*>(QLatin1String(name))) b->setIcon(ToolbarPicture(Picture(*FIconSet, picture)));
    UpdateLeftTabImages();
    // An auxiliary player's tool bar is drawn in the window colour, as the main toolbar is.
    for (TAuxPlayerFr* aux : fr_AuxPlayer::GetAuxPlayers())
        for (const auto& [name, picture] : kAuxPictures)
            if (auto* b = aux->findChild<QToolButton*>(QLatin1String(name))) b->setIcon(ToolbarPicture(Picture(*FIconSet, picture)));
    // A screen reader reads the main menu without pictures; the toolbar keeps them.
    const TSystemIni* sys = com_settings::SystemIni();
    const bool pictures = !(sys && sys->ScreenReaderMode);
    for (QMenuBar* bar : findChildren<QMenuBar*>())
        for (QAction* a : bar->actions())
            if (a->menu()) ShowPicturesIn(a->menu(), pictures);
}

void TForm1::UpdateLeftTabImages() {
    auto* strip = findChild<TrkSmartTabs*>(QStringLiteral("rkSmartTabs2"));
    const TdmPlayer* dm = dm_player::Module();
    const TImageCollection* set = FIconSet ? FIconSet : dm ? &dm->icMain2() : nullptr;
    if (!strip || !set) return;
    const int size = hv_utils::ScaleDPI(16);
    QList<QPixmap> images;
    // Drawn for the screen's pixel ratio (the theme's pictures are scalable).
    for (const char* name : kLeftTabPictures)
        images << set->Icon(set->IndexOf(QLatin1String(name))).pixmap(QSize(size, size), strip->devicePixelRatioF());
    strip->SetImages(images);
}
