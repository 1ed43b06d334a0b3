// The frame's playlist files: the text of a save reads back as the same rows, the companion's
// bytes, the loaders' options, and lists that cannot be read or written.
#include "frames_fixture.h"

#include "cv_utils_state.h"
#include "m3u_playlist.h"
#include "messagewindow.h"
#include "service_hooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace frametest;
using namespace m3u_playlist;

namespace {

// Catches the two ways a playlist operation can speak up: playback reports sent to a message
// window land in Errors, and lines given to the report handler land in Reports. Both are plain
// lists, so a test can check the wording as well as the number of messages.
class PlaylistFiles : public FrameTest {
protected:
    PlaylistFiles() {
        // The message carries a pointer to a QString in lParam, so the text is copied into Errors
        // while the call is still running.
        ReportWindow = std::make_unique<platform::MessageWindow>([this](quint32 msg, quintptr, qintptr lParam) -> qintptr {
            if (msg == platform::msg::WM_REPORT_PLAYBACK) Errors << *reinterpret_cast<const QString*>(lParam);
            return 0;
        });
        cv_utils::SetReportWindow(ReportWindow->handle());
        cv_report::SetReportHandler([this](const QString& AText, TReportType AKind, const QString&, const TPlaylistEntry*,
                                           qint32 AId) {
            // Keeps only system lines that belong to no item (id -1); other kinds of report would
            // upset the counts.
            if (AKind == rtSystem && AId == -1) Reports << AText;
        });
    }
    ~PlaylistFiles() override {
        // Both hooks lead back to this object, so they are taken out before its members are
        // destroyed.
        cv_report::SetReportHandler({});
        cv_utils::SetReportWindow({});
    }
    QString Path(const QString& AName) const { return Dir.path() + QLatin1Char('/') + AName; }
    QStringList Names() {
        QStringList names;
        for (qint32 i = 0; i < List().Count(); ++i) names << List().Items(i)->FN;
        return names;
    }
    // ASSERT_TRUE returns from the function it stands in, hence the void result; a failed open
    // ends this helper but not the calling test. The file is closed on return, so the bytes are on
    // disk before a load reads them.
    void Write(const QString& AName, const QByteArray& ABytes) {
        QFile f(Path(AName));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ABytes);
    }

    QTemporaryDir Dir;
    QStringList Errors, Reports;
    // Declared last and so destroyed first: its callback appends to Errors, which must still
    // exist.
    std::unique_ptr<platform::MessageWindow> ReportWindow;
};

// Bytes of the binary component stream, written out by hand.
QByteArray Short(const char* AText) { return QByteArray(1, char(qstrlen(AText))) + AText; }
// Lowest byte first, negative values in two's complement: 1000 in two bytes gives E8 03, -200
// gives 38 FF.
QByteArray Le(qint64 AValue, int ABytes) {
    QByteArray b;
    for (int i = 0; i < ABytes; ++i) b += char((AValue >> (8 * i)) & 0xFF);
    return b;
}

