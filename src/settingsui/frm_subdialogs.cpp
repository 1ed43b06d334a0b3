/*
 * Implements four small modal dialogs and the functions that open them. Each opener builds its
 * dialog on the stack and runs it, so the result must be taken before the function returns. The
 * file-type list is edited through a pointer to the caller's list, the microphone bed reads and
 * writes the system settings itself, and the other two are filled by a setter and read back by
 * getters. The public widget pointers are shortcuts to widgets owned by the form and live no
 * longer than the dialog.
 */
#include "frm_subdialogs.h"

#include "HvAccessibleControls.h"
#include "TBar.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_utils_playable.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "settings_binding.h"
#include "settings_colorbox.h"
#include "ui_frm_filetypebed.h"
#include "ui_frm_micbed.h"
#include "ui_frm_npcolors.h"
#include "ui_frm_selectft.h"
#include "ui_service.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace {

// Maps a three-state switch to a check box: -1 (not set) is partially checked, 0 unchecked, other
// positive values checked. SwitchOf reverses it, so -1, 0 and 1 survive the round trip while a 2
// would come back as 1.
Qt::CheckState StateOf(int ASwitch) {
    return ASwitch < 0 ? Qt::PartiallyChecked : ASwitch ? Qt::Checked : Qt::Unchecked;
}
int SwitchOf(Qt::CheckState AState) { return AState == Qt::PartiallyChecked ? -1 : AState == Qt::Checked ? 1 : 0; }

} // namespace

// ---- Select file types -------------------------------------------------------------------------

TSelectFTFrm::TSelectFTFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TSelectFTFrm>()) {
    FUi->setupUi(this);
    lvFileTypes = FUi->lvFileTypes;
    connect(FUi->btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
}

TSelectFTFrm::~TSelectFTFrm() = default;

// The list is filled here and not in the constructor because the opener assigns FTList after
// construction.
void TSelectFTFrm::showEvent(QShowEvent* AEvent) {
    hv_utils::SetDefaultFormFont(this);
    FillList();
    QDialog::showEvent(AEvent);
}

void TSelectFTFrm::FillList() {
    lvFileTypes->clear();
    const TProfile* p = com_settings::CurrentProfile();
    if (!p) return;
    const TFileTypesArray* types = p->FileTypes();
    // Types 0 and 1 are not offered, so the rows begin with type 2 and a row's number is not its
    // type's index.
    for (int i = 2; i < types->Count(); ++i) {
        const TPlFileType* t = types->GetItem(i);
        // Giving the tree as parent appends the row and makes the tree its owner; clear deletes
        // it.
        auto* item = new QTreeWidgetItem(lvFileTypes, {t->Name, t->Id});
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Types are matched by name, not by Id; without a list all rows start unticked.
        item->setCheckState(0, FTList && FTList->contains(t->Name) ? Qt::Checked : Qt::Unchecked);
    }
    if (lvFileTypes->topLevelItemCount() > 0) lvFileTypes->setCurrentItem(lvFileTypes->topLevelItem(0));
}

void TSelectFTFrm::btOKClick() {
    if (FTList) {
        // The list is rebuilt from the ticked rows in row order. A name that matched no row is
        // therefore dropped: "A, Old" becomes "A" when just A exists and stays ticked.
        FTList->clear();
        for (int i = 0; i < lvFileTypes->topLevelItemCount(); ++i)
            if (QTreeWidgetItem* it = lvFileTypes->topLevelItem(i); it->checkState(0) == Qt::Checked) *FTList << it->text(0);
    }
    accept();
}

// ---- Mic bed -----------------------------------------------------------------------------------

TMicBedFrm::TMicBedFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TMicBedFrm>()) {
    FUi->setupUi(this);
    edBed = FUi->edBed;
    chWhenNoMusic = FUi->chWhenNoMusic;
    edLevel = FUi->edLevel;
    edLevel->AssociateLabel = FUi->lLevel;
    hv_utils::SetDefaultFormFont(this);
    com_settings::TranslateForm(this, QStringLiteral("MicBed.Captions"), false);
    connect(FUi->btBed, &QPushButton::clicked, this, [this] { btBedClick(); });
    connect(FUi->btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
    // Without system settings the controls keep the form's own values, and btOKClick then stores
    // nothing.
    if (const TSystemIni* s = com_settings::SystemIni()) {
        edBed->setText(s->MicBedFN);
        chWhenNoMusic->setChecked(s->MicBedWhenNoMusicOnly);
        edLevel->setValue(s->MicBedLevel);
    }
}

TMicBedFrm::~TMicBedFrm() = default;

void TMicBedFrm::btBedClick() {
    const QStringList files = frm_subdialogs::PickAudioFiles(false);
    // A cancelled picker returns an empty list, and the present file name stays.
    if (!files.isEmpty()) edBed->setText(files.first());
}

void TMicBedFrm::btOKClick() {
    if (TSystemIni* s = com_settings::SystemIni()) {
        s->MicBedFN = edBed->text();
        s->MicBedWhenNoMusicOnly = chWhenNoMusic->isChecked();
        // The setting holds a whole number: lround goes to the nearest and takes halves away from
        // zero, so 2.5 becomes 3 and -2.5 becomes -3. This changes the object in memory; no file
        // is written here.
        s->MicBedLevel = int(std::lround(edLevel->value()));
    }
    accept();
}

// ---- File-type bed -----------------------------------------------------------------------------

TFileTypeBedFrm::TFileTypeBedFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TFileTypeBedFrm>()) {
    FUi->setupUi(this);
    lbFiles = FUi->lbFiles;
    lbLevel = FUi->lbLevel;
    FUi->btAdd->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    FUi->btRemove->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
    // The range goes with the sample text "+30 dB" in showEvent, which reserves the room for the
    // value; change both together.
    lbLevel->SetMinValue(-30);
    lbLevel->SetMaxValue(30);
    lbLevel->SetPrec(0);
    lbLevel->Set_unit(QStringLiteral("dB"));
    lbLevel->SetShowSign(true);
    connect(FUi->btAdd, &QPushButton::clicked, this, [this] { btAddClick(); });
    connect(FUi->btRemove, &QPushButton::clicked, this, [this] { btRemoveClick(); });
    // OK stores nothing itself: the opener reads BedFileNames and BedLevel while the dialog still
    // exists.
    connect(FUi->btOK, &QPushButton::clicked, this, [this] { accept(); });
}

