/*
 * Turns the controls of the teaser dialog into one "TEASER=" string and back: TeaserString joins
 * the fields with "|", and SetTeaserString fills the controls from what cv_utils::ParseTeaser
 * reads. Preset files hold the same string as UTF-8, so loading and saving go through this pair
 * too. UpdateEnabled derives the enabled state from the ticks, and the "..." buttons share one
 * menu whose actions write to the edit that ShowPathMenu put in CurEdit. EditTeaser runs the
 * dialog once and keeps the last accepted string in the profile; InstallTeaserItemDialog puts it
 * in front of the hook already installed.
 */
#include "frm_teaser.h"

#include "HvAccessibleControls.h"
#include "HvTagsList.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_utils_playable.h"
#include "cv_utils_state.h"
#include "cv_preset.h"
#include "frm_teasersettings.h"
#include "frames_services.h"
#include "hv_utils_checked.h"
#include "hv_utils_dpi.h"
#include "hv_utils_text.h"
#include "hv_utils_ui.h"
#include "ui_service.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

using hv_utils::ScaleDPI;

namespace {

// Goes by the last extension in any letter case: "LIST.M3U8" counts, "list.m3u.bak" does not.
bool IsPlaylistFile(const QString& AFile) {
    const QString ext = QFileInfo(AFile).suffix().toLower();
    return ext == QLatin1String("m3u") || ext == QLatin1String("m3u8");
}

// Shuffle flags as the string holds them: R for a ticked box, S for an unticked one.
QString RS(bool AOn) { return AOn ? QStringLiteral("R") : QStringLiteral("S"); }

} // namespace

