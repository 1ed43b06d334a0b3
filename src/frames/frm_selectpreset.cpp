/*
 * Lists the preset files of one folder under group headers and hands back the name of the row
 * picked. UpdatePresetList reads the folder again when the dialog opens and after a deletion, so
 * the files themselves are the only store. A row's caption is the file name without its extension,
 * and that same text is the key for loading, deleting and the result in PresetName.
 */
#include "frm_selectpreset.h"

#include "HvListView.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_plgen.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "lang_1.h"
#include "ui_frm_selectpreset.h"
#include "ui_service.h"

#include <QShowEvent>
#include <QDir>
#include <QFileInfo>
#include <QIcon>

TPresetListFrm::TPresetListFrm(QWidget* AOwner) : QDialog(AOwner), FUi(std::make_unique<Ui::TPresetListFrm>()) {
    FUi->setupUi(this);
    L = FUi->L;
    Button1 = FUi->Button1;
    Button2 = FUi->Button2;
    BitBtn6 = FUi->BitBtn6;
    resize(hv_utils::ScaleDPI(289), hv_utils::ScaleDPI(366));
    L->ShowGroups = true;
    L->SetDisableHeader(true);
    L->SetColumns({{QString(), hv_utils::ScaleDPI(260)}});
    L->header()->setStretchLastSection(true);
    const QIcon clear = QIcon::fromTheme(QStringLiteral("edit-clear"));
    if (!clear.isNull()) {
        BitBtn6->setIcon(clear);
        BitBtn6->setText(QString());
    }
    L->OnDblClick = [this](QObject*) { Button1Click(); };
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn6, &QPushButton::clicked, this, [this] { BitBtn6Click(); });
}

TPresetListFrm::~TPresetListFrm() = default;

void TPresetListFrm::showEvent(QShowEvent* AEvent) {
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window. Skipping them keeps the list, and with it the selection, from being rebuilt under
    // the user.
    if (!AEvent->spontaneous()) {
        lang_1::TranslateComponent(this, frm_selectpreset::PresetLangFileName(), QStringLiteral("SavePreset"),
                                   QStringLiteral("Caption"), false);
        hv_utils::SetDefaultFormFont(this);
        frm_selectpreset::UpdatePresetList(L);
        const TSystemIni* sys = com_settings::SystemIni();
        if (sys && sys->ScreenReaderMode) hv_utils::SetButtonCaptionsFromHints(this);
        // The row height is measured from the list's font, so this has to come after
        // SetDefaultFormFont.
        L->SetCustomItemHeight(L->fontMetrics().height() + hv_utils::ScaleDPI(6));
    }
    QDialog::showEvent(AEvent);
}

// A double click lands here too. A group header leaves the dialog open, while no selection at all
// still accepts and leaves PresetName as it was, which is empty in a new dialog.
void TPresetListFrm::Button1Click() {
    const int i = L->FirstSelected();
    if (i >= 0 && i < L->_items.Count()) {
        const PVItem row = L->_items[i];
        if (row->IsGroupHeader) return;
        PresetName = row->Caption;
    }
    accept();
}

void TPresetListFrm::BitBtn6Click() {
    const int i = L->FirstSelected();
    if (i < 0 || i >= L->_items.Count() || L->_items[i]->IsGroupHeader) return;
    if (hv_utils::MyMessageBox(QStringLiteral("Are you sure you want to delete preset?"), QStringLiteral("Question"),
                               ui::MB_YESNO | ui::MB_ICONWARNING) != ui::IDYES)
        return;
    com_settings_plgen::DeleteGenPreset(L->_items[i]->Caption);
    // Rebuilding instead of removing one row also drops the header of a group whose last preset
    // has just gone.
    frm_selectpreset::UpdatePresetList(L);
}

namespace frm_selectpreset {

void UpdatePresetList(THvListView* AList) {
    AList->_ClearList();
    const QDir dir(com_settings::UserDir() + QStringLiteral("Presets/Qvorn"));
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*.genprs")}, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    QStringList groups;
    qint32 n = 0;
    for (const QFileInfo& f : files) {
        TVirtualItem row;
        // The seven characters cut off are ".genprs", so "Morning.genprs" is listed as "Morning".
        row.Caption = f.fileName().chopped(7);
        // A preset that cannot be read is listed by its name, without a group.
        TGenSettings preset;
        if (com_settings_plgen::LoadGenPreset(row.Caption, &preset)) row.GroupName = preset.Group;
        // Data numbers the rows in file-name order, and the sort at the end compares by it.
        row.Data = n++;
        // Group names differing only in case share one header, spelled as in the first file that
        // has it. Presets with an empty group add no header.
        if (!row.GroupName.isEmpty() && !groups.contains(row.GroupName, Qt::CaseInsensitive)) groups << row.GroupName;
        AList->_insert(-1, row);
    }
    for (const QString& g : groups) {
        TVirtualItem header;
        header.IsGroupHeader = true;
        header.GroupName = g;
        AList->_insert(-1, header);
    }
    AList->CustomSort([](PVItem A, PVItem B) { return A->Data < B->Data ? -1 : A->Data > B->Data ? 1 : 0; });
}

QString PresetLangFileName() {
    TSystemIni* sys = com_settings::SystemIni();
    const QString lang = com_settings::ProgramDir() + QStringLiteral("Lang/") + (sys ? sys->GetLangDir() : QStringLiteral("En")) +
                         QStringLiteral("/lang_qvn.ini");
    // Only the language's own file is tested. The English path is returned without a check, so a
    // result does not prove that the file exists.
    if (QFileInfo::exists(lang)) return lang;
    return com_settings::ProgramDir() + QStringLiteral("Lang/En/lang_qvn.ini");
}

} // namespace frm_selectpreset
