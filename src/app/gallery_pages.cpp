/*
 * Builds most of the gallery's pages as plain widgets with controls at fixed coordinates, then
 * gathers them with the pages built elsewhere into one tab widget. The page functions wire control
 * events to the player through the hooks. Handlers hold copies of the hooks, so they do not depend
 * on the reference passed to the page function. The gallery records a short name for each tab as
 * it is added, and the render later walks tabs and names by the same index. Rendering needs a
 * running application, because it shows each page in turn and lets pending events run before
 * taking its picture.
 */
#include "gallery_pages.h"

#include "HvAccessibleControls.h"
#include "HvButton.h"
#include "HvConfirmCheckBox.h"
#include "HvHotKey.h"
#include "HvPageControl.h"
#include "HvPanel.h"
#include "HvProgressBar.h"
#include "HvTrack.h"
#include "HvURLLabel.h"
#include "TBar.h"
#include "rkSmartTabs.h"
#include "timer.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cstdio>

namespace gallery {
namespace {

// None draws the bare face, for a button that is marked by its caption alone.
enum class TSymbol { None, Play, Pause, Stop, Loop };

// A transport-button picture: a rounded face in the state's colour with the symbol.
QImage ButtonPicture(TSymbol ASymbol, const QColor& AFace, const QSize& ASize = QSize(40, 57)) {
    QImage img(ASize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the corners outside the rounded face must be cleared
    // before painting.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, ASize.height());
    g.setColorAt(0, AFace.lighter(130));
    g.setColorAt(1, AFace.darker(120));
    p.setBrush(g);
    p.setPen(QPen(AFace.darker(160), 1));
    // The half-pixel inset keeps the one-pixel outline inside the picture: at 40x57 the path runs
    // from 0.5 to 39.5 across, and the pen covers 0 to 40.
    p.drawRoundedRect(QRectF(0.5, 0.5, ASize.width() - 1, ASize.height() - 1), 5, 5);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    // Symbols are placed around this centre in fixed pixels, whatever the picture size; for 40x57
    // it is (20, 28.5).
    const QPointF c(ASize.width() / 2.0, ASize.height() / 2.0);
    switch (ASymbol) {
    case TSymbol::None: break;
    case TSymbol::Play: {
        QPainterPath tri;
        tri.moveTo(c + QPointF(-7, -10));
        tri.lineTo(c + QPointF(10, 0));
        tri.lineTo(c + QPointF(-7, 10));
        tri.closeSubpath();
        p.drawPath(tri);
        break;
    }
    case TSymbol::Pause:
        // The bars span -8 to -2 and +2 to +8 around the centre, which leaves a gap of 4 pixels
        // between them.
        p.drawRect(QRectF(c.x() - 8, c.y() - 10, 6, 20));
        p.drawRect(QRectF(c.x() + 2, c.y() - 10, 6, 20));
        break;
    case TSymbol::Stop:
        p.drawRect(QRectF(c.x() - 9, c.y() - 9, 18, 18));
        break;
    case TSymbol::Loop:
        // The ring is stroked, not filled: radius 9 with a pen 3 wide paints from 7.5 to 10.5
        // pixels out and leaves the face visible in the middle.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 3));
        p.drawEllipse(c, 9, 9);
        break;
    }
    return img;
}

// Makes one 40x57 button in the row at the top of the page, owned by AParent. Grey-blue faces show
// the released state and green ones the down state, each with a brighter variant for the mouse
// over it. Callers step X by 44, which leaves 4 pixels between buttons.
THvButton* TransportButton(QWidget* AParent, TSymbol ASymbol, const QString& AHint, int X) {
    auto* b = new THvButton(AParent);
    b->setGeometry(X, 20, 40, 57);
    b->SetHint(AHint);
    b->Img_Normal = ButtonPicture(ASymbol, QColor(0x50, 0x60, 0x70));
    b->Img_Over = ButtonPicture(ASymbol, QColor(0x60, 0x80, 0xA0));
    b->Img_Down = ButtonPicture(ASymbol, QColor(0x20, 0x90, 0x40));
    b->Img_DownAndOver = ButtonPicture(ASymbol, QColor(0x30, 0xB0, 0x50));
    return b;
}

} // namespace

// Places a caption and returns it, so that callers can read its final geometry or change its text
// later. The height is worked out once from the initial text; a label created empty gets the
// minimum of 20 and does not grow when text is set afterwards.
QLabel* Note(QWidget* AParent, const QString& AText, int X, int Y, int W) {
    auto* l = new QLabel(AText, AParent);
    // A caption longer than its box wraps onto more lines instead of being cut.
    l->setWordWrap(true);
    // Wrapping has to be switched on before this, or the height would be measured for a single
    // line.
    l->setGeometry(X, Y, W, std::max(20, l->heightForWidth(W)));
    return l;
}

namespace {

QWidget* ButtonsPage(const TPlayerHooks& H) {
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    auto* play = TransportButton(page, TSymbol::Play, QStringLiteral("Play"), 20);
    auto* pause = TransportButton(page, TSymbol::Pause, QStringLiteral("Pause"), 64);
    auto* stop = TransportButton(page, TSymbol::Stop, QStringLiteral("Stop"), 108);
    auto* loop = TransportButton(page, TSymbol::Loop, QStringLiteral("Repeat track"), 152);
    loop->CheckButton = true;
    play->OnClick = [H](QObject*) { H.Play(); };
    pause->OnClick = [H](QObject*) { H.Pause(); };
    stop->OnClick = [H](QObject*) { H.Stop(); };
    // The new state is read from the button itself, so the same handler serves switching the
    // repeat on and off.
    loop->OnDownChange = [H, loop](QObject*) { H.SetLoop(loop->Down()); };
    loop->SetDown(true);
    auto* captioned = new THvButton(page);
    captioned->setGeometry(196, 20, 80, 57);
    // A plain face: the right-aligned caption is the button's only mark.
    captioned->Img_Normal = ButtonPicture(TSymbol::None, QColor(0x70, 0x50, 0x50), QSize(80, 57));
    captioned->Img_Down = ButtonPicture(TSymbol::None, QColor(0xA0, 0x40, 0x40), QSize(80, 57));
    captioned->SetCaption(QStringLiteral("BREAK"));
    captioned->CheckButton = true;
    Note(page, QStringLiteral("THvButton: play, pause, stop, repeat (a check button) and a captioned check button"), 20, 85);

    auto* mic = new THvButton2(page);
    mic->setGeometry(20, 120, 90, 30);
    mic->ColorNormal = TColor(0xF7F7F7);
    mic->ColorHover = TColor(0xE6E6E6);
    mic->ColorDown = TColor(0x3535FF);
    mic->ColorHoverDown = TColor(0x4F4FFF);
    mic->FrameColor = clGray;
    mic->Caption = QStringLiteral("MIC");
    QFont bold = mic->font();
    bold.setBold(true);
    mic->setFont(bold);
    mic->Image = ButtonPicture(TSymbol::Stop, QColor(0x40, 0x40, 0x40), QSize(14, 14));
    // This button has no CheckButton set, unlike the ones above; its click handler flips the down
    // state itself.
    mic->OnClick = [mic](QObject*) { mic->SetDown(!mic->Down()); };
    mic->SetDown(true);
    // The page owns the action, so it lives as long as the speed button that points at it.
    auto* action = new QAction(QStringLiteral("Stop"), page);
    action->setToolTip(QStringLiteral("Stop playback"));
    action->setIcon(QIcon(QPixmap::fromImage(ButtonPicture(TSymbol::Stop, QColor(0x50, 0x60, 0x70), QSize(20, 20)))));
    // The click reaches the player through the action, so anything else that triggers the action
    // stops playback too.
    QObject::connect(action, &QAction::triggered, [H] { H.Stop(); });
    auto* speed = new THvSpeedButton(page);
    speed->setGeometry(120, 120, 30, 30);
    speed->BaseAction = action;
    // Called after the action has its text, tooltip and icon and is bound to the button; values
    // changed on the action before this point are the ones it can find.
    speed->UpdateBaseActionValues();
    Note(page, QStringLiteral("THvButton2 (microphone, down) and THvSpeedButton bound to a stop action"), 20, 155);
    return page;
}

QWidget* BarsPage(const TPlayerHooks& H) {
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    auto* volume = new THvTrack(page);
    volume->setGeometry(20, 20, 200, 22);
    volume->LoadDefaultImages();
    // The track position is ten times the volume handed to the hook: the starting position of 800
    // stands for 80.0.
    volume->OnPosChange = [H, volume](QObject*) { H.SetVolume(volume->Position() / 10.0); };
    volume->SetPosition(800);
    Note(page, QStringLiteral("THvTrack: the main player's volume"), 240, 21, 456);

    auto* gain = new TLBar(page);
    gain->SetCaption(QStringLiteral("Gain"));
    gain->Set_unit(QStringLiteral("dB"));
    gain->SetShowSign(true);
    gain->SetPrec(1);
    gain->SetMinValue(-12);
    gain->SetMaxValue(12);
    gain->SetLabelSpacing(6);
    gain->setGeometry(80, 60, 220, 30);
    gain->OnValueChange = [H, gain](QObject*) { H.SetGain(gain->Value()); };
    // The range, caption and other properties are set before Loaded, and the starting value of -3
    // dB comes after it, within the range of -12 to 12.
    gain->Loaded();
    gain->SetValue(-3);
    Note(page, QStringLiteral("TLBar: the main player's gain in dB"), 360, 65, 336);

    auto* plain = new TTBar(page);
    plain->setGeometry(20, 110, 200, 30);
    plain->SetMax(20);
    plain->SetPosition(7);
    auto* where = Note(page, QString(), 240, 115, 456);
    // Captures the two pointers by value, since the handler keeps a copy of this function after
    // the page function has returned.
    auto show = [plain, where] { where->setText(QStringLiteral("TTBar at %1").arg(plain->Position())); };
    plain->OnChange = [show](QObject*) { show(); };
    // Shares the label with the position text: moving the mouse overwrites it, and the next
    // position change writes the position back.
    plain->OnMouseMove = [where](QObject*, TShiftState, int X, int Y) {
        where->setText(QStringLiteral("TTBar: mouse at %1, %2").arg(X).arg(Y));
    };
    // The position was set before the handler was installed, so the label needs this first call to
    // show 7 instead of staying empty.
    show();
    return page;
}

QWidget* ProgressPage(const TPlayerHooks& H) {
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    auto* played = new THvProgressBar(page);
    played->setObjectName(QStringLiteral("PlayProgress"));
    played->setGeometry(20, 30, 400, 24);
    played->SetFrameSize(2);
    played->SetProgressColor(clGreen);
    auto* label = Note(page, QString(), 20, 60);
    auto* follow = new platform::Timer(100, nullptr, page);
    // Polls the player every 100 ms rather than waiting for events, so a change of track shows up
    // at the next tick with its new length.
    follow->setOnTimer([H, played, label] {
        const qint64 len = H.Length(), pos = H.Position();
        // A length of zero or less, as when nothing is loaded, becomes a maximum of 1, so the bar
        // is not given an empty or negative range. The label still prints the raw length.
        played->SetMax(len > 0 ? len : 1);
        played->SetPos(pos);
        label->setText(QStringLiteral("THvProgressBar following the play position: %1 of %2 ms").arg(pos).arg(len));
    });
    follow->start();

    auto* realTime = new THvProgressBar(page);
    realTime->setGeometry(20, 100, 200, 8);
    realTime->SetProgressColor(TColor(0xC08040));
    // The maximum is in milliseconds here: 10000 gives the ten seconds named in the caption. No
    // timer on this page drives this bar.
    realTime->SetMax(10000);
    realTime->GotoMax();
    Note(page, QStringLiteral("THvProgressBar in real time over 10 s (the intro countdown)"), 20, 112);
    return page;
}

QWidget* InputsPage() {
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    int y = 20;
    // Adds one labelled row and moves y below it. The same control is passed twice, once as the
    // accessibility interface that receives its label and once as the widget to place. The control
    // must have its height before the call, because the next row depends on it: heights of 24, 24,
    // 24 and 60 put the rows at y 20, 54, 88, 122 and 192.
    auto row = [&](const QString& ACaption, THvAccessibleProps* AControl, QWidget* AWidget) {
        auto* label = new QLabel(ACaption, page);
        label->setGeometry(20, y, 120, 24);
        // The controls are created without a parent; this hands their ownership to the page.
        AWidget->setParent(page);
        AWidget->setGeometry(150, y, 260, AWidget->height());
        AControl->AssociateLabel = label;
        y += AWidget->height() + 10;
    };
    auto* edit = new THvEdit;
    edit->resize(260, 24);
    edit->setText(QStringLiteral("Morning show"));
    row(QStringLiteral("Title"), edit, edit);
    auto* combo = new THvComboBox;
    combo->resize(260, 24);
    combo->addItems({QStringLiteral("MP3"), QStringLiteral("Ogg Vorbis"), QStringLiteral("FLAC")});
    row(QStringLiteral("Format"), combo, combo);
    auto* number = new THvNumberBox;
    number->resize(260, 24);
    number->setSuffix(QStringLiteral(" s"));
    number->setValue(2.5);
    row(QStringLiteral("Fade"), number, number);
    auto* memo = new THvMemo;
    memo->resize(260, 60);
    memo->setPlainText(QStringLiteral("Notes for the presenter\nsecond line"));
    row(QStringLiteral("Notes"), memo, memo);
    auto* track = new THvTrackBar;
    track->resize(260, 24);
    // Appends the unit to the text passed in instead of replacing it, so whatever value the
    // control put there is kept.
    track->OnGetAccessibleValue = [](QObject*, QString& v) { v += QStringLiteral(" dB"); };
    track->SetPosition(7);
    row(QStringLiteral("Level"), track, track);
    return page;
}

QWidget* PagesPage() {
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    auto* pc = new THvPageControl2(page);
    pc->setGeometry(20, 50, 300, 120);
    const TColor colours[] = {TColor(0xE0F0E0), TColor(0xE0E0F8), TColor(0xF8E0E0)};
    for (int i = 0; i < 3; ++i) {
        TMyTabSheet2* sheet = pc->AddTab();
        // Without the automatic fill the sheet would not paint the Window colour set in its
        // palette below.
        sheet->setAutoFillBackground(true);
        QPalette pal = sheet->palette();
        pal.setColor(QPalette::Window, hv_controls::ToQColor(colours[i]));
        sheet->setPalette(pal);
        auto* l = new QLabel(QStringLiteral("Playlist %1").arg(i + 1), sheet);
        l->move(10, 10);
        auto* select = new THvButton2(page);
        // The buttons are children of the page, not of the sheets, and stand at x 20, 100 and 180
        // with a gap of 4 pixels.
        select->setGeometry(20 + i * 80, 20, 76, 24);
        select->ColorNormal = TColor(0xF0F0F0);
        select->ColorHover = TColor(0xE0E0E0);
        select->ColorDown = colours[i];
        select->ColorHoverDown = colours[i];
        select->FrameColor = clGray;
        select->Caption = QStringLiteral("List %1").arg(i + 1);
        // The click only selects the page; the pressed look of the buttons is left to the OnChange
        // handler below.
        select->OnClick = [pc, i](QObject*) { pc->SetPageIndex(i); };
    }
    pc->OnChange = [pc, page](QObject*) {
        // Buttons are matched to pages by their order among the page's children, which is their
        // creation order. Another THvButton2 created on this page ahead of them would shift the
        // pairing.
        const auto buttons = page->findChildren<THvButton2*>();
        for (int i = 0; i < buttons.size(); ++i) buttons[i]->SetDown(i == pc->ActivePageIndex());
    };
    // Selects the second list. The handler is installed first because nothing else on this page
    // sets these buttons down.
    pc->SetPageIndex(1);

    auto* tabs = new THvPageControl(page);
    tabs->setGeometry(340, 50, 300, 120);
    for (const QString& name : {QStringLiteral("Hours"), QStringLiteral("Days")}) {
        auto* w = new QLabel(QStringLiteral("THvPageControl page \"%1\" (no tabs)").arg(name));
        w->setAlignment(Qt::AlignCenter);
        tabs->addTab(w, name);
    }
    tabs->Loaded();
    Note(page, QStringLiteral("THvPageControl2 selected by a strip of THvButton2, and a loaded THvPageControl"), 20, 180);

    // A tab strip paired with a page container: a fixed picture-only tab, the shown tab, the
    // playing one (second mark), a tab coloured by the callback, close and add buttons.
    auto* strip = new TrkSmartTabs(page);
    strip->setGeometry(20, 212, 620, 26);
    auto* stripPages = new THvPageControl2(page);
    stripPages->setGeometry(20, 238, 620, 70);
    QPixmap folder(14, 14);
    folder.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the strip.
        QPainter p(&folder);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xD0, 0xA0, 0x30));
        p.drawRect(1, 4, 12, 8);
        p.drawRect(1, 2, 5, 3);
    }
    strip->SetImages({folder});
    strip->SetFixedTabs(1);
    strip->SetTabColor(TColor(0xE8E8E8));
    strip->SetActiveColor(clWhite);
    strip->SetActiveColor2(TColor(0xA0E0FF));
    strip->SetBottomLineColor(clGray);
    strip->SetMaxTabWidth(120);
    strip->SetShowCloseButtons(true);
    strip->SetShowAddButton(true);
    strip->SetAllowTabMove(true);
    // The index refers to the list given to SetImages: the first tab takes picture 0, and -1 means
    // no picture.
    strip->OnGetImageIndex = [](int I, int& Image) { Image = I == 0 ? 0 : -1; };
    strip->OnHint = [](int I, QString& H) {
        if (I == 0) H = QStringLiteral("File Explorer");
    };
    strip->OnGetTabBgColor = [](int I, QColor& C) {
        // The colour belongs to position 3, which is the tab captioned "Coloured" at the start;
        // other positions leave C as it came.
        if (I == 3) C = QColor(0x30, 0x60, 0x90);
    };
    const QStringList captions{QString(), QStringLiteral("Playlist 1"), QStringLiteral("Playlist 2"), QStringLiteral("Coloured"),
                               QStringLiteral("A caption too long for the tab")};
    // Each tab gets a page in the container at the same index. The handlers below rely on that
    // match, so a change to the tabs must be repeated on the pages.
    for (const QString& c : captions) {
        strip->addTab(c);
        auto* l = new QLabel(c.isEmpty() ? QStringLiteral("Fixed page") : c, stripPages->AddTab());
        l->move(10, 10);
    }
    QObject::connect(strip, &TrkSmartTabs::TabChange, stripPages, [strip, stripPages] { stripPages->SetPageIndex(strip->ActiveTab()); });
    QObject::connect(strip, &TrkSmartTabs::TabMove, stripPages, [stripPages](int F, int T) {
        // Reorders the container's list to follow the strip, then selects the page at its new
        // place. Moving tab 3 to 1 turns the order 0 1 2 3 4 into 0 3 1 2 4, so the moved page is
        // shown by index 1.
        stripPages->Pages.move(F, T);
        stripPages->SetPageIndex(T);
    });
    strip->OnCloseTab = [stripPages](int I, bool& Close) {
        // The page is deleted only when the close is going ahead; a refused close must keep it, or
        // later pages would no longer line up with their tabs.
        if (Close) stripPages->DeleteTab(I);
    };
    QObject::connect(strip, &TrkSmartTabs::AddClick, strip, [strip, stripPages] {
        // The count is taken before the tab is added and includes the fixed tab, so with the five
        // starting tabs the new one is named "PL5", which is also its index.
        strip->addTab(QStringLiteral("PL%1").arg(strip->count()));
        (void)stripPages->AddTab();
    });
    // Comes after the connections, so that the container can follow the strip to the first
    // playlist page.
    strip->SetActiveTab(1);
    strip->SetActiveTab2(2);
    Note(page, QStringLiteral("TrkSmartTabs over a THvPageControl2: fixed picture tab, shown, playing (bold) and coloured tabs"), 20, 316);
    return page;
}

