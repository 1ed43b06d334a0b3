/*
 * Checks how ini language files translate a dialog's captions and hints and how they fill the
 * table of fixed messages. The fixture writes a small language file into a temporary folder; a
 * test then builds a dialog and hands both to TranslateComponent, or loads the file into the
 * process-wide LangStrings. Because that table is shared, it is reset after each fixture test, and
 * the tests that read built-in texts rely on this. The folder test reads the language folders from
 * the source tree instead.
 */
#include "com_settings_lang.h"
#include "hv_inifile.h"
#include "hv_utils_ui.h"
#include "lang_1.h"
#include "test_util.h"

#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <map>

namespace {

// A dialog "Form1" with a frame "Frame1" on it.
struct Form {
    // The widgets below are Qt children of this dialog, directly or through the tabs or the frame,
    // so the raw pointers stay valid as long as the Form and nothing deletes them.
    QDialog dlg;
    QLabel* label;
    QPushButton* button;
    QGroupBox* group;
    QTabWidget* tabs;
    QWidget* page;
    QMenu* menu;
    QAction* action;
    QWidget* frame;
    QLabel* frameLabel;
    QLabel* frameCommon;

    Form() {
        dlg.setObjectName("Form1");
        dlg.setWindowTitle("Form caption");
        auto* lay = new QVBoxLayout(&dlg);
        label = new QLabel("Volume", &dlg);
        label->setObjectName("Label1");
        button = new QPushButton("Cancel", &dlg);
        // This button can be translated two ways: by its name (btnOk=OK) or by its text
        // (cancel=Abbrechen). The expected "OK" shows that the name wins.
        button->setObjectName("btnOk");
        button->setToolTip("old hint");
        group = new QGroupBox("Options", &dlg);
        group->setObjectName("GroupBox1");
        tabs = new QTabWidget(&dlg);
        // Made without a parent because addTab hands it to the tab widget. Its caption is the
        // tab's text, so the key tsGeneral has to end up in tabText(0).
        page = new QWidget;
        page->setObjectName("tsGeneral");
        tabs->addTab(page, "General");
        menu = new QMenu("File", &dlg);
        menu->setObjectName("mnuFile");
        action = menu->addAction("Cancel");
        // There is no actCancel key in the captions, so only the whole-text entry can change this
        // action. That entry is spelled "cancel", so the match must ignore case.
        action->setObjectName("actCancel");
        frame = new QWidget(&dlg);
        frame->setObjectName("Frame1");
        // This property is what makes the plain widget a frame. With withFrames false, the labels
        // inside it must keep their texts.
        frame->setProperty(hv_utils::kFrameProperty, true);
        frameLabel = new QLabel("Inner", frame);
        frameLabel->setObjectName("lblInFrame");
        frameCommon = new QLabel("Cancel", frame);
        frameCommon->setObjectName("lblCommon");
        for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(button), static_cast<QWidget*>(group),
                           static_cast<QWidget*>(tabs), frame})
            lay->addWidget(w);
    }
};

// "@" stands for the dialog itself, the other caption keys for object names, and NoSuchComponent
// must be passed over without harm. [TranslationStrings] is keyed by the old text instead of a
// name, and [Strings] by "s" plus the message index.
const char* kLang =
    "[Form1.Captions]\r\n"
    "@=' Translated form '\r\n"
    "Label1=' Lautstärke '\r\n"
    "btnOk=OK\r\n"
    "GroupBox1=''It''s''\r\n"
    "tsGeneral=Allgemein\r\n"
    "mnuFile=Datei\r\n"
    "lblInFrame=Innen\r\n"
    "NoSuchComponent=x\r\n"
    "[Form1.Hints]\r\n"
    "btnOk=Bestätigen\r\n"
    "[TranslationStrings]\r\n"
    "cancel=Abbrechen\r\n"
    "Options=\r\n"
    "[Strings]\r\n"
    "s3=Titel\r\n"
    "s45=Line one\tLine two\r\n";

} // namespace

class Lang : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString langFile;
    void SetUp() override {
        // The path also creates the folder "Lang", which a later test passes as a file that exists
        // but cannot be read.
        langFile = dir.filePath("Lang/De/lang.ini");
        // The three leading bytes are a UTF-8 byte order mark. If it were not skipped, the first
        // section header would not be recognised and the captions would stay untranslated.
        ASSERT_TRUE(testutil::writeFile(langFile, QByteArray("\xEF\xBB\xBF") + QByteArray(kLang)));
    }
    // Without this, "Titel" loaded by one test would still be in the table when another expects
    // the built-in "Tracks".
    void TearDown() override { com_settings::ResetLangStrings(); }
};

TEST_F(Lang, CaptionsQuotesWholeTextsAndFrames) {
    Form f;
    lang_1::TranslateComponent(&f.dlg, langFile, "Form1.Captions", "Caption", false);
    EXPECT_EQ(f.dlg.windowTitle(), " Translated form ");
    EXPECT_EQ(f.label->text(), " Lautstärke "); // a quoted caption keeps its outer spaces
    EXPECT_EQ(f.button->text(), "OK");
    EXPECT_EQ(f.group->title(), "It's");
    EXPECT_EQ(f.tabs->tabText(0), "Allgemein");
    EXPECT_EQ(f.menu->title(), "Datei");
    EXPECT_EQ(f.action->text(), "Abbrechen");     // whole-text translation reaches actions
    EXPECT_EQ(f.frameLabel->text(), "Inner");     // only inside a frame: needs withFrames
    EXPECT_EQ(f.frameCommon->text(), "Cancel");
    EXPECT_EQ(f.button->toolTip(), "old hint");

    // A fresh form is needed, since f already carries translated texts and "Cancel" would no
    // longer be there to match.
    Form g;
    g.group->setTitle("Options"); // empty translation: unchanged
    lang_1::TranslateComponent(&g.dlg, langFile, "Form1.Captions", "Caption", true);
    EXPECT_EQ(g.frameLabel->text(), "Innen");
    EXPECT_EQ(g.frameCommon->text(), "Abbrechen");

    // Same component names, but another section and property: only the tool tip is expected to
    // change here, just as the caption pass left it alone.
    lang_1::TranslateComponent(&g.dlg, langFile, "Form1.Hints", "Hint", false);
    EXPECT_EQ(g.button->toolTip(), "Bestätigen");
}