TTeaserFrm::TTeaserFrm(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("TeaserFrm"));
    setWindowTitle(QStringLiteral("Teaser"));

    // In the path rows column 0 holds the caption, 1 to 3 the edit and 4 the "..." button; column
    // 3 takes the spare width. pathRow captures row by reference and advances it, so the order of
    // its calls is the order on screen.
    auto* grid = new QGridLayout;
    int row = 0;
    auto pathRow = [&](const char* AEdit, const char* AButton, const QString& ACaption, THvEdit*& AEditOut,
                       QPushButton*& AButtonOut) {
        auto* label = new QLabel(ACaption, this);
        // Skips the two-letter prefix of the edit's name: "edStart" gives "lbStart". A name passed
        // here must therefore begin with such a prefix.
        label->setObjectName(QLatin1String("lb") + QLatin1String(AEdit + 2));
        AEditOut = new THvEdit(this);
        AEditOut->setObjectName(QLatin1String(AEdit));
        AEditOut->setMinimumWidth(ScaleDPI(260));
        AEditOut->AssociateLabel = label;
        label->setBuddy(AEditOut);
        AButtonOut = new QPushButton(QStringLiteral("..."), this);
        AButtonOut->setObjectName(QLatin1String(AButton));
        AButtonOut->setToolTip(ACaption);
        AButtonOut->setAccessibleName(ACaption);
        AButtonOut->setFixedWidth(ScaleDPI(28));
        grid->addWidget(label, row, 0);
        grid->addWidget(AEditOut, row, 1, 1, 3);
        grid->addWidget(AButtonOut, row, 4);
        ++row;
    };
    // Creates a whole-number box with its label but places neither: the caller adds both to a
    // layout and names the label. ALabel is set through the reference, so it can be used only
    // after the call.
    auto number = [&](const char* AName, const QString& ACaption, int AMin, int AMax, QLabel*& ALabel) {
        ALabel = new QLabel(ACaption, this);
        auto* box = new THvNumberBox(this);
        box->setObjectName(QLatin1String(AName));
        box->setDecimals(0);
        box->setRange(AMin, AMax);
        box->setFixedWidth(ScaleDPI(60));
        box->AssociateLabel = ALabel;
        ALabel->setBuddy(box);
        return box;
    };
    pathRow("edStart", "btFStart", QStringLiteral("Start jingle"), edStart, btFStart);
    pathRow("edTransition", "btFTrans", QStringLiteral("Transition jingle"), edTransition, btFTrans);
    pathRow("edEnd", "btFEnd", QStringLiteral("End jingle"), edEnd, btFEnd);

    rbComingUp = new QRadioButton(QStringLiteral("Coming up next"), this);
    rbComingUp->setObjectName(QStringLiteral("rbComingUp"));
    rbComingUp->setChecked(true);
    // row stays as it is: the look-ahead box goes into columns 2 to 4 beside this button, and
    // adding its layout moves on to the next row.
    grid->addWidget(rbComingUp, row, 0, 1, 2);
    uTracksAhead = number("uTracksAhead", QStringLiteral("Max tracks to look ahead"), 1, 50, lbTracksAhead);
    lbTracksAhead->setObjectName(QStringLiteral("lbTracksAhead"));
    uTracksAhead->setValue(10);
    auto* ahead = new QHBoxLayout;
    ahead->setSpacing(ScaleDPI(4));
    ahead->addWidget(lbTracksAhead);
    ahead->addWidget(uTracksAhead);
    ahead->addStretch(1);
    grid->addLayout(ahead, row++, 2, 1, 3);

    rbFolder = new QRadioButton(QStringLiteral("Tracks from a folder or playlist"), this);
    rbFolder->setObjectName(QStringLiteral("rbFolder"));
    grid->addWidget(rbFolder, row++, 0, 1, 5);
    edTrackFolder = new THvEdit(this);
    edTrackFolder->setObjectName(QStringLiteral("edTrackFolder"));
    edTrackFolder->AccessibleName = rbFolder->text();
    btFSrc = new QPushButton(QStringLiteral("..."), this);
    btFSrc->setObjectName(QStringLiteral("btFSrc"));
    btFSrc->setToolTip(rbFolder->text());
    btFSrc->setAccessibleName(rbFolder->text());
    btFSrc->setFixedWidth(ScaleDPI(28));
    grid->addWidget(edTrackFolder, row, 1, 1, 3);
    grid->addWidget(btFSrc, row++, 4);
    chSubfolders = new QCheckBox(QStringLiteral("Include subfolders"), this);
    chSubfolders->setObjectName(QStringLiteral("chSubfolders"));
    grid->addWidget(chSubfolders, row++, 1, 1, 4);

    uTrackCnt = number("uTrackCnt", QStringLiteral("Track count"), 1, 10, lbTrackCnt);
    lbTrackCnt->setObjectName(QStringLiteral("lbTrackCnt"));
    uTrackCnt->setValue(4);
    grid->addWidget(lbTrackCnt, row, 0);
    grid->addWidget(uTrackCnt, row++, 1, Qt::AlignLeft);
    chShuffle = new QCheckBox(QStringLiteral("Shuffle tracks"), this);
    chShuffle->setObjectName(QStringLiteral("chShuffle"));
    grid->addWidget(chShuffle, row++, 0, 1, 5);

    chAutoHook = new QCheckBox(QStringLiteral("AutoHook for tracks without hook points"), this);
    chAutoHook->setObjectName(QStringLiteral("chAutoHook"));
    chAutoHook->setChecked(true);
    grid->addWidget(chAutoHook, row, 0, 1, 2);
    uAutoHookLen = number("uAutoHookLen", QStringLiteral("Duration"), 1, 20, lbDuration);
    lbDuration->setObjectName(QStringLiteral("lbDuration"));
    uAutoHookLen->setValue(5);
    lbSec = new QLabel(QStringLiteral("sec"), this);
    lbSec->setObjectName(QStringLiteral("lbSec"));
    auto* hook = new QHBoxLayout;
    hook->setSpacing(ScaleDPI(4));
    hook->addWidget(lbDuration);
    hook->addWidget(uAutoHookLen);
    hook->addWidget(lbSec);
    hook->addStretch(1);
    grid->addLayout(hook, row++, 2, 1, 3);

    // Created without a text, which it takes from chShuffle once the form is translated.
    chShuffleTransition = new QCheckBox(this);
    chShuffleTransition->setObjectName(QStringLiteral("chShuffleTransition"));
    grid->addWidget(chShuffleTransition, row++, 0, 1, 5);

    chTagsFilter = new QCheckBox(QStringLiteral("Must contain any of the tags"), this);
    chTagsFilter->setObjectName(QStringLiteral("chTagsFilter"));
    grid->addWidget(chTagsFilter, row++, 0, 1, 5);
    TagsList1 = new TTagsList(this);
    TagsList1->setObjectName(QStringLiteral("TagsList1"));
    TagsList1->setMinimumHeight(ScaleDPI(24));
    TagsList1->setAccessibleDescription(chTagsFilter->text());
    // A tag list that cannot be set must not keep the dialog from opening, as the exception would
    // otherwise leave the constructor.
    try {
        TagsList1->SetTagsFN(com_settings::GetTagsListFileName());
    } catch (const ETagsListError&) {
    }
    grid->addWidget(TagsList1, row++, 0, 1, 5);
    grid->setColumnStretch(3, 1);

    btPreset = new QPushButton(QStringLiteral("Preset"), this);
    btPreset->setObjectName(QStringLiteral("btPreset"));
    btSettings = new QPushButton(QStringLiteral("Settings..."), this);
    btSettings->setObjectName(QStringLiteral("btSettings"));
    btHelp = new QPushButton(QStringLiteral("Help"), this);
    btHelp->setObjectName(QStringLiteral("btHelp"));
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btPreset);
    buttons->addWidget(btSettings);
    buttons->addStretch(1);
    buttons->addWidget(btHelp);
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);

    auto* main = new QVBoxLayout(this);
    main->addLayout(grid);
    main->addSpacing(ScaleDPI(8));
    main->addLayout(buttons);

    // Menus.
    PresetMenu = new QMenu(this);
    PresetMenu->setObjectName(QStringLiteral("PresetMenu"));
    LoadMenu = PresetMenu->addMenu(QStringLiteral("Load"));
    LoadMenu->setObjectName(QStringLiteral("LoadMenu"));
    PresetMenu->addAction(QStringLiteral("Save..."), this, &TTeaserFrm::SavePreset)->setObjectName(
        QStringLiteral("acSavePreset"));
    DeleteMenu = PresetMenu->addMenu(QStringLiteral("Delete"));
    DeleteMenu->setObjectName(QStringLiteral("DeleteMenu"));
    btPreset->setMenu(PresetMenu);
    // The manager gets both submenus, so they must exist by now. The extension has to stay the one
    // SavePreset appends, and a preset chosen for loading comes back through LoadPreset.
    FPresetManager = std::make_unique<TPresetManager>(
        PresetFolder(), LoadMenu, DeleteMenu, this, [this](const QString& AFile) { LoadPreset(AFile); }, QStringLiteral("prs"));
    FPresetManager->UpdateMenus();

    PathMenu = new QMenu(this);
    PathMenu->setObjectName(QStringLiteral("PathMenu"));
    acSelectFolder = PathMenu->addAction(QStringLiteral("Select folder..."), this, &TTeaserFrm::SelectFolder);
    acSelectPlaylist = PathMenu->addAction(QStringLiteral("Select playlist..."), this, &TTeaserFrm::SelectPlaylist);
    acSelectFile = PathMenu->addAction(QStringLiteral("Select file..."), this, &TTeaserFrm::SelectFile);

    connect(btFStart, &QPushButton::clicked, this, [this] { ShowPathMenu(btFStart, edStart); });
    connect(btFTrans, &QPushButton::clicked, this, [this] { ShowPathMenu(btFTrans, edTransition); });
    connect(btFEnd, &QPushButton::clicked, this, [this] { ShowPathMenu(btFEnd, edEnd); });
    connect(btFSrc, &QPushButton::clicked, this, [this] { ShowPathMenu(btFSrc, edTrackFolder); });
    // One radio button is enough: the two exclude each other, so ticking rbFolder also toggles
    // rbComingUp.
    connect(rbComingUp, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
    connect(chAutoHook, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    connect(chTagsFilter, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btHelp, &QPushButton::clicked, this, [] { hv_utils::ShowHelpTopic(QStringLiteral("::/Teasers.htm")); });
    connect(btSettings, &QPushButton::clicked, this, [this] {
        TTeaserSettingsFrm dlg(this);
        dlg.exec();
    });
    rbComingUp->installEventFilter(this);
    rbFolder->installEventFilter(this);

    com_settings::TranslateForm(this, QStringLiteral("Teaser.Captions"), false);
    // Comes after TranslateForm, so the copied caption is the translated one; the accessible names
    // of the number boxes are read from their labels after it for the same reason.
    chShuffleTransition->setText(chShuffle->text());
    com_settings::ApplyAuxFont(this);
    for (THvNumberBox* box : {uTracksAhead, uTrackCnt, uAutoHookLen})
        if (auto* l = qobject_cast<QLabel*>(box->AssociateLabel.data())) box->AccessibleName = l->text();

    const QList<QWidget*> order{edStart,   btFStart,   edTransition,        btFTrans,     edEnd,     btFEnd,
                                rbComingUp, uTracksAhead, rbFolder,       edTrackFolder, btFSrc,   chSubfolders,
                                uTrackCnt,  chShuffle,  chAutoHook,          uAutoHookLen, chShuffleTransition,
                                chTagsFilter, TagsList1, btPreset,           btSettings,   btHelp,    btOK,
                                btCancel};
    // Each call links just one pair, so the chain works only when walked from front to back; a new
    // control has to be put into the list at its place.
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
    // The default ticks were set before the signals were connected, so the first enabled state has
    // to be set here.
    UpdateEnabled();
}

// Defined here, where TPresetManager is complete: unique_ptr needs the full type to delete it, and
// the header only declares it.
TTeaserFrm::~TTeaserFrm() = default;

QString TTeaserFrm::PresetFolder() const { return com_settings::DataFolder() + QStringLiteral("Presets/Teasers/"); }

// Track count and shuffling are not tied to the source and stay enabled. Greyed controls keep
// their values, and TeaserString writes them all the same.
void TTeaserFrm::UpdateEnabled() {
    const bool next = rbComingUp->isChecked();
    for (QWidget* w : QList<QWidget*>{lbTracksAhead, uTracksAhead}) w->setEnabled(next);
    for (QWidget* w : QList<QWidget*>{edTrackFolder, btFSrc, chSubfolders}) w->setEnabled(!next);
    const bool hook = chAutoHook->isChecked();
    for (QWidget* w : QList<QWidget*>{lbDuration, uAutoHookLen, lbSec}) w->setEnabled(hook);
    TagsList1->SetEnabled(chTagsFilter->isChecked());
}

// With start jingle a.mp3, no others, "Coming up next", 10 tracks ahead, no folder, 4 tracks,
// shuffle ticked, hooks on at 5 seconds, no transition shuffle, no filter and no tags this gives
// "TEASER=a.mp3|||P|10||4|R|5000|S|0". The last field is the filter's tick directly followed by
// the tags, so "1Rock" is a ticked filter with "Rock". The folder field is written for source P
// too.
QString TTeaserFrm::TeaserString() const {
    QString src = edTrackFolder->text();
    if (chSubfolders->isChecked()) src += QLatin1Char('*');
    const int len = int(uAutoHookLen->value());
    // One number carries both controls: its size is the duration in milliseconds and its sign the
    // tick, so 5 seconds give 5000 or -5000. A duration of 0 would lose the tick, so the box's
    // range must start at 1.
    const int hook = chAutoHook->isChecked() ? len * 1000 : -len * 1000;
    return QStringLiteral("TEASER=%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11%12")
        .arg(edStart->text(), edTransition->text(), edEnd->text(),
             rbFolder->isChecked() ? QStringLiteral("F") : QStringLiteral("P"))
        .arg(int(uTracksAhead->value()))
        .arg(src)
        .arg(int(uTrackCnt->value()))
        .arg(RS(chShuffle->isChecked()))
        .arg(hook)
        .arg(RS(chShuffleTransition->isChecked()))
        .arg(chTagsFilter->isChecked() ? 1 : 0)
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(TagsList1->GetTagsString())));
}