TFileTypeBedFrm::~TFileTypeBedFrm() = default;

void TFileTypeBedFrm::SetBed(const QString& AFileNames, int ALevel, const QString& ALevelCaption) {
    lbFiles->clear();
    // Accepts both line endings and skips empty lines: "a.mp3\r\n\r\nb.mp3\n" gives two entries.
    // Trying \r\n first keeps a stray \r off the end of a name.
    for (const QString& f : AFileNames.split(QRegularExpression(QStringLiteral("\r\n|\n")), Qt::SkipEmptyParts)) lbFiles->addItem(f);
    lbLevel->SetCaption(ALevelCaption);
    lbLevel->SetValue(float(ALevel));
    lbLevel->Loaded();
}

QString TFileTypeBedFrm::BedFileNames() const {
    QStringList out;
    for (int i = 0; i < lbFiles->count(); ++i) out << lbFiles->item(i)->text();
    // Joined with \r\n and no trailing break, whatever line ending came in; an empty list gives an
    // empty string.
    return out.join(QLatin1String("\r\n"));
}

int TFileTypeBedFrm::BedLevel() const { return int(std::lround(lbLevel->Value())); }

void TFileTypeBedFrm::showEvent(QShowEvent* AEvent) {
    // The bar right of its caption (its labels are its siblings, left and right of it).
    const QFontMetrics fm(lbLevel->font());
    const int gap = hv_utils::ScaleDPI(9);
    lbLevel->SetLabelSpacing(gap);
    // Each side leaves room for its label's text plus two gaps: a caption 40 pixels wide with a
    // gap of 9 gives a left margin of 58. This is done on showing because SetBed supplies the
    // caption after construction.
    FUi->layLevel->setContentsMargins(fm.horizontalAdvance(lbLevel->Caption()) + 2 * gap, 0,
                                      fm.horizontalAdvance(QStringLiteral("+30 dB")) + 2 * gap, 0);
    QDialog::showEvent(AEvent);
}

// Picked files are appended without a check for duplicates; a cancelled picker adds nothing.
void TFileTypeBedFrm::btAddClick() { lbFiles->addItems(frm_subdialogs::PickAudioFiles(true)); }

// Deleting a list item also takes it out of the list. With no current item the pointer is null and
// the delete does nothing.
void TFileTypeBedFrm::btRemoveClick() { delete lbFiles->currentItem(); }

