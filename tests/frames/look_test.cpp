// The look by pixels of renders (region interiors): selection colours from the HSL rule, the
// row backgrounds and text of the row states, the stars of "Rating", tag chips, the duplicate
// and missing-file frames and the rules that set them; the fixture list rendered to PNG files
// for review in light and dark palettes, with and without the system selection.
#include "frames_fixture.h"

#include "HSLUtils.h"
#include "HvVirtualTrees.h"
#include "com_settings_datafolder.h"
#include "test_util.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QTemporaryDir>

using namespace frametest;
using namespace testkit;

namespace {

constexpr TColor kRed{0x0000FF};
constexpr TColor kViolet{0xD313D9};
constexpr TColor kYellow{0x00FFFF};

// Pixels of a region close to a colour (each channel within 60): the cores and most of the
// antialiased body of text in that colour, none of a plain background of another.
int CountLike(const QImage& AImage, TColor AColor, const QRect& ARegion) {
    const int r = AColor.Value & 0xFF, g = (AColor.Value >> 8) & 0xFF, b = (AColor.Value >> 16) & 0xFF;
    int n = 0;
    const QRect area = ARegion.intersected(AImage.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = AImage.pixel(x, y);
            n += std::abs(qRed(p) - r) <= 60 && std::abs(qGreen(p) - g) <= 60 && std::abs(qBlue(p) - b) <= 60;
        }
    return n;
}

class Look : public FrameTest {
protected:
    Look() {
        // Four columns: "#", "Track Title", "Rating" and "Tags" in that order.
        QHeaderView* header = Frame->FLV->header();
        for (int c = 0; c < TPlaylistFr::kColumnCount; ++c) header->setSectionHidden(c, true);
        for (int c : {TPlaylistFr::colNumber, TPlaylistFr::colTrackTitle, TPlaylistFr::colRating, TPlaylistFr::colTags})
            header->setSectionHidden(c, false);
        header->resizeSection(TPlaylistFr::colTrackTitle, 200);
        header->resizeSection(TPlaylistFr::colRating, 100);
        header->resizeSection(TPlaylistFr::colTags, 150);
        com_settings::ResetMainColumn(Frame->FLV);
        Frame->resize(560, 300);
    }
    // Rows of short titles "Row N" (a path that names them).
    void Fill(int N) {
        List().BeginUpdate();
        for (int i = 0; i < N; ++i) {
            TPlaylistItem* it = Add(QStringLiteral("/music/Row %1.mp3").arg(i));
            it->TrackTitle = QStringLiteral("Row %1").arg(i);
            it->T.Duration = 200000;
        }
        List().EndUpdate();
    }
    // A cell's rectangle in the frame's coordinates.
    QRect Cell(int ARow, int AColumn) const {
        const QRect r = Frame->FLV->visualRect(Frame->Model()->index(ARow, AColumn));
        return QRect(Frame->FLV->viewport()->mapTo(Frame.get(), r.topLeft()), r.size());
    }
    // The empty right part of a title cell, away from its text, edges and marks.
    QRect Blank(int ARow) const {
        const QRect c = Cell(ARow, TPlaylistFr::colTrackTitle);
        return QRect(c.right() - 40, c.top() + 5, 30, c.height() - 10);
    }
    // The text part of a title cell.
    QRect TextArea(int ARow) const {
        const QRect c = Cell(ARow, TPlaylistFr::colTrackTitle);
        return QRect(c.left(), c.top() + 3, 120, c.height() - 6);
    }
    // The frame as painted with the list not focused (the unfocused selection colour).
    QImage Shot() {
        Frame->show();
        QCoreApplication::processEvents();
        Frame->FLV->clearFocus();
        return Render(Frame.get());
    }
    void OwnSelection(TColor AColor) {
        Profile.SelectionSystem = false;
        Profile.SelectionColor = AColor;
        Frame->UpdateProfileSettings();
    }
};

TEST(HSL, LighterSelectionColours) {
    struct Case {
        TColor in, out;
    };
    for (const Case& c : {Case{TColor(0x808080), TColor(0xB3B3B3)}, Case{TColor(0xFF0000), TColor(0xFF6666)},
                          Case{TColor(0xFFFFFF), TColor(0xFFFFFF)}, Case{TColor(0x000000), TColor(0x333333)}}) {
        double h = 0, s = 0, l = 0;
        HSLUtils::RGBToHSL(c.in, h, s, l);
        EXPECT_EQ(HSLUtils::HSLToRGB(h, s, std::min(l + 0.2, 1.0)).Value, c.out.Value) << std::hex << c.in.Value;
        // Without a change the colour comes back.
        EXPECT_EQ(HSLUtils::HSLToRGB(h, s, l).Value, c.in.Value);
    }
}

TEST_F(Look, UnfocusedSelectionByTheHSLRule) {
    Fill(4);
    for (const auto& [sel, unfocused] : {std::pair{TColor(0x808080), TColor(0xB3B3B3)}, std::pair{TColor(0xFF0000), TColor(0xFF6666)},
                                         std::pair{TColor(0xFFFFFF), TColor(0xFFFFFF)}}) {
        SCOPED_TRACE(sel.Value);
        OwnSelection(sel);
        EXPECT_EQ(Frame->UnfocusedSelectionColor().Value, unfocused.Value);
        Frame->ClearSelection();
        Frame->SelectIndex(1, false);
        const QImage img = Shot();
        EXPECT_TRUE(RegionIs(img, Blank(1), unfocused));
        EXPECT_TRUE(RegionIs(img, Blank(2), clWhite));
    }
}

TEST_F(Look, WhiteTextOnADarkSelection) {
    Fill(3);
    OwnSelection(TColor(0x400000));
    Frame->SelectIndex(1, false);
    const QImage img = Shot();
    EXPECT_GT(CountLike(img, clWhite, TextArea(1)), 10);
    EXPECT_EQ(CountLike(img, clBlack, TextArea(1)), 0);
    EXPECT_GT(CountLike(img, clBlack, TextArea(2)), 10);
}

TEST_F(Look, SearchMatchesAreYellowWithBlackTextAlsoAsCurrentTrack) {
    Fill(6);
    List().Items(2)->TrackTitle = QStringLiteral("needle one");
    List().Items(4)->TrackTitle = QStringLiteral("needle two");
    Profile.PlayingFont.Color = kRed;
    List().SetCurrentTrack(List().Items(4));
    Frame->ShowSearchPane();
    Frame->edSearch->setText(QStringLiteral("NEEDLE"));
    ASSERT_EQ(Frame->SearchPos(), 2);
    const QImage img = Shot();
    // Row 2 is the hit (selected); row 4 matches too: yellow, black text, not the playing red.
    EXPECT_TRUE(RegionIs(img, Blank(4), kYellow));
    EXPECT_GT(CountLike(img, clBlack, TextArea(4)), 10);
    EXPECT_EQ(CountLike(img, kRed, TextArea(4)), 0);
    EXPECT_TRUE(RegionIs(img, Blank(3), clWhite));
    // An empty box removes all highlight.
    Frame->edSearch->clear();
    const QImage cleared = Shot();
    EXPECT_TRUE(RegionIs(cleared, Blank(4), clWhite));
    EXPECT_GT(CountLike(cleared, kRed, TextArea(4)), 10);
}

TEST_F(Look, TypedCurrentTrackKeepsItsColourButTakesThePlayingFont) {
    TPlFileType* typed = Profile.FileTypes()->Add();
    typed->Id = QStringLiteral("typed");
    typed->Name = QStringLiteral("Typed");
    typed->FileTypeFolders = QStringLiteral("/typed/");
    typed->Color = clNone;
    typed->BackColor = TColor(0xE0F0E0);
    Profile.PlayingFont.Color = kRed;
    Profile.PlayingFont.Style = TFontDesc::fsBold;
    Profile.PlayingBg = TColor(0x00C0FF);
    List().BeginUpdate();
    for (int i = 0; i < 3; ++i) Add(QStringLiteral("/typed/same.mp3"))->TrackTitle = QStringLiteral("Same title");
    Add(QStringLiteral("/music/plain.mp3"))->TrackTitle = QStringLiteral("Same title");
    List().EndUpdate();
    List().SetCurrentTrack(List().Items(1));
    const QImage img = Shot();
    // The type's background wins over the playing background; the colour stays the default.
    EXPECT_TRUE(RegionIs(img, Blank(1), TColor(0xE0F0E0)));
    EXPECT_EQ(CountLike(img, kRed, TextArea(1)), 0);
    // The playing font's bold: more ink than the same title in the plain font.
    EXPECT_GT(CountLike(img, clBlack, TextArea(1)), CountLike(img, clBlack, TextArea(0)) + 10);
    // An untyped current track takes the playing colour and background.
    List().SetCurrentTrack(List().Items(3));
    const QImage plain = Shot();
    EXPECT_TRUE(RegionIs(plain, Blank(3), TColor(0x00C0FF)));
    EXPECT_GT(CountLike(plain, kRed, TextArea(3)), 10);
}

// A font colour of clNone (the shipped "Flat" style gives it to the playing font; a style may
// give it to every font) is the list's own text colour: the current row's text is never drawn
// white on white.
TEST_F(Look, FontsWithoutAColourTakeTheListsTextColour) {
    QTemporaryDir data;
    QDir().mkpath(data.filePath(QStringLiteral("Style")));
    ASSERT_TRUE(QFile::copy(testutil::sourcePath("data/Style/Flat.cvstyle"), data.filePath(QStringLiteral("Style/Flat.cvstyle"))));
    com_settings::SetUserDir(data.path() + QLatin1Char('/'));
    Profile.ApplyStyle(QStringLiteral("Flat"));
    com_settings::SetUserDir(QString());
    ASSERT_EQ(Profile.PlayingFont.Color, clNone);
    Profile.MainFont.Name = Profile.PlayingFont.Name = Profile.PlayedFont.Name = QStringLiteral("DejaVu Sans");
    Fill(3);
    List().Items(0)->Played = true;
    List().SetCurrentTrack(List().Items(1));
    constexpr TColor kOwn{0x800000}; // the list's own text colour (dark blue)
    QPalette pal = Frame->FLV->palette();
    pal.setColor(QPalette::Text, hv_controls::ToQColor(kOwn));
    Frame->FLV->setPalette(pal);
    struct Case {
        const char* what;
        bool allNone; // every font colour clNone
        TColor ink;
    } cases[] = {{"Flat", false, clBlack}, {"no colour in any font", true, kOwn}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.allNone) Profile.MainFont.Color = Profile.PlayedFont.Color = Profile.PlayingFont.Color = clNone;
        Frame->UpdateProfileSettings();
        const QImage img = Shot();
        for (int row : {0, 1, 2}) {
            SCOPED_TRACE(row);
            EXPECT_TRUE(RegionIs(img, Blank(row), clWhite));
            EXPECT_GT(CountLike(img, c.ink, TextArea(row)), 10);
        }
    }
}