void TTeaserFrm::SetTeaserString(const QString& AValue) {
    if (AValue.isEmpty()) {
        chShuffle->setChecked(true);
        chShuffleTransition->setChecked(true);
        return;
    }
    // Parsing goes into a local first, so no control has been touched yet when the text is
    // refused.
    TTeaser t;
    if (!cv_utils::ParseTeaser(AValue, t)) return;
    edStart->setText(t.S);
    edTransition->setText(t.T);
    edEnd->setText(t.E);
    // Only "F" means folder or playlist; with whatever else the parser lets through, the
    // look-ahead source is chosen.
    if (t.TrackSrcType == QLatin1String("F"))
        rbFolder->setChecked(true);
    else
        rbComingUp->setChecked(true);
    uTracksAhead->setValue(t.TrackAhead);
    QString src = t.TrackSrc;
    // The trailing "*" is the subfolder mark and not part of the path: "D:/Music*" ticks the box
    // and shows "D:/Music".
    chSubfolders->setChecked(src.endsWith(QLatin1Char('*')));
    if (src.endsWith(QLatin1Char('*'))) src.chop(1);
    edTrackFolder->setText(src);
    uTrackCnt->setValue(t.Cnt);
    chShuffle->setChecked(t.Shuffle);
    // -5000 gives 5 here and an unticked box below, so the duration survives while hooks are off.
    // The division drops part seconds: 5500 also gives 5. Widening comes before abs because the
    // lowest 32-bit value has no positive 32-bit counterpart.
    uAutoHookLen->setValue(std::abs(qint64(t.AutoHook)) / 1000);
    chAutoHook->setChecked(t.AutoHook > 0);
    chShuffleTransition->setChecked(t.ShuffleTransition);
    chTagsFilter->setChecked(t.TagsFilter);
    TagsList1->SetTagsString(t.TagsList);
    UpdateEnabled();
}

