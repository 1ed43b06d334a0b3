// Song requests on the simulated clock: the command's delay, the clean-up of played requests,
// duplicates and the request log; the request frame offscreen (rows, ages, roles, clipboard,
// "To playlist").
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFont>
#include <QPushButton>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTreeView>

#include "events_fixture.h"
#include "fr_songrequest.h"
#include "hv_utils_system.h"

namespace {

bool addRequest(const QString& fn, const QString& msg = QString()) {
    auto q = std::make_unique<TSongRequest::TRequest>();
    q->FN = fn;
    q->Msg = msg;
    q->TS = hv_utils::TickCount64();
    return cv_songrequest::SongRequests().Add(q);
}

} // namespace

using SongRequestTest = EventStartTest;

TEST_F(SongRequestTest, DelayCleanupDuplicatesAndLog) {
    TSongRequest& list = cv_songrequest::SongRequests();
    ASSERT_TRUE(addRequest("/m/old.mp3", "for Anna"));
    clock->advance(20 * 60000);
    ASSERT_TRUE(addRequest("/m/new.mp3"));
    EXPECT_FALSE(addRequest("/M/OLD.MP3", "again")); // refused, not logged
    EXPECT_EQ(list.GetCount(), 2);

    EXPECT_FALSE(cv_songrequest::CheckPlayRequestedSong("playrequestedsong 30"));
    EXPECT_TRUE(cv_songrequest::CheckPlayRequestedSong("playrequestedsong 20"));
    EXPECT_TRUE(cv_songrequest::CheckPlayRequestedSong("playrequestedsong x")); // counts as 0
    EXPECT_TRUE(cv_songrequest::CheckPlayRequestedSong("setvol 5"));
    EXPECT_EQ(cv_songrequest::TakeNextRequestedSong(30 * 60000), "");
    clock->advance(10 * 60000);
    EXPECT_EQ(cv_songrequest::TakeNextRequestedSong(30 * 60000), "/m/old.mp3");
    EXPECT_EQ(list.LastPlayed.FN, "/m/old.mp3");
    EXPECT_EQ(list.LastPlayed.Msg, "for Anna");
    EXPECT_EQ(cv_songrequest::TakeNextRequestedSong(0), "/m/new.mp3");
    EXPECT_EQ(cv_songrequest::TakeNextRequestedSong(0), "");

    // Seven played requests: the two oldest played go, the unplayed between them stay.
    list.Clear();
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(addRequest(QStringLiteral("/m/%1.mp3").arg(i)));
    clock->advance(1000);
    for (int i = 0; i < 9; ++i)
        if (i != 1 && i != 5) list.GetItems(i)->Played = true; // seven played
    EXPECT_EQ(list.CleanupPlayedRequests(), 2);
    QStringList left;
    for (int i = 0; i < list.GetCount(); ++i) left << QFileInfo(list.GetItems(i)->FN).baseName();
    EXPECT_EQ(left, QStringList({"1", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(list.CleanupPlayedRequests(), 0);
    EXPECT_THROW(list.GetItems(99), std::out_of_range);

    // The log: one line per accepted request, with its trailing blank.
    cv_songrequest::Finalize(); // writes and closes the log
    QFile log(data.path() + "/Log/songrequest.txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains("Requested Song: \"/m/old.mp3\" Message: \"for Anna\" \r\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("OLD.MP3"));
    EXPECT_EQ(text.count("Requested Song: "), 11);
}

TEST_F(SongRequestTest, FrameRowsAgesRolesClipboardAndToPlaylist) {
    fr_songrequest::SetMainPlayerProvider([this] { return player.get(); });
    const QString a = file("a.wav"), b = file("b.wav");
    add(file("x.wav"));
    add(file("y.wav"));
    play(0);
    TSongRequestFr frame;
    frame.resize(500, 300);
    frame.show();
    ASSERT_TRUE(addRequest(a, "hello"));
    ASSERT_TRUE(addRequest("/m/Artist One - Song Two.mp3"));
    TSongRequestModel* m = frame.Model();
    ASSERT_EQ(m->rowCount(), 2);
    EXPECT_EQ(m->data(m->index(1, 0), Qt::DisplayRole).toString(), "Artist One");
    EXPECT_EQ(m->data(m->index(1, 1), Qt::DisplayRole).toString(), "Song Two");
    EXPECT_EQ(m->data(m->index(0, 2), Qt::DisplayRole).toString(), "hello");
    EXPECT_EQ(m->data(m->index(0, 3), Qt::DisplayRole).toString(), "0 minutes ago");
    int changed = 0;
    QObject::connect(m, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    clock->advance(3 * 60000);
    EXPECT_GE(changed, 1); // the 30 s timer refreshed the ages
    EXPECT_EQ(m->data(m->index(0, 3), Qt::DisplayRole).toString(), "3 minutes ago");

    // The selected request's message, Ctrl+C and "To playlist".
    frame.ListView1->setCurrentIndex(m->index(0, 0));
    EXPECT_EQ(frame.mMessage->toPlainText(), "hello");
    QKeyEvent ctrlC(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
    QApplication::sendEvent(frame.ListView1, &ctrlC);
    EXPECT_EQ(QApplication::clipboard()->text(), a);
    frame.findChild<QPushButton*>("Button4")->click();
    EXPECT_EQ(names(), QStringList({"x.wav", "a.wav", "y.wav"}));
    EXPECT_TRUE(pl.Items(1)->Scheduled);
    EXPECT_TRUE(cv_songrequest::SongRequests().GetItems(0)->Played);

    // Played rows are grey; the one that plays is bold too.
    EXPECT_EQ(m->data(m->index(0, 0), Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
    EXPECT_FALSE(m->data(m->index(0, 0), Qt::FontRole).isValid());
    EXPECT_FALSE(m->data(m->index(1, 0), Qt::ForegroundRole).isValid());
    control->DoStartPlayback(1, 0);
    render->render(kBlock * 10);
    ASSERT_EQ(current(), "a.wav");
    EXPECT_TRUE(m->data(m->index(0, 0), Qt::FontRole).value<QFont>().bold());

    // Clear asks first.
    ui.answerMessage(ui::IDNO);
    frame.findChild<QPushButton*>("Button2")->click();
    EXPECT_EQ(m->rowCount(), 2);
    ui.answerMessage(ui::IDYES);
    frame.findChild<QPushButton*>("Button2")->click();
    EXPECT_EQ(m->rowCount(), 0);
    fr_songrequest::SetMainPlayerProvider(nullptr);
    (void)b;
}
