// The main window's languages: the language menu (one radio item per folder of Lang with a
// usable "name" file, sorted by display name), the switch to another language and the
// translation of the window itself, which repeats and combines captions of other items.
#include "plmain.h"

#include "ui_plmain.h"

#include "com_settings.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_report.h"
#include "hv_inifile.h"
#include "hv_utils_ui.h"
#include "lang_1.h"
#include "zebStatusBar.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QMenu>
#include <QTreeView>

namespace plmain {

namespace {
QString g_jingleHintFormat;
} // namespace

QString JingleHintFormat() { return g_jingleHintFormat; }

} // namespace plmain

void TForm1::UpdateLanguagesMenu() {
    if (!FmLangList) {
        FmLangList = new QMenu(QStringLiteral("Language"), this);
        FmLangList->setObjectName(QStringLiteral("mLangList"));
        ui->View1->addMenu(FmLangList);
        FLangGroup = new QActionGroup(FmLangList);
        FLangGroup->setExclusive(true);
    }
    const QString langDir = com_settings::SystemIni() ? com_settings::SystemIni()->GetLangDir() : QString();
    const QString root = com_settings::ProgramDir() + QStringLiteral("Lang/");
    const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& folder : folders) {
        if (folder.size() < 2) continue;
        const QString name = com_settings::ReadLanguageName(root + folder);
        if (name.isEmpty()) continue;
        auto* item = new QAction(name, FmLangList);
        // The whole folder name: a longer one is chosen as it is.
        item->setData(folder);
        item->setCheckable(true);
        item->setActionGroup(FLangGroup);
        item->setChecked(folder.compare(langDir, Qt::CaseInsensitive) == 0);
        connect(item, &QAction::triggered, this, [this, item] { Language1Click(item); });
        QAction* before = nullptr;
        for (QAction* a : FmLangList->actions())
            if (a->text().compare(name, Qt::CaseSensitive) > 0) {
                before = a;
                break;
            }
        FmLangList->insertAction(before, item);
    }
}

void TForm1::Language1Click(QAction* AItem) {
    if (!AItem) return;
    if (TSystemIni* sys = com_settings::SystemIni()) {
        sys->SetLangDir(AItem->data().toString());
        sys->Save(com_settings::UserDir() + QStringLiteral("system.ini"));
    }
    Mailbox()->post(platform::msg::WM_RETRANSLATE);
    AItem->setChecked(true);
}