// Lets the arrow keys move the focus between the two source buttons without changing the choice.
// Returning true stops Qt's own arrow handling, which ticks the button it reaches in an exclusive
// group. Other keys, and the arrows pointing away from the partner, go on to the default handling.
bool TTeaserFrm::eventFilter(QObject* AObject, QEvent* AEvent) {
    if (AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        if (AObject == rbComingUp && (key == Qt::Key_Right || key == Qt::Key_Down)) {
            rbFolder->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (AObject == rbFolder && (key == Qt::Key_Left || key == Qt::Key_Up)) {
            rbComingUp->setFocus(Qt::BacktabFocusReason);
            return true;
        }
    }
    return QDialog::eventFilter(AObject, AEvent);
}

// popup returns at once and the menu's actions run later, so the edit they are to fill must be in
// CurEdit before the menu opens.
void TTeaserFrm::ShowPathMenu(QPushButton* AButton, THvEdit* AEdit) {
    CurEdit = AEdit;
    acSelectFile->setVisible(AEdit != edTrackFolder);
    PathMenu->popup(AButton->mapToGlobal(QPoint(0, AButton->height())));
}

// folder enters with the edit's text and is written back only when the call returns true, so a
// cancelled choice leaves the edit alone.
void TTeaserFrm::SelectFolder() {
    if (!CurEdit) return;
    QString folder = CurEdit->text();
    if (hv_utils::SelectFolder(folder)) CurEdit->setText(folder);
}

// The request names the folder of the current path, and the file name only when that is a playlist
// itself: "D:/x/a.m3u" gives "D:/x" and "a.m3u", "D:/x/a.mp3" the folder alone.
void TTeaserFrm::SelectPlaylist() {
    if (!CurEdit) return;
    const QString current = CurEdit->text();
    ui::FileDialogRequest r;
    r.filter = QStringLiteral("Playlist|*.m3u;*.m3u8");
    r.folder = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    if (IsPlaylistFile(current)) r.fileName = QFileInfo(current).fileName();
    QStringList files;
    if (ui::service().fileDialog(r, files) && !files.isEmpty()) CurEdit->setText(files.first());
}

void TTeaserFrm::SelectFile() {
    if (!CurEdit) return;
    const QString current = CurEdit->text();
    ui::FileDialogRequest r;
    r.filter = cv_utils::GetAudioFilesFilter();
    r.folder = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    // The reverse of SelectPlaylist's test: a playlist's name is not offered among audio files,
    // though its folder is still used.
    if (!current.isEmpty() && !IsPlaylistFile(current)) r.fileName = QFileInfo(current).fileName();
    QStringList files;
    if (ui::service().fileDialog(r, files) && !files.isEmpty()) CurEdit->setText(files.first());
}

// A preset holds nothing but the teaser string. A file that cannot be opened is reported and then
// treated like an empty one: the shuffle boxes get ticked and the other controls stay as they are.
void TTeaserFrm::LoadPreset(const QString& AFile) {
    QFile f(AFile);
    if (!f.open(QIODevice::ReadOnly)) {
        hv_utils::MyMessageBox(QStringLiteral("Unable to load preset: ") + f.errorString(), QStringLiteral("Error"), 0);
        SetTeaserString(QString());
        return;
    }
    SetTeaserString(QString::fromUtf8(f.readAll()));
}

// Writes the string the controls give at this moment; saving needs no OK and leaves the dialog
// open.
void TTeaserFrm::SavePreset() {
    const QString dir = PresetFolder();
    // Makes the folder with any missing parents and accepts one that exists. It must be there
    // before the file is written.
    QDir().mkpath(dir);
    QString name;
    if (!cv_preset::AskPresetName(QStringLiteral("Save preset"), QStringLiteral("Name:"), name)) return;
    // The name stays one file inside the preset folder, and one the menus list (no leading dot).
    name = hv_utils::RemoveInvalidFileNameChars(name).trimmed();
    while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
    // A name such as "..." has nothing left once the dots are removed, and nothing is saved then.
    if (name.isEmpty()) return;
    // Replaced only by a whole new file: a failed save keeps the preset of that name.
    if (const QString error = hv_utils::WriteFileAtomic(dir + name + QStringLiteral(".prs"), TeaserString().toUtf8());
        !error.isEmpty()) {
        hv_utils::MyMessageBox(QStringLiteral("Unable to save preset: ") + error, QStringLiteral("Error"), 0);
        return;
    }
    // Reached only after a successful write, so the submenus are brought up to date with a file
    // that is there.
    FPresetManager->UpdateMenus();
}

namespace frm_teaser {

// Each call runs a fresh dialog. Initial is read before Teaser is written, so both may be the same
// string; Cancel then empties it.
bool EditTeaser(QString& Teaser, const QString& Initial, int Flags, QWidget* AParent) {
    TTeaserFrm dlg(AParent);
    if (Flags & kNoSettings) dlg.btSettings->hide();
    TProfile* profile = com_settings::CurrentProfile();
    // A non-empty Initial wins over the remembered string. Without a profile an empty one goes in
    // as it is, which ticks the shuffle boxes.
    dlg.SetTeaserString(Initial.isEmpty() && profile ? profile->TeaserLast : Initial);
    if (dlg.exec() == QDialog::Accepted) {
        Teaser = dlg.TeaserString();
        if (profile) profile->TeaserLast = Teaser;
        return true;
    }
    Teaser.clear();
    return false;
}

void InstallTeaserItemDialog() {
    using frames_services::TSpecialItemEdit;
    using frames_services::TSpecialKind;
    auto& hook = frames_services::Services().SpecialItemDialog;
    // The capture copies the old hook before the assignment replaces it, so the dialogs for other
    // kinds stay reachable. A hook installed later has to pass teaser items on in the same way.
    hook = [previous = hook](TSpecialKind AKind, TSpecialItemEdit& AEdit) {
        // With no earlier hook, other kinds get false, the same answer as a cancelled dialog.
        if (AKind != TSpecialKind::Teaser) return previous ? previous(AKind, AEdit) : false;
        QString teaser;
        // An empty Item opens with the profile's last teaser, as EditTeaser treats it. AEdit is
        // written only after OK, so Cancel leaves it as it came.
        if (!EditTeaser(teaser, AEdit.Item, AEdit.ShowTeaserSettings ? 0 : kNoSettings, QApplication::activeWindow()))
            return false;
        AEdit.NewItem = teaser;
        AEdit.NewTitle.clear();
        return true;
    };
}

} // namespace frm_teaser
