/*
 * Shows a tree of entries beside a stack of cards, each card editing its own group of settings,
 * and commits them all on OK. The constructor creates the cards and the tree, and the first show
 * runs FormShow, which selects the wanted entry and loads the cards. OK checks, stores, runs the
 * hooks in step order, saves the files, restarts changed outputs and may ask for a program
 * restart. The audio devices and mixer rate are copied at the start, and done() puts them back
 * unless the dialog was accepted.
 */
#include "frm_settings.h"

#include "settings_card.h"
#include "settings_host.h"

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_utils_settings.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "ui_frm_settings.h"
#include "ui_service.h"

#include <QAbstractButton>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include <algorithm>
#include <exception>

namespace {

// The run-time tree: text, parent entry (-1 for a top entry), card and sub-card shown.
struct TEntryDef {
    const char* Text;
    int Parent;
    int Card;
    int SubCard;
};
// Parent is an index into this same table and must point to an earlier line, since BuildTree hangs
// a child under an item it has already made. "Metadata", entry 10, has parent 9 ("Broadcast") and
// shows sub-card 1 of card 7. Entry numbers and card numbers differ, and card 3 has no entry.
constexpr TEntryDef kEntries[TfrmSettings::kEntryCount] = {
    {"General", -1, 0, 0},     {"File Types", -1, 1, 0},   {"Playback", -1, 2, 0},       {"Misc", 2, 2, 1},
    {"Fading", 2, 2, 2},       {"Recording", -1, 4, 0},    {"View", -1, 5, 0},           {"Style", 6, 5, 1},
    {"Silence Detector", -1, 6, 0}, {"Broadcast", -1, 7, 0}, {"Metadata", 9, 7, 1},      {"Report", -1, 8, 0},
    {"Notifications", 11, 8, 1}, {"Video", -1, 9, 0},      {"Controls", -1, 10, 0},      {"DTMF", -1, 11, 0},
    {"API", -1, 12, 0},        {"Scheduler", -1, 13, 0},   {"Relay", -1, 14, 0},
};

// The help page of each card.
constexpr const char* kHelpTopics[TfrmSettings::kCardCount] = {
    "general.htm",   "file_types.htm",         "playback.htm",          "fx.htm",
    "microphone___line-in.htm", "view.htm",    "silence_detector.htm",  "broadcast.htm",
    "log_files___reports.htm",  "video.htm",   "controls.htm",          "dtmf.htm",
    "remote_control_api.htm",   "schedule_settings.htm", "relay.htm",
};
// Card numbers, unlike kFileTypesEntry below, which is a position in kEntries; the table and these
// constants must change together.
constexpr int kBroadcastCard = 7;
constexpr int kMetadataSubCard = 1;
constexpr int kFileTypesEntry = 1;

// Holds an item's position in kEntries, so finding it does not depend on its text, which
// translation and FormShow replace.
constexpr int kEntryRole = Qt::UserRole + 1;

} // namespace

