// The segue editor link with the stand-in editor (a real program on the bus): its command
// line, the step requests and their reply records, the marks records applied to every run of
// their tracks, the pre-listen state passed to the main window, and "Remove Custom Crossfade".
#include "frames_fixture.h"
#include "outside_programs_fixture.h"

#include "audio_levels.h"
#include "audio_playback_engines.h"
#include "com_settings_types.h"
#include "copydatarecords.h"
#include "dm_player.h"
#include "fixtures.h"
#include "mainwindowhandle.h"
#include "test_util.h"

#include <QAction>
#include <QElapsedTimer>

using namespace frametest;
using namespace outsidetest;
namespace cd = platform::copydata;

namespace {

class Segue : public FrameTest {
protected:
    Segue() {
        com_settings::SystemIni()->SegueEditorPath = testutil::builtPath(CV_FAKE_SEGUE_EDITOR);
        MainWindow = std::make_unique<platform::MessageWindow>([this](quint32 AMsg, quintptr AWParam, qintptr) -> qintptr {
            MainMessages << qMakePair(AMsg, AWParam);
            return AMsg == platform::msg::WM_PRELISTEN_MUTE ? 40 + qintptr(AWParam) : 0;
        });
        platform::MainWindowHandle() = MainWindow->handle();
    }
    ~Segue() override { platform::MainWindowHandle() = platform::MessageWindow::Handle(); }

    // Starts the editor from the menu entry with the script; waits for its lines.
    QStringList Run(const char* AEntry, const QString& AScript, int ALines) {
        qputenv("CV_FAKE_SCRIPT", AScript.toUtf8());
        const int before = Outside.Runs().size();
        Frame->MenuAction(QLatin1String(AEntry))->trigger();
        EXPECT_TRUE(WaitUntil([&] { return Outside.Runs().size() > before && Lines().size() >= ALines; }))
            << "the editor's lines: " << Lines().join(QLatin1Char('|')).toStdString();
        return Lines();
    }
    QStringList Lines() const { return Outside.Lines(); }
    QByteArray Reply(int AIndex) const { return testutil::readFile(Outside.Log() + QStringLiteral(".reply%1").arg(AIndex)); }
    // A marks record for the names with distinct values per track (cue-in 100 + j ...).
    QString MarksFile(const QStringList& ANames, const QString& AName = QStringLiteral("marks.bin")) {
        cd::TSegueMarks m;
        m.Count = qint32(ANames.size());
        for (int j = 0; j < ANames.size(); ++j) {
            m.CueIn[j] = 100 + j;
            m.FadeIn[j] = 200 + j;
            m.FadeOut[j] = 300 + j;
            m.CueOut[j] = 400 + j;
            m.Mix[j] = 500 + j;
            m.Level[j] = -1.5f - float(j);
            m.FileName[j] = ANames[j];
        }
        return Bytes(cd::Encode(m), AName);
    }
    QString Bytes(const QByteArray& AData, const QString& AName) {
        const QString fn = Outside.Path(AName);
        EXPECT_TRUE(testutil::writeFile(fn, AData));
        return fn;
    }
    static QString Send(const QString& AFile, quintptr ADwData = cd::CD_SEGUE_MARKS) {
        return QStringLiteral("copydata %1 %2;").arg(ADwData).arg(AFile);
    }
    void Select(int ARow) {
        Frame->ClearSelection();
        Frame->SelectIndex(ARow, true);
    }
    // Cue-in of every row (-1 unset): which rows took marks.
    QList<qint32> CueIns() const {
        QList<qint32> v;
        for (int i = 0; i < Frame->Playlist()->Count(); ++i) v << Frame->Playlist()->Items(i)->CueIn;
        return v;
    }

