/*
 * Builds the command or item of a scheduled event by asking the user step by step. Card 0 offers
 * the kinds of action; some are settled there with a single dialog, the others lead to a card of
 * their own, and no card leads deeper. Button2Click asks the current card's handler what comes
 * next: stay, show a card, or finish with the text in Res. ShowScheduleWizard runs the dialog and
 * hands Res to the caller only when it was accepted. InstallScheduleWizard registers that function
 * with the shared frame services.
 */
#include "frm_schedulewiz.h"

#include "HvURLLabel.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_uac.h"
#include "dm_player.h"
#include "frm_event.h"
#include "frm_eventoverview.h"
#include "frm_eventoverviewfilters.h"
#include "frm_selectpreset.h"
#include "hv_utils_dpi.h"
#include "hv_utils_items.h"
#include "hv_utils_system.h"
#include "hv_utils_text.h"
#include "hv_utils_ui.h"
#include "ui_frm_schedulewiz.h"
#include "ui_service.h"

#include <QShowEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>

TScheduleWizFrm::TScheduleWizFrm(QWidget* AOwner) : QDialog(AOwner), FUi(std::make_unique<Ui::TScheduleWizFrm>()) {
    Ui::TScheduleWizFrm& u = *FUi;
    u.setupUi(this);
    PageControl1 = u.PageControl1;
    Button1 = u.Button1;
    Button2 = u.Button2;
    Button3 = u.Button3;
    RadioButton1 = u.RadioButton1;
    RadioButton2 = u.RadioButton2;
    RadioButton3 = u.RadioButton3;
    RadioButton10 = u.RadioButton10;
    RadioButton4 = u.RadioButton4;
    RadioButton11 = u.RadioButton11;
    RadioButton9 = u.RadioButton9;
    RadioButton13 = u.RadioButton13;
    RadioButton5 = u.RadioButton5;
    RadioButton12 = u.RadioButton12;
    RadioButton16 = u.RadioButton16;
    rbWizRelay = u.rbWizRelay;
    RadioButton6 = u.RadioButton6;
    RadioButton7 = u.RadioButton7;
    RadioButton8 = u.RadioButton8;
    rbSettingsBackup = u.rbSettingsBackup;
    rbChangeEncoderSrc = u.rbChangeEncoderSrc;
    rbStopAllOverlays = u.rbStopAllOverlays;
    rbEventGroup = u.rbEventGroup;
    UpDown1 = u.UpDown1;
    UpDown2 = u.UpDown2;
    edBackupFN = u.edBackupFN;
    Button5 = u.Button5;
    cbEncSrc = u.cbEncSrc;
    cbEvGroupAction = u.cbEvGroupAction;
    cbEvGroup = u.cbEvGroup;
    Label2 = u.Label2;
    rbTeaser = u.rbTeaser;
    RadioButton14 = u.RadioButton14;
    RadioButton15 = u.RadioButton15;
    RadioButton17 = u.RadioButton17;
    rbTrackList = u.rbTrackList;
    rbGetFile = u.rbGetFile;
    Label10 = u.Label10;
    Label11 = u.Label11;
    edGetFileFolder = u.edGetFileFolder;
    Button4 = u.Button4;
    cbGetFileMethod = u.cbGetFileMethod;
    chGetFileDelete = u.chGetFileDelete;
    Label12 = u.Label12;
    Label13 = u.Label13;
    Preset = u.Preset;
    btSelectPreset = u.btSelectPreset;
    Label5 = u.Label5;
    chGenOnly = u.chGenOnly;
    Label14 = u.Label14;
    edGenFilename = u.edGenFilename;
    Button6 = u.Button6;
    edDownloadUrl = u.edDownloadUrl;
    edDownloadSave = u.edDownloadSave;
    chDownloadPodcast = u.chDownloadPodcast;
    Button7 = u.Button7;
    rbRelayStart = u.rbRelayStart;
    rbRelayStop = u.rbRelayStop;
    Label18 = u.Label18;
    edRelayURL = u.edRelayURL;

    // Fetched once here and used later as the file filter in SelectTrackOrPlaylist.
    FMediaFilter = frm_event::SetMediaFilter();
    ShowCard(0);
    com_settings::TranslateForm(this, QStringLiteral("ScheduleWizard.Captions"), false);
    const QString lang = com_settings::GetLangFileName();
    frm_eventoverview::TranslateItems(cbGetFileMethod, lang, QStringLiteral("ScheduleWizard.Captions"), QStringLiteral("GetFile%1"));
    frm_eventoverview::TranslateItems(cbEvGroupAction, lang, QStringLiteral("ScheduleWizard.Captions"),
                                      QStringLiteral("GroupAction%1"));
    // The order of the items in both boxes is fixed: Card3Next and Card1Next turn their indexes
    // into command words, so translation may change the captions but not the positions.
    cbGetFileMethod->setCurrentIndex(0);
    cbEvGroupAction->setCurrentIndex(0);
    // The size hint is taken after translation, so the fixed size grows when longer captions need
    // more than 454 by 368 scaled units.
    setFixedSize(QSize(hv_utils::ScaleDPI(454), hv_utils::ScaleDPI(368)).expandedTo(sizeHint()));

    // The links and the preset panel answer the mouse; the links also Space and Enter.
    for (QWidget* w : {static_cast<QWidget*>(Label2), static_cast<QWidget*>(Label5), static_cast<QWidget*>(Preset)})
        w->installEventFilter(this);
    // Without a focus policy that accepts the keyboard, the links would not get the key presses
    // that eventFilter handles.
    Label2->setFocusPolicy(Qt::StrongFocus);
    Label5->setFocusPolicy(Qt::StrongFocus);
    Label2->OnClick = [](QObject*) {
        hv_utils::ShowHelpTopic(com_settings::HelpFileName() + QStringLiteral("::/scheduling_playback.htm"));
    };
    Label5->OnClick = [this](QObject*) { Label5Click(); };

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button4, &QPushButton::clicked, this, [this] {
        // The dialog is given the folder already entered, and the field changes only if a folder
        // is chosen.
        QString folder = edGetFileFolder->text();
        if (hv_utils::SelectFolder(folder)) edGetFileFolder->setText(folder);
    });
    connect(Button5, &QPushButton::clicked, this, [this] {
        // Picking a file also selects the option it belongs to; a cancelled dialog leaves the
        // choice alone.
        if (SaveDialog(QStringLiteral("Corvanta Settings Backup Archive|*.zip"), QStringLiteral("7z"), edBackupFN))
            rbSettingsBackup->setChecked(true);
    });
    connect(Button6, &QPushButton::clicked, this,
            [this] { SaveDialog(QStringLiteral("Playlist (*.m3u8)|*.m3u8"), QStringLiteral("m3u8"), edGenFilename); });
    connect(Button7, &QPushButton::clicked, this, [this] { SaveDialog(QString(), QString(), edDownloadSave); });
    connect(btSelectPreset, &QPushButton::clicked, this, [this] { SelectPreset(); });
    // The activated signal comes only from the user's choice, so changing the box from code does
    // not switch the option.
    connect(cbEncSrc, &QComboBox::activated, this, [this] { rbChangeEncoderSrc->setChecked(true); });
    // Changing either number selects the volume option, which is the one that uses both values.
    for (QSpinBox* box : {UpDown1, UpDown2})
        connect(box, &QSpinBox::valueChanged, this, [this] { RadioButton8->setChecked(true); });
    connect(chGenOnly, &QCheckBox::toggled, this, [this] { UpdateGenOnlyControls(); });
    for (QRadioButton* rb : {rbTrackList, rbGetFile})
        connect(rb, &QRadioButton::toggled, this, [this] { UpdateGetFileControls(); });
    for (QRadioButton* rb : {rbRelayStart, rbRelayStop})
        connect(rb, &QRadioButton::toggled, this, [this] { UpdateRelayControls(); });
    // The toggled signals report changes only, so the initial enabled states are set once by hand.
    UpdateGetFileControls();
    UpdateGenOnlyControls();
    UpdateRelayControls();
}

