// The web view: a browser control (address, back, forward, reload, the address it shows) over
// Qt WebEngine. Both kinds of control the work areas offer are this one engine; each view uses
// the disk profile of its storage folder (cookies, cache, local storage), shared by the views of
// that folder.
//
// The engine runs helper processes (Chromium). It cannot start without its helper program and
// resources, and its sandbox cannot start as root or without user namespaces: createWebView
// checks that first and gives a view that reports the reason (engineFailed) instead of letting
// the engine end the program. A helper that ends before the first page loaded is reported the
// same way. Main thread only.
#pragma once
#include <QString>
#include <QUrl>
#include <QWidget>

namespace platform {

enum class WebEngineKind {
    // The control the current engine offers.
    Current,
    // The older embedded control (the same engine here).
    Embedded,
};

class WebView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // The address of the page shown or being opened; empty before any navigation.
    virtual QString url() const = 0;
    // Opens an address as typed (a local path, an address with its scheme, or a host and path
    // that gets http://). Empty, or the error text when it is no address (a bad host or port);
    // the view stays usable.
    virtual QString navigate(const QString& address) = 0;
    virtual void back() = 0;
    virtual void forward() = 0;
    virtual void reload() = 0;
    // True once the engine reported it cannot run.
    virtual bool hasFailed() const = 0;
    virtual WebEngineKind kind() const = 0;

signals:
    // A navigation ended (loaded or with the engine's error page): the address shown.
    void navigationCompleted(const QString& url);
    // The engine cannot run: why (reported once, queued after the creation or when the helper
    // ended before a page loaded).
    void engineFailed(const QString& reason);
};

// An address as typed: a local path, an address with its scheme, or a host and path that gets
// http:// (tolerant: spaces in path and query are encoded). Invalid when it cannot be one (a bad
// host or port).
QUrl webAddressUrl(const QString& text);

// A new view filling nothing yet (the caller places it). storageFolder holds the engine's data.
WebView* createWebView(WebEngineKind kind, const QString& storageFolder, QWidget* parent);

// Why the engine cannot run here; empty when it can. Checks the helper program, the resources
// and (not as root) the sandbox's user namespaces.
QString webEngineProblem();

// The process settings the engine needs: software rendering (no GPU), and the sandbox off when
// running as root. Best called in main() before the application object; createWebView calls it
// too. Returns what it set, for the start-up log (empty when nothing).
QString prepareWebEngine();

} // namespace platform
