/*
 * Carries an address from the box to a browser control and back: Navigate hands the box's text to
 * the control that EnsureEngine builds on demand, and the address the control reports returns
 * through TakeEngineAddress into the box and FLastNavAddress. Engine() picks FEdge or FLegacyWB by
 * FUseEdge and is null until a control is made, so code that opens or reloads a page calls
 * EnsureEngine first. The free functions turn the profile's history text into lines and back, and
 * only an accepted Enter adds to it.
 */
#include "fr_WebBrowser.h"

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "hv_utils_dpi.h"
#include "ui_fr_WebBrowser.h"
#include "ui_service.h"
#include "webview.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QTextBrowser>
#include <QToolButton>

namespace fr_WebBrowser {
namespace {

// The package that carries the engine's helper program and resources, and where to read about
// the engine's needs.
const QString kRuntimePackage = QStringLiteral("libqt6webenginecore6-bin");
const QString kRuntimePage = QStringLiteral("https://packages.debian.org/stable/libqt6webenginecore6-bin");
const QString kHelpPage = QStringLiteral("https://doc.qt.io/qt-6/qtwebengine-platform-notes.html");

} // namespace

// Takes LF and CR LF text alike. "a CRLF b CRLF" splits into "a CR", "b CR" and an empty piece;
// the CRs are cut, the empty tail is dropped, and "a", "b" remain. Empty lines in the middle stay,
// and empty text gives an empty list.
QStringList HistoryLines(const QString& AText) {
    QStringList lines = AText.split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// The last line gets its CR LF too; HistoryLines drops the empty piece this leaves when it splits
// the text again.
QString HistoryText(const QStringList& ALines) {
    QString text;
    for (const QString& l : ALines) text += l + QStringLiteral("\r\n");
    return text;
}

// With 20 lines already present the new one makes 21, and the loop drops the oldest from the end.
QStringList AddToHistory(const QStringList& AHistory, const QString& AAddress) {
    QStringList lines = AHistory;
    lines.prepend(AAddress);
    while (lines.size() > kHistoryLines) lines.removeLast();
    return lines;
}

void InstallWebBrowserFrames() {
    // The page is the frame's parent and so owns it. Init works on the widget pointers the
    // constructor has set, so it comes second.
    cv_zones::Creators().WebBrowser = [](QWidget* APage) -> QWidget* {
        auto* f = new TWebBrowserFr(APage);
        f->Init();
        return f;
    };
}

} // namespace fr_WebBrowser

using namespace fr_WebBrowser;

TWebBrowserFr::TWebBrowserFr(QWidget* AOwner) : QWidget(AOwner), FUi(std::make_unique<Ui::TWebBrowserFr>()) {
    // Creates the widgets, so it must run before their pointers are copied below.
    FUi->setupUi(this);
    Panel1 = FUi->Panel1;
    Panel2 = FUi->Panel2;
    mBrowserHint = FUi->mBrowserHint;
    btBack = FUi->btBack;
    btForward = FUi->btForward;
    btReset = FUi->btReset;
    cbURL = FUi->cbURL;
    const int gap = hv_utils::ScaleDPI(2);
    Panel2->layout()->setContentsMargins(gap, gap, gap, gap);
    Panel2->layout()->setSpacing(gap);
    for (QToolButton* b : {btBack, btForward, btReset}) {
        b->setIconSize(QSize(hv_utils::ScaleDPI(16), hv_utils::ScaleDPI(16)));
        b->setFixedSize(hv_utils::ScaleDPI(24), hv_utils::ScaleDPI(24));
    }
    cbURL->setMinimumHeight(hv_utils::ScaleDPI(24));
    mBrowserHint->hide();
    // Enter is taken before the box sees it (the box holds the focus for its edit and hands keys
    // on to it).
    cbURL->installEventFilter(this);
    connect(btBack, &QToolButton::clicked, this, &TWebBrowserFr::btBackClick);
    connect(btForward, &QToolButton::clicked, this, &TWebBrowserFr::btForwardClick);
    connect(btReset, &QToolButton::clicked, this, &TWebBrowserFr::btResetClick);
    connect(mBrowserHint, &QTextBrowser::anchorClicked, this,
            [](const QUrl& AUrl) { ui::service().openUrl(AUrl.toString()); });
}

// Defined here because the unique_ptr needs the complete Ui::TWebBrowserFr to delete it, and the
// header only declares that type.
TWebBrowserFr::~TWebBrowserFr() = default;

bool TWebBrowserFr::eventFilter(QObject* AObject, QEvent* AEvent) {
    if (AObject == cbURL && AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            cbURLEnter();
            return true;
        }
    }
    return QWidget::eventFilter(AObject, AEvent);
}

// Refilling an editable box replaces its text, so the typed text is kept aside and put back.
// Without a profile the list ends up empty.
void TWebBrowserFr::Init() {
    SetUseEdge(com_settings::PlayerIni()->UseEdgeBrowser);
    const TProfile* p = com_settings::CurrentProfile();
    const QString text = cbURL->currentText();
    cbURL->clear();
    if (p) cbURL->addItems(HistoryLines(p->BrowserHistory));
    cbURL->setEditText(text);
}