QWidget* SmallPage() {
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    auto* open = new THvPanel(page);
    open->setGeometry(20, 20, 200, 60);
    open->Caption = QStringLiteral("THvPanel, open at the top");
    open->FrameTop = false;
    open->SetFrameColor(clNavy);
    auto* closed = new THvPanel(page);
    closed->setGeometry(240, 20, 200, 60);
    closed->Caption = QStringLiteral("THvPanel, closed");
    closed->SetFrameColor(clMaroon);
    auto* custom = new THvPanel(page);
    custom->setGeometry(460, 20, 200, 60);
    // Painting goes through the panel's own canvas and is done inside the handler. The size is
    // read at each call, so the gradient and the text fit the panel after a resize.
    custom->OnPaint = [custom](QObject*) {
        QPainter* c = custom->Canvas();
        QLinearGradient g(0, 0, custom->width(), 0);
        g.setColorAt(0, QColor(0x30, 0x60, 0x90));
        g.setColorAt(1, QColor(0x90, 0x30, 0x60));
        c->fillRect(custom->rect(), g);
        c->setPen(Qt::white);
        c->drawText(custom->rect(), Qt::AlignCenter, QStringLiteral("OnPaint"));
    };
    for (int i = 0; i < 3; ++i) {
        auto* sep = new THvSeparator(page);
        sep->setGeometry(20 + i * 12, 100, 2, 24);
    }
    auto* link = new THvURLLabel(page);
    link->setText(QStringLiteral("THvURLLabel: https://www.example.org/"));
    link->URL = QStringLiteral("https://www.example.org/");
    link->move(80, 104);
    link->adjustSize();
    auto* hotKey = new THvHotKey(page);
    hotKey->setGeometry(20, 140, 120, 24);
    hotKey->SetCaption(QStringLiteral("Ctrl+Alt+F5"));
    // Left without a caption, to show the control with no key set beside the one that has one.
    auto* emptyHotKey = new THvHotKey(page);
    emptyHotKey->setGeometry(150, 140, 120, 24);
    auto* confirm = new THvConfirmCheckBox(page);
    confirm->setText(QStringLiteral("THvConfirmCheckBox (refuses to be cleared)"));
    confirm->setChecked(true);
    // Runs while the box still has its old state: checked gives false and the clearing is refused,
    // unchecked gives true and the box may be checked.
    confirm->OnBeforeChange = [confirm](QObject*, bool& AllowChange) { AllowChange = !confirm->isChecked(); };
    confirm->move(20, 180);
    confirm->adjustSize();
    return page;
}

} // namespace