TfrmSettings::TfrmSettings(QWidget* AParent, settingsui::ISettingsHost& AHost)
    : QDialog(AParent), FUi(std::make_unique<Ui::TfrmSettings>()), FHost(AHost) {
    // Set before the cards are created, as each card receives this dialog by reference.
    PlayerIni = com_settings::PlayerIni();
    SystemIni = com_settings::SystemIni();
    Profile = com_settings::CurrentProfile();
    FUi->setupUi(this);
    TreeView1 = FUi->TreeView1;
    GroupBox8 = FUi->GroupBox8;
    pcSettings = FUi->pcSettings;
    Button1 = FUi->Button1;
    Button3 = FUi->Button3;
    Button9 = FUi->Button9;
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    resize(hv_utils::ScaleDPI(707), hv_utils::ScaleDPI(509));
    TreeView1->setFixedWidth(hv_utils::ScaleDPI(170));

    for (int i = 0; i < kCardCount; ++i) {
        QWidget* page = pcSettings->widget(i);
        // Page i belongs to card i. Where no card is created the slot stays null, so loops over
        // FCards test each pointer.
        if (settingsui::TSettingsCard* card = settingsui::CreateSettingsCard(i, *this, page)) {
            page->layout()->addWidget(card);
            FCards[size_t(i)] = card;
        }
    }
    // Runs after the cards exist, because it ends in ItemChanged, which shows a sub-card, and
    // before the connection below, so the first selection is handled once.
    BuildTree();
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* AItem) { ItemChanged(AItem); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
    for (settingsui::TSettingsCard* c : FCards)
        if (c) settingsui::AssociateLabels(c);
    // Tab goes from the tree through the card shown (each card in its form's order) to the
    // buttons.
    QList<QWidget*> chain{TreeView1};
    for (settingsui::TSettingsCard* c : FCards) {
        if (!c) continue;
        // Follows the focus chain from the card until it leaves the card's own widgets, collecting
        // those that accept Tab. The pairs are then linked in one run below.
        for (QWidget* w = c->nextInFocusChain(); w != c && c->isAncestorOf(w); w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus) chain << w;
    }
    chain << Button1 << Button3 << Button9;
    for (qsizetype i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
    // Taken before the user can edit anything, so the copies hold the devices as they were when
    // the dialog opened.
    KeepOpenedDevices();
}

TfrmSettings::~TfrmSettings() = default;

settingsui::TSettingsCard* TfrmSettings::Card(int ACard) const {
    return ACard >= 0 && ACard < kCardCount ? FCards[size_t(ACard)] : nullptr;
}

void TfrmSettings::AddOkHook(TOkStep AStep, std::function<void()> AHook) { FOkHooks.emplace_back(AStep, std::move(AHook)); }

int TfrmSettings::CardOfEntry(int AIndex) { return AIndex >= 0 && AIndex < kEntryCount ? kEntries[AIndex].Card : -1; }
int TfrmSettings::SubCardOfEntry(int AIndex) { return AIndex >= 0 && AIndex < kEntryCount ? kEntries[AIndex].SubCard : 0; }

void TfrmSettings::BuildTree() {
    TreeView1->clear();
    for (int i = 0; i < kEntryCount; ++i) {
        const TEntryDef& e = kEntries[i];
        auto* item = e.Parent < 0 ? new QTreeWidgetItem(TreeView1) : new QTreeWidgetItem(FEntries[size_t(e.Parent)]);
        item->setText(0, QString::fromLatin1(e.Text));
        item->setData(0, kEntryRole, i);
        FEntries[size_t(i)] = item;
    }
    TreeView1->expandAll();
    TreeView1->setCurrentItem(FEntries[0]);
    ItemChanged(FEntries[0]);
}

QTreeWidgetItem* TfrmSettings::Entry(int AIndex) const {
    return AIndex >= 0 && AIndex < kEntryCount ? FEntries[size_t(AIndex)] : nullptr;
}

// Null gives -1, which ItemChanged ignores; the tree reports null when it has no current item.
int TfrmSettings::EntryIndex(const QTreeWidgetItem* AItem) const {
    return AItem ? AItem->data(0, kEntryRole).toInt() : -1;
}

// Turns a tree item into a page and a sub-card. The sub-card number is also kept as a property of
// the page, so HelpTopic can read it where the page has no card.
void TfrmSettings::ItemChanged(QTreeWidgetItem* AItem) {
    const int entry = EntryIndex(AItem);
    if (entry < 0) return;
    const int card = kEntries[entry].Card;
    pcSettings->setCurrentIndex(card);
    if (settingsui::TSettingsCard* c = Card(card)) c->ShowSubCard(kEntries[entry].SubCard);
    pcSettings->widget(card)->setProperty("cvSubCard", kEntries[entry].SubCard);
    GroupBox8->setText(AItem->text(0));
}

void TfrmSettings::showEvent(QShowEvent* AEvent) {
    if (!FShown) {
        FShown = true;
        FormShow();
    }
    QDialog::showEvent(AEvent);
}

void TfrmSettings::FormShow() {
    // 1.
    com_settings::ApplyAuxFont(this);
    QFont bold = GroupBox8->font();
    bold.setBold(true);
    GroupBox8->setFont(bold);
    for (settingsui::TSettingsCard* c : FCards)
        if (c) c->ArrangeControls();
    // The state before any edit; Button1Click compares it after the outputs were restarted, and a
    // difference asks for a program restart.
    Prv_NoRealOutDevices = cv_utils::IsNoSoundOutput();
    // 2.
    TreeView1->expandAll();
    // 3.
    for (int i = 0; i < kEntryCount; ++i) {
        const TEntryDef& e = kEntries[i];
        if (e.Parent < 0) continue;
        if (settingsui::TSettingsCard* c = Card(e.Card)) {
            // Sub-entries take the caption their card gives, if any; an empty one keeps the text
            // already in the tree.
            const QString caption = c->SubCardCaption(e.SubCard);
            if (!caption.isEmpty()) FEntries[size_t(i)]->setText(0, caption);
        }
    }
    // 4.
    if (ItemSel >= 0 && ItemSel < kEntryCount) {
        QTreeWidgetItem* entry = FEntries[size_t(ItemSel)];
        QTreeWidgetItem* target = ItemSelSub == 0 ? entry : (ItemSelSub > 0 ? entry->child(ItemSelSub) : nullptr);
        // A selection that matches nothing leaves the current entry as it is.
        if (target) TreeView1->setCurrentItem(target);
    }
    // Called directly because setCurrentItem signals only a change of item, while the captions may
    // have changed under the same item and the group title must follow.
    ItemChanged(TreeView1->currentItem());
    // 5.
    for (settingsui::TSettingsCard* c : FCards)
        if (c) c->PrepareShow();
    // 6.
    InitFinished = true;
    // 7. (card 3 is the empty one)
    for (settingsui::TSettingsCard* c : FCards)
        if (c) c->Load();
    // 8.
    NeedRestart = false;
    // Cleared after Load, since filling the controls can run the same handlers as a user's change
    // and set these flags.
    NeedReinitDtmf = false;
    // 9.
    if (SystemIni && SystemIni->ScreenReaderMode) hv_utils::SetButtonCaptionsFromHints(this);
}

// Looks for the first file type with a blank Id, starting at index 2, so entries 0 and 1 are not
// checked. On a hit it opens the file types card with that type selected and returns false, which
// keeps the dialog open. Spaces alone count as blank.
bool TfrmSettings::CheckFileTypeIds() {
    if (!Profile) return true;
    TFileTypesArray* types = Profile->FileTypes();
    for (int i = 2; i < types->Count(); ++i) {
        if (!types->GetItem(i)->Id.trimmed().isEmpty()) continue;
        hv_utils::MyMessageBox(com_settings::LangStrings[48], QStringLiteral("Error"), ui::MB_ICONEXCLAMATION);
        TreeView1->setCurrentItem(FEntries[kFileTypesEntry]);
        if (settingsui::TSettingsCard* c = Card(CardOfEntry(kFileTypesEntry))) c->SelectFileType(i);
        return false;
    }
    return true;
}

// The order matters: the check comes before any Store, so a refused OK leaves the cards unstored,
// and the files are saved before the outputs restart, so the settings are on disk whatever the
// devices do.
void TfrmSettings::Button1Click() {
    // 1.
    if (!CheckFileTypeIds()) return;
    // 2.
    for (settingsui::TSettingsCard* c : FCards)
        if (c) c->Store();
    // Hooks run by their step, not by when the cards added them. The stable sort keeps hooks of
    // the same step in the order they were added.
    std::stable_sort(FOkHooks.begin(), FOkHooks.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    for (const auto& [step, hook] : FOkHooks)
        if (hook) hook();
    // 3.
    const QString folder = com_settings::UserDir();
    if (SystemIni) SystemIni->Save(folder + QStringLiteral("system.ini"));
    if (PlayerIni) {
        // Held for the length of this block only, so it covers the save of player.ini and is
        // released before the outputs restart.
        TBroadcastLock lock;
        PlayerIni->Save(folder + QStringLiteral("player.ini"));
    }
    // 4.
    ReinitOutputs();
    // 5.
    if (cv_utils::IsNoSoundOutput() != Prv_NoRealOutDevices) NeedRestart = true;
    // 6.
    FHost.UpdateMixerFlags();
    // 7.
    if (NeedRestart) AskRestart();
    // 8.
    accept();
}

// One failing device is reported and the loop goes on with the next. Volume and start errors are
// handled once at the end, and only if some device was to be restarted.
void TfrmSettings::ReinitOutputs() {
    for (const int i : RestartDevicesIdx) {
        try {
            FHost.ReinitOutput(i);
        } catch (const std::exception& e) {
            hv_utils::MyMessageBox(QStringLiteral("Unable to reinit ASIO device: ") + QString::fromUtf8(e.what()),
                                   QStringLiteral("Error"), ui::MB_ICONERROR);
        }
    }
    if (RestartDevicesIdx.isEmpty()) return;
    FHost.ApplyVolume();
    FHost.ReportDeviceInitErrors();
}

// Keeps copies for PutBackOpenedDevices. Without system settings none are made, and putting back
// then does nothing.
void TfrmSettings::KeepOpenedDevices() {
    if (!SystemIni) return;
    FOpenedOutputs = std::make_unique<TOutputDevicesList>();
    FOpenedOutputs->Assign(*SystemIni->OutputDevice());
    FOpenedInputs = std::make_unique<TInputDevicesList>();
    FOpenedInputs->Assign(*SystemIni->Inputs());
    FOpenedMixerFreq = SystemIni->MixerFreq;
}

void TfrmSettings::PutBackOpenedDevices() {
    if (!SystemIni || !FOpenedOutputs || !FOpenedInputs) return;
    // Into the slots themselves: the audio set-up reads them by position.
    const auto putBack = [](TCollection& ALive, const TCollection& AOpened) {
        // Goes only as far as both lists reach: with 4 live slots and 3 kept ones, slots 0 to 2
        // are put back.
        for (int i = 0; i < std::min(ALive.Count(), AOpened.Count()); ++i) ALive.SetItem(i, AOpened.GetItem(i));
    };
    putBack(*SystemIni->OutputDevice(), *FOpenedOutputs);
    putBack(*SystemIni->Inputs(), *FOpenedInputs);
    SystemIni->MixerFreq = FOpenedMixerFreq;
}

// Accept, reject and closing the window all end here in QDialog, so a single test covers each way
// out.
void TfrmSettings::done(int AResult) {
    if (AResult != QDialog::Accepted) PutBackOpenedDevices();
    QDialog::done(AResult);
}

// By now the settings are saved, so answering No only puts off the restart and Button1Click still
// accepts the dialog.
void TfrmSettings::AskRestart() {
    // 1.
    if (hv_utils::MyMessageBox(com_settings::LangStrings[33], QStringLiteral("Restart required"),
                               ui::MB_YESNO | ui::MB_ICONEXCLAMATION) != ui::IDYES)
        return;
    // 2.
    FHost.TerminateHelperProcess();
    FHost.SaveProfile();
    // 3, 4.
    if (const QString error = FHost.StartGuard(); !error.isEmpty()) {
        hv_utils::MyMessageBox(QStringLiteral("Unable to restart Corvanta: ") + error, QStringLiteral("Error"),
                               ui::MB_ICONERROR);
        // An empty string from StartGuard means success. After an error the main window stays
        // open, so the user is not left without a running program.
        return;
    }
    // 5.
    FHost.CloseMainWindow();
}

QString TfrmSettings::HelpTopic() const {
    const int card = pcSettings->currentIndex();
    if (card < 0 || card >= kCardCount) return {};
    // Only the Broadcast card has a second help page: card 7 with sub-card 1 gives "metadata.htm",
    // with sub-card 0 "broadcast.htm". Other cards use one page for all their sub-cards.
    if (card == kBroadcastCard) {
        const settingsui::TSettingsCard* c = Card(card);
        const int sub = c ? c->ActiveSubCard() : pcSettings->widget(card)->property("cvSubCard").toInt();
        if (sub == kMetadataSubCard) return QStringLiteral("metadata.htm");
    }
    return QString::fromLatin1(kHelpTopics[card]);
}

void TfrmSettings::Button9Click() { hv_utils::ShowHelpTopic(com_settings::HelpFileName() + QStringLiteral("::/") + HelpTopic()); }

// Asks every card, because the dialog itself does not know which of them has a control bound to
// this object and key.
void TfrmSettings::ReloadBound(QObject* AObject, const QByteArray& AKey) {
    for (settingsui::TSettingsCard* c : FCards)
        if (c) c->Bindings.Reload(c, AObject, AKey);
}

// The change flags are copied even after a cancel; Ok tells the two cases apart.
settingsui::TSettingsResult TfrmSettings::Result() const {
    settingsui::TSettingsResult r;
    r.Ok = result() == QDialog::Accepted;
    r.NeedReinitDtmf = NeedReinitDtmf;
    r.EncoderSrcChanged = EncoderSrcChanged;
    r.FInputChanged = FInputChanged;
    r.EncoderTitleFormatChanged = EncoderTitleFormatChanged;
    r.PlaylistTitleFormatChanged = PlaylistTitleFormatChanged;
    return r;
}

// ---------------------------------------------------------------------------------------

namespace settingsui {

TSettingsCard::TSettingsCard(TfrmSettings& ADialog, QWidget* AParent) : QWidget(AParent), FDialog(ADialog) {}

// The base versions move just the bound controls between form and settings.
void TSettingsCard::Load() { Bindings.Load(this); }
void TSettingsCard::Store() { Bindings.Store(this); }
// Empty tells FormShow to keep the entry's existing text.
QString TSettingsCard::SubCardCaption(int) const { return {}; }
void TSettingsCard::ShowSubCard(int) {}

} // namespace settingsui

namespace frm_settings {

settingsui::TSettingsResult ShowSettingsDialog(QWidget* AParent, qint32 AItemSel, qint32 AItemSelSub,
                                               settingsui::ISettingsHost& AHost) {
    TfrmSettings dlg(AParent, AHost);
    // Translated before exec(), so the card captions that FormShow sets afterwards are not
    // overwritten. ItemSel and ItemSelSub must also be in place by then, as FormShow reads them
    // once.
    com_settings::TranslateForm(&dlg, QStringLiteral("Settings.Captions"), true);
    dlg.ItemSel = AItemSel;
    dlg.ItemSelSub = AItemSelSub;
    dlg.exec();
    return dlg.Result();
}

} // namespace frm_settings