// The same value returns early, so an open page survives. After a real change both pointers are
// null, and the new control is made by the next EnsureEngine.
void TWebBrowserFr::SetUseEdge(bool AValue) {
    if (AValue == FUseEdge) return;
    delete FEdge;
    delete FLegacyWB;
    FEdge = nullptr;
    FLegacyWB = nullptr;
    FUseEdge = AValue;
}

// A hidden frame only stores and shows the address. Reset can open it later, since a control that
// has opened nothing yet has an empty URL.
void TWebBrowserFr::SetLastNavAddress(const QString& AValue) {
    FLastNavAddress = AValue;
    cbURL->setEditText(AValue);
    if (isVisible()) Navigate();
}

// Does nothing when the chosen control exists. Navigate and btResetClick use Engine() right after
// this call without a null test.
void TWebBrowserFr::EnsureEngine() {
    if (Engine()) return;
    platform::WebView* e =
        platform::createWebView(FUseEdge ? platform::WebEngineKind::Current : platform::WebEngineKind::Embedded,
                                com_settings::DataFolder() + QStringLiteral("EdgeData"), Panel1);
    (FUseEdge ? FEdge : FLegacyWB) = e;
    Panel1->layout()->addWidget(e);
    mBrowserHint->hide();
    e->setVisible(true);
    if (FUseEdge) {
        // The current control reports the end of a navigation; the address is read afterwards,
        // from the control that exists then.
        connect(e, &platform::WebView::navigationCompleted, this, [this](const QString&) {
            // With this as context the queued call is dropped if the frame is destroyed first.
            // Engine() is asked again because SetUseEdge may have freed the control in the
            // meantime.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (platform::WebView* now = Engine()) TakeEngineAddress(now->url());
                },
                Qt::QueuedConnection);
        });
    } else {
        // The embedded control reports the address itself.
        connect(e, &platform::WebView::navigationCompleted, this, &TWebBrowserFr::TakeEngineAddress);
    }
    connect(e, &platform::WebView::engineFailed, this, &TWebBrowserFr::ShowEngineFailure);
}

// The address the engine ends on becomes the tab's, but does not enter the history.
void TWebBrowserFr::TakeEngineAddress(const QString& AAddress) {
    cbURL->setEditText(AAddress);
    FLastNavAddress = AAddress;
}

// Also returns true for a blank box, which stores the blank address; a caller that needs a real
// one must test FLastNavAddress, as cbURLEnter does.
bool TWebBrowserFr::Navigate() {
    EnsureEngine();
    const QString address = cbURL->currentText();
    // Nothing to open: the control stays as it is.
    if (address.trimmed().isEmpty()) {
        FLastNavAddress = address;
        return true;
    }
    const QString error = Engine()->navigate(address);
    ShowEngineError(error);
    // An address the engine refuses does not become the tab's: the one it had is saved and
    // opened at the next start.
    if (!error.isEmpty()) return false;
    FLastNavAddress = address;
    return true;
}

void TWebBrowserFr::ShowEngineError(const QString& AError) {
    if (!AError.isEmpty()) ui::service().messageBox(AError, QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
}

void TWebBrowserFr::cbURLEnter() {
    // A refused address stays out of the history too.
    if (!Navigate() || FLastNavAddress.trimmed().isEmpty()) return;
    // The box's text is put back after the refill, while the history gets FLastNavAddress. Without
    // a profile the drop-down holds just this one address and nothing is stored.
    const QString text = cbURL->currentText();
    TProfile* p = com_settings::CurrentProfile();
    const QStringList history =
        AddToHistory(p ? HistoryLines(p->BrowserHistory) : QStringList(), FLastNavAddress);
    cbURL->clear();
    cbURL->addItems(history);
    cbURL->setEditText(text);
    if (p) p->BrowserHistory = HistoryText(history);
}

void TWebBrowserFr::btBackClick() {
    if (platform::WebView* e = Engine()) e->back();
}

void TWebBrowserFr::btForwardClick() {
    if (platform::WebView* e = Engine()) e->forward();
}

void TWebBrowserFr::btResetClick() {
    EnsureEngine();
    if (Engine()->url().isEmpty()) Navigate();
    else Engine()->reload();
}

// The control is hidden, not freed, so Engine() still returns it and EnsureEngine makes no other.
// The hint stays until a change of kind lets a new control be built.
void TWebBrowserFr::ShowEngineFailure(const QString& AReason) {
    if (platform::WebView* e = Engine()) e->hide();
    // The reason is escaped because it lands in HTML. The four-argument form of arg fills all
    // markers in one pass, so a "%2" inside the reason stays plain text.
    mBrowserHint->setHtml(
        QStringLiteral("<p>The web browser could not be initialized.</p><p>%1</p>"
                       "<p>Please install the web engine runtime (Debian package %2):<br><a href=\"%3\">%3</a></p>"
                       "<p>For more information please see this link<br><a href=\"%4\">%4</a></p>")
            .arg(AReason.toHtmlEscaped(), kRuntimePackage, kRuntimePage, kHelpPage));
    mBrowserHint->show();
}