    TStartingService Starter;
    ui::ScopedService Scope{Starter};
    TOutsidePrograms Outside;
    std::unique_ptr<platform::MessageWindow> MainWindow;
    QList<QPair<quint32, quintptr>> MainMessages;
};

// The command line: the names, the general type's defaults by their switches, the frame's
// endpoint, each track's marks (a user type filling what the item leaves unset, the level in
// hundredths of a dB); "Segue Editor 3" adds the third name; the last playable row starts nothing.
TEST_F(Segue, CommandLineCarriesTheTracksAndTheirMarks) {
    TPlFileType* general = Profile.FileTypes()->Items(1);
    general->FadeIn = 2.5f;
    general->Mix = 1.0f;
    general->IsMix = false;
    general->IsFadeOut = false;
    TPlFileType* jingle = Profile.FileTypes()->Add();
    jingle->Name = QStringLiteral("Jingle");
    jingle->Id = QStringLiteral("JNG");
    jingle->FadeOut = 1.25f;
    jingle->FadeIn = 0.5f;
    TPlaylistItem* a = Add(QStringLiteral("/music/a song.mp3"));
    a->Level = -3.5;
    a->CueIn = 1200;
    Add(QStringLiteral("Break.comment"));
    TPlaylistItem* b = Add(QStringLiteral("/music/jingle.mp3"));
    b->T.Identifier = QStringLiteral("JNG");
    b->FadeIn = 40;
    Add(QStringLiteral("/music/c.mp3"));
    Select(0);

    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "fade-in switch on" : "fade-in switch off");
        general->IsFadeIn = on;
        Run("Segueeditor1", QString(), 0);
        const QStringList args = Outside.Runs().last();
        const QString handle = QStringLiteral("-handle=%1").arg(Frame->SegueEndpointId());
        ASSERT_NE(Frame->SegueEndpointId(), 0u);
        EXPECT_EQ(args.mid(0, 6), (QStringList{QStringLiteral("-fn0=/music/a song.mp3"), QStringLiteral("-fn1=/music/jingle.mp3"),
                                               on ? QStringLiteral("-deffi=2500") : QStringLiteral("-deffi=0"),
                                               QStringLiteral("-defmx=0"), QStringLiteral("-deffo=0"), handle}));
        EXPECT_EQ(args.mid(6, 6), QString("-fi0=-1 -mx0=-1 -fo0=-1 -ci0=1200 -co0=-1 -lv0=-350").split(QLatin1Char(' ')));
        EXPECT_EQ(args.mid(12, 6), QString("-fi1=40 -mx1=0 -fo1=1250 -ci1=-1 -co1=-1 -lv1=0").split(QLatin1Char(' ')));
        EXPECT_EQ(args.mid(18), QString("-fi2=-1 -mx2=-1 -fo2=-1 -ci2=-1 -co2=-1 -lv2=0").split(QLatin1Char(' ')));
    }
    Run("SegueEditor31", QString(), 0);
    EXPECT_EQ(Outside.Runs().last().mid(0, 3),
              (QStringList{QStringLiteral("-fn0=/music/a song.mp3"), QStringLiteral("-fn1=/music/jingle.mp3"),
                           QStringLiteral("-fn2=/music/c.mp3")}));

    const int runs = Outside.Runs().size();
    Starter.clearRecords();
    Select(3);
    Frame->Segueeditor1Click(false);
    EXPECT_TRUE(Starter.processes().empty()) << "no playable row follows";
    // A program that is not there: the error of the start, nothing else.
    com_settings::SystemIni()->SegueEditorPath = Outside.Path(QStringLiteral("missing/SegueEditor"));
    Select(0);
    Frame->Segueeditor1Click(false);
    ASSERT_EQ(Starter.messages().size(), 1u);
    EXPECT_TRUE(Starter.messages()[0].text.startsWith(QLatin1String("Unable to start Segue Editor. Error: ")));
    EXPECT_EQ(Starter.messages()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(Outside.Runs().size(), runs);
}