TEST_F(Look, PlayedRows) {
    Fill(3);
    List().Items(1)->Played = true;
    Profile.PlayedBg = TColor(0xCCFFCC);
    Profile.PlayedFont.Color = TColor(0x808080);
    EXPECT_TRUE(RegionIs(Shot(), Blank(1), TColor(0xCCFFCC)));
    EXPECT_GT(CountLike(Shot(), TColor(0x808080), TextArea(1)), 10);
    EXPECT_EQ(CountLike(Shot(), clBlack, TextArea(1)), 0);
    // Without the played mark the row looks like any other.
    com_settings::PlayerIni()->MarkPlayedFiles = false;
    EXPECT_TRUE(RegionIs(Shot(), Blank(1), clWhite));
    // The played background shows only when it differs from the list's: a list in that colour
    // with a user type's background on the row keeps the type's.
    com_settings::PlayerIni()->MarkPlayedFiles = true;
    Profile.PlaylistBg = TColor(0xCCFFCC);
    Frame->UpdateProfileSettings();
    EXPECT_TRUE(RegionIs(Shot(), Blank(1), TColor(0xCCFFCC)));
}

TEST_F(Look, RatingStars) {
    Fill(5);
    const int ratings[] = {7, 0, -1, 15, 2};
    for (int i = 0; i < 5; ++i) List().Items(i)->T.Rating = ratings[i];
    const QImage img = Shot();
    auto cell = [&](int r) { return Cell(r, TPlaylistFr::colRating).adjusted(1, 2, -1, -2); };
    QFont star(Frame->FLV->font());
    star.setPixelSize(star.pixelSize() + 3);
    const int w = QFontMetrics(star).horizontalAdvance(QChar(0x2605));
    // 7: three and a half coloured stars over five grey ones.
    const QRect ink = BoundsOf(img.copy(cell(0)), clBlack);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.right() - ink.left(), 3.5 * w, w * 0.6);
    EXPECT_GT(CountColor(img, TColor(0xB4B4B4), cell(0)), 20);
    // 0 and -1: nothing.
    EXPECT_TRUE(RegionIs(img, cell(1), clWhite));
    EXPECT_TRUE(RegionIs(img, cell(2), clWhite));
    // Above 10: at most five stars, all coloured.
    const QRect full = BoundsOf(img.copy(cell(3)), clBlack);
    EXPECT_LE(full.width(), 5 * w + 2);
    EXPECT_EQ(CountColor(img, TColor(0xB4B4B4), cell(3)), 0);
    // A screen reader gets the number.
    EXPECT_EQ(Frame->Model()->data(Frame->Model()->index(0, TPlaylistFr::colRating), Qt::AccessibleTextRole), QStringLiteral("7"));
    EXPECT_EQ(Frame->Model()->data(Frame->Model()->index(1, TPlaylistFr::colRating), Qt::AccessibleTextRole), QString());

    // A cell too narrow for the stars shows the number.
    Frame->FLV->header()->resizeSection(TPlaylistFr::colRating, 30);
    const QImage narrow = Shot();
    EXPECT_EQ(CountColor(narrow, TColor(0xB4B4B4), cell(0)), 0);
    EXPECT_GT(CountLike(narrow, clBlack, cell(0)), 5);
    EXPECT_LT(BoundsOf(narrow.copy(cell(0)), clBlack).width(), w);
}

