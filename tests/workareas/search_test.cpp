// The library search frame over a real SQLite library: the query it builds, the status, rows
// read only when shown, folder mode with its scan thread and the track editor's stepping over
// the message bus.
#include "BaseType.h"
#include "HvTagsList.h"
#include "HvVirtualTrees.h"
#include "TagEdit.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "db_sqlite.h"
#include "fr_search.h"
#include "frames_services.h"
#include "hv_utils_dpi.h"
#include "messagebus.h"
#include "messagewindow.h"
#include "mainwindowhandle.h"
#include "test_util.h"
#include "thrd_CuemarkLauncher.h"
#include "widget_kit.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

namespace {

TEST(SearchQuery, OrderClauseAndStatus) {
    struct {
        int Column, Dir;
        bool MySQL;
        const char* Clause;
    } const cases[] = {
        {1, 1, false, "ORDER BY title  COLLATE NOCASEACC ASC"},
        {1, -1, false, "ORDER BY title  COLLATE NOCASEACC DESC"},
        {1, 1, true, "ORDER BY title ASC"},
        {3, 1, true, "ORDER BY `T`.`fn` ASC"},
        {fr_search::colPrelisten, 1, false, ""},
        {fr_search::colTags, 1, false, ""},
        {-1, 1, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fr_search::OrderClause(c.Column, c.Dir, c.MySQL), QString::fromLatin1(c.Clause)) << c.Column;
    EXPECT_EQ(fr_search::StatusText(1000, 1000, QStringLiteral("tracks")), QStringLiteral("1000+ tracks"));
    EXPECT_EQ(fr_search::StatusText(999, 1000, QStringLiteral("tracks")), QStringLiteral("999 tracks"));
    EXPECT_EQ(fr_search::StatusText(5000, 0, QStringLiteral("tracks")), QStringLiteral("5000 tracks"));
}

class SearchFrame : public testkit::WidgetTest {
protected:
    SearchFrame() {
        com_settings::SetProgramDir(dir.path() + QLatin1Char('/'));
        com_settings::UnitInit();
        com_settings::SetUserDir(dir.path() + QLatin1Char('/'));
        com_settings::SetCurrentProfile(&profile);
        TDatabaseParams params;
        params.DBPath = dir.filePath(QStringLiteral("tracks.db"));
        params.UsrDir = dir.path();
        TagEdit::InitDatabase(aiSQLite, params);
        TagEdit::InstallServices();
    }
    ~SearchFrame() override {
        frame.reset();
        if (dmSQLite) dmSQLite->Disconnect();
        TagEdit::Shutdown();
        TdmSQLite::ResetConnectionDefinitions();
        frames_services::ResetServices();
        com_settings::SetCurrentProfile(nullptr);
        com_settings::UnitFinal();
    }
    // A library "Main" of ACount files (their tags in the tag cache): even ones have "love" in
    // the title, every fourteenth from the seventh has blank tags.
    qint32 Library(int ACount) {
        qint32 id = -1;
        EXPECT_TRUE(dmSQLite->LibraryCreate(QStringLiteral("Main"), id));
        const QString music = dir.filePath(QStringLiteral("lib"));
        QDir().mkpath(music);
        dmSQLite->RunInTransaction([&](db_backend::TDbConnection&) {
            for (int i = 0; i < ACount; ++i) {
                const QString n = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
                const QString fn = music + QStringLiteral("/Band %1 - Song %1.mp3").arg(n);
                testutil::writeFile(fn, QByteArray("x"));
                const qint64 t = dmSQLite->GetTrackId(fn, true);
                TPlaylistEntry e;
                e.Title = i % 2 == 0 ? QStringLiteral("My love %1").arg(n) : QStringLiteral("Song %1").arg(n);
                e.Artist = QStringLiteral("Band %1").arg(n);
                if (i % 14 == 7) e.Title.clear(), e.Artist.clear();
                e.Duration = 180000 + i;
                dmSQLite->CacheSet(fn, t, e, crTag);
                dmSQLite->CacheSet(fn, t, e, crLength);
                dmSQLite->LibraryAddTrack(id, t, fn);
            }
        });
        return id;
    }
    void Make() {
        frame = std::make_unique<TSearchFr>();
        frame->resize(800, 300);
        frame->Init(true);
        frame->show();
    }
    QString Status() const { return frame->lbStatus->text(); }

    QTemporaryDir dir;
    TProfile profile;
    std::unique_ptr<TSearchFr> frame;
};

// A title search over a library: the statement ends with the sort and the limit, the status
// says the limit was reached, and only the rows that were shown read their tracks.
TEST_F(SearchFrame, TitleSearchLimitAndLazyRows) {
    const qint32 lib = Library(3300);
    Make();
    frame->SetLibraryId(lib);
    EXPECT_EQ(frame->btSource->text(), QStringLiteral(" Main"));
    frame->edSearch->setText(QStringLiteral("love"));
    frame->DoSearch();
    EXPECT_TRUE(frame->SearchQuery().endsWith(QStringLiteral("ORDER BY title  COLLATE NOCASEACC ASC LIMIT 1000")))
        << frame->SearchQuery().toStdString();
    EXPECT_EQ(frame->TotalTracks(), 1000);
    EXPECT_EQ(Status(), QStringLiteral("1000+ tracks"));
    testkit::ProcessPaints();
    EXPECT_GT(frame->Model()->LoadedRows(), 0);
    EXPECT_LT(frame->Model()->LoadedRows(), 100) << "only the painted rows read their track";
    for (int r = 0; r < 5; ++r) EXPECT_TRUE(frame->Model()->CellText(r, 1).contains(QStringLiteral("love"))) << r;

    // Fewer matches than the limit: the exact count.
    com_settings::PlayerIni()->SearchMaxResults = 2000;
    frame->DoSearch();
    EXPECT_EQ(Status(), QStringLiteral("1650 tracks"));

    // Sorting by Prelisten adds no ORDER BY; a header click on Title twice sorts descending.
    frame->HeaderClick(fr_search::colPrelisten);
    EXPECT_FALSE(frame->SearchQuery().contains(QStringLiteral("ORDER BY")));
    frame->HeaderClick(1);
    frame->HeaderClick(1);
    EXPECT_TRUE(frame->SearchQuery().contains(QStringLiteral("ORDER BY title  COLLATE NOCASEACC DESC")));
    EXPECT_EQ(frame->SearchSortDir(), -1);

    // Blank tags: artist and title come from the file name.
    frame->edSearch->setText(QStringLiteral("Band 000007 -"));
    frame->SetFieldIdx(7);
    frame->DoSearch();
    ASSERT_EQ(frame->TotalTracks(), 1);
    EXPECT_EQ(frame->Model()->CellText(0, 0), QStringLiteral("Band 000007"));
    EXPECT_EQ(frame->Model()->CellText(0, 1), QStringLiteral("Song 000007"));
    EXPECT_EQ(frame->Model()->CellText(0, 2), QStringLiteral("03:00"));
}

// The filter record: a tempo search leaves nothing behind, the tag filter goes to its side,
// outside text never breaks the statement, and a removed library leaves no source.
TEST_F(SearchFrame, FilterRecordAndBadInput) {
    const qint32 lib = Library(30);
    Make();
    frame->SetLibraryId(lib);
    frame->SetFieldIdx(10);
    frame->edSearch->setText(QStringLiteral("120"));
    frame->DoSearch();
    EXPECT_EQ(frame->QueryParams().BPM, QStringLiteral("120"));
    frame->SetFieldIdx(0);
    frame->edSearch->setText(QStringLiteral("love"));
    frame->DoSearch();
    EXPECT_TRUE(frame->QueryParams().BPM.isEmpty());
    EXPECT_EQ(frame->TotalTracks(), 15);

    frame->TagsList->SetTagsString(QStringLiteral("Rock\tPop"));
    frame->DoSearch();
    EXPECT_EQ(frame->QueryParams().TagsString, QStringLiteral("Rock\tPop"));
    EXPECT_TRUE(frame->QueryParams().ExcludeTagsString.isEmpty());
    frame->TagsList->SetTagsString(QString());

    for (const char* text : {"it's", "100%", "a_b", "x;DROP TABLE tracks2;--", "\"", "%"}) {
        frame->edSearch->setText(QString::fromUtf8(text));
        frame->DoSearch();
        EXPECT_GE(frame->TotalTracks(), 0) << text;
    }
    frame->edSearch->setText(QStringLiteral("love"));
    frame->DoSearch();
    EXPECT_EQ(frame->TotalTracks(), 15) << "the library is still whole";

    ASSERT_TRUE(dmSQLite->LibraryDelete(lib));
    frame->SetLibraryId(lib);
    EXPECT_EQ(frame->LibraryId(), -1);
    EXPECT_EQ(frame->btSource->text(), QStringLiteral(" Select..."));
    frame->DoSearch();
    EXPECT_EQ(frame->TotalTracks(), 0);
}

// Folder mode: the scan shows its progress, the rows come from the folder, a new file is found
// after the folder changed, and a reconnected database gets the table again.
TEST_F(SearchFrame, FolderModeScansRefreshesAndRefills) {
    const QString music = dir.filePath(QStringLiteral("music"));
    QDir().mkpath(music + QStringLiteral("/sub"));
    for (const QString& name : {QStringLiteral("a.wav"), QStringLiteral("sub/b.wav"), QStringLiteral("c.txt")})
        ASSERT_TRUE(testutil::runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"),
                                                              music + QLatin1Char('/') + name.section(u'.', 0, 0) + QStringLiteral(".wav"),
                                                              QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("0.5")}));
    QFile::rename(music + QStringLiteral("/c.wav"), music + QStringLiteral("/c.txt"));
    Make();
    frame->SetFolder(music);
    EXPECT_EQ(frame->btSource->text(), QStringLiteral(" Folder: music"));
    frame->DoSearch();
    EXPECT_TRUE(Status().startsWith(QStringLiteral("Reading folder... "))) << Status().toStdString();
    ASSERT_TRUE(testkit::WaitUntil([&] { return frame->TotalTracks() == 2; }, 20000));
    EXPECT_EQ(Status(), QStringLiteral("2 tracks"));

