/*
 * Drives widgets from tests without a user: draws them into images, checks pixels, sends them
 * input events and answers their modal dialogs. Images are compared as TColor values, with red in
 * the lowest byte. Input goes out through sendEvent, so a widget has handled it when the call
 * returns. Answers to dialogs wait in one list for the whole process; a timer looks for the active
 * modal widget, fills in its fields and presses its button, while the test itself is blocked
 * inside the dialog. An answer must therefore be queued before the code that opens the dialog, and
 * those left over become test failures.
 */
#include "widget_kit.h"

#include "hv_utils_dpi.h"
#include "test_util.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QThread>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QFont>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <atomic>
#include <list>
#include <cmath>

namespace testkit {

namespace {
// Source of made-up monitor ids, which are compared but never followed as pointers here. It starts
// at 1, so the first id is not null.
std::atomic<quintptr> g_monitorId{1};

// Red is the lowest byte: 0xFF8000 gives red 0, green 128 and blue 255. Higher bits are dropped
// and the result is opaque.
QColor ToColor(TColor c) {
    const quint32 v = quint32(c.Value);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

TColor FromRgb(QRgb rgb) {
    return TColor(qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16));
}
} // namespace

DpiScope::DpiScope(int APPI) {
    // A new monitor identity each time, so the resolution cache reads the value at once.
    const void* id = reinterpret_cast<const void*>(g_monitorId.fetch_add(1));
    // The id and the resolution are captured by value, so the source does not depend on this
    // object.
    hv_utils::SetMonitorSource([id, APPI] { return std::optional<hv_utils::TMonitorInfo>({id, APPI}); });
}

// Goes back to 96 under a fresh id, not to the source that was set before. After an inner scope
// ends, an outer one no longer has its value in force.
DpiScope::~DpiScope() {
    const void* id = reinterpret_cast<const void*>(g_monitorId.fetch_add(1));
    hv_utils::SetMonitorSource([id] { return std::optional<hv_utils::TMonitorInfo>({id, 96}); });
}

void UseKitFont() {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSize(9);
    QApplication::setFont(f);
}

QImage Render(QWidget* AWidget, TColor ABackground) {
    // A widget that was never shown has not been polished yet. Doing it first lets the style and
    // font take effect before the size is read.
    AWidget->ensurePolished();
    if (AWidget->size().isEmpty()) return QImage();
    QImage img(AWidget->size(), QImage::Format_ARGB32);
    img.setDevicePixelRatio(1);
    img.fill(ToColor(ABackground));
    // DrawWindowBackground is left out, so pixels that neither the widget nor its children paint
    // keep ABackground.
    AWidget->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

QImage RenderAtWidgetRatio(QWidget* AWidget, TColor ABackground) {
    AWidget->ensurePolished();
    if (AWidget->size().isEmpty()) return QImage();
    const qreal dpr = AWidget->devicePixelRatioF();
    // Rounds up so that a partly covered last pixel has room: 101 at ratio 1.25 is 126.25 and
    // gives 127. The small subtraction keeps floating-point noise from adding a pixel: 100 at 1.1
    // comes out slightly above 110 and must stay 110.
    QImage img(QSize(int(std::ceil(AWidget->width() * dpr - 1e-9)), int(std::ceil(AWidget->height() * dpr - 1e-9))),
               QImage::Format_ARGB32);
    img.setDevicePixelRatio(dpr);
    img.fill(ToColor(ABackground));
    AWidget->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// Draws a second label that is forced to plain text and compares the pictures. For "<b>a</b>" the
// reference shows the tags, so a label that reads them as markup differs. A setting that affects
// drawing has to be copied here, or the pictures would differ for that reason instead.
bool ShownAsPlainText(QLabel* ALabel) {
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setFont(ALabel->font());
    plain.setPalette(ALabel->palette());
    plain.setAlignment(ALabel->alignment());
    plain.setWordWrap(ALabel->wordWrap());
    plain.setContentsMargins(ALabel->contentsMargins());
    plain.setIndent(ALabel->indent());
    plain.setMargin(ALabel->margin());
    plain.setText(ALabel->text());
    plain.resize(ALabel->size());
    return Render(&plain) == Render(ALabel);
}

TColor ColorAt(const QImage& AImage, int X, int Y) {
    // Outside the image the answer is clNone, so a wrong position does not pass for an ordinary
    // colour.
    if (!AImage.valid(X, Y)) return clNone;
    return FromRgb(AImage.pixel(X, Y));
}

bool RegionIs(const QImage& AImage, const QRect& ARegion, TColor AColor) {
    // A region that is empty or sticks out of the image fails, so a misplaced rectangle cannot
    // pass unnoticed.
    if (ARegion.isEmpty() || !AImage.rect().contains(ARegion)) return false;
    // QRect's bottom and right are the last row and column inside it: top 2 with height 3 gives
    // bottom 4, hence the inclusive comparison.
    for (int y = ARegion.top(); y <= ARegion.bottom(); ++y)
        for (int x = ARegion.left(); x <= ARegion.right(); ++x)
            if (ColorAt(AImage, x, y) != AColor) return false;
    return true;
}

int CountColor(const QImage& AImage, TColor AColor, const QRect& ARegion) {
    // A null region stands for the whole image. One that lies wholly outside becomes empty, and
    // the count is 0.
    const QRect r = ARegion.isNull() ? AImage.rect() : ARegion.intersected(AImage.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (ColorAt(AImage, x, y) == AColor) ++n;
    return n;
}

// Grows from a null rectangle, which stays null when the colour is absent. Pixels at (2,3) and
// (5,4) give x 2, y 3, width 4 and height 2.
QRect BoundsOf(const QImage& AImage, TColor AColor) {
    QRect r;
    for (int y = 0; y < AImage.height(); ++y)
        for (int x = 0; x < AImage.width(); ++x)
            if (ColorAt(AImage, x, y) == AColor) r = r.united(QRect(x, y, 1, 1));
    return r;
}

bool IsSingleColor(const QImage& AImage) {
    if (AImage.isNull()) return true;
    const TColor first = ColorAt(AImage, 0, 0);
    return CountColor(AImage, first) == AImage.width() * AImage.height();
}

namespace {
// P is in W's own coordinates. The event goes straight to W, so the caller chooses the receiver
// and no search for the widget under the point takes place.
void SendMouse(QWidget* W, QEvent::Type T, QPoint P, Qt::MouseButton B, Qt::MouseButtons Held, Qt::KeyboardModifiers M) {
    QMouseEvent e(T, QPointF(P), QPointF(W->mapToGlobal(P)), B, Held, M);
    QCoreApplication::sendEvent(W, &e);
}
} // namespace

void Press(QWidget* W, QPoint P, Qt::MouseButton B, Qt::KeyboardModifiers M) {
    // Qt reports the held buttons as they are after the event: a press includes its own button,
    // while the release below reports none.
    SendMouse(W, QEvent::MouseButtonPress, P, B, B, M);
}

void Move(QWidget* W, QPoint P, Qt::MouseButtons Held) {
    SendMouse(W, QEvent::MouseMove, P, Qt::NoButton, Held, Qt::NoModifier);
}

void Release(QWidget* W, QPoint P, Qt::MouseButton B, Qt::KeyboardModifiers M) {
    SendMouse(W, QEvent::MouseButtonRelease, P, B, Qt::NoButton, M);
}

void Click(QWidget* W, QPoint P, Qt::MouseButton B) {
    Press(W, P, B);
    Release(W, P, B);
}

// Sends press, release, double click, release: the double-click event takes the place of the
// second press.
void DoubleClick(QWidget* W, QPoint P) {
    Click(W, P);
    SendMouse(W, QEvent::MouseButtonDblClick, P, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    Release(W, P);
}

void Enter(QWidget* W, QPoint P) {
    const QPointF local(P);
    QEnterEvent e(local, local, QPointF(W->mapToGlobal(P)));
    QCoreApplication::sendEvent(W, &e);
}

void Leave(QWidget* W) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(W, &e);
}

void KeyDown(QWidget* W, int AKey, Qt::KeyboardModifiers M, bool AAutoRepeat) {
    // The event carries no text, so a widget that inserts typed text gets nothing to insert from
    // it.
    QKeyEvent e(QEvent::KeyPress, AKey, M, QString(), AAutoRepeat);
    QCoreApplication::sendEvent(W, &e);
}

void KeyUp(QWidget* W, int AKey, Qt::KeyboardModifiers M) {
    QKeyEvent e(QEvent::KeyRelease, AKey, M);
    QCoreApplication::sendEvent(W, &e);
}

// Plays one repeat of a key that is held down. In X style it is a release and a press with the
// same stamp, neither marked as a repeat; otherwise it is a single press marked as one. A handler
// can recognise the X pair by the shared stamp.
void HeldKey(QWidget* W, int AKey, Qt::KeyboardModifiers M, const QString& AText, bool AXStyle, quint64 AStamp) {
    if (AXStyle) {
        QKeyEvent up(QEvent::KeyRelease, AKey, M, AText);
        up.setTimestamp(AStamp);
        QCoreApplication::sendEvent(W, &up);
    }
    // Sent by the program (not spontaneous), the press passes the shortcut stage first.
    QKeyEvent press(QEvent::KeyPress, AKey, M, AText, !AXStyle);
    press.setTimestamp(AStamp);
    QCoreApplication::sendEvent(W, &press);
}

void KeyTap(QWidget* W, int AKey, Qt::KeyboardModifiers M) {
    KeyDown(W, AKey, M);
    KeyUp(W, AKey, M);
}

// Plays a drag in its real order, where a refused enter or move ends it before the drop. The mime
// data must outlive all three events, which point to it.
bool DropUrls(QWidget* W, QPoint P, const QList<QUrl>& AUrls, Qt::DropAction AAction) {
    QMimeData mime;
    mime.setUrls(AUrls);
    QDragEnterEvent enter(P, AAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(W, &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(P, AAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(W, &move);
    if (!move.isAccepted()) return false;
    QDropEvent drop(QPointF(P), AAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(W, &drop);
    return drop.isAccepted();
}

struct PaintCounter::Impl : public QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        // Returning false lets the event go on to the widget, so counting does not stop the
        // painting. Paint events of child widgets are not seen.
        return false;
    }
};

PaintCounter::PaintCounter(QWidget* AWidget) : d(new Impl) {
    AWidget->installEventFilter(d);
}
PaintCounter::~PaintCounter() { delete d; }
int PaintCounter::Count() const { return d->count; }
void PaintCounter::Reset() { d->count = 0; }

void ProcessPaints() {
    // Events handled in one pass may post new ones, such as a layout change that asks for a
    // repaint; the later passes pick these up. The fixed number keeps the call from waiting for a
    // widget to fall quiet.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

QString GalleryDir() {
    return testutil::builtPath("gallery");
}

namespace {

struct TModalAnswer {
    QString Dialog;
    ModalFields Fields;
    QString Button;
    std::function<void(QWidget*)> Action;
    QDeadlineTimer Deadline;
};

std::list<TModalAnswer>& Answers() {
    static std::list<TModalAnswer> a;
    return a;
}
QPointer<QTimer>& AnswerTimer() {
    // The timer belongs to the application object. When that is destroyed this pointer turns null,
    // and the next AnswerModal makes a new timer.
    static QPointer<QTimer> t;
    return t;
}

// Sets a field in the way its widget type allows. A missing field is recorded as a failure but
// does not stop the answer, so the button is still pressed and the dialog can close.
void SetField(QWidget* ADialog, const QString& AName, const QVariant& AValue) {
    QWidget* w = ADialog->findChild<QWidget*>(AName);
    if (!w) {
        ADD_FAILURE() << "dialog " << ADialog->objectName().toStdString() << " has no field " << AName.toStdString();
        return;
    }
    const QString text = AValue.toString();
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // As typed: the edit's textEdited handlers run.
        e->selectAll();
        e->insert(text);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // An editable box takes the text as typed. Otherwise an int is an index and anything else
        // is the entry's text: 2 picks the third entry, while "2" looks for an entry that reads 2.
        if (c->isEditable()) {
            c->lineEdit()->selectAll();
            c->lineEdit()->insert(text);
        } else if (AValue.typeId() == QMetaType::Int) {
            c->setCurrentIndex(AValue.toInt());
        } else {
            const int i = c->findText(text);
            if (i < 0) ADD_FAILURE() << AName.toStdString() << " has no entry " << text.toStdString();
            c->setCurrentIndex(i);
        }
    } else if (auto* sb = qobject_cast<QSpinBox*>(w)) {
        sb->setValue(AValue.toInt());
    } else if (auto* db = qobject_cast<QDoubleSpinBox*>(w)) {
        db->setValue(AValue.toDouble());
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        // A click runs the clicked handlers, which setChecked would not. A button already in the
        // wanted state is left alone.
        if (b->isChecked() != AValue.toBool()) b->click();
    } else if (auto* pt = qobject_cast<QPlainTextEdit*>(w)) {
        pt->setPlainText(text);
    } else if (auto* te = qobject_cast<QTextEdit*>(w)) {
        te->setPlainText(text);
    } else if (auto* sl = qobject_cast<QAbstractSlider*>(w)) {
        sl->setValue(AValue.toInt());
    } else {
        // Other widget types are set through the property their class marks as USER, if it has one
        // that accepts the value.
        const QMetaProperty user = w->metaObject()->userProperty();
        if (!user.isValid() || !user.write(w, AValue))
            ADD_FAILURE() << "field " << AName.toStdString() << " takes no value";
    }
}

// The object name wins; after that the caption is compared without its shortcut mark, so "&Save"
// is found as "Save".
QAbstractButton* FindButton(QWidget* ADialog, const QString& AButton) {
    if (auto* b = ADialog->findChild<QAbstractButton*>(AButton)) return b;
    for (QAbstractButton* b : ADialog->findChildren<QAbstractButton*>()) {
        QString caption = b->text();
        caption.remove(QLatin1Char('&'));
        if (caption == AButton) return b;
    }
    return nullptr;
}

bool Matches(const QWidget* W, const QString& AName) {
    // The class name must be that of the widget itself; the name of a base class does not match.
    return W->objectName() == AName || QLatin1String(W->metaObject()->className()) == AName;
}

// Called by the timer, which keeps firing because a modal dialog runs an event loop of its own.
// One call answers at most one dialog, with the oldest entry that matches it.
void CheckAnswers() {
    auto& answers = Answers();
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible()) {
        for (auto it = answers.begin(); it != answers.end(); ++it) {
            if (!Matches(modal, it->Dialog)) continue;
            // Copied and taken off the list before anything is done with it, since the action may
            // itself queue or drop answers.
            const TModalAnswer a = *it;
            answers.erase(it);
            // A field, the action or the click may delete the dialog. The pointer then turns null
            // and the remaining steps are skipped.
            QPointer<QWidget> d = modal;
            for (const auto& [name, value] : a.Fields)
                if (d) SetField(d, name, value);
            if (d && a.Action) a.Action(d);
            if (d && !a.Button.isEmpty()) {
                if (QAbstractButton* b = FindButton(d, a.Button)) b->click();
                else ADD_FAILURE() << "dialog " << a.Dialog.toStdString() << " has no button " << a.Button.toStdString();
            }
            break;
        }
    }
    for (auto it = answers.begin(); it != answers.end();) {
        // The 5 s count from the entry's own AnswerModal call, so the time of an answer for a
        // later dialog also runs while an earlier one is open.
        if (it->Deadline.hasExpired()) {
            ADD_FAILURE() << "no modal dialog " << it->Dialog.toStdString() << " was shown within 5 s";
            it = answers.erase(it);
        } else {
            ++it;
        }
    }
    if (answers.empty() && AnswerTimer()) AnswerTimer()->stop();
}

} // namespace

void AnswerModal(const QString& ADialog, const ModalFields& AFields, const QString& AButton,
                 std::function<void(QWidget*)> AAction) {
    Answers().push_back({ADialog, AFields, AButton, std::move(AAction), QDeadlineTimer(5000)});
    if (!AnswerTimer()) {
        AnswerTimer() = new QTimer(qApp);
        AnswerTimer()->setInterval(2);
        QObject::connect(AnswerTimer(), &QTimer::timeout, [] { CheckAnswers(); });
    }
    AnswerTimer()->start();
}

bool ModalAnswersPending() { return !Answers().empty(); }

void DropModalAnswers() {
    // An answer nobody used means that the expected dialog never came, so the test fails. Clearing
    // the list keeps it from reaching the next test.
    for (const TModalAnswer& a : Answers()) ADD_FAILURE() << "modal dialog " << a.Dialog.toStdString() << " was never answered";
    Answers().clear();
    if (AnswerTimer()) AnswerTimer()->stop();
}

WidgetTest::WidgetTest() {
    // The base constructor runs before the members of a derived fixture are built, so widgets
    // among them already get this font.
    UseKitFont();
}

WidgetTest::~WidgetTest() { DropModalAnswers(); }

} // namespace testkit

namespace testkit {

bool WaitUntil(const std::function<bool()>& ACondition, int AMs) {
    QDeadlineTimer deadline(AMs);
    // The condition is tried before the deadline, so one that already holds gives true even with a
    // limit of 0.
    while (!ACondition()) {
        if (deadline.hasExpired()) return false;
        // Handling events here lets the condition depend on timers and queued calls. The short
        // sleep after it leaves the processor to other threads.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

} // namespace testkit