TEST_F(Look, TagChipsInTheirColoursOrWhite) {
    QTemporaryDir data;
    com_settings::SetUserDir(data.path() + QLatin1Char('/'));
    Fill(2);
    List().Items(0)->T.TagsList = QStringLiteral("rock\tpop");
    Profile.PlaylistBg = TColor(0xD0D0D0);
    Frame->UpdateProfileSettings();
    // No tagslist.lst: chips in white.
    fr_playlist::LoadTrackTagList();
    EXPECT_TRUE(fr_playlist::TrackTagList().isEmpty());
    const QRect tags = Cell(0, TPlaylistFr::colTags).adjusted(2, 3, -2, -3);
    EXPECT_GT(CountColor(Shot(), clWhite, tags), 40);
    ASSERT_TRUE(testutil::writeFile(data.filePath(QStringLiteral("tagslist.lst")), "[rock]\r\nColor=255\r\n[pop]\r\nColor=65280\r\n"));
    fr_playlist::LoadTrackTagList();
    ASSERT_EQ(fr_playlist::TrackTagList().size(), 2);
    EXPECT_EQ(fr_playlist::TrackTagList().at(0).Name, QStringLiteral("pop"));
    const QImage img = Shot();
    EXPECT_GT(CountColor(img, TColor(255), tags), 40);
    EXPECT_GT(CountColor(img, TColor(65280), tags), 40);
    com_settings::SetUserDir(QString());
    fr_playlist::LoadTrackTagList();
}