    ASSERT_TRUE(testutil::runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"),
                                                          music + QStringLiteral("/d.wav"), QStringLiteral("trim"),
                                                          QStringLiteral("0"), QStringLiteral("0.5")}));
    ASSERT_TRUE(testkit::WaitUntil([&] { return frame->TotalTracks() == 3; }, 20000));

    dmSQLite->Reconnect();
    frame->DoSearch();
    EXPECT_EQ(frame->TotalTracks(), 3) << "the table is filled again on the new connection";
}

// A frame destroyed during a scan neither crashes nor waits for it.
TEST_F(SearchFrame, DestroyedDuringScan) {
    const QString music = dir.filePath(QStringLiteral("many"));
    QDir().mkpath(music);
    for (int i = 0; i < 2000; ++i) testutil::writeFile(music + QStringLiteral("/f%1.mp3").arg(i), QByteArray("x"));
    Make();
    frame->SetFolder(music);
    frame->DoSearch();
    EXPECT_TRUE(frame->Scanning());
    frame.reset();
    QTest::qWait(50);
}

// The track editor steps through the file rows: the next file as the exact record, the end as
// WM_STEP_TRACK_NONE; the result rows are the drag's entries in list order.
TEST_F(SearchFrame, TrackEditorStepsAndDragEntries) {
    const qint32 lib = Library(6);
    Make();
    fr_search::InstallSearchFrames();
    frame->SetLibraryId(lib);
    frame->SetFieldIdx(0);
    frame->DoSearch();
    ASSERT_EQ(frame->TotalTracks(), 6);

    QList<QByteArray> records;
    QList<quint32> posts;
    platform::MessageWindow peer([&](quint32 AMsg, quintptr, qintptr ALParam) -> qintptr {
        if (AMsg == platform::msg::WM_COPYDATA) {
            const auto* cd = reinterpret_cast<const platform::bus::CopyData*>(ALParam);
            records << cd->data;
            return 1;
        }
        posts << AMsg;
        return 0;
    });
    platform::bus::Endpoint endpoint(peer, {platform::msg::WM_COPYDATA, platform::msg::WM_STEP_TRACK_NONE});
    ASSERT_TRUE(endpoint.openAny());
    ASSERT_NE(frame->BusId(), 0u);

    frame->ResultList()->selectionModel()->select(frame->Model()->index(4, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(platform::bus::post(frame->BusId(), platform::msg::WM_STEP_TRACK_REQUEST, 1, qintptr(endpoint.id())));
    ASSERT_TRUE(testkit::WaitUntil([&] { return records.size() == 1; }, 10000));
    EXPECT_EQ(records.first(), thrd_CuemarkLauncher::CuemarkReplyRecord(frame->Model()->Row(5).FN));
    EXPECT_EQ(frame->PrelistenGetInitialIndex(), 5);
    ASSERT_TRUE(platform::bus::post(frame->BusId(), platform::msg::WM_STEP_TRACK_REQUEST, 1, qintptr(endpoint.id())));
    ASSERT_TRUE(testkit::WaitUntil([&] { return posts == QList<quint32>{platform::msg::WM_STEP_TRACK_NONE}; }, 10000));
    thrd_CuemarkLauncher::TakeUpdatedFiles();

    frame->ResultList()->selectionModel()->select(frame->Model()->index(1, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QStringList entries = frames_services::Services().DragSourceEntries(frame->ResultList());
    EXPECT_EQ(entries, (QStringList{frame->Model()->Row(1).FN, frame->Model()->Row(5).FN}));
    std::unique_ptr<QMimeData> mime(frame->Model()->mimeData({frame->Model()->index(5, 0), frame->Model()->index(1, 3)}));
    EXPECT_EQ(mime->urls(), (QList<QUrl>{QUrl::fromLocalFile(entries[0]), QUrl::fromLocalFile(entries[1])}));
    EXPECT_EQ(frame->PrelistenGetNextTrack(2), frame->Model()->Row(2).FN);
    EXPECT_EQ(frame->SelectedRows(), QList<int>{2});
    EXPECT_TRUE(frame->PrelistenGetNextTrack(-1).isEmpty());
}

// Pictures for review at 96 and 192 DPI: a title search with its results, a row without tags
// (artist and title from the file name) among them.
TEST_F(SearchFrame, Gallery) {
    const qint32 lib = Library(40);
    ASSERT_TRUE(QDir().mkpath(testkit::GalleryDir()));
    for (const int dpi : {96, 192}) {
        testkit::DpiScope scope(dpi);
        TSearchFr f;
        f.resize(hv_utils::ScaleDPI(800), hv_utils::ScaleDPI(300));
        f.Init(true);
        f.show();
        f.SetLibraryId(lib);
        f.edSearch->setText(QStringLiteral("0000"));
        f.DoSearch();
        ASSERT_GT(f.TotalTracks(), 10);
        EXPECT_TRUE(testkit::Render(&f, TColor(0xF0F0F0)).save(testkit::GalleryDir() + QStringLiteral("/search_%1dpi.png").arg(dpi)));
    }
}

} // namespace
