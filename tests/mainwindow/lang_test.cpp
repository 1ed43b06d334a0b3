// The main window's languages on a Lang tree made here: the language menu, the switch (stored,
// saved, the window retranslated through its message) and the window's translation with its
// copies, shortcut texts, zone hints, log columns and accessible names.
#include "HvButton.h"
#include "com_settings_lang.h"
#include "window_fixture.h"
#include "lang_1.h"
#include "zebStatusBar.h"
#include "test_util.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>

namespace {

using windowtest::WindowTest;

class LangTest : public WindowTest {
protected:
    void TearDown() override {
        com_settings::ResetLangStrings();
        WindowTest::TearDown();
        cv_report::FreeMainLog();
    }
    // Lang/<folder>/name (not written when null) and lang.ini (not written when null).
    void language(const QString& AFolder, const QByteArray& AName, const QByteArray& AIni = QByteArray()) {
        const QString dir = path(QStringLiteral("Lang/") + AFolder);
        ASSERT_TRUE(QDir().mkpath(dir));
        if (!AName.isNull()) ASSERT_TRUE(testutil::writeFile(dir + QStringLiteral("/name"), AName));
        if (!AIni.isNull()) ASSERT_TRUE(testutil::writeFile(dir + QStringLiteral("/lang.ini"), AIni));
    }
    QStringList menu() const {
        QStringList out;
        for (QAction* a : form->mLangList()->actions()) out << a->text() + (a->isChecked() ? QStringLiteral("*") : QString());
        return out;
    }
    QAction* action(const char* AName) const { return form->findChild<QAction*>(QLatin1String(AName)); }
};

const QByteArray kDeutsch = "[Form1.Captions]\n"
                            "Fullscreen1=Vollbild\n"
                            "Workzones1=Zonen\n"
                            "Default1=Standard\n"
                            "[Form1.Hints]\n"
                            "SpeedButton2=Abspielen\n"
                            "tbBroadcastOn=Senden\n"
                            "tbj1=Jingle\n"
                            "[Form1.MenuItems]\n"
                            "DZone='Zusatz'\n"
                            "[Log.Columns]\n"
                            "c2=Ereignis\n"
                            "[Strings]\n"
                            "s73=Statustext\n";

// Folders with a usable "name" file (of two characters or more) are listed, sorted by display
// name; the chosen one (case ignored) is checked. A longer folder name is kept whole.
TEST_F(LangTest, MenuListsUsableFolders) {
    language(QStringLiteral("En"), "English\r\n");
    language(QStringLiteral("Deutsch"), "\xEF\xBB\xBF" "Deutsch\nsecond line");
    language(QStringLiteral("X"), "Single");
    language(QStringLiteral("Fr"), QByteArray());
    language(QStringLiteral("Es"), "");
    language(QStringLiteral("It"), "\n");
    com_settings::SystemIni()->SetLangDir(QStringLiteral("en"));
    Start();
    EXPECT_EQ(menu(), (QStringList{QStringLiteral("Deutsch"), QStringLiteral("English*")}));
    EXPECT_EQ(form->mLangList()->actions().first()->data().toString(), QStringLiteral("Deutsch"));
}

// Choosing a language stores its folder, saves system.ini and retranslates the window once the
// message arrives: captions, hints, menu items, copies, shortcut and zone hints, the jingle
// hint format, the log columns, the status panel's hint and the accessible names. A later file
// that does not name a text leaves it as it is.
TEST_F(LangTest, SwitchTranslatesTheWindow) {
    language(QStringLiteral("En"), "English", "[Form1.Hints]\nSpeedButton2=Play\n");
    language(QStringLiteral("Deutsch"), "Deutsch", kDeutsch);
    com_settings::SystemIni()->SetLangDir(QStringLiteral("En"));
    // The event log with its list (the window shows its columns).
    cv_report::CreateMainLog();
    Start();
    // Items of later parts of the window, as they will be named.
    auto* tbWz2 = form->findChild<QToolButton*>(QStringLiteral("tbWz2"));
    auto* tbWzAdd = form->findChild<QToolButton*>(QStringLiteral("tbWzAdd"));
    ASSERT_TRUE(tbWz2 && tbWzAdd);
    for (const char* name : {"Default3"}) {
        auto* a = new QAction(form.get());
        a->setObjectName(QLatin1String(name));
    }
    const QString ctrlE = form->tbBroadcastOn()->toolTip();

    QAction* deutsch = form->mLangList()->actions().first();
    deutsch->trigger();
    EXPECT_EQ(com_settings::SystemIni()->GetLangDir(), QStringLiteral("Deutsch"));
    EXPECT_TRUE(testutil::readFile(path(QStringLiteral("system.ini"))).contains("Deutsch"));
    EXPECT_TRUE(deutsch->isChecked());
    EXPECT_EQ(action("Fullscreen1")->text(), QStringLiteral("Full Screen")) << "translated only when the message arrives";
    clock.advance(1);

    EXPECT_EQ(action("Fullscreen1")->text(), QStringLiteral("Vollbild"));
    EXPECT_EQ(action("DZone")->text(), QStringLiteral("Zusatz"));
    THvButton* play = form->Button("SpeedButton2");
    EXPECT_EQ(play->toolTip(), QStringLiteral("Abspielen"));
    EXPECT_EQ(play->accessibleName(), QStringLiteral("Abspielen"));
    EXPECT_EQ(form->tbBroadcastOn()->toolTip(), QStringLiteral("Senden (Ctrl+E)"));
    EXPECT_EQ(action("Default3")->text(), QStringLiteral("Standard"));
    EXPECT_EQ(tbWz2->toolTip(), QStringLiteral("Zonen: 2"));
    EXPECT_EQ(tbWzAdd->toolTip(), QStringLiteral("Zonen: Zusatz"));
    EXPECT_EQ(plmain::JingleHintFormat(), QStringLiteral("Jingle: %s"));
    QAbstractItemModel* log = form->lvReport()->model();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Ereignis"));
    EXPECT_EQ(log->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Time"));
    EXPECT_EQ(form->StatusBar1()->Panels().GetItem(2)->Hint(), QStringLiteral("Statustext"));
    EXPECT_EQ(com_settings::LangStrings[73], QStringLiteral("Statustext"));

    // Back to "En": what its file does not name is the built-in text again, the shortcut text
    // is there once.
    form->mLangList()->actions().last()->trigger();
    clock.advance(1);
    EXPECT_EQ(play->toolTip(), QStringLiteral("Play"));
    EXPECT_EQ(play->accessibleName(), QStringLiteral("Play"));
    EXPECT_EQ(action("Fullscreen1")->text(), QStringLiteral("Full Screen"));
    EXPECT_EQ(action("DZone")->text(), QStringLiteral("Additional"));
    EXPECT_EQ(form->tbBroadcastOn()->toolTip(), ctrlE);
    EXPECT_EQ(log->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Event"));
    EXPECT_EQ(com_settings::LangStrings[73], com_settings::BuiltInLangString(73));
}

// Every caption, hint, accessible name and log column title of the window as built, by object.
QMap<QString, QString> WindowTexts(QWidget* AWindow, QAbstractItemModel* ALog) {
    QMap<QString, QString> out;
    QList<QObject*> objects = AWindow->findChildren<QObject*>();
    objects.prepend(AWindow);
    for (QObject* o : objects) {
        if (!o->isWidgetType() && !qobject_cast<QAction*>(o)) continue;
        // Objects without a name are told apart by their place among their parent's children.
        QString key;
        for (const QObject* p = o; p; p = p->parent())
            key.prepend(p->objectName() + QLatin1Char('#') + QString::number(p->parent() ? p->parent()->children().indexOf(p) : 0) + QLatin1Char('/'));
        QString v;
        if (lang_1::GetTextProp(o, QStringLiteral("Caption"), v)) out[key + QStringLiteral("caption")] = v;
        if (lang_1::GetTextProp(o, QStringLiteral("Hint"), v)) out[key + QStringLiteral("hint")] = v;
        if (auto* w = qobject_cast<QWidget*>(o)) out[key + QStringLiteral("name")] = w->accessibleName();
    }
    for (int i = 0; ALog && i < ALog->columnCount(); ++i)
        out[QStringLiteral("log column %1").arg(i)] = ALog->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
    return out;
}

// A language whose file names the window's sections, then the shipped English: every caption,
// hint, accessible name and log column title is its built-in text again, and the statistics
// line follows the fixed message "Tracks" of each language at once.
TEST_F(LangTest, SwitchBackGivesTheBuiltInTexts) {
    language(QStringLiteral("En"), "English", "[Strings]\ns3=Tracks\n");
    language(QStringLiteral("De"), "Deutsch",
             kDeutsch + "[Form1.Captions]\nFile1=Datei\nView1=Ansicht\n[Form1.MenuHints]\naSave=Speichern\n"
                        "[Form1.Commands]\naOpen=Öffnen\n[Form1.AHints]\naNew=Neu\n[TranslationStrings]\nLog=Protokoll\n"
                        "Silence detector=Stille\n[Strings]\ns3=Titel\n");
    com_settings::SystemIni()->SetLangDir(QStringLiteral("En"));
    cv_report::CreateMainLog();
    Start();
    QAbstractItemModel* log = form->lvReport()->model();
    ASSERT_NE(log, nullptr);
    auto* tracks = form->findChild<QLabel*>(QStringLiteral("lbTracks"));
    ASSERT_NE(tracks, nullptr);
    const auto statistics = [&] {
        clock.advance(300);
        return tracks->text();
    };
    EXPECT_TRUE(statistics().startsWith(QStringLiteral("Tracks: 0"))) << tracks->text().toStdString();
    const QMap<QString, QString> builtIn = WindowTexts(form.get(), log);

    form->mLangList()->actions().first()->trigger(); // Deutsch
    clock.advance(1);
    EXPECT_EQ(form->findChild<QMenu*>(QStringLiteral("File1"))->title(), QStringLiteral("Datei"));
    EXPECT_EQ(action("aOpen")->text(), QStringLiteral("Öffnen"));
    EXPECT_TRUE(tracks->text().startsWith(QStringLiteral("Titel: 0"))) << tracks->text().toStdString();
    EXPECT_NE(WindowTexts(form.get(), log), builtIn);

    form->mLangList()->actions().last()->trigger(); // English
    clock.advance(1);
    EXPECT_TRUE(tracks->text().startsWith(QStringLiteral("Tracks: 0"))) << tracks->text().toStdString();
    const QMap<QString, QString> back = WindowTexts(form.get(), log);
    for (auto it = builtIn.cbegin(); it != builtIn.cend(); ++it)
        EXPECT_EQ(back.value(it.key()), it.value()) << it.key().toStdString();
}

// The language folders shipped with the program: English and Russian are offered, English
// first; a fresh start shows no Cyrillic text, with or without the folders; Russian gives the
// Russian statistics and status texts.
TEST_F(LangTest, ShippedLanguages) {
    const auto cyrillic = [](const QString& AText) {
        for (const QChar c : AText)
            if (c.unicode() >= 0x400 && c.unicode() < 0x530) return true;
        return false;
    };
    const auto statusTexts = [&] {
        QStringList out;
        for (int i = 0; i < form->StatusBar1()->Panels().Count(); ++i) out << form->StatusBar1()->Panels()[i]->Text();
        out << form->findChild<QLabel*>(QStringLiteral("lbTracks"))->text();
        return out;
    };
    for (const bool shipped : {false, true}) {
        SCOPED_TRACE(shipped ? "with the shipped folders" : "without language folders");
        if (shipped) {
            for (const char* folder : {"En", "Ru"}) {
                const QString from = testutil::sourcePath("data/Lang/") + QLatin1String(folder);
                for (const char* file : {"name", "lang.ini"}) {
                    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Lang/")) + QLatin1String(folder)));
                    ASSERT_TRUE(QFile::copy(from + QLatin1Char('/') + QLatin1String(file),
                                            path(QStringLiteral("Lang/%1/%2").arg(QLatin1String(folder), QLatin1String(file)))));
                }
            }
        }
        Start();
        clock.advance(300);
        EXPECT_EQ(menu(), shipped ? (QStringList{QStringLiteral("English*"), QStringLiteral("Русский")}) : QStringList());
        for (int i = 0; i < com_settings::kLangStringCount; ++i) EXPECT_FALSE(cyrillic(com_settings::LangStrings[size_t(i)])) << i;
        const QStringList status = statusTexts();
        EXPECT_FALSE(cyrillic(status.join(QLatin1Char('|')))) << status.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(status.contains(QStringLiteral("Silence detector: Off"))) << status.join(QLatin1Char('|')).toStdString();
        if (shipped) {
            form->mLangList()->actions().last()->trigger();
            clock.advance(300);
            const QStringList ru = statusTexts();
            EXPECT_TRUE(ru.contains(QStringLiteral("Детектор тишины: Bыкл"))) << ru.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(ru.last().startsWith(QStringLiteral("Треков: 0"))) << ru.last().toStdString();
        }
        TearDown();
        SetUp();
    }
}

// Language files that are missing, binary or hold a section without keys change nothing and
// keep the built-in texts.
TEST_F(LangTest, BadLanguageFilesKeepTheTexts) {
    const QByteArray binary("\x00\xff\xfe[Form1.Hints\x00\n=\n\xc3\x28", 16);
    struct Row {
        const char* folder;
        QByteArray ini;
    } rows[] = {{"Missing", QByteArray()}, {"Binary", binary}, {"Empty", "[Form1.Captions]\n[Form1.Hints]\n"}};
    for (const Row& r : rows) language(QLatin1String(r.folder), r.folder, r.ini);
    Start();
    const QString play = form->Button("SpeedButton2")->toolTip();
    const QString full = action("Fullscreen1")->text();
    const QString s31 = com_settings::LangStrings[31];
    for (const Row& r : rows) {
        SCOPED_TRACE(r.folder);
        com_settings::SystemIni()->SetLangDir(QLatin1String(r.folder));
        form->TranslateUI();
        EXPECT_EQ(form->Button("SpeedButton2")->toolTip(), play);
        EXPECT_EQ(action("Fullscreen1")->text(), full);
        EXPECT_EQ(com_settings::LangStrings[31], s31);
    }
}

} // namespace