// Step requests: next moves the selection over a comment, previous on the first playable row
// keeps it; the reply holds the names at 0, 602 (1204 only when three are asked for) and the
// parameters at 1806, all else zero; past the last playable row it is all zero.
TEST_F(Segue, StepRequestsMoveTheSelectionAndReply) {
    Add(QStringLiteral("Top.comment"));
    Add(QStringLiteral("/music/a.mp3"));
    Add(QStringLiteral("Break.comment"));
    Add(QStringLiteral("/music/b.mp3"));
    Add(QStringLiteral("/music/c.mp3"));
    Select(1);
    const QStringList lines = Run("Segueeditor1", QStringLiteral("step 0 2;step 1 3;step 1 2;step 1 2"), 4);
    ASSERT_EQ(lines.size(), 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(lines[k], QStringLiteral("reply %1 2412 %2").arg(k).arg(Frame->SegueEndpointId())) << "sender is the frame";
    EXPECT_EQ(Frame->SelectedRows(), QList<qint32>{4});
    EXPECT_EQ(Frame->FocusedRow(), 4);

    auto text = [](const QByteArray& R, int AOffset) {
        return cd::DecodeSegueTracksReply(cd::CD_SEGUE_TRACKS, R.mid(AOffset, 602) + QByteArray(2412 - 602, '\0'))->FileName[0];
    };
    auto zeroOutside = [](const QByteArray& R, std::initializer_list<std::pair<int, int>> AFields) {
        QByteArray rest = R;
        for (auto [offset, units] : AFields) rest.replace(offset, units * 2, QByteArray(units * 2, '\0'));
        for (int i = 0; i < rest.size(); ++i)
            if (rest[i] != 0) ADD_FAILURE() << "byte " << i << " is " << int(rest[i]);
        return rest == QByteArray(2412, '\0');
    };
    // 0: previous on the first playable row: still a, b.
    QByteArray r = Reply(0);
    EXPECT_EQ(text(r, 0), QStringLiteral("/music/a.mp3"));
    EXPECT_EQ(text(r, 602), QStringLiteral("/music/b.mp3"));
    EXPECT_EQ(text(r, 1204), QString()) << "two tracks asked for";
    EXPECT_TRUE(text(r, 1806).startsWith(QLatin1String("-deffi="))) << text(r, 1806).toStdString();
    EXPECT_TRUE(text(r, 1806).endsWith(QLatin1String(" -fi2=-1 -mx2=-1 -fo2=-1 -ci2=-1 -co2=-1 -lv2=0")));
    EXPECT_TRUE(zeroOutside(r, {{0, 13}, {602, 13}, {1806, qsizetype(text(r, 1806).size())}}));
    // 1: next with three asked for: b, c and no third.
    r = Reply(1);
    EXPECT_EQ(text(r, 0), QStringLiteral("/music/b.mp3"));
    EXPECT_EQ(text(r, 602), QStringLiteral("/music/c.mp3"));
    EXPECT_EQ(text(r, 1204), QString());
    // 2 and 3: c has no playable row after it.
    EXPECT_EQ(Reply(2), QByteArray(2412, '\0'));
    EXPECT_EQ(Reply(3), QByteArray(2412, '\0'));
}

// Three tracks asked for when three follow: the third name at 1204. A receiver that hangs
// is given up after a second, and the frame goes on.
TEST_F(Segue, ThirdNameAndAHungEditor) {
    for (const char* n : {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3", "/m/d.mp3"}) Add(QLatin1String(n));
    Select(0);
    Run("SegueEditor31", QStringLiteral("step 1 3"), 1);
    const auto reply = cd::DecodeSegueTracksReply(cd::CD_SEGUE_TRACKS, Reply(0));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->FileName, (std::array<QString, 3>{"/m/b.mp3", "/m/c.mp3", "/m/d.mp3"}));

    QElapsedTimer t;
    t.start();
    Run("SegueEditor31", QStringLiteral("stephung 1 3 1500"), 2);
    EXPECT_EQ(Lines().last(), QStringLiteral("woke"));
    EXPECT_EQ(Frame->SelectedRows(), QList<qint32>{2});
    EXPECT_GE(t.elapsed(), 1000) << "the frame waited for the hung editor";
}

// Marks records: every run of the names (comments between do not break one), a run cut by the
// end of the list keeps what it matched, names compare trimmed and ignoring case, negative
// marks become unset; wrong records change nothing.
TEST_F(Segue, MarksApplyToEveryRunOfTheirTracks) {
    const QStringList abc{QStringLiteral("/m/A.mp3"), QStringLiteral("/m/B.mp3"), QStringLiteral("/m/C.mp3")};
    for (const QString& s : abc + abc) Add(s);
    Add(QStringLiteral("/m/x.mp3"));
    Add(QStringLiteral("/m/a.mp3"));
    Add(QStringLiteral("Note.comment"));
    Add(QStringLiteral("/m/b.MP3"));
    Select(0);
    cd::TSegueMarks neg;
    neg.Count = 1;
    neg.FileName[0] = QStringLiteral("  /m/x.mp3 ");
    neg.FadeIn[0] = -5;
    neg.CueIn[0] = 7;
    neg.Level[0] = -2.25f;
    Run("Segueeditor1",
        Send(MarksFile(abc)) + Send(Bytes(cd::Encode(neg), QStringLiteral("neg.bin"))), 2);
    EXPECT_EQ(CueIns(), (QList<qint32>{100, 101, 102, 100, 101, 102, 7, 100, -1, 101}));
    const TPlaylistItem* b = Frame->Playlist()->Items(9);
    EXPECT_EQ(b->FadeIn, 201);
    EXPECT_EQ(b->FadeOut, 301);
    EXPECT_EQ(b->CueOut, 401);
    EXPECT_EQ(b->Mix, 501);
    EXPECT_DOUBLE_EQ(b->Level, -2.5);
    EXPECT_FALSE(b->InfoLoaded) << "reloaded";
    const TPlaylistItem* x = Frame->Playlist()->Items(6);
    EXPECT_EQ(x->FadeIn, -1) << "a negative value is unset";
    EXPECT_DOUBLE_EQ(x->Level, -2.25);

    // Records that are not whole marks records: ignored.
    for (TPlaylistItem* it : {Frame->Playlist()->Items(0), Frame->Playlist()->Items(6)}) it->CueIn = -1;
    const QByteArray good = cd::Encode(neg);
    QByteArray count0 = good, count4 = good;
    count0[0] = 0;
    count4[0] = 4;
    // A name that fills its field without a zero is read to the field's end (no match here).
    cd::TSegueMarks longName = neg;
    longName.FileName[0] = QString(301, u'x');
    const QString script = Send(Bytes(good.left(1883), QStringLiteral("short.bin"))) + Send(MarksFile(abc, QStringLiteral("id1.bin")), 1) +
                           Send(Bytes(count0, QStringLiteral("c0.bin"))) + Send(Bytes(count4, QStringLiteral("c4.bin"))) +
                           Send(Bytes(cd::Encode(longName), QStringLiteral("long.bin")));
    Run("Segueeditor1", script, 2 + 5);
    EXPECT_EQ(CueIns(), (QList<qint32>{-1, 101, 102, 100, 101, 102, -1, 100, -1, 101}));
}

// Marks on the item that plays: the engine takes the new mix and fade-out, the segue level
// term is the record's level, and the main window hears that the marks changed. The pre-listen
// state goes to the main window as it comes, and its answer back.
TEST_F(Segue, MarksOnThePlayingItemReachTheEngineAndTheMainWindow) {
    soundtest::Fixtures fx;
    const QString tone = fx.tone(QStringLiteral("tone.wav"), 440, 20.0);
    const QString other = fx.tone(QStringLiteral("other.wav"), 660, 5.0);
    Add(tone);
    Add(other);
    Player->SetCurrentPlaylist(&List());
    List().SetCurrentTrack(List().Items(0));
    Player->Play(-1, false);
    ASSERT_EQ(Player->GetPlaybackState(), psPlay);
    const qint32 endBefore = Player->GetPlaybackEndPos(), mixBefore = Player->GetPlaybackMixPos();
    Select(0);
    cd::TSegueMarks m;
    m.Count = 2;
    m.FileName = {tone, other, QString()};
    m.CueIn = {-1, -1, 0};
    m.FadeIn = {-1, -1, 0};
    m.FadeOut = {-1, -1, 0};
    m.CueOut = {12000, -1, 0};
    m.Mix = {11000, -1, 0};
    m.Level = {-4.0f, 0.0f, 0.0f};
    Run("Segueeditor1", Send(Bytes(cd::Encode(m), QStringLiteral("play.bin"))) + QStringLiteral("prelisten 1;prelisten 0"), 3);
    EXPECT_EQ(Lines().mid(1), (QStringList{QStringLiteral("prelisten 41"), QStringLiteral("prelisten 40")}));
    EXPECT_NE(Player->GetPlaybackEndPos(), endBefore);
    EXPECT_EQ(Player->GetPlaybackEndPos(), 12000);
    EXPECT_NE(Player->GetPlaybackMixPos(), mixBefore);
    EXPECT_DOUBLE_EQ(Player->GetMainStream()->Preamp()->GetByIndex(TPreampValues::idxSegueLevel), -4.0);
    // The marks' notice is posted, the pre-listen state sent and answered: the notice may come
    // before or after the pre-listen messages, which come in their order.
    const auto ofType = [&](quint32 AMsg) {
        QList<QPair<quint32, quintptr>> v;
        for (const auto& m : MainMessages)
            if (m.first == AMsg) v << m;
        return v;
    };
    EXPECT_TRUE(WaitUntil([&] { return !ofType(platform::msg::WM_UPDATE_NP_MARKS).isEmpty(); }, 5000));
    using TMessages = QList<QPair<quint32, quintptr>>;
    EXPECT_EQ(ofType(platform::msg::WM_UPDATE_NP_MARKS), (TMessages{{platform::msg::WM_UPDATE_NP_MARKS, 0}}));
    EXPECT_EQ(ofType(platform::msg::WM_PRELISTEN_MUTE),
              (TMessages{{platform::msg::WM_PRELISTEN_MUTE, 1}, {platform::msg::WM_PRELISTEN_MUTE, 0}}));
    EXPECT_EQ(MainMessages.size(), 3);
    Player->Stop(0);
}

// "Remove Custom Crossfade": the selected rows' marks unset and level 0, the others kept.
TEST_F(Segue, RemoveCustomCrossfadeResetsTheSelectedRowsOnly) {
    for (int i = 0; i < 3; ++i) {
        TPlaylistItem* it = Add(QStringLiteral("/m/%1.mp3").arg(i));
        it->CueIn = it->CueOut = it->FadeIn = it->FadeOut = it->Mix = 10 + i;
        it->Level = -1.0;
    }
    Frame->ClearSelection();
    Frame->SelectIndex(0, false);
    Frame->SelectIndex(2, true);
    Frame->MenuAction(QStringLiteral("RemoveCustomCrossfade1"))->trigger();
    for (int i : {0, 2}) {
        const TPlaylistItem* it = List().Items(i);
        EXPECT_EQ(QList<qint32>({it->CueIn, it->CueOut, it->FadeIn, it->FadeOut, it->Mix}), QList<qint32>(5, -1)) << i;
        EXPECT_EQ(it->Level, 0.0);
    }
    EXPECT_EQ(List().Items(1)->Mix, 11);
    EXPECT_EQ(List().Items(1)->Level, -1.0);
}

} // namespace