TScheduleWizFrm::~TScheduleWizFrm() = default;

void TScheduleWizFrm::showEvent(QShowEvent* AEvent) {
    if (!AEvent->spontaneous()) {
        // clear would lose the group already chosen, so its text is saved first and put back after
        // the names are refreshed. Spontaneous shows skip this.
        const QString text = cbEvGroup->currentText();
        cbEvGroup->clear();
        cbEvGroup->addItems(frm_schedulewiz::GetEventGroupNames().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts));
        cbEvGroup->setCurrentText(text);
    }
    QDialog::showEvent(AEvent);
}

// Gives the preset panel a mouse click and the two links keyboard operation. Returning true
// consumes the event, so Enter on a link does not go on to the dialog and press its default
// button.
bool TScheduleWizFrm::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == Preset && AEvent->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton && Preset->isEnabled()) {
        SelectPreset();
        return true;
    }
    if ((AWatched == Label2 || AWatched == Label5) && AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The cast holds because AWatched has just been compared with the two link labels.
            static_cast<THvURLLabel*>(AWatched)->Click();
            return true;
        }
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

// Limits the wizard to what the caller can use. GenOnly ticks the box and locks it, so Card4Next
// takes its "run" branch; NoGenerate disables the option that leads to card 4. Other modes change
// nothing.
void TScheduleWizFrm::SetMode(frames_services::TWizardMode AMode) {
    using frames_services::TWizardMode;
    if (AMode == TWizardMode::GenOnly) {
        chGenOnly->setChecked(true);
        chGenOnly->setEnabled(false);
    } else if (AMode == TWizardMode::NoGenerate) {
        hv_utils::SetControlsEnabled({RadioButton9, Label12, Label13}, false);
    }
    // Called directly because setChecked sends no signal when the box already has that state.
    UpdateGenOnlyControls();
}

