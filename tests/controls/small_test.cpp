// Framed panel, separator, link label, ticker label, hot-key box and confirming check box.
#include "HvConfirmCheckBox.h"
#include "HvHotKey.h"
#include "HvPanel.h"
#include "HvURLLabel.h"
#include "TickerLabel.h"
#include "widget_kit.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

using namespace testkit;

namespace {

// Covers several small controls, mostly by rendering them to an image and counting or locating
// colours. Clicks go through Click and the recording Service, so a link shows what it would open
// without opening it. The ticker label is compared pixel by pixel with a plain QLabel, and then in
// a real window with its own full repaint. Each test makes its own controls.
class Small : public WidgetTest {};

TEST_F(Small, PanelFrames) {
    THvPanel panel;
    panel.resize(100, 50);
    panel.Color = clWhite;
    panel.SetFrameColor(clRed);
    panel.FrameTop = false;
    QImage img = Render(&panel);
    EXPECT_TRUE(RegionIs(img, QRect(0, 1, 1, 48), clRed));
    EXPECT_TRUE(RegionIs(img, QRect(0, 49, 99, 1), clRed));
    EXPECT_TRUE(RegionIs(img, QRect(99, 2, 1, 48), clRed));
    // Without the top edge the frame is 48 pixels on the left, 99 at the bottom and 48 on the
    // right, 195 in all. The left side starts at row 1 and the right at row 2, so the top row
    // stays free of red.
    EXPECT_EQ(CountColor(img, clRed), 48 + 99 + 48);
    EXPECT_EQ(CountColor(img, clRed, QRect(0, 0, 100, 1)), 0);

    panel.FrameTop = true;
    img = Render(&panel);
    // The closed frame counts each corner once: two rows of 100 and two columns of 48, 296 pixels.
    EXPECT_EQ(CountColor(img, clRed), 2 * 100 + 2 * 48);
    EXPECT_TRUE(RegionIs(img, QRect(1, 1, 98, 48), clWhite));

    // OnPaint replaces all painting, caption included.
    panel.Caption = QStringLiteral("Caption");
    panel.OnPaint = [&panel](QObject*) { panel.Canvas()->fillRect(10, 10, 5, 5, Qt::blue); };
    img = Render(&panel);
    // TColor keeps red in the lowest byte, so 0xFF0000 is the Qt::blue painted by the handler.
    EXPECT_EQ(BoundsOf(img, TColor(0xFF0000)), QRect(10, 10, 5, 5));
    // Of 5000 pixels only the 25 of the handler differ from the background, so panel colour, frame
    // and caption were all left out.
    EXPECT_EQ(CountColor(img, kBackground), 100 * 50 - 25);

    int clicks = 0;
    panel.OnClick = [&clicks](QObject*) { ++clicks; };
    Click(&panel, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);

    THvSeparator sep;
    sep.resize(2, 20);
    sep.Color = clRed;
    EXPECT_TRUE(RegionIs(Render(&sep), QRect(0, 0, 1, 20), clRed));
}

TEST_F(Small, LinkOpensOnlyWebAndMailAddresses) {
    THvURLLabel link;
    link.setText(QStringLiteral("Corvanta"));
    link.resize(80, 20);
    EXPECT_TRUE(link.font().underline());
    struct Case {
        QString url;
        bool opens;
    };
    for (const Case& c : {Case{"https://example.org/a?b=c", true}, Case{"http://example.org", true},
                          Case{"mailto:studio@example.org", true}, Case{"file:///etc/passwd", false},
                          Case{"/usr/bin/xterm", false}, Case{"javascript:alert(1)", false},
                          Case{"smb://server/share", false}, Case{"", false}}) {
        // The records are cleared for each address, so the count belongs to this click alone.
        Service.clearRecords();
        link.URL = c.url;
        Click(&link, QPoint(5, 5));
        EXPECT_EQ(Service.openedUrls().size(), c.opens ? 1u : 0u) << c.url.toStdString();
    }
    // A handler takes the click; the address is not opened.
    Service.clearRecords();
    int clicks = 0;
    link.URL = QStringLiteral("https://example.org");
    link.OnClick = [&clicks](QObject*) { ++clicks; };
    Click(&link, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(Service.openedUrls().empty());
}

TEST_F(Small, LinkColourFollowsThePalette) {
    THvURLLabel link;
    EXPECT_EQ(link.LinkColor(), clNavy);
    QPalette dark = link.palette();
    // Only the Button colour changes here; it is what makes the label switch to its light link
    // colour.
    dark.setColor(QPalette::Button, QColor(40, 40, 40));
    link.setPalette(dark);
    EXPECT_EQ(link.LinkColor(), TColor(0xFFDD8E));
    // The colour must also reach the palette the label draws with, not just the value LinkColor
    // returns.
    EXPECT_EQ(hv_controls::FromQColor(link.palette().color(QPalette::WindowText)), TColor(0xFFDD8E));
    QPalette light = link.palette();
    light.setColor(QPalette::Button, QColor(240, 240, 240));
    link.setPalette(light);
    EXPECT_EQ(link.LinkColor(), clNavy);
    // A font colour set by the owner takes the place of the link colour in the palette.
    link.SetFontColor(clMaroon);
    EXPECT_EQ(hv_controls::FromQColor(link.palette().color(QPalette::WindowText)), clMaroon);
}

TEST_F(Small, ConfirmCheckBoxVetoesUserToggles) {
    THvConfirmCheckBox box;
    box.setText(QStringLiteral("Enabled"));
    bool allow = false;
    int asked = 0, clicks = 0;
    box.OnBeforeChange = [&](QObject*, bool& AllowChange) {
        ++asked;
        // The permission arrives as true, so a handler that leaves it alone allows the change.
        EXPECT_TRUE(AllowChange);
        AllowChange = allow;
    };
    box.OnClick = [&clicks](QObject*) { ++clicks; };
    box.click();
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(asked, 1);
    // A refused toggle does not reach OnClick, so the owner never reacts to a change that did not
    // happen.
    EXPECT_EQ(clicks, 0);
    allow = true;
    box.click();
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(clicks, 1);
    box.setChecked(false); // code does not ask
    // Still 2 from the two clicks: setChecked went past the question.
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(box.isChecked());
}

TEST_F(Small, EmptyHotKeyBoxPaintsOnlyItsFrame) {
    THvHotKey hk;
    hk.resize(80, 24);
    hk.Color = clWhite;
    hk.SetBorderColor(clRed);
    QImage img = Render(&hk);
    // Two rows of 80 and two columns of 22 make 204 red pixels; with no caption the whole inside
    // stays white.
    EXPECT_EQ(CountColor(img, clRed), 2 * 80 + 2 * 22);
    EXPECT_TRUE(RegionIs(img, QRect(1, 1, 78, 22), clWhite));
    hk.SetCaption(QStringLiteral("Ctrl+F1"));
    img = Render(&hk);
    // Fewer white pixels inside mean that the caption was drawn, and the next check keeps it clear
    // of the top three rows.
    EXPECT_LT(CountColor(img, clWhite, QRect(1, 1, 78, 22)), 78 * 22);
    EXPECT_TRUE(RegionIs(img, QRect(1, 1, 78, 3), clWhite));
}

TEST_F(Small, HotKeyBoxIsNamedByItsCaption) {
    THvHotKey hk;
    hk.SetCaption(QStringLiteral("Ctrl+Alt+F5"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&hk);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Ctrl+Alt+F5"));
    hk.SetCaption(QString());
    // The same interface object is asked again, so the name has to be read from the box each time
    // and not kept from the first query.
    EXPECT_EQ(a->text(QAccessible::Name), QString());
}

// The ticker label draws each text as a label of the same font, size, alignment and fill
// draws it, also after texts of the same shape, a new font or size, and for what it hands
// back to QLabel (rich text, a frame), with plain and with automatic text.
TEST_F(Small, TickerLabelDrawsWhatALabelDraws) {
    UseKitFont();
    QFont big = QApplication::font();
    big.setPointSize(big.pointSize() + 5);
    big.setBold(true);
    big.setStyleStrategy(QFont::PreferNoShaping);
    const QStringList texts{QStringLiteral("- 00:00.0"),
                            QStringLiteral("- 12:34.5"),
                            QStringLiteral("- 67:89.1"),
                            QStringLiteral("- 71:17.7"),
                            QStringLiteral("40:04.4"),
                            QStringLiteral("98:89.9"),
                            QString(),
                            QStringLiteral("ReplayGain: +1.5 dB"),
                            QStringLiteral("x1,00"),
                            QStringLiteral("<b>12:34</b>")};
    const auto draw = [](QWidget* AWidget) {
        QImage img(AWidget->size(), QImage::Format_ARGB32);
        // A pixel that a widget leaves unpainted stays magenta, so the comparison also covers what
        // the two do not paint.
        img.fill(Qt::magenta);
        AWidget->render(&img, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        return img;
    };
    struct Case {
        Qt::Alignment Align;
        QFont Font;
        QSize Size;
        bool Fill;
        QFrame::Shape Frame;
        Qt::TextFormat Format;
    } cases[] = {
        {Qt::AlignRight | Qt::AlignVCenter, big, {150, 31}, true, QFrame::NoFrame, Qt::PlainText},
        {Qt::AlignLeft | Qt::AlignVCenter, big, {151, 30}, true, QFrame::NoFrame, Qt::PlainText},
        {Qt::AlignCenter, QApplication::font(), {140, 21}, false, QFrame::NoFrame, Qt::PlainText},
        {Qt::AlignLeft | Qt::AlignTop, QApplication::font(), {60, 20}, false, QFrame::NoFrame, Qt::PlainText},
        {Qt::AlignRight | Qt::AlignVCenter, big, {150, 31}, true, QFrame::Box, Qt::PlainText},
        {Qt::AlignRight | Qt::AlignVCenter, big, {150, 31}, true, QFrame::NoFrame, Qt::AutoText},
        {Qt::AlignCenter, QApplication::font(), {140, 21}, false, QFrame::NoFrame, Qt::AutoText}};
    // One ticker goes through all cases while the label is new for each text, so anything the
    // ticker kept from an earlier text, font or size would show as a difference.
    TTickerLabel ticker(QString{});
    for (const Case& c : cases)
        for (const QString& t : texts) {
            SCOPED_TRACE(t.toStdString() + " at " + std::to_string(c.Size.width()));
            QLabel label;
            for (QLabel* l : {static_cast<QLabel*>(&ticker), &label}) {
                l->setTextFormat(c.Format);
                l->setAlignment(c.Align);
                l->setFont(c.Font);
                l->setFixedSize(c.Size);
                l->setFrameShape(c.Frame);
                l->setAutoFillBackground(c.Fill);
                l->setText(t);
            }
            // The attribute promises Qt that the widget paints its whole area, so it is set only
            // where the background is filled.
            ticker.setAttribute(Qt::WA_OpaquePaintEvent, c.Fill);
            const QImage want = draw(&label);
            EXPECT_EQ(draw(&ticker), want);
            // The second drawing of an unchanged text must match too, whether or not the ticker
            // reuses anything from the first.
            EXPECT_EQ(draw(&ticker), want);
        }
}

// A ticker whose text moves on repaints only the glyphs that changed, and the window shows
// what a whole repaint shows: through carries, a change of shape and texts it leaves to QLabel.
TEST_F(Small, TickerLabelRepaintsOnlyTheGlyphsThatChanged) {
    UseKitFont();
    QFont big = QApplication::font();
    big.setPointSize(big.pointSize() + 5);
    big.setBold(true);
    big.setStyleStrategy(QFont::PreferNoShaping);
    QWidget window;
    window.resize(170, 41);
    auto* ticker = new TTickerLabel(QString(), &window);
    ticker->setGeometry(5, 5, 160, 31);
    ticker->setFont(big);
    ticker->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ticker->setAutoFillBackground(true);
    ticker->setAttribute(Qt::WA_OpaquePaintEvent);
    ticker->setTextFormat(Qt::PlainText);
    window.show();
    // The window content is grabbed from the screen below, which needs a window that is really
    // exposed.
    ASSERT_TRUE(WaitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    struct TPaints : QObject {
        QList<QRect> Rects;
        bool eventFilter(QObject*, QEvent* AEvent) override {
            if (AEvent->type() == QEvent::Paint) Rects << static_cast<QPaintEvent*>(AEvent)->rect();
            // Returning false lets the paint event go on to the ticker; the filter only notes its
            // area.
            return false;
        }
    } paints;
    ticker->installEventFilter(&paints);
    const auto shown = [&] {
        // Pending paints are carried out first, otherwise the grab could show the previous text.
        ProcessPaints();
        return window.screen()->grabWindow(window.winId()).toImage();
    };
    // Partial marks steps that keep the shape of the text. From "- 00:09.9" to "- 00:10.0" three
    // digits change at once, while "- 1:00:00.0" has more glyphs and may repaint everything. The
    // repeated "- 00:00.0" may cause no paint at all.
    struct Step {
        const char* Text;
        bool Partial;
    } steps[] = {{"- 00:00.0", false},   {"- 00:00.1", true},   {"- 00:09.9", true}, {"- 00:10.0", true},
                 {"- 1:00:00.0", false}, {"- 1:00:00.1", true}, {"x1,00", false},    {"", false},
                 {"- 00:00.0", false},   {"- 00:00.0", true},   {"- 00:01.0", true}};
    for (const Step& step : steps) {
        const QString text = QString::fromLatin1(step.Text);
        SCOPED_TRACE(text.toStdString());
        // Paints left from the step before are worked off and then cleared, so the list holds only
        // what SetText causes.
        shown();
        paints.Rects.clear();
        ticker->SetText(text);
        const QImage now = shown();
        EXPECT_EQ(ticker->text(), text);
        // The ticker is 160 wide, so each painted area must stay below 80. Full steps have no such
        // limit, only the right picture.
        if (step.Partial)
            for (const QRect& r : paints.Rects)
                EXPECT_LT(r.width(), ticker->width() / 2);
        // A full repaint of the same text is the reference: old glyph parts left by the partial
        // one would make the two pictures differ.
        ticker->update();
        EXPECT_EQ(now, shown());
    }
}

} // namespace