TEST_F(Look, DuplicateAndMissingFrames) {
    QTemporaryDir dir;
    const QString here = dir.filePath(QStringLiteral("here.mp3"));
    ASSERT_TRUE(testutil::writeFile(here, "x"));
    const QString gone = dir.filePath(QStringLiteral("gone.mp3"));
    List().BeginUpdate();
    Add(here);                                          // 0 duplicate of 2 and 6
    Add(gone)->T.Duration = 120000;                     // 1 missing, duplicate of 5
    Add(dir.filePath(QStringLiteral("HERE.MP3")));      // 2 the same name in other letters
    Add(QStringLiteral("http://host/stream"));          // 3 streams are never marked
    Add(QStringLiteral("http://host/stream"));          // 4
    Add(gone);                                          // 5
    Add(here);                                          // 6 the third of its name
    Add(dir.filePath(QStringLiteral("other.mp3")));     // 7 missing only
    Add(QStringLiteral("/tmp/") + QString(5000, QLatin1Char('x')) + QStringLiteral(".mp3")); // 8 cannot be tested
    List().EndUpdate();
    Frame->SetShowDuplicates(true);
    Frame->SetShowNonExistent(true);
    auto flags = [&](int i) { return List().Items(i)->ItemFlags; };
    for (int i : {0, 1, 2, 5, 6}) EXPECT_TRUE(flags(i).contains(ifDuplicate)) << i;
    for (int i : {3, 4, 7, 8}) EXPECT_FALSE(flags(i).contains(ifDuplicate)) << i;
    // (Names keep their letter case on disk: "HERE.MP3" is another, missing, file.)
    for (int i : {1, 2, 5, 7, 8}) EXPECT_TRUE(flags(i).contains(ifNonExistent)) << i;
    for (int i : {0, 3, 4, 6}) EXPECT_FALSE(flags(i).contains(ifNonExistent)) << i;
    EXPECT_EQ(List().Items(1)->T.Duration, 0);
    EXPECT_EQ(Text(1, TPlaylistFr::colDuration), QStringLiteral("\u2013\u2013:\u2013\u2013"));

    // Frames 2 pixels inside the row: red for duplicates (also when missing), violet for
    // missing files; none elsewhere.
    const QImage img = Shot();
    auto top = [&](int r) {
        const QRect c = Cell(r, TPlaylistFr::colTrackTitle);
        return QRect(c.left() + 10, c.top() + 2, c.width() - 20, 1);
    };
    EXPECT_TRUE(RegionIs(img, top(0), kRed));
    EXPECT_TRUE(RegionIs(img, top(1), kRed)); // duplicate and missing: red only
    EXPECT_TRUE(RegionIs(img, top(7), kViolet));
    EXPECT_TRUE(RegionIs(img, top(3), clWhite));
    const QRect first = Cell(0, TPlaylistFr::colNumber);
    EXPECT_EQ(ColorAt(img, first.left() + 2, first.center().y()), kRed);
    EXPECT_EQ(ColorAt(img, first.left() + 1, first.center().y()), clWhite);

    // The missing file comes back: its frame stays until the mark is switched off and on.
    ASSERT_TRUE(testutil::writeFile(dir.filePath(QStringLiteral("other.mp3")), "x"));
    Frame->SetShowNonExistent(true);
    EXPECT_TRUE(flags(7).contains(ifNonExistent));
    Frame->SetShowNonExistent(false);
    Frame->SetShowNonExistent(true);
    EXPECT_FALSE(flags(7).contains(ifNonExistent));
    // Duplicates switched off: no item keeps the mark.
    Frame->SetShowDuplicates(false);
    for (int i = 0; i < List().Count(); ++i) EXPECT_FALSE(flags(i).contains(ifDuplicate)) << i;
    // The marks follow every change of the list.
    Frame->SetShowDuplicates(true);
    List().DelTrack(6);
    List().DelTrack(2);
    EXPECT_FALSE(flags(0).contains(ifDuplicate));
}

