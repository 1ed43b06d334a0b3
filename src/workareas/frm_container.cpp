/*
 * Modal editor for the entries of a container item. The constructor builds a private player and a
 * playlist frame that share one playlist; Load fills that list from the item text, the Add menu
 * inserts tracks, a folder's files or a stream after the selection, and ItemText turns the list
 * back into text. ShowContainerDialog runs these steps in that order and hands out the text on OK
 * only. The frame uses the player, so the player is set up before the frame's Init and destroyed
 * after the frame.
 */
#include "frm_container.h"

#include "audio_playback_player.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_container.h"
#include "cv_utils_playable.h"
#include "dm_services.h"
#include "fr_playlist.h"
#include "frm_addURL.h"
#include "frm_progress.h"
#include "HvControlTypes.h"
#include "HvVirtualTrees.h"
#include "hv_inifile.h"
#include "hv_utils_ui.h"
#include "tool_dialog_kit.h"
#include "ui_service.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace kit = tool_dialog_kit;

TContainerFrm::TContainerFrm(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName(QStringLiteral("ContainerFrm"));
    setWindowTitle(QStringLiteral("Container"));
    resize(560, 380);
    pnFrame = new QWidget(this);
    pnFrame->setObjectName(QStringLiteral("pnFrame"));
    pnFrame->setAutoFillBackground(true);
    auto* frameLayout = new QVBoxLayout(pnFrame);
    frameLayout->setContentsMargins(2, 2, 2, 2);

    // The private player: no output, the program's track lists, the station clock.
    const auto& trackList = dm_services::Services().Library.TrackList;
    FPlayer = std::make_unique<TPlayback>(0, 0, trackList ? trackList() : nullptr, [] { return com_settings::NowTZ(); });
    TProfile* profile = com_settings::CurrentProfile();
    FPlayer->PlayerSettings = com_settings::PlayerIni();
    FPlayer->ProfileSettings = profile;
    FPlayer->FileTypes = profile ? profile->FileTypes() : nullptr;
    FPlayer->MarkAsPlayed = false;
    Frame = new TPlaylistFr(pnFrame);
    Frame->setObjectName(QStringLiteral("ContainerPlaylistFr"));
    frameLayout->addWidget(Frame);
    Frame->FIsAux = true;
    // Init gets the player with its settings, profile and file types already in place. The frame's
    // list then becomes the player's current one, so both work on the same entries.
    Frame->Init(FPlayer.get());
    FPlayer->SetCurrentPlaylist(Frame->Playlist());
    // Columns 0 to 2 stay visible; the loop hides the rest, from index 3 on.
    if (Frame->FLV)
        for (int c = 3; c < TPlaylistFr::kColumnCount; ++c) Frame->FLV->header()->setSectionHidden(c, true);

    btAdd = kit::Button(this, "btAdd", QStringLiteral("Add"));
    pmAdd = new QMenu(this);
    pmAdd->setObjectName(QStringLiteral("pmAdd"));
    N25 = pmAdd->addAction(QStringLiteral("Add track..."));
    N25->setObjectName(QStringLiteral("N25"));
    Addfolder1 = pmAdd->addAction(QStringLiteral("Add folder..."));
    Addfolder1->setObjectName(QStringLiteral("Addfolder1"));
    AddURL1 = pmAdd->addAction(QStringLiteral("Add network stream..."));
    AddURL1->setObjectName(QStringLiteral("AddURL1"));
    connect(btAdd, &QPushButton::clicked, this, [this] { hv_utils::PopupMenuUnderControl(btAdd, pmAdd); });
    connect(N25, &QAction::triggered, this, [this] { AddTrackClick(); });
    connect(Addfolder1, &QAction::triggered, this, [this] { AddFolderClick(); });
    connect(AddURL1, &QAction::triggered, this, [this] { AddUrlClick(); });

    QBoxLayout* buttons = kit::OkCancelRow(this, &btOK, &btCancel, QStringLiteral("::/containers.htm"), &btHelp);
    // Index 1 puts Add behind the first item of the row that OkCancelRow built.
    buttons->insertWidget(1, btAdd);
    auto* main = new QVBoxLayout(this);
    main->addWidget(pnFrame, 1);
    main->addLayout(buttons);
    setTabOrder(Frame, btAdd);
    setTabOrder(btAdd, btOK);
    setTabOrder(btOK, btCancel);
    setTabOrder(btCancel, btHelp);
}

