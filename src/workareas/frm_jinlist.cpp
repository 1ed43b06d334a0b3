/*
 * Edits a profile's ten jingle files, the playlist level and the fade settings in a modal dialog.
 * The tree rows are the working copy: Load fills them from the profile, LoadList from a file, and
 * Paths() reads them back for SaveList and for storing. The rows, fades and switch reach the
 * profile only after OK, while the volume bar writes into the profile held in FProfile as it
 * moves. That profile must therefore outlive the dialog.
 */
#include "frm_jinlist.h"

#include "HvAccessibleControls.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_utils_playable.h"
#include "frames_services.h"
#include "hv_inifile.h"
#include "hv_utils_persist.h"
#include "hv_utils_ui.h"
#include "tool_dialog_kit.h"
#include "ui_service.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kit = tool_dialog_kit;

namespace {

// Rows in the dialog, lines taken from a list file and slots filled in the profile.
// ShowJingleListDialog writes the same count as a plain 10, so the two have to change together.
constexpr int kJingleSlots = 10;
const QString kJingleListFilter = QStringLiteral("Jingles list (*.lst)|*.lst");

void ShowStreamError(const QString& AError) {
    hv_utils::MyMessageBox(QStringLiteral("An error occurred: ") + AError, QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
}

// Seconds in the box to whole milliseconds: rounded to a microsecond first, so 2.55 s is
// 2550 ms and not 2549.
int SecondsToMs(double ASeconds) { return int(std::floor(std::round(ASeconds * 1000000.0) / 1000.0)); }

} // namespace

// Builds the controls, then the layouts, and connects the signals last. The dialog is usable
// without a profile: it starts with ten empty rows, and Load may be skipped or given null.
TfrmJinList::TfrmJinList(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName(QStringLiteral("frmJinList"));
    setWindowTitle(QStringLiteral("Jingles list"));
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setColumnCount(3);
    ListView1->setHeaderLabels({QStringLiteral("#"), QStringLiteral("File"), QStringLiteral("Path")});
    ListView1->setRootIsDecorated(false);
    ListView1->setAccessibleName(QStringLiteral("Jingles"));
    ListView1->header()->resizeSection(0, 30);
    ListView1->header()->resizeSection(1, 300);
    // The hidden column carries the full path and is the one that Paths() and "Listen" read;
    // column 1 is only the file name for display. Code that changes a row has to set both.
    ListView1->setColumnHidden(2, true);
    ListView1->setMinimumSize(380, 220);
    btSelect = kit::Button(this, "btSelect", QStringLiteral("Select..."));
    btRemove = kit::Button(this, "btRemove", QStringLiteral("Remove"));
    btListen = kit::Button(this, "btListen", QStringLiteral("Listen"));
    btLoad = kit::Button(this, "btLoad", QStringLiteral("Load list..."));
    btSave = kit::Button(this, "btSave", QStringLiteral("Save list..."));
    Label1 = new QLabel(QStringLiteral("Playlist volume while a jingle plays:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    tbVol = new QSlider(Qt::Horizontal, this);
    tbVol->setObjectName(QStringLiteral("tbVol"));
    tbVol->setRange(0, 100);
    Label1->setBuddy(tbVol);
    kit::NameAfterLabel(tbVol, Label1);
    lbVol = new QLabel(QStringLiteral("0"), this);
    lbVol->setObjectName(QStringLiteral("lbVol"));
    // Both fade boxes hold seconds from 0 to 10 with two decimals, while the profile keeps
    // milliseconds; Load and Store convert between them.
    const auto seconds = [this](const char* AName, QLabel* ALabel) {
        auto* b = new THvNumberBox(this);
        b->setObjectName(QLatin1String(AName));
        b->setDecimals(2);
        b->setRange(0.0, 10.0);
        b->setSingleStep(0.1);
        b->setSuffix(QStringLiteral(" s"));
        ALabel->setBuddy(b);
        kit::NameAfterLabel(b, ALabel);
        return b;
    };
    Label2 = new QLabel(QStringLiteral("Fade in:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    nbFadeIn = seconds("nbFadeIn", Label2);
    Label3 = new QLabel(QStringLiteral("Fade out:"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    nbFadeOut = seconds("nbFadeOut", Label3);
    chOnlyOne = new QCheckBox(QStringLiteral("Play only one jingle at a time"), this);
    chOnlyOne->setObjectName(QStringLiteral("chOnlyOne"));

    auto* rowButtons = new QVBoxLayout;
    for (QPushButton* b : {btSelect, btRemove, btListen, btLoad, btSave}) rowButtons->addWidget(b);
    rowButtons->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(ListView1, 1);
    top->addLayout(rowButtons);
    auto* vol = new QHBoxLayout;
    vol->addWidget(Label1);
    vol->addWidget(tbVol, 1);
    vol->addWidget(lbVol);
    auto* fades = new QHBoxLayout;
    fades->addWidget(Label2);
    fades->addWidget(nbFadeIn);
    fades->addWidget(Label3);
    fades->addWidget(nbFadeOut);
    fades->addStretch();
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addLayout(vol);
    main->addLayout(fades);
    main->addWidget(chOnlyOne);
    // OkCancelRow fills in btOK and btCancel through the pointers, so it has to run before the tab
    // order below uses them.
    main->addLayout(kit::OkCancelRow(this, &btOK, &btCancel));
    setTabOrder(ListView1, btSelect);
    setTabOrder(btSelect, btRemove);
    setTabOrder(btRemove, btListen);
    setTabOrder(btListen, btLoad);
    setTabOrder(btLoad, btSave);
    setTabOrder(btSave, tbVol);
    setTabOrder(tbVol, nbFadeIn);
    setTabOrder(nbFadeIn, nbFadeOut);
    setTabOrder(nbFadeOut, chOnlyOne);
    setTabOrder(chOnlyOne, btOK);
    setTabOrder(btOK, btCancel);

    // Creates the ten empty rows now, so a row can be selected and filled even when no profile or
    // list is loaded.
    SetPaths({});
    Timer1 = new QTimer(this);
    Timer1->setInterval(50);
    // The buttons follow the selection by polling every 50 ms. Rebuilding the rows in SetPaths or
    // LoadList drops the current item, and the next tick disables the buttons without any extra
    // call.
    connect(Timer1, &QTimer::timeout, this, [this] { UpdateButtons(); });
    Timer1->start();
    UpdateButtons();
    connect(btSelect, &QPushButton::clicked, this, [this] { SelectClick(); });
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { SelectClick(); });
    // Empties the row but keeps it in the tree: the position of a row is its slot, so deleting it
    // would move the later jingles to other numbers.
    connect(btRemove, &QPushButton::clicked, this, [this] {
        if (QTreeWidgetItem* it = ListView1->currentItem()) {
            it->setText(1, QString());
            it->setText(2, QString());
        }
    });
    connect(btListen, &QPushButton::clicked, this, [this] {
        QTreeWidgetItem* it = ListView1->currentItem();
        if (!it || it->text(2).isEmpty()) return;
        // The pre-listen window is an optional service; when none is set, the click does nothing.
        if (const auto& show = frames_services::Services().ShowPrelistenWindow) show(it->text(2), nullptr);
    });
    connect(btLoad, &QPushButton::clicked, this, [this] {
        ui::FileDialogRequest r;
        r.mode = ui::FileDialogRequest::Open;
        r.filter = kJingleListFilter;
        r.folder = DefaultFolder();
        QStringList files;
        if (ui::service().fileDialog(r, files) && !files.isEmpty()) LoadList(files.first());
    });
    connect(btSave, &QPushButton::clicked, this, [this] {
        ui::FileDialogRequest r;
        r.mode = ui::FileDialogRequest::Save;
        r.filter = kJingleListFilter;
        r.folder = DefaultFolder();
        r.defaultExt = QStringLiteral("lst");
        QStringList files;
        if (!ui::service().fileDialog(r, files) || files.isEmpty()) return;
        QString fn = files.first();
        // Only a name with no extension gets one: "morning" becomes "morning.lst", while
        // "morning.txt" is kept as typed.
        if (QFileInfo(fn).suffix().isEmpty()) fn += QStringLiteral(".lst");
        SaveList(fn);
    });
    // The level follows the bar at once, also when the dialog is cancelled.
    connect(tbVol, &QSlider::valueChanged, this, [this](int V) {
        lbVol->setText(QString::number(V));
        // FProfile is null while Load sets the bar, so filling the dialog changes the label but
        // writes nothing back.
        if (FProfile) FProfile->JVol = V;
    });
}

QString TfrmJinList::DefaultFolder() { return com_settings::DataFolder() + QStringLiteral("Presets/Jingles"); }

// Translation may change the label texts, so the accessible names taken from them in the
// constructor are taken again here, after TranslateForm.
void TfrmJinList::showEvent(QShowEvent* AEvent) {
    com_settings::TranslateForm(this, QStringLiteral("JinList.Captions"), false);
    com_settings::ApplyAuxFont(this);
    kit::NameAfterLabel(tbVol, Label1);
    kit::NameAfterLabel(nbFadeIn, Label2);
    kit::NameAfterLabel(nbFadeOut, Label3);
    QDialog::showEvent(AEvent);
}

// The result has ten entries even when the tree has no rows, as after a failed LoadList; a missing
// row counts as an empty path. Callers can index it by slot.
QStringList TfrmJinList::Paths() const {
    QStringList out;
    for (int i = 0; i < kJingleSlots; ++i) {
        QTreeWidgetItem* it = ListView1->topLevelItem(i);
        out << (it ? it->text(2) : QString());
    }
    return out;
}

// Rebuilds all ten rows. A short list is padded with empty rows, because value(i) past the end
// gives an empty string, and entries after the tenth are ignored.
void TfrmJinList::SetPaths(const QStringList& APaths) {
    ListView1->clear();
    for (int i = 0; i < kJingleSlots; ++i) {
        const QString path = APaths.value(i);
        auto* it = new QTreeWidgetItem(ListView1);
        // Captions follow the digit keys: row index 0 shows 1, index 8 shows 9 and index 9 shows
        // 0.
        it->setText(0, QString::number((i + 1) % 10));
        it->setText(1, path.isEmpty() ? QString() : QFileInfo(path).fileName());
        it->setText(2, path);
    }
}

// The rows are cleared before the file is opened, so each failure below leaves the tree without
// rows; only a successful read puts ten back through SetPaths.
bool TfrmJinList::LoadList(const QString& AFileName) {
    ListView1->clear();
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly)) {
        ShowStreamError(f.errorString());
        return false;
    }
    // Ten lines are all a list holds: a longer file is read no further than needed.
    const QByteArray bytes = f.read(frm_jinlist::kMaxListBytes);
    // An empty result from read() can mean an empty file or a failure, so the error state decides.
    // An empty file passes and gives ten empty rows.
    if (f.error() != QFileDevice::NoError) {
        ShowStreamError(f.errorString());
        return false;
    }
    QString text = hv_inifile::DecodeText(bytes);
    // A list is paths on lines: control characters (other than TAB and the line ends) mean the
    // file is something else (a binary file, UTF-16 without its byte-order mark).
    const auto isControl = [](QChar C) {
        return C.category() == QChar::Other_Control && C != u'\t' && C != u'\r' && C != u'\n';
    };
    if (std::any_of(text.cbegin(), text.cend(), isControl)) {
        ShowStreamError(QStringLiteral("the file is not a jingle list."));
        return false;
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    QStringList paths;
    // Blank lines are kept because the line number is the slot: "a", a blank line and "b" fill
    // rows 1 and 3. A saved file ends in CR LF, so the split yields an eleventh, empty part, which
    // the limit of ten drops. Removing CR also cleans up any that did not belong to a CR LF pair.
    for (int i = 0; i < kJingleSlots && i < lines.size(); ++i) paths << lines[i].remove(QLatin1Char('\r'));
    SetPaths(paths);
    return true;
}

// Writes ten lines whatever the rows hold; an empty slot becomes a bare CR LF, so LoadList puts
// the remaining paths back in the same rows.
bool TfrmJinList::SaveList(const QString& AFileName) {
    QString text;
    for (const QString& p : Paths()) text += p + QStringLiteral("\r\n");
    // The default Presets/Jingles folder may not exist yet. The result is not checked here, since
    // a folder that could not be made shows up as an error of the write below.
    QDir().mkpath(QFileInfo(AFileName).path());
    const QString error = hv_utils::WriteFileAtomic(AFileName, hv_inifile::EncodeText(text, hv_inifile::TTextEncoding::Utf16LE));
    if (!error.isEmpty()) {
        ShowStreamError(error);
        return false;
    }
    return true;
}

// FProfile stays null until all controls are set, which keeps the bar's handler from writing into
// a profile during the fill. With a null profile the controls keep their present values and the
// bar changes no profile.
void TfrmJinList::Load(TProfileStd* AProfile) {
    FProfile = nullptr;
    if (!AProfile) return;
    QStringList paths;
    for (int i = 0; i < AProfile->Jingles()->Count(); ++i) paths << AProfile->Jingles()->Items(i)->Value;
    SetPaths(paths);
    tbVol->setValue(AProfile->JVol);
    // Set explicitly because the bar sends valueChanged only when its value really changes: a
    // stored level of 0 equals the bar's initial value and would send nothing.
    lbVol->setText(QString::number(AProfile->JVol));
    nbFadeIn->setValue(AProfile->JingleFadeIn / 1000.0);
    nbFadeOut->setValue(AProfile->JingleFadeOut / 1000.0);
    chOnlyOne->setChecked(AProfile->JingleOnlyOne);
    FProfile = AProfile;
}

// Writes the rows, fades and switch. The volume is left out because the bar's handler has already
// stored it. Slots missing from the profile are added first so that Items(i) exists for all ten;
// slots beyond the tenth are not touched.
void TfrmJinList::Store(TProfileStd* AProfile) {
    if (!AProfile) return;
    const QStringList paths = Paths();
    TStringArr* slots_ = AProfile->Jingles();
    while (slots_->Count() < kJingleSlots) slots_->Add();
    for (int i = 0; i < kJingleSlots; ++i) slots_->Items(i)->Value = paths.value(i);
    // The box value is turned back into milliseconds, so 2.55 s is stored as 2550.
    AProfile->JingleFadeIn = SecondsToMs(nbFadeIn->value());
    AProfile->JingleFadeOut = SecondsToMs(nbFadeOut->value());
    AProfile->JingleOnlyOne = chOnlyOne->isChecked();
}

// Serves both "Select..." and a double click on a row. Cancelling the file dialog leaves the row
// and LastDir as they were.
void TfrmJinList::SelectClick() {
    QTreeWidgetItem* it = ListView1->currentItem();
    if (!it) return;
    ui::FileDialogRequest r;
    r.mode = ui::FileDialogRequest::Open;
    r.filter = cv_utils::GetAudioFilesFilter();
    r.folder = LastDir;
    QStringList files;
    if (!ui::service().fileDialog(r, files) || files.isEmpty()) return;
    const QString fn = files.first();
    it->setText(1, QFileInfo(fn).fileName());
    it->setText(2, fn);
    const int row = ListView1->indexOfTopLevelItem(it);
    // Moves on to the next row so that several slots can be filled one after another; on the last
    // row the selection stays.
    if (row + 1 < ListView1->topLevelItemCount()) ListView1->setCurrentItem(ListView1->topLevelItem(row + 1));
    LastDir = QFileInfo(fn).path();
}

// Depends on the current row alone, not on whether it holds a path; "Listen" checks for an empty
// path itself.
void TfrmJinList::UpdateButtons() {
    const bool selected = ListView1->currentItem() != nullptr;
    for (QPushButton* b : {btSelect, btRemove, btListen}) b->setEnabled(selected);
}

namespace frm_jinlist {

// When the current profile is not a TProfileStd, the cast gives null: the dialog still opens, and
// OK calls AStored and returns true but stores nothing.
bool ShowJingleListDialog(QWidget* AOwner, const std::function<void()>& AStored) {
    auto* profile = dynamic_cast<TProfileStd*>(com_settings::CurrentProfile());
    TfrmJinList dlg(AOwner ? AOwner : kit::DialogOwner());
    dlg.Load(profile);
    if (dlg.exec() != QDialog::Accepted) return false;
    // The slots first (the buttons refresh from them), then the fades and the switch.
    if (profile) {
        const QStringList paths = dlg.Paths();
        TStringArr* slots_ = profile->Jingles();
        while (slots_->Count() < 10) slots_->Add();
        for (int i = 0; i < 10; ++i) slots_->Items(i)->Value = paths.value(i);
    }
    // At this point the profile has the new paths but still the old fades and switch, so AStored
    // must not rely on those two. Store then writes the paths again with the same values.
    if (AStored) AStored();
    dlg.Store(profile);
    return true;
}

} // namespace frm_jinlist