// ---- Now-playing colours -----------------------------------------------------------------------

TNpColorsFrm::TNpColorsFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TNpColorsFrm>()) {
    FUi->setupUi(this);
    cbWaveformColor = FUi->cbWaveformColor;
    cbSpectrumColor = FUi->cbSpectrumColor;
    cbPlayedFillColor = FUi->cbPlayedFillColor;
    cbPlayedPosColor = FUi->cbPlayedPosColor;
    chHidePlayedFill = FUi->chHidePlayedFill;
    chTitleOnTop = FUi->chTitleOnTop;
    hv_utils::SetDefaultFormFont(this);
    com_settings::TranslateForm(this, QStringLiteral("NPColors.Captions"), false);
}

TNpColorsFrm::~TNpColorsFrm() = default;

void TNpColorsFrm::SetColors(const TNpColors& C) {
    // The same NoneColor binding converts in both directions, here and in Colors, so the "not set"
    // value is handled alike on loading and reading. Show needs an optional as its third argument;
    // its content is ignored here.
    const auto show = [](TColorPickBox* ABox, qint32 AValue) {
        std::optional<QVariant> unused;
        ABox->setColor(settings_binding::NoneColor().Show(AValue, ABox, unused).value<QColor>());
    };
    show(cbWaveformColor, C.Waveform);
    show(cbSpectrumColor, C.Spectrum);
    show(cbPlayedFillColor, C.PlayedFill);
    show(cbPlayedPosColor, C.PlayedPos);
    chHidePlayedFill->setCheckState(StateOf(C.HidePlayedFill));
    chTitleOnTop->setCheckState(StateOf(C.TitleOnTop));
}

// Builds the result from the widgets at each call, so it also works after exec has returned, as
// long as the dialog exists.
TNpColors TNpColorsFrm::Colors() const {
    const auto take = [](TColorPickBox* ABox) {
        return settings_binding::NoneColor().Take(ABox->color(), QVariant(), ABox).toInt();
    };
    TNpColors c;
    c.Waveform = take(cbWaveformColor);
    c.Spectrum = take(cbSpectrumColor);
    c.PlayedFill = take(cbPlayedFillColor);
    c.PlayedPos = take(cbPlayedPosColor);
    c.HidePlayedFill = SwitchOf(chHidePlayedFill->checkState());
    c.TitleOnTop = SwitchOf(chTitleOnTop->checkState());
    return c;
}

// ---- Openers -----------------------------------------------------------------------------------

namespace frm_subdialogs {

QStringList PickAudioFiles(bool AMultiple) {
    ui::FileDialogRequest req;
    req.mode = AMultiple ? ui::FileDialogRequest::OpenMultiple : ui::FileDialogRequest::Open;
    req.filter = cv_utils::GetAudioFilesFilter();
    QStringList files;
    // A false result discards whatever the list holds, so callers can treat an empty list as
    // "nothing chosen".
    if (!ui::service().fileDialog(req, files)) return {};
    return files;
}

bool SelectFileTypes(QWidget* AOwner, QStringList& AList) {
    TSelectFTFrm dlg(AOwner);
    // Must be set before exec, since showing the dialog reads it. btOKClick writes into the
    // caller's list directly, and a cancelled dialog leaves it untouched.
    dlg.FTList = &AList;
    return dlg.exec() == QDialog::Accepted;
}

bool ShowMicBed(QWidget* AOwner) {
    TMicBedFrm dlg(AOwner);
    return dlg.exec() == QDialog::Accepted;
}

bool ShowFileTypeBed(QWidget* AOwner, TPlFileType& AFileType, const QString& ALevelCaption) {
    TFileTypeBedFrm dlg(AOwner);
    dlg.SetBed(AFileType.BedFilename, AFileType.BedLevel, ALevelCaption);
    // Leaving before the two assignments keeps the file type unchanged on cancel.
    if (dlg.exec() != QDialog::Accepted) return false;
    AFileType.BedFilename = dlg.BedFileNames();
    AFileType.BedLevel = dlg.BedLevel();
    return true;
}

void ShowNowPlayingColors(QWidget* AOwner, TNpColors& AColors) {
    TNpColorsFrm dlg(AOwner);
    dlg.SetColors(AColors);
    dlg.exec();
    // "OK" is its only button: however the window closed, the choices stay.
    AColors = dlg.Colors();
}

} // namespace frm_subdialogs
