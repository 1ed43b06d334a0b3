/*
 * Embeds a Qt WebEngine page in a WebView widget and checks beforehand for conditions that would
 * keep the engine from starting. createWebView builds an EngineView, whose constructor first sets
 * the process environment, then runs the checks, and only then creates profile, page and view.
 * That order matters: the checks read the sandbox variables that the preparation may have set. If
 * a check fails the widget stays empty and reports the reason later through engineFailed.
 */
#include "webview.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QLibraryInfo>
#include <QQuickWindow>
#include <QStringList>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cerrno>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

const QString kHelperName = QStringLiteral("QtWebEngineProcess");
const QString kResourcesName = QStringLiteral("qtwebengine_resources.pak");

// Reads the environment afresh on each call, so webEngineProblem sees a change made by
// prepareWebEngine. The first variable counts only when it is exactly "1".
bool SandboxDisabled() {
    return qEnvironmentVariable("QTWEBENGINE_DISABLE_SANDBOX") == QLatin1String("1") ||
           qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox"));
}

// The helper program where the engine looks for it (its variable alone when set); empty when
// there is none (the engine would end the program).
QString HelperProgram(QStringList* ASearched) {
    QStringList candidates;
    const QString fromEnv = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (!fromEnv.isEmpty()) candidates << fromEnv;
    else
        candidates << QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QLatin1Char('/') + kHelperName
                   << QCoreApplication::applicationDirPath() + QLatin1Char('/') + kHelperName;
    if (ASearched) *ASearched = candidates;
    for (const QString& c : candidates) {
        // A folder of that name, or a file without execute permission, is passed over and the next
        // candidate is tried.
        const QFileInfo fi(c);
        if (fi.isFile() && fi.isExecutable()) return c;
    }
    return {};
}

// Unlike the helper's variable, the one here only adds a folder in front; the usual folders are
// still tried after it.
bool ResourcesFound(QStringList* ASearched) {
    QStringList folders;
    const QString fromEnv = qEnvironmentVariable("QTWEBENGINE_RESOURCES_PATH");
    if (!fromEnv.isEmpty()) folders << fromEnv;
    const QString data = QLibraryInfo::path(QLibraryInfo::DataPath);
    folders << data + QStringLiteral("/resources") << data << QCoreApplication::applicationDirPath();
    if (ASearched) *ASearched = folders;
    for (const QString& f : folders)
        if (QFileInfo(f + QLatin1Char('/') + kResourcesName).isFile()) return true;
    return false;
}

// Whether a process of this user can enter new user, process and network namespaces, as the
// engine's sandbox does (tried once, in a child that only calls unshare).
bool UserNamespacesWork() {
    // The static keeps the first answer for the life of the process, so the fork happens at most
    // once.
    static const bool works = [] {
        const pid_t pid = ::fork();
        if (pid < 0) return false;
        // The trial needs a child because unshare changes the process that calls it. _exit skips
        // the exit handlers and the buffered output inherited from the parent, which must not run
        // or be written twice.
        if (pid == 0) _exit(::unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET) == 0 ? 0 : 1);
        int status = 0;
        // A signal can interrupt the wait. Without the retry, status would still be 0, which reads
        // as a successful exit, and the child would stay unreaped.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return works;
}

} // namespace

QUrl webAddressUrl(const QString& AText) {
    const QString t = AText.trimmed();
    if (t.startsWith(QLatin1Char('/'))) return QUrl::fromLocalFile(t);
    const bool schemed = t.contains(QLatin1String("://")) || t.startsWith(QLatin1String("about:"), Qt::CaseInsensitive) ||
                         t.startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
    return QUrl(schemed ? t : QStringLiteral("http://") + t, QUrl::TolerantMode);
}