// The order of these calls is the tab order and also the order in which the render writes its
// files. The first argument names the picture file, the second is the text the user sees.
TGallery::TGallery(const TPlayerHooks& AHooks, QWidget* AParent) : QTabWidget(AParent), FHooks(AHooks) {
    setWindowTitle(QStringLiteral("Corvanta gallery"));
    AddPage(QStringLiteral("buttons"), QStringLiteral("Buttons"), ButtonsPage(FHooks));
    AddPage(QStringLiteral("bars"), QStringLiteral("Bars"), BarsPage(FHooks));
    AddPage(QStringLiteral("progress"), QStringLiteral("Progress"), ProgressPage(FHooks));
    AddPage(QStringLiteral("inputs"), QStringLiteral("Inputs"), InputsPage());
    AddPage(QStringLiteral("pages"), QStringLiteral("Pages"), PagesPage());
    AddPage(QStringLiteral("small"), QStringLiteral("Small controls"), SmallPage());
    AddPage(QStringLiteral("lists"), QStringLiteral("List view"), ListsPage(FHooks));
    AddPage(QStringLiteral("tree"), QStringLiteral("Tree"), TreePage());
    AddPage(QStringLiteral("playlist"), QStringLiteral("Playlist frame"), PlaylistPage(FHooks));
    AddPage(QStringLiteral("statusbar"), QStringLiteral("Status bar"), StatusPage(FHooks));
    AddPage(QStringLiteral("tags"), QStringLiteral("Tags"), TagsPage());
    AddPage(QStringLiteral("displays"), QStringLiteral("On-air displays"), DisplaysPage(FHooks));
    AddPage(QStringLiteral("carts"), QStringLiteral("Cart wall"), CartsPage(FHooks));
    AddPage(QStringLiteral("foldernotes"), QStringLiteral("Folders and notes"), FolderNotesPage(FHooks));
}