int TScheduleWizFrm::Card() const { return PageControl1->currentIndex(); }

void TScheduleWizFrm::ShowCard(int ACard) {
    PageControl1->setCurrentIndex(ACard);
    // Button1 goes back to card 0, so it has no use while that card is showing.
    Button1->setEnabled(ACard != 0);
    // The keyboard starts on the card's chosen option.
    if (!isVisible()) return;
    // Only the current page is searched, since each card may hold a checked button of its own.
    // With none checked and enabled, the focus stays where it was.
    for (QRadioButton* rb : PageControl1->currentWidget()->findChildren<QRadioButton*>())
        if (rb->isChecked() && rb->isEnabled()) {
            rb->setFocus();
            return;
        }
}

// One step back is enough, because the other cards are reached straight from card 0.
void TScheduleWizFrm::Button1Click() { ShowCard(0); }

// Acts on the result of the current card. Stay leaves the card and the dialog as they are, which
// is how a cancelled sub-dialog lets the user try again.
void TScheduleWizFrm::Button2Click() {
    // The preset result, card 0, is also what an unexpected card index falls back to.
    TNext next{TStep::Show, 0};
    switch (Card()) {
    case 0:
        next = Card0Next();
        break;
    case 1:
        next = Card1Next();
        break;
    case 2:
        next = Card2Next();
        break;
    case 3:
        next = Card3Next();
        break;
    case 4:
        next = Card4Next();
        break;
    case 5:
        // The word "podcast" and the save name are optional: with the box ticked and a name
        // entered, the result is "download podcast ", the address, a space and the name.
        Res = QStringLiteral("download ") + (chDownloadPodcast->isChecked() ? QStringLiteral("podcast ") : QString()) +
              edDownloadUrl->text();
        if (!edDownloadSave->text().isEmpty()) Res += u' ' + edDownloadSave->text();
        next = {TStep::Finished};
        break;
    case 6:
        // Only starting a relay takes an address; the stop command stands alone.
        Res = rbRelayStart->isChecked() ? QStringLiteral("relaystart ") + edRelayURL->text() : QStringLiteral("relaystop");
        next = {TStep::Finished};
        break;
    default:
        break;
    }
    if (next.Step == TStep::Stay) return;
    // The first card is put back before accept closes the dialog.
    ShowCard(next.Step == TStep::Finished ? 0 : next.Card);
    if (next.Step == TStep::Finished) accept();
}