namespace {

// One disk profile per storage folder, kept while the program runs (a page must never outlive
// its profile, and the engine does not take a folder back at once).
QWebEngineProfile* ProfileFor(const QString& AFolder) {
    static QHash<QString, QWebEngineProfile*> profiles;
    // A reference into the hash: a new folder gets a null entry, which the block below fills in
    // place.
    QWebEngineProfile*& p = profiles[AFolder];
    if (!p) {
        QString name = QFileInfo(AFolder).fileName();
        // A folder ending in a slash has an empty file name: for "/a/web/" the path is "/a/web",
        // which gives "web".
        if (name.isEmpty()) name = QFileInfo(QFileInfo(AFolder).path()).fileName();
        // A profile built with a name stores its data on disk; one built without a name keeps it
        // in memory only. It gets no parent, so no widget deletes it.
        p = new QWebEngineProfile(name.isEmpty() ? QStringLiteral("WebData") : name);
        p->setPersistentStoragePath(AFolder);
        p->setCachePath(AFolder + QStringLiteral("/Cache"));
    }
    return p;
}

class EngineView final : public WebView {
public:
    EngineView(WebEngineKind AKind, const QString& AStorage, QWidget* AParent) : WebView(AParent), FKind(AKind) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Must precede both the check below and the first engine object, since the engine takes
        // its flags from the environment when it starts.
        prepareWebEngine();
        if (const QString problem = webEngineProblem(); !problem.isEmpty()) {
            // Queued, so that the creator can connect to engineFailed after the constructor
            // returns. Until the event loop delivers it, hasFailed is still false although FView
            // is null. With this as context, the call is dropped if the widget is deleted first.
            QMetaObject::invokeMethod(this, [this, problem] { Fail(problem); }, Qt::QueuedConnection);
            return;
        }
        FView = new QWebEngineView(this);
        // The view is the page's parent, so deleting the view deletes the page too, while the
        // profile lives on.
        auto* page = new QWebEnginePage(ProfileFor(AStorage), FView);
        FView->setPage(page);
        layout->addWidget(FView);
        setFocusProxy(FView);
        // navigationCompleted follows failed loads as well; only a successful one sets FLoaded,
        // which is never reset.
        connect(page, &QWebEnginePage::loadFinished, this, [this](bool AOk) {
            if (AOk) FLoaded = true;
            emit navigationCompleted(url());
        });
        connect(page, &QWebEnginePage::renderProcessTerminated, this,
                [this](QWebEnginePage::RenderProcessTerminationStatus AStatus, int ACode) {
                    // A page process that dies counts as an engine failure only until the first
                    // successful load. After that the view stays usable, and reload and navigate
                    // still reach it.
                    if (FLoaded || AStatus == QWebEnginePage::NormalTerminationStatus) return;
                    Fail(QStringLiteral("The engine's page process ended (code %1).").arg(ACode));
                });
    }
    ~EngineView() override {
        // The page goes before anything of the profile.
        delete FView;
    }

    QString url() const override { return FView ? FView->url().toString() : QString(); }
    // A non-empty result means only that the address was invalid. Without a working engine the
    // result is empty too, as engineFailed carries that reason.
    QString navigate(const QString& AAddress) override {
        if (!FView || FFailed) return {};
        const QUrl url = webAddressUrl(AAddress);
        if (!url.isValid()) return QStringLiteral("The address is not valid: %1").arg(AAddress);
        FView->setUrl(url);
        return {};
    }
    void back() override {
        if (FView && !FFailed) FView->back();
    }
    void forward() override {
        if (FView && !FFailed) FView->forward();
    }
    void reload() override {
        if (FView && !FFailed) FView->reload();
    }
    bool hasFailed() const override { return FFailed; }
    WebEngineKind kind() const override { return FKind; }

private:
    // Latches the first failure, so engineFailed is emitted at most once. The flag is set before
    // the signal, so a slot that asks hasFailed already gets true.
    void Fail(const QString& AReason) {
        if (FFailed) return;
        FFailed = true;
        emit engineFailed(AReason);
    }

    WebEngineKind FKind;
    QWebEngineView* FView = nullptr;
    bool FLoaded = false;
    bool FFailed = false;
};

} // namespace

WebView* createWebView(WebEngineKind kind, const QString& storageFolder, QWidget* parent) {
    return new EngineView(kind, storageFolder, parent);
}

// Returns the first problem found, or an empty text when there is none.
QString webEngineProblem() {
    QStringList searched;
    if (HelperProgram(&searched).isEmpty())
        return QStringLiteral("The engine's helper program %1 was not found (searched: %2).")
            .arg(kHelperName, searched.join(QStringLiteral(", ")));
    if (!ResourcesFound(&searched))
        return QStringLiteral("The engine's resources (%1) were not found (searched: %2).")
            .arg(kResourcesName, searched.join(QStringLiteral(", ")));
    // The namespace trial comes last, so its child process is started only when the sandbox is on
    // and the user is not root.
    if (!SandboxDisabled() && ::geteuid() != 0 && !UserNamespacesWork())
        return QStringLiteral("The engine's sandbox cannot start: this system does not let the program create "
                              "user namespaces.");
    return {};
}

// Works once per process; later calls return the same note and leave the environment alone.
QString prepareWebEngine() {
    static bool prepared = false;
    static QString note;
    if (prepared) return note;
    prepared = true;
    QStringList done;
    // Pages are drawn in software: no GPU process, and the same pictures on every machine.
    if (!QCoreApplication::instance()) QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Qt Quick takes this choice only before its first window is set up.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Flags already set are kept: "--foo" becomes "--foo --disable-gpu". With none, trimmed
    // removes the leading space.
    if (!flags.contains("--disable-gpu")) {
        flags = (flags + " --disable-gpu").trimmed();
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
    done << QStringLiteral("software rendering");
    // The engine refuses to run as root with its sandbox (and ends the program).
    if (::geteuid() == 0 && !SandboxDisabled()) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        done << QStringLiteral("sandbox off (running as root)");
    }
    note = QStringLiteral("Web engine: ") + done.join(QStringLiteral(", "));
    return note;
}

} // namespace platform