// Keeps FNames in step with the tabs, so pages must be added through here and not by addTab alone.
// The name becomes a file name and a field in space-separated output, so it must be unique, valid
// in a path and free of spaces.
void TGallery::AddPage(const QString& AName, const QString& ATitle, QWidget* APage) {
    APage->setObjectName(AName);
    addTab(APage, ATitle);
    FNames << AName;
}

// Returns false at the first picture that cannot be saved, with the reason in AError; files
// already written stay in the folder. AError is left alone on success.
bool TGallery::RenderPages(const QString& ADir, QString& AError) {
    for (int i = 0; i < count(); ++i) {
        setCurrentIndex(i);
        // A page gets its final size and shows its controls only once it is current, so the
        // waiting layout and paint events are handled before the grab.
        QApplication::processEvents();
        QWidget* page = widget(i);
        const QImage img = page->grab().toImage();
        const QString fn = QDir(ADir).filePath(FNames.value(i) + QStringLiteral(".png"));
        if (!img.save(fn, "PNG")) {
            AError = QStringLiteral("cannot write \"%1\"").arg(fn);
            return false;
        }
        std::printf("page %s %dx%d\n", qPrintable(FNames.value(i)), page->width(), page->height());
        // Where each control of the page lies, for the layout check: class, geometry, and for
        // a label the width it needs on one line and whether it wraps.
        for (const QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Asks whether the control would show if the page did, so only controls hidden on
            // purpose are skipped. Parts nested inside a control are not listed, as the search
            // covers direct children only.
            if (!w->isVisibleTo(page)) continue;
            const auto* l = qobject_cast<const QLabel*>(w);
            // The last two numbers are 0 for a widget that is not a label, which keeps the number
            // of fields the same on each line.
            std::printf("widget %s %s %d %d %d %d %d %d\n", qPrintable(FNames.value(i)), w->metaObject()->className(),
                        w->x(), w->y(), w->width(), w->height(), l ? l->sizeHint().width() : 0,
                        l && l->wordWrap() ? 1 : 0);
        }
    }
    // Output to a pipe or file is buffered, so this pushes the lines out before success is
    // reported.
    std::fflush(stdout);
    return true;
}

} // namespace gallery