// The fixture list rendered for review: light and dark palettes, system selection on and off.
TEST_F(Look, RendersTheFixtureListForReview) {
    QTemporaryDir dir;
    const QString here = dir.filePath(QStringLiteral("Artist - Present.mp3"));
    ASSERT_TRUE(testutil::writeFile(here, "x"));
    QHeaderView* header = Frame->FLV->header();
    for (int c : {TPlaylistFr::colStartTime, TPlaylistFr::colDuration, TPlaylistFr::colPlaycount, TPlaylistFr::colPrelisten,
                  TPlaylistFr::colListeners, TPlaylistFr::colBroadcastTitle})
        header->setSectionHidden(c, false);
    header->resizeSection(TPlaylistFr::colTrackTitle, 220);
    TPlFileType* jingle = Profile.FileTypes()->Add();
    jingle->Id = QStringLiteral("jingle");
    jingle->FileTypeFolders = QStringLiteral("/jingles/");
    jingle->Color = TColor(0x800000);
    jingle->BackColor = TColor(0xF0E0D0);
    List().BeginUpdate();
    struct Row {
        const char* fn;
        const char* title;
        int rating;
        const char* tags;
    };
    const Row rows[] = {{"/music/Artist A - Played.mp3", "Artist A - Played", 6, "rock"},
                        {"/music/Artist B - Playing.mp3", "Artist B - Playing now", 8, "pop\trock"},
                        {"/jingles/Station ID.mp3", "Station ID", 0, ""},
                        {"Talk break.comment", "", 0, ""},
                        {"/music/Artist C - Next.mp3", "Artist C - Next", 10, ""},
                        {"/music/Artist C - Next.mp3", "Artist C - Next", 3, ""},
                        {"http://host/live", "", 0, ""},
                        {"/music/Gone - Missing.mp3", "Gone - Missing", 4, "jazz"}};
    for (const Row& r : rows) {
        TPlaylistItem* it = Add(QString::fromUtf8(r.fn));
        it->TrackTitle = QString::fromUtf8(r.title);
        it->T.Rating = r.rating;
        it->T.TagsList = QString::fromUtf8(r.tags);
        it->T.Duration = 185000 + 1000 * r.rating;
        it->T.PlayCount = r.rating;
    }
    Add(here)->TrackTitle = QStringLiteral("Artist - Present");
    List().EndUpdate();
    List().Items(0)->Played = true;
    List().Items(2)->Scheduled = true;
    Player->PlaybackQueue()->Add(&List(), List().Items(4));
    Player->SetCurrentPlaylist(&List());
    List().SetCurrentTrack(List().Items(1));
    List().Items(2)->TempStartTime = 0.5;
    Frame->UpdateStartTimes();
    Frame->SetShowDuplicates(true);
    Frame->SetShowNonExistent(true);
    Profile.PlayingFont.Style = TFontDesc::fsBold;
    Profile.PlayingBg = TColor(0xC0F0FF);
    Profile.PlayedFont.Color = TColor(0x808080);
    Frame->resize(1000, 320);

    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    dark.setColor(QPalette::Button, QColor(0x38, 0x38, 0x38));
    dark.setColor(QPalette::ButtonText, QColor(0xE0, 0xE0, 0xE0));
    dark.setColor(QPalette::Highlight, QColor(0x3A, 0x6E, 0xA5));
    const QString out = GalleryDir();
    QDir().mkpath(out);
    for (bool isDark : {false, true}) {
        QApplication::setPalette(isDark ? dark : light);
        Profile.PlaylistBg = isDark ? clWindow : clWhite;
        Profile.MainFont.Color = isDark ? clWindowText : clBlack;
        Profile.PlayingFont.Color = isDark ? TColor(0x60D0FF) : clMaroon;
        Profile.PlayingBg = isDark ? TColor(0x404020) : TColor(0xC0F0FF);
        for (bool system : {true, false}) {
            Profile.SelectionSystem = system;
            Profile.SelectionColor = isDark ? TColor(0x705030) : TColor(0xF0D0A0);
            Frame->UpdateProfileSettings();
            Frame->ClearSelection();
            Frame->SelectIndex(4, true);
            const QImage img = Shot();
            EXPECT_FALSE(IsSingleColor(img));
            const QString name = QStringLiteral("frames_playlist_%1_%2.png")
                                     .arg(isDark ? QStringLiteral("dark") : QStringLiteral("light"),
                                          system ? QStringLiteral("system") : QStringLiteral("own"));
            EXPECT_TRUE(img.save(QDir(out).filePath(name))) << name.toStdString();
        }
    }
    QApplication::setPalette(light);
}

} // namespace