// Each option either sets Res through one dialog and finishes, or names the card with its details.
// Cancelling such a dialog gives Stay, and no checked option shows card 0 again.
TScheduleWizFrm::TNext TScheduleWizFrm::Card0Next() {
    using frames_services::TSpecialKind;
    // Maps a helper's success to Finished and a cancelled dialog to Stay.
    const auto finishedIf = [](bool AOk) { return TNext{AOk ? TStep::Finished : TStep::Stay}; };
    QString s;
    if (RadioButton1->isChecked()) return finishedIf(SelectTrackOrPlaylist());
    if (RadioButton2->isChecked()) {
        const bool ok = SpecialItem(TSpecialKind::Stream, s);
        if (ok) Res = s;
        return finishedIf(ok);
    }
    if (RadioButton3->isChecked()) return {TStep::Show, 3};
    if (RadioButton10->isChecked() || RadioButton4->isChecked()) {
        if (!hv_utils::SelectFolder(s)) return {TStep::Stay};
        // Both options share the folder dialog. For the folder "D:\Music", RadioButton10 gives the
        // bare path and RadioButton4 gives "getrandomplaylist D:\Music".
        Res = RadioButton4->isChecked() ? QStringLiteral("getrandomplaylist ") + s : s;
        return {TStep::Finished};
    }
    if (RadioButton11->isChecked()) {
        // The item names the input by its file name only ("line.in #300").
        const bool ok = SpecialItem(TSpecialKind::LineIn, s);
        if (ok) Res = hv_utils::ExtractFileName(s);
        return finishedIf(ok);
    }
    if (RadioButton9->isChecked()) return {TStep::Show, 4};
    if (RadioButton13->isChecked()) return {TStep::Show, 2};
    if (RadioButton5->isChecked()) return {TStep::Show, 1};
    if (RadioButton12->isChecked()) return finishedIf(SelectProgram());
    if (RadioButton16->isChecked()) return {TStep::Show, 5};
    if (rbWizRelay->isChecked()) return {TStep::Show, 6};
    return {TStep::Show, 0};
}

// Turns the chosen option into a command without opening a dialog, so it finishes unless no option
// is checked. Values of 80 and 5 in the two number boxes give "setvol 80 5". The encoder source is
// passed as its position in the list, not its caption, and the group action is "enablegroup " for
// index 0 and "disablegroup " otherwise.
TScheduleWizFrm::TNext TScheduleWizFrm::Card1Next() {
    if (RadioButton6->isChecked())
        Res = QStringLiteral("stop");
    else if (RadioButton7->isChecked())
        Res = QStringLiteral("next");
    else if (RadioButton8->isChecked())
        Res = QString::asprintf("setvol %d %d", UpDown1->value(), UpDown2->value());
    else if (rbSettingsBackup->isChecked())
        Res = QStringLiteral("createbackup ") + edBackupFN->text();
    else if (rbChangeEncoderSrc->isChecked())
        Res = QStringLiteral("setencodersource %1").arg(cbEncSrc->currentIndex());
    else if (rbStopAllOverlays->isChecked())
        Res = QStringLiteral("stopoverlays");
    else if (rbEventGroup->isChecked())
        Res = (cbEvGroupAction->currentIndex() == 0 ? QStringLiteral("enablegroup ") : QStringLiteral("disablegroup ")) +
              cbEvGroup->currentText();
    else
        return {TStep::Show, 0};
    return {TStep::Finished};
}