// Left to Qt, the frame would be deleted as a child in the base destructor, which runs after the
// member FPlayer is gone. Deleting it by hand also takes it out of pnFrame, so it is not deleted
// twice.
TContainerFrm::~TContainerFrm() {
    // The frame leaves the player before the player goes.
    delete Frame;
    Frame = nullptr;
    FPlayer.reset();
}

void TContainerFrm::showEvent(QShowEvent* AEvent) {
    com_settings::ApplyAuxFont(this);
    com_settings::TranslateForm(this, QStringLiteral("Container.Captions"), false);
    // The add entries read like the main window's menu.
    const QString lang = com_settings::GetLangFileName();
    if (!lang.isEmpty()) {
        const THvMemIniFile ini(lang);
        for (QAction* a : {N25, Addfolder1, AddURL1}) {
            // The object names N25, Addfolder1 and AddURL1 double as keys of the language file, so
            // renaming an action loses its translation. A missing key gives an empty string, and
            // the text set before stays.
            const QString t = ini.ReadString(QStringLiteral("Form1.MenuItems"), a->objectName(), QString());
            if (!t.isEmpty()) a->setText(t);
        }
    }
    if (const TProfile* p = com_settings::CurrentProfile()) {
        QPalette pal = pnFrame->palette();
        // The panel fills its own background, so this colour shows in the 2 pixel margin left
        // around the frame.
        pal.setColor(QPalette::Window, hv_controls::ToQColor(p->FrameColor));
        pnFrame->setPalette(pal);
    }
    Frame->UpdateProfileSettings();
    QDialog::showEvent(AEvent);
}

// Adds to the list without emptying it, so a second call would append to the first. With an empty
// item the list is left alone, but the tree is still refreshed.
void TContainerFrm::Load(const QString& AItem) {
    if (!AItem.isEmpty()) cv_container::AddContainerTracks(AItem, Frame->Playlist(), -1, false);
    Frame->UpdateTree(true);
}

QString TContainerFrm::ItemText() const { return cv_container::PlaylistToContainer(Frame->Playlist()); }

void TContainerFrm::AddTrackClick() {
    ui::FileDialogRequest r;
    r.mode = ui::FileDialogRequest::OpenMultiple;
    r.filter = cv_utils::GetAudioFilesFilter() + QStringLiteral("|Line Input (line.in)|line.in");
    QStringList files;
    if (!ui::service().fileDialog(r, files) || files.isEmpty()) return;
    Frame->InsertAfterSelected(files, QString());
}

void TContainerFrm::AddFolderClick() {
    QString folder;
    if (!hv_utils::SelectFolder(folder)) return;
    // The file list arrives in the callback, which uses this dialog and so has to run while it
    // exists. An empty list inserts nothing.
    frm_progress::ScanFolderWithProgress(com_settings::LangStrings[44], folder, [this](QStringList AList) {
        if (!AList.isEmpty()) Frame->InsertAfterSelected(AList, QString());
    });
}

void TContainerFrm::AddUrlClick() {
    QString item, title;
    TProfile* p = com_settings::CurrentProfile();
    if (!frm_addURL::ShowAddURLDialog(item, title, p ? p->UrlHistory : QString(), true, QString(), QString())) return;
    Frame->InsertAfterSelected(item, QString());
}

namespace frm_container {

bool ShowContainerDialog(QString& ItemText, const QString& Item) {
    // Cleared before Load reads Item, so the caller must not pass one string as both arguments.
    // After Cancel ItemText is empty.
    ItemText.clear();
    TContainerFrm dlg(kit::DialogOwner());
    dlg.Load(Item);
    if (dlg.exec() != QDialog::Accepted) return false;
    ItemText = dlg.ItemText();
    return true;
}

} // namespace frm_container
