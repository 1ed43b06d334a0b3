/*
 * Links the report, title export, artwork and notification widgets to the player settings, and
 * manages the list of HTTP requests. Ordinary values go through the bindings, but the request list
 * works directly on the settings: ticking, editing and deleting take effect there without waiting
 * for Store. Rows and requests are matched by position, so the list is refilled after an accepted
 * edit or a deletion. PrepareShow converts an older export format, which has to happen before Load
 * shows the format.
 */
#include "fr_settings_reports.h"

#include "frm_defaultartwork.h"
#include "frm_notifydialogs.h"
#include "frm_settings.h"

#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_types.h"
#include "cv_notify.h"
#include "hv_utils_ui.h"
#include "ui_fr_settings_reports.h"
#include "ui_service.h"

#include <QDir>
#include <QFileInfo>
#include <QTreeWidget>

namespace settingsui {

namespace {
// A stored name (data-relative ones use "\" separators) as a path of this system.
QFileInfo StoredName(const QString& AText) { return QFileInfo(QString(AText).replace(QLatin1Char('\\'), QLatin1Char('/'))); }
} // namespace

TReportsCard::TReportsCard(TfrmSettings& ADialog, QWidget* AParent)
    : TSettingsCard(ADialog, AParent), FUi(std::make_unique<Ui::TReportsCard>()) {
    FUi->setupUi(this);
    // Taken over once setupUi has created the widget; the connections and list methods below use
    // this pointer.
    lvHTTPRequests = FUi->lvHTTPRequests;
    lvHTTPRequests->setColumnWidth(0, 400);
    using namespace settings_binding;
    QObject* player = ADialog.PlayerIni;
    Bindings.Add(QStringLiteral("cbReport"), player, "MakeReport", Boolean());
    Bindings.Add(QStringLiteral("cbReportSaveTrackNum"), player, "ShowTrackNumberInReport", Boolean());
    Bindings.Add(QStringLiteral("chStoreAddInfo"), player, "StoreTrackInfoInReport", Boolean());
    Bindings.Add(QStringLiteral("edSaveLogTo"), player, "sReportFolder", Text());
    Bindings.Add(QStringLiteral("chExportTitle"), player, "bEnableExport", Boolean());
    Bindings.Add(QStringLiteral("edExportFile"), player, "XMLExportFileName", Text());
    Bindings.Add(QStringLiteral("rgExportFormat"), player, "ExportFormat",
                 RadioGroup({QStringLiteral("rgExportFormat_0"), QStringLiteral("rgExportFormat_1"), QStringLiteral("rgExportFormat_2")}));
    Bindings.Add(QStringLiteral("cbExportEncoding"), player, "ExportEncoding", ItemIndex());
    Bindings.Add(QStringLiteral("chIncludeNextTrack"), player, "IncludeNextTrack", Boolean());
    Bindings.Add(QStringLiteral("chExportArtwork"), player, "ArtworkExport", Boolean());
    Bindings.Add(QStringLiteral("edArtworkFN"), player, "ArtworkExportFileName", Text());
    Bindings.Add(QStringLiteral("edNextArtworkFN"), player, "ArtworkExportFileNameNext", Text());
    Bindings.Add(QStringLiteral("cbFTPOn"), player, "bFTPOn", Boolean());
    Bindings.Add(QStringLiteral("chSavePrevArtwork"), player, "ArtworkExportRecent", Boolean());
    Bindings.Add(QStringLiteral("edArtworkPreviousFN"), player, "ArtworkExportFileNameRecent", Text());
    Bindings.Add(QStringLiteral("cbUseHttp"), player, "bHTTPOn", Boolean());

    // Keeps the dependent controls in step while the user toggles the export box; Load covers the
    // first state.
    connect(FUi->chExportTitle, &QCheckBox::toggled, this, [this] { UpdateExportControls(); });
    connect(FUi->Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
    connect(FUi->Button11, &QPushButton::clicked, this, [this] { Button11Click(); });
    // The stored file name is fetched inside the lambda, so the chooser starts in the folder that
    // is current at the click, not at construction.
    connect(FUi->btExportArtworkSelect, &QPushButton::clicked, this,
            [this] { SelectArtworkFile(FUi->edArtworkFN, com_settings::GetArtworkExportFileName()); });
    connect(FUi->btExportArtworkNextSelect, &QPushButton::clicked, this,
            [this] { SelectArtworkFile(FUi->edNextArtworkFN, com_settings::GetArtworkExportFileNameNext()); });
    // The previous-tracks chooser edits its own name, starting where the first one goes.
    connect(FUi->btSelectRecentFN, &QPushButton::clicked, this,
            [this] { SelectArtworkFile(FUi->edArtworkPreviousFN, com_settings::GetArtworkRecentFileName(1)); });
    connect(FUi->btFTPSettings, &QPushButton::clicked, this, [] { frm_FTPSettings::ShowFTPSettings(); });
    connect(FUi->btDefaultArtwork, &QPushButton::clicked, this, [this] { btDefaultArtworkClick(); });
    // Any change to an item arrives here, also those made by FillHttpRequestsList, which raises
    // FUpdatingHTTP to keep them out. The tick of each row is copied to the request of the same
    // number.
    connect(lvHTTPRequests, &QTreeWidget::itemChanged, this, [this] {
        if (FUpdatingHTTP) return;
        THTTPRequests* reqs = Dialog().PlayerIni ? Dialog().PlayerIni->HTTPReq() : nullptr;
        // Stops at the shorter of list and collection, and does nothing without player settings.
        for (int i = 0; reqs && i < lvHTTPRequests->topLevelItemCount() && i < reqs->Count(); ++i)
            reqs->GetItem(i)->Enabled = lvHTTPRequests->topLevelItem(i)->checkState(0) == Qt::Checked;
    });
    // A double click does the same as the edit button.
    connect(lvHTTPRequests, &QTreeWidget::itemDoubleClicked, this, [this] { AddOrEdit(true); });
    connect(FUi->BitBtn4, &QPushButton::clicked, this, [this] { AddOrEdit(false); });
    connect(FUi->BitBtn5, &QPushButton::clicked, this, [this] { AddOrEdit(true); });
    connect(FUi->BitBtn6, &QPushButton::clicked, this, [this] { BitBtn6Click(); });
    connect(FUi->btnEmailSettings, &QPushButton::clicked, this, [] { frm_emailsettings::ShowEmailSettings(); });
}

TReportsCard::~TReportsCard() = default;

// Index 1 is the notifications page; other values count as the report page, and ShowSubCard maps
// them the same way.
QString TReportsCard::SubCardCaption(int AIndex) const {
    return AIndex == 1 ? QStringLiteral("Notifications") : QStringLiteral("Report");
}
void TReportsCard::ShowSubCard(int AIndex) { FUi->CardPanel1->setCurrentIndex(AIndex == 1 ? 1 : 0); }
int TReportsCard::ActiveSubCard() const { return FUi->CardPanel1->currentIndex(); }

// Translates the old combined format once: 3 becomes format 2, 2 becomes format 1, and 1 becomes
// format 1 with encoding 2. A value of -1 marks settings already converted.
void TReportsCard::ConvertLegacyExportFormat(TPlayerIni& ASettings) {
    switch (ASettings.iExportFormat) {
    case -1: return;
    case 3: ASettings.ExportFormat = 2; break;
    case 2: ASettings.ExportFormat = 1; break;
    case 1:
        ASettings.ExportFormat = 1;
        ASettings.ExportEncoding = 2;
        break;
    // Values without a translation, such as 0, leave ExportFormat as it is but are still marked as
    // done.
    default: break;
    }
    // Without this mark the conversion would run at the next showing and overwrite a format chosen
    // since.
    ASettings.iExportFormat = -1;
}

void TReportsCard::PrepareShow() {
    if (Dialog().PlayerIni) ConvertLegacyExportFormat(*Dialog().PlayerIni);
    // The third format's caption is borrowed from another widget's text, so a translation of that
    // text carries over.
    FUi->rgExportFormat_2->setText(FUi->npTemplate->text());
}

void TReportsCard::Load() {
    TSettingsCard::Load();
    // Needed even though toggled is connected: loading a state equal to the present one sends no
    // signal.
    UpdateExportControls();
    FillHttpRequestsList();
}

void TReportsCard::UpdateExportControls() {
    const bool on = FUi->chExportTitle->isChecked();
    // The list type is spelled out because the widgets are of different classes and can't be
    // deduced to a common one.
    for (QWidget* w : std::initializer_list<QWidget*>{FUi->edExportFile, FUi->Button11, FUi->rgExportFormat,
                                                      FUi->chIncludeNextTrack, FUi->chExportArtwork, FUi->edArtworkFN,
                                                      FUi->lbNextArtworkFN, FUi->edNextArtworkFN,
                                                      FUi->btExportArtworkNextSelect, FUi->btExportArtworkSelect,
                                                      FUi->cbFTPOn, FUi->btFTPSettings})
        w->setEnabled(on);
}

// Shortens a path inside the data folder to a leading "\" and the rest. With the data folder
// C:\Data, the path C:\Data\img\a.png becomes \img\a.png, while C:\Database\a.png stays whole
// because the prefix includes the separator.
QString TReportsCard::DataRelativePath(const QString& APath) {
    const QString data = QDir::cleanPath(QDir::fromNativeSeparators(com_settings::UserDir()));
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(APath));
    // An empty folder would make the prefix a lone "/", which would match paths that merely start
    // at the root.
    if (data.isEmpty()) return APath;
    // Whole components: the data folder itself followed by a separator.
    const QString prefix = data.endsWith(QLatin1Char('/')) ? data : data + QLatin1Char('/');
    // Letter case is ignored in the comparison. A path outside the folder is returned as it was
    // given, not in its cleaned form.
    if (!path.startsWith(prefix, Qt::CaseInsensitive)) return APath;
    return QLatin1Char('\\') + path.mid(prefix.size()).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

void TReportsCard::Button10Click() {
    // The variable serves both ways: it offers the current folder and receives the chosen one. The
    // edit changes just when SelectFolder succeeds.
    QString folder = com_settings::GetReportFolder();
    if (hv_utils::SelectFolder(folder)) FUi->edSaveLogTo->setText(folder);
}

void TReportsCard::Button11Click() {
    ui::FileDialogRequest req;
    req.mode = ui::FileDialogRequest::Save;
    req.filter = QStringLiteral("All Files (*.*)|*.*");
    // The suggested name comes from the edit, which may hold unsaved text, but the folder comes
    // from the stored setting.
    req.fileName = StoredName(FUi->edExportFile->text()).fileName();
    req.folder = QFileInfo(com_settings::GetXMLExportFileName()).path();
    QStringList files;
    // The chosen path goes into the edit in full, unlike the artwork names, which are made
    // relative to the data folder.
    if (ui::service().fileDialog(req, files) && !files.isEmpty()) FUi->edExportFile->setText(files.first());
}

// Shared by the three artwork choosers: AEdit supplies the suggested name and takes the result,
// AExpanded supplies the starting folder.
void TReportsCard::SelectArtworkFile(QLineEdit* AEdit, const QString& AExpanded) {
    ui::FileDialogRequest req;
    req.mode = ui::FileDialogRequest::Save;
    req.filter = QStringLiteral("PNG|*.png|JPEG|*.jpg");
    req.defaultExt = QStringLiteral("png");
    // The last extension is dropped, so "cover.png" is offered as "cover" and the old extension
    // doesn't stand in the way of the chosen type.
    req.fileName = StoredName(AEdit->text()).completeBaseName();
    req.folder = QFileInfo(AExpanded).path();
    QStringList files;
    // Requires both an accepted dialog and a file; otherwise the edit keeps its text.
    if (ui::service().fileDialog(req, files) && !files.isEmpty()) AEdit->setText(DataRelativePath(files.first()));
}

// The file name is appended without a separator, so UserDir has to end with one.
void TReportsCard::btDefaultArtworkClick() {
    frm_defaultartwork::ShowDefaultArtwork(&Dialog(), QStringLiteral("Default Artwork"),
                                           com_settings::UserDir() + QStringLiteral("nocover.png"));
}

void TReportsCard::FillHttpRequestsList() {
    // Must be raised before the first item is made. Items join the list on construction, and
    // setting flags then raises itemChanged while the row has no tick yet; the handler would write
    // that as Enabled = false before the real value is read.
    FUpdatingHTTP = true;
    lvHTTPRequests->clear();
    if (const THTTPRequests* reqs = Dialog().PlayerIni ? Dialog().PlayerIni->HTTPReq() : nullptr)
        for (int i = 0; i < reqs->Count(); ++i) {
            const THTTPRequest* r = reqs->GetItem(i);
            // A URL may carry a login: it is never shown.
            auto* item = new QTreeWidgetItem(lvHTTPRequests, {r->Name.isEmpty() ? cv_notify::MaskCredentials(r->URL) : r->Name});
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // Shows the stored flag; from here on the tick is the way the user changes it.
            item->setCheckState(0, r->Enabled ? Qt::Checked : Qt::Unchecked);
        }
    // Lowered after the last item, or the user's own ticks would be ignored.
    FUpdatingHTTP = false;
}

// One path for adding and editing: an index of -1 tells the dialog to add, a row number to edit
// that request. Editing with nothing selected does nothing.
void TReportsCard::AddOrEdit(bool AEdit) {
    const int row = lvHTTPRequests->currentItem() ? lvHTTPRequests->indexOfTopLevelItem(lvHTTPRequests->currentItem()) : -1;
    if (AEdit && row < 0) return;
    TFrmHttpRequest dlg(&Dialog());
    dlg.Idx = AEdit ? row : -1;
    // The dialog is given an index and no item, so the rows are rebuilt from the settings after
    // acceptance. Refilling clears the list and with it the current selection.
    if (dlg.exec() == QDialog::Accepted) FillHttpRequestsList();
}

void TReportsCard::BitBtn6Click() {
    THTTPRequests* reqs = Dialog().PlayerIni ? Dialog().PlayerIni->HTTPReq() : nullptr;
    const int row = lvHTTPRequests->currentItem() ? lvHTTPRequests->indexOfTopLevelItem(lvHTTPRequests->currentItem()) : -1;
    // The row is checked against the collection as well, since it is used there as an index.
    if (!reqs || row < 0 || row >= reqs->Count()) return;
    // An answer other than Yes leaves the request in place.
    if (hv_utils::MyMessageBox(QStringLiteral("Are you sure you want to delete selected HTTP request?"), QStringLiteral("Delete"),
                               ui::MB_YESNO | ui::MB_ICONEXCLAMATION) != ui::IDYES)
        return;
    // Removal shifts the later requests down: deleting 1 of 0, 1, 2 turns request 2 into 1. The
    // refill that follows restores the match between rows and requests that ticking and editing
    // depend on.
    reqs->Delete(row);
    FillHttpRequestsList();
}

} // namespace settingsui