// Every option here opens a dialog that returns the finished item in s.
TScheduleWizFrm::TNext TScheduleWizFrm::Card2Next() {
    using frames_services::TSpecialKind;
    QString s;
    bool ok = false;
    if (rbTeaser->isChecked())
        ok = SpecialItem(TSpecialKind::Teaser, s);
    else if (RadioButton14->isChecked())
        ok = frames_services::Services().SayTimeDialog(this, s);
    else if (RadioButton15->isChecked())
        ok = SpecialItem(TSpecialKind::TTS, s);
    else if (RadioButton17->isChecked())
        ok = SpecialItem(TSpecialKind::DTMF, s);
    // ok is false both after a cancelled dialog and when no option is checked; Res keeps its
    // earlier value in either case.
    if (!ok) return {TStep::Stay};
    Res = s;
    return {TStep::Finished};
}

TScheduleWizFrm::TNext TScheduleWizFrm::Card3Next() {
    if (rbTrackList->isChecked()) {
        QString s;
        // The only call that passes true for AEventRes; the other item kinds use the parameter's
        // default.
        if (!SpecialItem(frames_services::TSpecialKind::TrackList, s, true)) return {TStep::Stay};
        Res = s;
        return {TStep::Finished};
    }
    if (rbGetFile->isChecked()) {
        // The order must match the items of cbGetFileMethod, whose index selects the word.
        static const char* const methods[] = {"/random", "/newest", "/oldest"};
        const int m = cbGetFileMethod->currentIndex();
        // An index outside 0 to 2, such as -1 for no selection, falls back to "/random". Index 1
        // with the delete box ticked gives "getfile", the quoted folder, "/newest" and "/delete".
        Res = QStringLiteral("getfile ") + hv_utils::QuoteCommandWord(edGetFileFolder->text(), true) + u' ' +
              QLatin1String(methods[m >= 0 && m < 3 ? m : 0]);
        if (chGetFileDelete->isChecked()) Res += QStringLiteral(" /delete");
        return {TStep::Finished};
    }
    return {TStep::Show, 0};
}

// Makes either the player's own "generate" command or, with the box ticked, a command line that
// runs the generator program and names an output file.
TScheduleWizFrm::TNext TScheduleWizFrm::Card4Next() {
    if (!chGenOnly->isChecked()) {
        Res = QStringLiteral("generate ") + Preset->text();
    } else {
        QString file = edGenFilename->text();
        // Removes this text wherever it occurs in the file name, not only at the start.
        file.remove(QStringLiteral("[pro] "));
        // The switch and its value are quoted together as one word, so a preset or file name with
        // spaces stays a single argument.
        Res = QStringLiteral("run Quorrin.exe ") + hv_utils::QuoteCommandWord(QStringLiteral("-preset=") + Preset->text(), true) +
              u' ' + hv_utils::QuoteCommandWord(QStringLiteral("-out=") + file, true);
    }
    return {TStep::Finished};
}

// Runs the shared item dialog with the wizard's settings. AItem is written only on success, so
// callers can leave Res alone after a cancel.
bool TScheduleWizFrm::SpecialItem(frames_services::TSpecialKind AKind, QString& AItem, bool AEventRes) {
    frames_services::TSpecialItemEdit edit;
    edit.HideTitle = true;
    edit.ShowTeaserSettings = true;
    edit.EventRes = AEventRes;
    // Only streams are offered earlier addresses. The pattern tries CR LF first and also takes
    // lone CRs and LFs, and empty lines are dropped. Without a current profile the history stays
    // empty.
    if (AKind == frames_services::TSpecialKind::Stream)
        if (const TProfile* p = com_settings::CurrentProfile())
            edit.UrlHistory = p->UrlHistory.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")), Qt::SkipEmptyParts);
    if (!frames_services::Services().SpecialItemDialog(AKind, edit)) return false;
    AItem = edit.NewItem;
    return true;
}