void TForm1::TranslateUI() {
    const QString F = com_settings::GetLangFileName();
    // Accessible names that repeat a hint or caption follow its translation.
    struct TNamed {
        QWidget* W;
        bool FromHint;
    };
    std::vector<TNamed> named;
    for (QWidget* w : findChildren<QWidget*>()) {
        const QString a = w->accessibleName();
        if (a.isEmpty()) continue;
        QString caption;
        if (a == w->toolTip()) named.push_back({w, true});
        else if (lang_1::GetTextProp(w, QStringLiteral("Caption"), caption) && a == caption) named.push_back({w, false});
    }
    // 1.
    com_settings::LoadLangStringsFrom(F);
    hv_utils::SetTimeUnitNames(com_settings::LangStrings[51], com_settings::LangStrings[52], com_settings::LangStrings[53]);
    // 2.
    const QString caption = QStringLiteral("Caption"), hint = QStringLiteral("Hint");
    lang_1::TranslateComponent(this, F, QStringLiteral("Form1.Captions"), caption, true);
    lang_1::TranslateComponent(this, F, QStringLiteral("Form1.Hints"), hint, false);
    lang_1::TranslateComponent(this, F, QStringLiteral("Form1.MenuHints"), hint, false);
    lang_1::TranslateComponent(this, F, QStringLiteral("Form1.Commands"), caption, false);
    lang_1::TranslateComponent(this, F, QStringLiteral("Form1.MenuItems"), caption, true);
    lang_1::TranslateComponent(this, F, QStringLiteral("Form1.AHints"), hint, false);
    TranslateLogTab(F);
    // 3.
    if (const auto& notes = plmain::NotesWindowSeam().TranslateMenus) notes(F);
    // 4.
    if (ui->StatusBar1->Panels().Count() > 2) ui->StatusBar1->Panels().GetItem(2)->SetHint(com_settings::LangStrings[73]);
    // 6 - 8, 11. Copies between items that exist: (target, its property, source, its property).
    const auto obj = [this](const char* AName) { return findChild<QObject*>(QLatin1String(AName)); };
    const auto text = [&](const char* AName, const QString& AProp, QString& AValue) {
        QObject* o = obj(AName);
        return o && lang_1::GetTextProp(o, AProp, AValue);
    };
    const auto set = [&](const char* AName, const QString& AProp, const QString& AValue) {
        if (QObject* o = obj(AName)) lang_1::SetTextProp(o, AProp, AValue);
    };
    struct TCopy {
        const char* Target;
        bool TargetHint;
        const char* Source;
    };
    static const TCopy kCopies[] = {
        {"addplaylisttracks", true, "N58"},
        {"MenuItem1", false, "Rename1"},
        {"MenuItem2", false, "Delete2"},
        {"Load3", false, "Load2"},
        {"Save3", false, "Save2"},
        {"addScheduler1", false, "Schedule1"},
        {"Default2", false, "Default1"},
        {"Default3", false, "Default1"},
        {"Default4", false, "Default1"},
        {"Custom2", false, "Custom1"},
        {"Custom3", false, "Custom1"},
        {"Custom4", false, "Custom1"},
        {"Color2", false, "Color1"},
        {"FontColor2", false, "FontColor1"},
        {"mToolbar2", false, "mToolbar1"},
        {"BackgroundColor2", false, "BackgroundColor1"},
        {"miAccessibility", false, "ScreenReaderMode1"},
        {"Cartmachine2", false, "Cartmachine1"},
        {"Webbrowser2", false, "Webbrowser1"},
        {"User2", false, "User1"},
        {"Playonlyonecartatatime2", false, "Playonlyonecartatatime1"},
        {"tbLeftPanel", true, "ShowLeftPanel"},
    };
    for (const TCopy& c : kCopies) {
        QString v;
        if (obj(c.Target) && text(c.Source, caption, v)) set(c.Target, c.TargetHint ? hint : caption, v);
    }
    // Shortcut texts; a text that has its shortcut already (a file that does not name the
    // item) keeps it once.
    const auto withSuffix = [](QString AText, const QString& ASuffix) {
        if (!AText.endsWith(ASuffix)) AText += ASuffix;
        return AText;
    };
    QString v;
    if (text("Sidechaincompressor1", caption, v)) set("Sidechaincompressor1", caption, withSuffix(v, QStringLiteral(" (Ctrl+Shift+M)")));
    if (obj("btTrackInfo") && text("TrackInformation1", caption, v)) set("btTrackInfo", hint, v + QStringLiteral(" (Ctrl+I)"));
    if (text("tbBroadcastOn", hint, v)) set("tbBroadcastOn", hint, withSuffix(v, QStringLiteral(" (Ctrl+E)")));
    if (text("tbj1", hint, v)) plmain::g_jingleHintFormat = v + QStringLiteral(": %s");
    QString zones;
    if (text("Workzones1", caption, zones)) {
        for (int i = 1; i <= 3; ++i) set(QStringLiteral("tbWz%1").arg(i).toLatin1().constData(), hint, zones + QStringLiteral(": %1").arg(i));
        if (text("DZone", caption, v)) set("tbWzAdd", hint, zones + QStringLiteral(": ") + v);
    }
    // 9.
    UpdateStatusInfo();
    // 12. The event-log columns: "c<i>" of "Log.Columns", the current title by default.
    if (QAbstractItemModel* m = ui->lvReport->model()) {
        const THvMemIniFile ini(F);
        for (int i = 0; i < m->columnCount(); ++i) {
            const QString current = m->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
            m->setHeaderData(i, Qt::Horizontal,
                             lang_1::DequoteValue(ini.ReadString(QStringLiteral("Log.Columns"), QStringLiteral("c%1").arg(i), current)),
                             Qt::DisplayRole);
        }
    }
    for (const TNamed& n : named) {
        QString now;
        if (n.FromHint) now = n.W->toolTip();
        else lang_1::GetTextProp(n.W, caption, now);
        if (!now.isEmpty()) n.W->setAccessibleName(now);
    }
    // 13.
    RightJustifyMenuItems();
    FreePlaylistMnemonics();
}