TEST_F(Lang, MissingOrUnreadableFileKeepsBuiltInTexts) {
    for (const QString& file : {dir.filePath("missing.ini"), dir.filePath("Lang")}) { // a folder cannot be read
        Form f;
        lang_1::TranslateComponent(&f.dlg, file, "Form1.Captions", "Caption", true);
        EXPECT_EQ(f.label->text(), "Volume");
        EXPECT_EQ(f.dlg.windowTitle(), "Form caption");
        com_settings::LoadLangStringsFrom(file);
        // Index 3 is a good probe because the fixture's readable file would turn it into "Titel".
        EXPECT_EQ(com_settings::LangStrings[3], "Tracks");
    }
}

TEST_F(Lang, FixedMessagesLoadWithTabsAsLineBreaks) {
    EXPECT_EQ(com_settings::LangStrings[34], "S|M|T|W|T|F|S");
    EXPECT_EQ(com_settings::LangStrings[46], "> right-click: seek \r\n> middle-click: switch mode");
    EXPECT_TRUE(com_settings::LangStrings[11].isEmpty());
    EXPECT_EQ(com_settings::LangStrings[3], "Tracks");
    com_settings::LoadLangStringsFrom(langFile);
    EXPECT_EQ(com_settings::LangStrings[3], "Titel");
    // A tab in the file stands for a line break, as an ini value has to fit on one line.
    EXPECT_EQ(com_settings::LangStrings[45], "Line one\r\nLine two");
    // The file has no s28, so loading must leave that message as built in and not clear it.
    EXPECT_EQ(com_settings::LangStrings[28], "You don't have permission to perform this action.");
}

// The language folders shipped beside the program: "En" gives every fixed message exactly as
// built in (so a copy without its folders reads the same), "Ru" the Russian texts of the
// messages that have them, the others as built in. No built-in text is in another script.
TEST_F(Lang, ShippedLanguageFolders) {
    const QString shipped = testutil::sourcePath("data/Lang");
    EXPECT_EQ(com_settings::ReadLanguageName(shipped + "/En"), "English");
    EXPECT_EQ(com_settings::ReadLanguageName(shipped + "/Ru"), "Русский");
    for (int i = 0; i < com_settings::kLangStringCount; ++i) {
        const QString builtIn = com_settings::BuiltInLangString(i);
        for (const QChar c : builtIn) ASSERT_LT(c.unicode(), 0x80) << "s" << i;
    }
    // Each key read alone over a table of markers: the file names all 75 and gives the built-in text.
    const THvMemIniFile en(shipped + "/En/lang.ini");
    ASSERT_FALSE(en.ReadError());
    EXPECT_EQ(en.ReadSection("Strings").size(), com_settings::kLangStringCount);
    for (int i = 0; i < com_settings::kLangStringCount; ++i) {
        // The marker exposes gaps: a key absent from the file would leave "~missing" here, while
        // over the built-in table the missing key would go unnoticed.
        com_settings::LangStrings[size_t(i)] = QStringLiteral("~missing");
    }
    com_settings::LoadLangStringsFrom(shipped + "/En/lang.ini");
    for (int i = 0; i < com_settings::kLangStringCount; ++i)
        EXPECT_EQ(com_settings::LangStrings[size_t(i)], com_settings::BuiltInLangString(i)) << "s" << i;

    // Starts again from the built-in texts, so messages the Russian file lacks can be compared
    // with BuiltInLangString.
    com_settings::ResetLangStrings();
    com_settings::LoadLangStringsFrom(shipped + "/Ru/lang.ini");
    const std::map<int, QString> russian = {
        {0, "Ошибка: генератор не запущен!"},
        {1, "Сохранить текущий плейлист?"},
        {2, "Ошибка: база не запущена! Функция поиска в базе будет недоступна."},
        {3, "Треков"},
        {4, "Больше ничего не найдено!"},
        {5, "Детектор тишины"},
        {6, "Приоритет"},
        {7, "Bкл"},
        {8, "Bыкл"},
        {9, "Настройки вступят в силу после перезапуска программы."},
        {10, "Внимание! Удалятся файлы с диска. Продолжить?"},
        {12, "Ошибка: не введено имя файла или команды!"},
        {13, "Ошибка: плейлист не может быть запущен поверх эфира!"},
        {33, "Настройки вступят в силу после перезапуска программы. Перезапустить сейчас?"}};
    for (int i = 0; i < com_settings::kLangStringCount; ++i) {
        const auto it = russian.find(i);
        EXPECT_EQ(com_settings::LangStrings[size_t(i)], it != russian.end() ? it->second : com_settings::BuiltInLangString(i))
            << "s" << i;
    }
}

TEST(LangDequote, Values) {
    EXPECT_EQ(lang_1::DequoteValue("'a''b'"), "a'b");
    // An opening quote without a closing one is part of the text and stays.
    EXPECT_EQ(lang_1::DequoteValue("'open"), "'open");
    EXPECT_EQ(lang_1::DequoteValue("''"), "");
    EXPECT_EQ(lang_1::DequoteValue("plain"), "plain");
}