// The chosen path itself becomes the result, with no command word in front. An accepted dialog
// without files counts as cancelled.
bool TScheduleWizFrm::SelectTrackOrPlaylist() {
    ui::FileDialogRequest r;
    r.mode = ui::FileDialogRequest::Open;
    r.filter = FMediaFilter;
    QStringList files;
    if (!ui::service().fileDialog(r, files) || files.isEmpty()) return false;
    Res = files.first();
    return true;
}

// Res changes only after a program was chosen, so cancelling returns to card 0 with the earlier
// value kept.
bool TScheduleWizFrm::SelectProgram() {
    QString program;
    if (!frames_services::Services().SelectProgramDialog(this, program)) return false;
    Res = QStringLiteral("run ") + program;
    return true;
}

// Reached from the button and from a click on the preset panel; cancelling keeps the preset
// already shown.
void TScheduleWizFrm::SelectPreset() {
    TPresetListFrm f;
    if (f.exec() != QDialog::Accepted) return;
    // The name as the preset file has it: the generate command finds the file by it.
    Preset->setText(f.PresetName);
}

// Starts the playlist generator as a separate process, with the main window's bus id as an
// argument. Without the ucPlGen permission nothing is started.
void TScheduleWizFrm::Label5Click() {
    if (!UAC::HasPerm(ucPlGen, true)) return;
    ui::ProcessRequest r;
    r.program = dm_player::PlaylistGeneratorPath();
    r.arguments = {QStringLiteral("-plwnd=") + QString::number(dm_player::MainWindowBusId())};
    const QString error = ui::service().startProcess(r, nullptr);
    // An empty string means the process started; otherwise it holds the reason to show.
    if (!error.isEmpty()) hv_utils::ErrorMessageBox(error);
}

// Returns true only when AEdit received a name, which lets Button5's handler select its option
// after a real choice.
bool TScheduleWizFrm::SaveDialog(const QString& AFilter, const QString& ADefaultExt, QLineEdit* AEdit) {
    ui::FileDialogRequest r;
    r.mode = ui::FileDialogRequest::Save;
    r.filter = AFilter;
    r.defaultExt = ADefaultExt;
    QStringList files;
    if (!ui::service().fileDialog(r, files) || files.isEmpty()) return false;
    AEdit->setText(files.first());
    return true;
}

// Runs whenever either radio button of card 3 toggles, so the folder, method and delete controls
// are usable only while their option is chosen.
void TScheduleWizFrm::UpdateGetFileControls() {
    hv_utils::SetControlsEnabled({Label11, cbGetFileMethod, chGetFileDelete, Label10, edGetFileFolder, Button4},
                                 rbGetFile->isChecked());
}

// The output file matters only to the "run" form of the command, so its controls follow the box.
void TScheduleWizFrm::UpdateGenOnlyControls() {
    hv_utils::SetControlsEnabled({Label14, edGenFilename, Button6}, chGenOnly->isChecked());
}

// Stopping a relay needs no address, so the field is enabled for the start option alone.
void TScheduleWizFrm::UpdateRelayControls() {
    hv_utils::SetControlsEnabled({Label18, edRelayURL}, rbRelayStart->isChecked());
}

namespace frm_schedulewiz {

// The wizard's showEvent splits this text at the same CR LF, so the two must change together.
QString GetEventGroupNames() { return frm_eventoverviewfilters::EventGroupNames().join(QStringLiteral("\r\n")); }

// SetMode comes before exec so that its limits apply from the first card on. ARes is left
// untouched when the user cancels.
bool ShowScheduleWizard(QWidget* AOwner, frames_services::TWizardMode AMode, QString& ARes) {
    TScheduleWizFrm f(AOwner);
    f.SetMode(AMode);
    if (f.exec() != QDialog::Accepted) return false;
    ARes = f.Res;
    return true;
}

// Stores a plain function pointer, so callers can open the wizard through the services without
// knowing this form. It has to run before the first such call.
void InstallScheduleWizard() { frames_services::Services().ScheduleWizard = &ShowScheduleWizard; }

} // namespace frm_schedulewiz
