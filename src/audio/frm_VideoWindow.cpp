/*
 * Runs a single top-level window with a black native panel for video, including its full-screen
 * switch, cursor hiding and saved position. Mouse events on the panel and the label reach the form
 * through an event filter, so they act like events on the form itself. The first ordinary show
 * restores the position and thereby allows the destructor to save it. Entering full screen stores
 * the bounds and flags that leaving it, and saving during it, rely on.
 */
#include "frm_VideoWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "clock.h"
#include "com_settings_datafolder.h"
#include "hv_inifile.h"
#include "hv_utils_ui.h"
#include "timer.h"
#include "ui_service.h"

namespace {
const QString kPosSection = QStringLiteral("CV.VideoWindow");

// Changes the flags of a top-level window in place: through its native window once it has
// one, so that the panel keeps the native window libVLC draws into.
void applyFlags(QWidget* w, Qt::WindowFlags f) {
    // overrideWindowFlags only updates the widget's own record, so the native window gets the
    // flags separately. setWindowFlags would hide a visible widget, which does no harm before a
    // native window exists.
    if (QWindow* h = w->windowHandle()) {
        w->overrideWindowFlags(f);
        h->setFlags(f);
    } else {
        w->setWindowFlags(f);
    }
}
} // namespace

TVideoPanel::TVideoPanel(TVideoWindowFrm* AForm) : QWidget(AForm), FForm(AForm) {
    setObjectName(QStringLiteral("Panel1"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    setMouseTracking(true);
    // A window of its own: libVLC draws into it.
    setAttribute(Qt::WA_NativeWindow);
}

void TVideoPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Black goes down first, so a picture with transparent parts, or none at all, still has a
    // background.
    painter.fillRect(rect(), Qt::black);
    if (!FForm->IdlePicture().isNull()) painter.drawImage(rect(), FForm->IdlePicture());
}

TVideoWindowFrm::TVideoWindowFrm(QWidget* parent) : QWidget(parent, Qt::Window | Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("VideoWindowFrm"));
    setWindowTitle(QStringLiteral("Video"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    resize(426, 286);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Panel1 = new TVideoPanel(this);
    layout->addWidget(Panel1);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    Image1->hide();
    Panel1->installEventFilter(this);
    Image1->installEventFilter(this);
    // One tick a second is enough for hiding the cursor; the form is the timer's parent.
    Timer1 = new platform::Timer(1000, [this] { Timer1Timer(); }, this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->start();

    // FormCreate
    OldCursor = cursor();
    HideCursor();
    FLastCursorMove = 0;
    IsFullscreen = false;
}

TVideoWindowFrm::~TVideoWindowFrm() { SavePos(); }

// winId creates the native window if there is none yet, so asking for a handle early has that side
// effect.
quint32 TVideoWindowFrm::MainHandle() { return quint32(Panel1->winId()); }
quint32 TVideoWindowFrm::SecondaryHandle() { return quint32(winId()); }

QString TVideoWindowFrm::PosFile() const { return com_settings::DataFolder() + QStringLiteral("windowpos.ini"); }

void TVideoWindowFrm::RestorePos() {
    const TIniFile ini(PosFile());
    const QRect r = geometry();
    const int x = ini.ReadInteger(kPosSection, QStringLiteral("X"), r.x());
    const int y = ini.ReadInteger(kPosSection, QStringLiteral("Y"), r.y());
    int w = ini.ReadInteger(kPosSection, QStringLiteral("W"), r.width());
    int h = ini.ReadInteger(kPosSection, QStringLiteral("H"), r.height());
    // A maximized window is saved with width and height 0, so the size it has now, 426 x 286 by
    // default, stands in for the missing one.
    if (w <= 0) w = r.width();
    if (h <= 0) h = r.height();
    setGeometry(x, y, w, h);
    if (ini.ReadInteger(kPosSection, QStringLiteral("S"), 0) == 1) setWindowState(windowState() | Qt::WindowMaximized);
    FPosRestored = true;
}

void TVideoWindowFrm::SavePos() {
    // Without a restore the window was never shown normally, and its default bounds would
    // overwrite the stored position.
    if (!FPosRestored) return;
    TIniFile ini(PosFile());
    // Full screen is not a position of its own: the bounds before it are kept.
    const QRect r = IsFullscreen ? FOldRect : geometry();
    const bool maximized = windowState() & Qt::WindowMaximized;
    ini.WriteInteger(kPosSection, QStringLiteral("X"), r.x());
    ini.WriteInteger(kPosSection, QStringLiteral("Y"), r.y());
    ini.WriteInteger(kPosSection, QStringLiteral("W"), maximized ? 0 : r.width());
    ini.WriteInteger(kPosSection, QStringLiteral("H"), maximized ? 0 : r.height());
    ini.WriteInteger(kPosSection, QStringLiteral("S"), maximized ? 1 : 0);
    ini.UpdateFile(); // a position that cannot be written is not worth a message
}

void TVideoWindowFrm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Spontaneous show events come from the window system, for example after minimizing, and must
    // not move the window.
    if (e->spontaneous()) return;
    // A window first shown in full screen must keep the monitor's bounds, so the restore waits for
    // a later show.
    if (!FPosRestored && !IsFullscreen) {
        RestorePos();
        hv_utils::EnsureFormOnScreen(this);
    }
}

void TVideoWindowFrm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_F4) {
        ToggleFullScreenMode();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TVideoWindowFrm::mouseDoubleClickEvent(QMouseEvent* e) {
    ToggleFullScreenMode();
    e->accept();
}

void TVideoWindowFrm::mouseMoveEvent(QMouseEvent* e) {
    FormMouseMove();
    e->accept();
}

bool TVideoWindowFrm::eventFilter(QObject* obj, QEvent* e) {
    if (obj == Panel1 || obj == Image1) {
        if (e->type() == QEvent::MouseMove) {
            FormMouseMove();
            // Handled here, the event does not travel on to the form, where mouseMoveEvent would
            // count the same movement twice.
            return true;
        }
        if (e->type() == QEvent::MouseButtonDblClick) {
            ToggleFullScreenMode();
            return true;
        }
    }
    return QWidget::eventFilter(obj, e);
}

void TVideoWindowFrm::FormMouseMove() {
    // Every eleventh movement counts: a mouse that is merely touched does not show the cursor.
    if (FSkip < 10) {
        ++FSkip;
        return;
    }
    FSkip = 0;
    FLastCursorMove = platform::Clock::instance().monotonicMs();
    ShowCursor();
}

void TVideoWindowFrm::Timer1Timer() {
    // Checked once a second, the cursor disappears between two and about three seconds after the
    // last movement that counted.
    if (platform::Clock::instance().monotonicMs() - FLastCursorMove > 2000) HideCursor();
}

void TVideoWindowFrm::HideCursor() {
    setCursor(Qt::BlankCursor);
    // Once the panel has a cursor of its own it no longer inherits the form's, so both are changed
    // together here and in ShowCursor.
    Panel1->setCursor(Qt::BlankCursor);
    FCursorHidden = true;
}

void TVideoWindowFrm::ShowCursor() {
    setCursor(OldCursor);
    Panel1->setCursor(OldCursor);
    FCursorHidden = false;
}

void TVideoWindowFrm::SetDefaultImage(const QString& Value) {
    // Only the name is compared; the file is read when the name changes.
    if (Value == FDefaultImage) return;
    FDefaultImage = Value;
    if (Value.isEmpty()) {
        FPicture = QImage();
        Image1->clear();
        Panel1->update();
        return;
    }
    QImageReader reader(Value);
    const QImage img = reader.read();
    if (img.isNull()) {
        // The old picture stays.
        hv_utils::MyMessageBox(QStringLiteral("Error loading default image for video: ") + reader.errorString(),
                               QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    FPicture = img;
    Image1->setPixmap(QPixmap::fromImage(img));
    Panel1->update();
}

// Covers a whole monitor with the window. An index outside the screen list, such as the -1 from
// ToggleFullScreenMode, selects the monitor nearest to the window's centre; with no screen at all
// nothing changes.
void TVideoWindowFrm::SetFullscreen(int iMonitor) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* screen = nullptr;
    if (iMonitor >= 0 && iMonitor < screens.size()) {
        screen = screens.at(iMonitor);
    } else {
        // The monitor nearest to the window.
        const QPoint c = geometry().center();
        qint64 best = -1;
        for (QScreen* s : screens) {
            const QRect g = s->geometry();
            // The distance to a screen is 0 on an axis where the centre lies within it. For a
            // screen spanning 0 to 1919 and a centre at x = 2000, dx is 81. Squared distances are
            // enough for comparing, and on a tie the first screen stays.
            const qint64 dx = c.x() < g.left() ? g.left() - c.x() : (c.x() > g.right() ? c.x() - g.right() : 0);
            const qint64 dy = c.y() < g.top() ? g.top() - c.y() : (c.y() > g.bottom() ? c.y() - g.bottom() : 0);
            const qint64 d = dx * dx + dy * dy;
            if (best < 0 || d < best) {
                best = d;
                screen = s;
            }
        }
    }
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // Moving from one monitor to another while in full screen must not replace the normal bounds
    // and flags, or ExitFullscreen would return to the full-screen ones.
    if (!IsFullscreen) {
        FOldRect = geometry();
        FOldStyle = windowFlags();
    }
    applyFlags(this, FOldStyle | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setGeometry(screen->geometry());
    IsFullscreen = true;
}

void TVideoWindowFrm::ExitFullscreen() {
    if (!IsFullscreen) return;
    // The flags go back before the bounds, in the same order as on entry. The on-top flag is
    // dropped whatever it was before; SetAlwaysOnTop sets it again.
    applyFlags(this, FOldStyle & ~Qt::WindowStaysOnTopHint);
    setGeometry(FOldRect);
    IsFullscreen = false;
}

void TVideoWindowFrm::ToggleFullScreenMode() {
    if (IsFullscreen)
        ExitFullscreen();
    else
        SetFullscreen(-1);
}

void TVideoWindowFrm::SetAlwaysOnTop(bool AOn) {
    const Qt::WindowFlags f = windowFlags();
    const bool on = f & Qt::WindowStaysOnTopHint;
    // Leaves the native window alone when the flag already has the wanted value.
    if (on == AOn) return;
    applyFlags(this, AOn ? f | Qt::WindowStaysOnTopHint : f & ~Qt::WindowStaysOnTopHint);
}

namespace frm_VideoWindow {

TVideoWindowFrm* GetVideoWindow(bool ACreate) {
    // QPointer turns null when the window is destroyed, so a later call sees that none exists
    // instead of returning a dangling pointer.
    static QPointer<TVideoWindowFrm> window;
    // Widgets exist only in a widget application: the headless program has none, and its
    // videos play their sound without a picture.
    if (!window && ACreate && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        window = new TVideoWindowFrm();
        // Owned by the application: it goes when the program ends.
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, window.data(), &QObject::deleteLater);
    }
    return window.data();
}

} // namespace frm_VideoWindow
