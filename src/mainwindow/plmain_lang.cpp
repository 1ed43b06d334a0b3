// The main window's languages: the language menu (one radio item per folder of Lang with a
// usable "name" file, sorted by display name), the switch to another language and the
// translation of the window itself, which repeats and combines captions of other items.
#include "plmain.h"

#include "ui_plmain.h"

#include "com_settings.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "audio_playback.h"
#include "cv_mainplayer.h"
#include "cv_report.h"
#include "dm_player.h"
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

#include <utility>

namespace plmain {

namespace {
QString g_jingleHintFormat;
} // namespace

QString JingleHintFormat() { return g_jingleHintFormat; }

} // namespace plmain

namespace {

// The texts of the window that a translation may change.
enum TTextKind { tkCaption, tkHint, tkAccessibleName };
constexpr TTextKind kTextKinds[] = {tkCaption, tkHint, tkAccessibleName};

bool ReadText(const QObject* AObj, TTextKind AKind, QString& AText) {
    switch (AKind) {
    case tkCaption: return lang_1::GetTextProp(AObj, QStringLiteral("Caption"), AText);
    case tkHint: return lang_1::GetTextProp(AObj, QStringLiteral("Hint"), AText);
    case tkAccessibleName:
        if (const auto* w = qobject_cast<const QWidget*>(AObj)) {
            AText = w->accessibleName();
            return true;
        }
        return false;
    }
    return false;
}

void WriteText(QObject* AObj, TTextKind AKind, const QString& AText) {
    switch (AKind) {
    case tkCaption: lang_1::SetTextProp(AObj, QStringLiteral("Caption"), AText); break;
    case tkHint: lang_1::SetTextProp(AObj, QStringLiteral("Hint"), AText); break;
    case tkAccessibleName:
        if (auto* w = qobject_cast<QWidget*>(AObj)) w->setAccessibleName(AText);
        break;
    }
}

struct TTextSnapshot {
    QPointer<QObject> Obj;
    TTextKind Kind;
    QString Text;
};

// Every caption, hint and accessible name of the window, its widgets and its actions.
std::vector<TTextSnapshot> SnapshotTexts(QWidget* AWindow) {
    QList<QObject*> objects = AWindow->findChildren<QObject*>();
    objects.prepend(AWindow);
    std::vector<TTextSnapshot> out;
    out.reserve(size_t(objects.size()) * 2);
    for (QObject* o : objects) {
        if (!o->isWidgetType() && !qobject_cast<QAction*>(o)) continue;
        for (TTextKind k : kTextKinds) {
            QString text;
            if (ReadText(o, k, text)) out.push_back({o, k, text});
        }
    }
    return out;
}

} // namespace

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
        auto* item = new QAction(hv_utils::EscapeAmpersands(name), FmLangList);
        // The whole folder name: a longer one is chosen as it is.
        item->setData(folder);
        item->setCheckable(true);
        item->setActionGroup(FLangGroup);
        item->setChecked(folder.compare(langDir, Qt::CaseInsensitive) == 0);
        connect(item, &QAction::triggered, this, [this, item] { Language1Click(item); });
        QAction* before = nullptr;
        for (QAction* a : FmLangList->actions())
            if (a->text().compare(item->text(), Qt::CaseSensitive) > 0) {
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

namespace {

// Copies between items that exist: (target, its property, source, its caption).
struct TCopy {
    const char* Target;
    bool TargetHint;
    const char* Source;
};
const TCopy kCaptionCopies[] = {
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
};
const TCopy kHintCopies[] = {
    {"addplaylisttracks", true, "N58"},
    {"tbLeftPanel", true, "ShowLeftPanel"},
};

} // namespace

void TForm1::CopyTranslatedCaptions() {
    const QString caption = QStringLiteral("Caption");
    for (const TCopy& c : kCaptionCopies) {
        QString v;
        QObject* target = findChild<QObject*>(QLatin1String(c.Target));
        QObject* source = findChild<QObject*>(QLatin1String(c.Source));
        if (target && source && lang_1::GetTextProp(source, caption, v)) lang_1::SetTextProp(target, caption, v);
    }
    const auto withSuffix = [](QString AText, const QString& ASuffix) {
        if (!AText.endsWith(ASuffix)) AText += ASuffix;
        return AText;
    };
    if (QAction* a = findChild<QAction*>(QStringLiteral("Sidechaincompressor1")))
        a->setText(withSuffix(a->text(), QStringLiteral(" (Ctrl+Shift+M)")));
    if (auto* jingle = findChild<QWidget*>(QStringLiteral("tbj1"))) plmain::g_jingleHintFormat = jingle->toolTip() + QStringLiteral(": %s");
    CopyButtonHints();
}

void TForm1::CopyButtonHints() {
    const auto obj = [this](const char* AName) { return findChild<QObject*>(QLatin1String(AName)); };
    const auto caption = [&](const char* AName, QString& AValue) {
        QObject* o = obj(AName);
        return o && lang_1::GetTextProp(o, QStringLiteral("Caption"), AValue);
    };
    const auto setHint = [&](const char* AName, const QString& AValue) {
        if (auto* w = qobject_cast<QWidget*>(obj(AName))) w->setToolTip(AValue);
    };
    for (const TCopy& c : kHintCopies) {
        QString v;
        if (obj(c.Target) && caption(c.Source, v)) setHint(c.Target, v);
    }
    // Shortcut texts; a text that has its shortcut already (a file that does not name the
    // item) keeps it once.
    QString v;
    if (obj("btTrackInfo") && caption("TrackInformation1", v)) setHint("btTrackInfo", v + QStringLiteral(" (Ctrl+I)"));
    if (auto* b = qobject_cast<QWidget*>(obj("tbBroadcastOn")); b && !b->toolTip().endsWith(QStringLiteral(" (Ctrl+E)")))
        b->setToolTip(b->toolTip() + QStringLiteral(" (Ctrl+E)"));
    QString zones;
    if (caption("Workzones1", zones)) {
        for (int i = 1; i <= 3; ++i) setHint(QStringLiteral("tbWz%1").arg(i).toLatin1().constData(), zones + QStringLiteral(": %1").arg(i));
        if (caption("DZone", v)) setHint("tbWzAdd", zones + QStringLiteral(": ") + v);
    }
}

void TForm1::TranslateUI() {
    const QString F = com_settings::GetLangFileName();
    // The jingle buttons' hints hold a jingle's name and length: back to the base hint, so that
    // the format is made from the language file's text (or the base) and not from them.
    for (int i = 1; i <= 10; ++i)
        if (auto* b = findChild<QWidget*>(QStringLiteral("tbj%1").arg(i)); b && b->property("BaseHint").isValid())
            b->setToolTip(b->property("BaseHint").toString());
    // Back to the built-in texts first, so that what the new file does not name is shown as
    // built: every text the last translation set and nothing changed since, the log's column
    // titles and the fixed messages.
    for (const TTranslatedText& t : std::exchange(FTranslatedTexts, {})) {
        QString now;
        if (t.Obj && ReadText(t.Obj, TTextKind(t.Kind), now) && now == t.After) WriteText(t.Obj, TTextKind(t.Kind), t.Before);
    }
    if (QAbstractItemModel* m = ui->lvReport->model()) {
        if (FLogColumnsBuiltIn.isEmpty())
            for (int i = 0; i < m->columnCount(); ++i) FLogColumnsBuiltIn << m->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        for (int i = 0; i < std::min(m->columnCount(), int(FLogColumnsBuiltIn.size())); ++i)
            m->setHeaderData(i, Qt::Horizontal, FLogColumnsBuiltIn[i], Qt::DisplayRole);
    }
    com_settings::ResetLangStrings();
    const std::vector<TTextSnapshot> before = SnapshotTexts(this);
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
    // 6 - 8, 11.
    CopyTranslatedCaptions();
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
    // The playlist statistics are built from the fixed messages: they follow at once.
    if (TPlaybackControl* c = dm_player::PlaybackControl(); c && c->PageControl() == this) {
        if (IPlaylistFrame* f = c->GetPlaylistFr(); f && f->Playlist()) f->Playlist()->SetInfoLoadStateNeedUpdate(false);
        c->ResetStatsData();
        c->UpdatePlaylistStats();
    }
    for (const TTextSnapshot& b : before) {
        QString now;
        if (b.Obj && ReadText(b.Obj, b.Kind, now) && now != b.Text) FTranslatedTexts.push_back({b.Obj, int(b.Kind), b.Text, now});
    }
    if (Profile()) CheckJingles(); // the jingle hints in the new format
}