TEST_F(PlaylistFiles, TheTextOfASaveLoadsBackAsTheSameRows) {
    Add(QStringLiteral("/music/a.mp3"))->BroadcastTitle = QStringLiteral("Not kept for a file");
    Add(QStringLiteral("http://radio.example/live"))->BroadcastTitle = QStringLiteral("  Live  ");
    Add(QStringLiteral("pause #30"));
    Add(QStringLiteral("Top of the hour.comment"));
    Add(QStringLiteral("stop.command"));
    const QStringList names = Names();
    bool ok = false;
    // With an empty file name the playlist comes back as text instead of going to a file.
    const QString text = Frame->SavePlaylist(QString(), spSaveState | spUseCommonPath, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(text.startsWith(QLatin1String("#EXTM3U\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QLatin1String("stop.command\r\n"))) << text.toStdString();

    List().ClearPlaylist(cfAll);
    // A row that is not in the saved text, so the comparison of names also proves that a load
    // replaces the list.
    Add(QStringLiteral("/music/other.mp3"));
    ASSERT_TRUE(Frame->LoadFromPlaylist(text, {}, false, false, true));
    EXPECT_EQ(Names(), names);
    EXPECT_EQ(Frame->Model()->rowCount(), names.size());
    EXPECT_EQ(List().Items(0)->BroadcastTitle, QString());
    EXPECT_EQ(List().Items(1)->BroadcastTitle, QStringLiteral("Live"));
    // Nobody set this title: after the load it equals the row's own name.
    EXPECT_EQ(List().Items(2)->BroadcastTitle, QStringLiteral("pause #30"));
    EXPECT_EQ(List().UndoCount(), 0) << "a load takes no undo step";
}

// The companion of a list with overrides, byte for byte, and what a load with and without
// the state flags takes from it.
TEST_F(PlaylistFiles, CompanionBytesAndTheStateFlags) {
    TPlaylistItem* a = Add(QStringLiteral("/music/a.mp3"));
    a->Played = true;
    // The numbers are picked for their stored width: 100 fits in one byte, 1000 needs two, and
    // 70000 is beyond 16 bits and needs four.
    a->CueIn = 100;
    a->FadeOut = 1000;
    a->Mix = 70000;
    // As an 80-bit float this is mantissa C000000000000000 (1.5) and sign with exponent C000
    // (negative, 16384 - 16383 = 1), so -1.5 * 2; both parts are stored lowest byte first.
    a->Level = -3.0;
    Add(QStringLiteral("/music/b.mp3"));
    TPlaylistItem* c = Add(QStringLiteral("/music/c.mp3"));
    c->Scheduled = true;
    c->FadeIn = -200;
    c->CueOut = 5;
    const QString fn = Path(QStringLiteral("Morning.m3u8"));
    bool ok = false;
    // A save to a file returns an empty string whether it works or not; only ok tells the two
    // apart.
    EXPECT_EQ(Frame->SavePlaylist(fn, spSaveState, &ok), QString());
    ASSERT_TRUE(ok);

    QByteArray want = QByteArray("TPF0") + Short("TPlaylistState") + QByteArray(1, 0) + Short("C") + QByteArray(1, 0x0E);
    // a: Played, CueIn (1 byte), FadeOut (2 bytes), Mix (4 bytes), Level -3.0 as 80-bit.
    want += QByteArray(1, 1) + Short("Played") + QByteArray(1, 0x09) + Short("CueIn") + QByteArray(1, 0x02) + Le(100, 1) +
            Short("FadeOut") + QByteArray(1, 0x03) + Le(1000, 2) + Short("Mix") + QByteArray(1, 0x04) + Le(70000, 4) +
            Short("Level") + QByteArray(1, 0x05) + QByteArray::fromHex("000000000000 00C0 00C0") + QByteArray(1, 0);
    // The stream holds no file names, so the entry for b has to be there even when empty, or the
    // values of c would move up to b.
    want += QByteArray(1, 1) + QByteArray(1, 0); // b: nothing but defaults
    want += QByteArray(1, 1) + Short("Scheduled") + QByteArray(1, 0x09) + Short("FadeIn") + QByteArray(1, 0x03) +
            Le(-200, 2) + Short("CueOut") + QByteArray(1, 0x02) + Le(5, 1) + QByteArray(1, 0);
    // Three end marks: for the collection, for the component's properties and for its list of
    // children.
    want += QByteArray(3, 0);
    QFile state(fn + QStringLiteral(".state"));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    EXPECT_EQ(state.readAll().toHex(' '), want.toHex(' '));

    struct Case {
        TPlaylistStateLoadFlags flags;
        bool played, scheduled;
    };
    // The flags decide only about Played and Scheduled; cues, fades, mix and level are expected in
    // all three cases, even with no flags.
    for (const Case& k : {Case{{}, false, false}, Case{{lfLoadPlayed}, true, false},
                          Case{{lfLoadScheduled, lfLoadPlayed}, true, true}}) {
        ASSERT_TRUE(Frame->LoadFromPlaylist(fn, k.flags, false, false, false));
        ASSERT_EQ(List().Count(), 3);
        const TPlaylistItem* ra = List().Items(0);
        const TPlaylistItem* rc = List().Items(2);
        EXPECT_EQ(ra->Played, k.played);
        EXPECT_EQ(rc->Scheduled, k.scheduled);
        EXPECT_EQ(ra->CueIn, 100);
        EXPECT_EQ(ra->FadeOut, 1000);
        EXPECT_EQ(ra->Mix, 70000);
        EXPECT_EQ(ra->Level, -3.0);
        EXPECT_EQ(rc->FadeIn, -200);
        EXPECT_EQ(rc->CueOut, 5);
        EXPECT_EQ(List().Items(1)->CueIn, -1);
    }
    EXPECT_EQ(Frame->LastLoadedPlaylist(), fn);
}

// The callers' options: the report line, shuffling, the interface's row count.
TEST_F(PlaylistFiles, ReportShuffleAndRowCount) {
    QByteArray text = "#EXTM3U\r\n";
    QStringList names;
    // With 30 rows a fair shuffle practically never returns the old order; with three it would do
    // so one time in six.
    for (int i = 0; i < 30; ++i) {
        names << QStringLiteral("/music/t%1.mp3").arg(i);
        text += names.last().toUtf8() + "\r\n";
    }
    Write(QStringLiteral("list.m3u8"), text);
    const QString fn = Path(QStringLiteral("list.m3u8"));

    ASSERT_TRUE(Frame->LoadFromPlaylist(fn, {}, true, false, false));
    EXPECT_EQ(Names(), names);
    EXPECT_EQ(Reports, QStringList({QStringLiteral("Open playlist: ") + fn}));
    ASSERT_TRUE(Frame->LoadFromPlaylist(fn, {}, false, true, false));
    EXPECT_EQ(Reports.size(), 1) << "no report line without AReport";
    QStringList shuffled = Names();
    EXPECT_NE(shuffled, names);
    shuffled.sort();
    QStringList sorted = names;
    // The original names need sorting too, because as strings "t10" comes before "t2".
    sorted.sort();
    EXPECT_EQ(shuffled, sorted);

    IPlaylistFrame* frame = Frame.get();
    // Through the interface the result is the number of rows, or -1 when the list cannot be read.
    EXPECT_EQ(frame->LoadFromPlaylist(fn, false), 30);
    EXPECT_EQ(frame->LoadFromPlaylist(Path(QStringLiteral("missing.m3u8")), false), -1);
    EXPECT_EQ(List().Count(), 30);
}

// A list that cannot be read changes nothing; a save that cannot be written says so.
TEST_F(PlaylistFiles, UnreadableListsKeepTheRowsAndFailedSavesSaySo) {
    Add(QStringLiteral("/music/keep1.mp3"));
    Add(QStringLiteral("/music/keep2.mp3"));
    Write(QStringLiteral("good.m3u8"), "/music/x.mp3\r\n");
    // A good load first, so that LastLoadedPlaylist has a known value which the failed loads below
    // must leave alone.
    ASSERT_TRUE(Frame->LoadFromPlaylist(Path(QStringLiteral("good.m3u8")), {}, false, false, false));
    List().ClearPlaylist(cfAll);
    Add(QStringLiteral("/music/keep1.mp3"));
    Add(QStringLiteral("/music/keep2.mp3"));

    QByteArray binary;
    // 7919 is odd, so the low byte runs through all 256 values, zero and control bytes included,
    // before it repeats.
    for (int i = 0; i < 4096; ++i) binary += char((i * 7919) & 0xFF);
    Write(QStringLiteral("binary.m3u"), binary);
    // A UTF-16 byte order mark, then the high surrogate D800 followed by 0000 instead of a low
    // surrogate. The lengths are given because the bytes contain zeros.
    Write(QStringLiteral("utf16.m3u8"), QByteArray("\xFF\xFE", 2) + QByteArray("\x00\xD8\x00\x00", 4));
    for (const QString& name : {QStringLiteral("missing.m3u8"), QStringLiteral("binary.m3u"), QStringLiteral("utf16.m3u8")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(Frame->LoadFromPlaylist(Path(name), {}, false, false, false));
        EXPECT_EQ(Names(), QStringList({QStringLiteral("/music/keep1.mp3"), QStringLiteral("/music/keep2.mp3")}));
        EXPECT_EQ(Frame->LastLoadedPlaylist(), Path(QStringLiteral("good.m3u8")));
    }

    // Starts as true, so the false below must come from the save.
    bool ok = true;
    const QString missing = Path(QStringLiteral("no/such/folder/x.m3u8"));
    EXPECT_EQ(Frame->SavePlaylist(missing, spSaveState, &ok), QString());
    EXPECT_FALSE(ok);
    EXPECT_FALSE(QFileInfo::exists(missing + QStringLiteral(".state")));
    // Exactly one message: the three failed loads above added none.
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors.first().startsWith(QLatin1String("Error saving playlist [EFCreateError] "))) << Errors.first().toStdString();

    // A save onto a name that cannot be replaced keeps what is there.
    Write(QStringLiteral("kept.m3u8"), "#EXTM3U\r\n/music/old.mp3\r\n");
    // A folder that has the companion's name stands in the way of writing the companion file.
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("kept.m3u8.state")));
    EXPECT_EQ(Frame->SavePlaylist(Path(QStringLiteral("kept.m3u8")), spSaveState, &ok), QString());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("kept.m3u8.state"))).isDir());
}

} // namespace
