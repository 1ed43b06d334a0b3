// The preset menus over a real folder of preset files.
#include "cv_preset.h"
#include "test_util.h"
#include "widget_kit.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

namespace {

// Runs TPresetManager over a temporary folder and reads the result from the two menus it fills.
// UpdateMenus lists the folder into the load and delete menus; triggering an entry then calls the
// load callback or removes the file, and the tests compare the recorded names, the files left and
// the menu texts. The menus belong to the fixture and outlive the managers, so each UpdateMenus
// has to replace what was there.
class PresetMenus : public testkit::WidgetTest {
protected:
    QString Folder() const { return dir.path() + QLatin1Char('/'); }
    void Touch(const QString& AName) { testutil::writeFile(dir.filePath(AName), "x"); }
    static QStringList Texts(const QMenu& AMenu) {
        QStringList out;
        // A separator has no text of its own, so it is written as "-" to make its place visible in
        // the comparison.
        for (const QAction* a : AMenu.actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }

    QTemporaryDir dir;
    QMenu load, del;
    QStringList loaded;
};

TEST_F(PresetMenus, EmptyOrMissingFolderShowsNoPresets) {
    // The second pass starts with the "(Default)" entries of the first still in both menus, so the
    // first check also proves that old entries are removed.
    for (const QString& folder : {Folder(), Folder() + QStringLiteral("missing/")}) {
        TPresetManager m(folder, &load, &del, nullptr, [&](const QString& F) { loaded << F; }, QStringLiteral("cmp"));
        m.UpdateMenus();
        EXPECT_EQ(Texts(load), QStringList({"(no presets)"}));
        EXPECT_EQ(Texts(del), QStringList({"(no presets)"}));
        EXPECT_FALSE(load.actions()[0]->isEnabled());
        EXPECT_FALSE(del.actions()[0]->isEnabled());
        m.IncludeDefaultPreset = true;
        m.UpdateMenus();
        EXPECT_EQ(Texts(load), QStringList({"(Default)", "-", "(no presets)"}));
        load.actions()[0]->trigger();
        // The default preset reaches the load callback as an empty file name.
        EXPECT_EQ(loaded, QStringList({QString()}));
        loaded.clear();
    }
}

// Only the extension's files of the folder itself, by name ignoring case; "&" kept in the file
// the entry loads or deletes.
TEST_F(PresetMenus, ListsTheFolderByNameAndKeepsAmpersands) {
    for (const char* n : {"b.cmp", "A&B.cmp", "c.CMP", "notes.txt", "x.cmpx", "cmp"}) Touch(QLatin1String(n));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sub")));
    // A folder whose name ends in the extension must not be listed as a preset.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("folder.cmp")));
    Touch(QStringLiteral("sub/z.cmp"));
    EXPECT_EQ(TPresetManager::GetPresetList(Folder(), QStringLiteral("cmp")),
              QStringList({dir.filePath("A&B.cmp"), dir.filePath("b.cmp"), dir.filePath("c.CMP")}));

    TPresetManager m(Folder(), &load, &del, nullptr, [&](const QString& F) { loaded << F; }, QStringLiteral("cmp"));
    QStringList deleted;
    m.OnDeletePreset = [&](const QString& F) { deleted << F; };
    m.UpdateMenus();
    // QMenu takes a single "&" as the mark of a shortcut letter, so the text doubles it; the
    // callback below still gets the real name.
    EXPECT_EQ(Texts(load), QStringList({"A&&B", "b", "c"}));
    EXPECT_EQ(Texts(del), QStringList({"A&&B", "b", "c"}));
    load.actions()[0]->trigger();
    EXPECT_EQ(loaded, QStringList({dir.filePath("A&B.cmp")}));

    // A vetoed delete keeps the file and the menus.
    bool allow = false;
    // The handler gets the permission by reference, and the local flag lets the same handler
    // refuse first and agree later.
    m.OnBeforeDeletePreset = [&](bool& A) { A = allow; };
    del.actions()[0]->trigger();
    EXPECT_TRUE(QFile::exists(dir.filePath("A&B.cmp")));
    EXPECT_TRUE(deleted.isEmpty());
    // Allowed: that file goes and the menus follow.
    allow = true;
    del.actions()[0]->trigger();
    EXPECT_FALSE(QFile::exists(dir.filePath("A&B.cmp")));
    EXPECT_TRUE(QFile::exists(dir.filePath("b.cmp")));
    EXPECT_EQ(deleted, QStringList({dir.filePath("A&B.cmp")}));
    EXPECT_EQ(Texts(load), QStringList({"b", "c"}));
    EXPECT_TRUE(Service.messages().empty());

    // A file gone meanwhile: the error, and the menus rebuilt without it.
    ASSERT_TRUE(QFile::remove(dir.filePath("b.cmp")));
    del.actions()[0]->trigger();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Unable to delete preset"));
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(Texts(del), QStringList({"c"}));
}

TEST_F(PresetMenus, NamePromptGoesThroughTheInstalledBox) {
    QString v = QStringLiteral("old");
    cv_preset::SetNamePrompt({});
    // Without an installed prompt the question counts as cancelled and the value stays "old", as
    // the text recorded below shows.
    EXPECT_FALSE(cv_preset::AskPresetName(QStringLiteral("Save"), QStringLiteral("Preset name"), v));
    QString asked;
    cv_preset::SetNamePrompt([&](const QString& C, const QString& P, QString& V) {
        asked = C + "/" + P + "/" + V;
        V = QStringLiteral("new");
        return true;
    });
    EXPECT_TRUE(cv_preset::AskPresetName(QStringLiteral("Save"), QStringLiteral("Preset name"), v));
    EXPECT_EQ(asked, QStringLiteral("Save/Preset name/old"));
    EXPECT_EQ(v, QStringLiteral("new"));
    // The installed prompt outlives the test and refers to its local variable, so it has to be
    // taken out here.
    cv_preset::SetNamePrompt({});
}

} // namespace
