/*
 * Puts every dialog, process start and device query behind one replaceable Service. Callers go
 * through service(), which gives the installed object or, when there is none, a built-in
 * WidgetService that opens real Qt dialogs. ScriptedService opens none of its own: it records each
 * request and takes the answer from a queue filled beforehand, with FLock guarding both. The
 * widget dialogs return at once when the program is closing, and closeModalWindows ends those
 * already open, so their nested event loops can return. A cancelled dialog leaves the caller's
 * in-out arguments unchanged.
 */
#include "ui_service.h"

#include "hv_utils_system.h"
#include "hv_utils_ui.h"
#include "job_hooks.h"

#include <QApplication>
#include <QColorDialog>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <atomic>

namespace ui {

namespace {
// Null means that the built-in WidgetService answers. The object is not owned here.
std::atomic<Service*> g_service{nullptr};
std::mutex g_listerLock;
SoundDeviceLister g_lister;
} // namespace

// The order matters: it is the order in which buttons are added to the box, and the default-button
// number in the flags counts along it. The list has at least one entry, as unknown types fall back
// to OK.
std::vector<int> messageBoxButtons(int flags) {
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

int defaultMessageBoxResult(int flags) {
    const std::vector<int> buttons = messageBoxButtons(flags);
    // The default-button bits hold a zero-based index in steps of 0x100: MB_YESNOCANCEL with 0x100
    // gives 0x100 >> 8 = 1, the second button, IDNO. An index beyond the buttons present falls
    // back to the first.
    const std::size_t index = static_cast<std::size_t>((flags & MB_DEFMASK) >> 8);
    return buttons[index < buttons.size() ? index : 0];
}

Service& service() {
    if (Service* s = g_service.load())
        return *s;
    static WidgetService widgets;
    return widgets;
}

// An empty string stands for a cancelled dialog.
QString askSaveFileName(const QString& filter, const QString& defaultExt) {
    FileDialogRequest r;
    r.mode = FileDialogRequest::Save;
    r.filter = filter;
    r.defaultExt = defaultExt;
    QStringList files;
    if (!service().fileDialog(r, files) || files.isEmpty()) return QString();
    return files.first();
}

// Passing nullptr goes back to the WidgetService. The caller keeps ownership, so `s` has to stay
// alive until it is replaced and no call is still using it.
void setService(Service* s) {
    g_service.store(s);
}

void closeModalWindows() {
    // Without a QApplication (a console program) there are no widgets to ask about, and the calls
    // below need one.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // Popup menus, the innermost first: a menu's exec() ends with no item chosen.
    for (int i = 0; i < 8 && QApplication::activePopupWidget(); ++i) QApplication::activePopupWidget()->close();
    // Guarded pointers, because ending one dialog may destroy others in the list; each is
    // therefore tested again before it is used.
    QList<QPointer<QWidget>> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isModal()) open << w;
    for (const QPointer<QWidget>& w : open) {
        // done() and not reject(): a dialog may refuse Cancel (the login), and a message box
        // would take its escape button ("No") as the answer from a close.
        if (auto* d = qobject_cast<QDialog*>(w.data())) d->done(QDialog::Rejected);
        // Covers modal windows that are no QDialog and dialogs still visible after done(). The
        // pointer is tested first because done() may have deleted the window.
        if (w && w->isVisible()) w->hide();
    }
}

void setSoundDeviceLister(SoundDeviceLister lister) {
    std::lock_guard lock(g_listerLock);
    g_lister = std::move(lister);
}

// --- WidgetService ---

namespace {
// The result of a box closed without a button: its one button's, else IDCANCEL (Cancel where
// it has one; where it has none, no answer: neither Yes nor No).
int unanswered(const std::vector<int>& codes) {
    if (codes.size() == 1) return codes.front();
    return IDCANCEL;
}
} // namespace

// Translates the Windows-style flags into a QMessageBox and the clicked button back into an ID
// code. With no window or during closing the text is logged instead, and the two cases answer
// differently: for MB_YESNO the first gives IDYES, the second IDCANCEL, so that closing does not
// count as a Yes.
int WidgetService::messageBox(const QString& text, const QString& caption, int flags, const QString& helpTopic) {
    const std::vector<int> codes = messageBoxButtons(flags);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // A program without windows (the command-line player) cannot show a box: the text goes
        // to the log output and the box's first button answers.
        qWarning("%s: %s", qUtf8Printable(caption), qUtf8Printable(text));
        return codes.empty() ? IDOK : codes.front();
    }
    if (program_closing::IsClosing()) {
        qWarning("%s: %s", qUtf8Printable(caption), qUtf8Printable(text));
        return unanswered(codes);
    }
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setText(text);
    switch (flags & MB_ICONMASK) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    // Keeps each button with its code, since clickedButton() returns a pointer that has to be
    // mapped back after exec().
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    for (int code : codes) {
        QMessageBox::StandardButton sb = QMessageBox::Ok;
        switch (code) {
        case IDOK: sb = QMessageBox::Ok; break;
        case IDCANCEL: sb = QMessageBox::Cancel; break;
        case IDABORT: sb = QMessageBox::Abort; break;
        case IDRETRY: sb = QMessageBox::Retry; break;
        case IDIGNORE: sb = QMessageBox::Ignore; break;
        case IDYES: sb = QMessageBox::Yes; break;
        case IDNO: sb = QMessageBox::No; break;
        }
        buttons.emplace_back(box.addButton(sb), code);
    }
    const int def = defaultMessageBoxResult(flags);
    for (const auto& [b, code] : buttons)
        if (code == def)
            box.setDefaultButton(qobject_cast<QPushButton*>(b));
    if (flags & MB_HELP) {
        // Help opens the topic and leaves the box open. Escape and the close box still give
        // the one answer of a box that has no other (without an escape button the box would
        // refuse every close, the program's too).
        QPushButton* help = box.addButton(QMessageBox::Help);
        // Cuts the box's own connection to the button, which would otherwise end exec() on a
        // click.
        help->disconnect();
        QObject::connect(help, &QPushButton::clicked, &box, [helpTopic] { hv_utils::ShowHelpTopic(helpTopic); });
        if (buttons.size() == 1) box.setEscapeButton(buttons.front().first);
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [b, code] : buttons)
        if (b == clicked)
            return code;
    // Closed with Escape or the window's close button where no button answers them, or by the
    // program's close.
    return unanswered(codes);
}

// `folder` is both the starting directory and the result; it is written only when a directory was
// chosen.
bool WidgetService::selectFolder(QString& folder, const QString& caption) {
    if (program_closing::IsClosing()) return false;
    const QString chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(), caption, folder);
    if (chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

QStringList WidgetService::toQtFilters(const QString& filter) {
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // In Qt "*.*" matches only names that contain a dot, while the Windows pattern means all
        // files.
        patterns.replace(QLatin1String("*.*"), QLatin1String("*"));
        result << QStringLiteral("%1 (%2)").arg(parts[i], patterns.simplified());
    }
    return result;
}

bool WidgetService::fileDialog(const FileDialogRequest& request, QStringList& files) {
    if (program_closing::IsClosing()) return false;
    QFileDialog dlg(QApplication::activeWindow(), request.caption, request.folder);
    const QStringList filters = toQtFilters(request.filter);
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        // filterIndex counts from 1, so 1 selects filters[0]. Zero or a number past the end leaves
        // the dialog's own choice.
        const int index = request.filterIndex - 1;
        if (index >= 0 && index < filters.size())
            dlg.selectNameFilter(filters[index]);
    }
    if (!request.defaultExt.isEmpty())
        dlg.setDefaultSuffix(request.defaultExt);
    if (!request.fileName.isEmpty())
        dlg.selectFile(request.fileName);
    switch (request.mode) {
    case FileDialogRequest::Open:
        dlg.setFileMode(QFileDialog::ExistingFile);
        break;
    case FileDialogRequest::OpenMultiple:
        dlg.setFileMode(QFileDialog::ExistingFiles);
        break;
    case FileDialogRequest::Save:
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        break;
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    files = dlg.selectedFiles();
    return true;
}

QString WidgetService::startProcess(const ProcessRequest& request, qint64* processId) {
    return hv_utils::StartDetachedProcess(request.program, request.arguments, request.workingFolder, processId);
}

bool WidgetService::showInFileManager(const QString& fileName) {
    // The freedesktop file-manager interface selects the file; without one the folder opens.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(fileName).toString()} << QString();
    // Blocks the caller for at most 3000 ms. Anything but a proper reply, a timeout included,
    // leads to the fallback below.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    return openUrl(QFileInfo(fileName).absolutePath());
}

bool WidgetService::openUrl(const QString& url) {
    // An absolute path has to become a file URL; parsed as a URL it would have no scheme. The
    // folder fallback of showInFileManager relies on this.
    const QUrl u = QFileInfo(url).isAbsolute() ? QUrl::fromLocalFile(url) : QUrl(url);
    return u.isValid() && QDesktopServices::openUrl(u);
}

QStringList WidgetService::soundDevices(bool input) {
    SoundDeviceLister lister;
    {
        // Only the copy is made under the lock. The lister runs after it is released, so a slow
        // query holds up no other thread and the lister may itself call setSoundDeviceLister.
        std::lock_guard lock(g_listerLock);
        lister = g_lister;
    }
    return lister ? lister(input) : QStringList();
}

namespace {
// $BBGGRR and the picker's colours.
QColor QColorOfBgr(qint32 c) {
    // Red sits in the lowest byte: 0xFF8000 gives red 0x00, green 0x80, blue 0xFF. Bits above the
    // 24 colour bits are masked off.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
qint32 BgrOfQColor(const QColor& c) {
    return qint32(c.red() | (c.green() << 8) | (c.blue() << 16));
}
} // namespace

// Loads the custom colours into Qt's picker, runs it, and writes both the chosen colour and the
// whole custom set back. On cancel the caller's list stays as it was, though the picker keeps the
// slots loaded here.
bool WidgetService::colorDialog(qint32& color, QStringList& customColors) {
    if (program_closing::IsClosing()) return false;
    for (int i = 0; i < customColors.size() && i < QColorDialog::customCount(); ++i) {
        bool ok = false;
        // Takes the hex digits after the first "=", so "ColorA=0000FF" is red. The position in the
        // list picks the slot, not the name before the sign; an entry that does not parse leaves
        // its slot alone.
        const uint v = customColors[i].trimmed().section(QLatin1Char('='), 1).toUInt(&ok, 16);
        if (ok) QColorDialog::setCustomColor(i, QColorOfBgr(qint32(v)));
    }
    const QColor c = QColorDialog::getColor(QColorOfBgr(color), QApplication::activeWindow());
    if (!c.isValid()) return false;
    color = BgrOfQColor(c);
    customColors.clear();
    // Each slot is written in the form read above, with six upper-case digits padded by zeros:
    // pure red in slot 0 becomes "ColorA=0000FF".
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        customColors << QStringLiteral("Color%1=%2")
                            .arg(QChar('A' + i))
                            .arg(QStringLiteral("%1")
                                     .arg(uint(BgrOfQColor(QColorDialog::customColor(i))), 6, 16, QLatin1Char('0'))
                                     .toUpper());
    return true;
}

bool WidgetService::fontDialog(QFont& font) {
    if (program_closing::IsClosing()) return false;
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, QApplication::activeWindow());
    // On cancel getFont still returns a font, the initial one, so `ok` and not the result tells
    // whether the user chose.
    if (!ok) return false;
    font = chosen;
    return true;
}

// --- ScriptedService ---

bool ScriptedService::fontDialog(QFont& font) {
    std::lock_guard lock(FLock);
    FFontRequests.push_back(font);
    if (FFontAnswers.empty())
        return false;
    const std::optional<QFont> a = FFontAnswers.front();
    FFontAnswers.pop_front();
    if (!a)
        return false;
    font = *a;
    return true;
}

void ScriptedService::answerFont(std::optional<QFont> font) {
    std::lock_guard lock(FLock);
    FFontAnswers.push_back(std::move(font));
}

std::vector<QFont> ScriptedService::fontRequests() const {
    std::lock_guard lock(FLock);
    return FFontRequests;
}

bool WidgetService::choosePrinter(QPrinter& printer, const QString& caption) {
    if (program_closing::IsClosing()) return false;
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setWindowTitle(caption);
    return dialog.exec() == QDialog::Accepted;
}

void WidgetService::printPreview(QPrinter& printer, const std::function<void(QPrinter&)>& paint) {
    if (program_closing::IsClosing()) return;
    QPrintPreviewDialog dialog(&printer, QApplication::activeWindow());
    // The dialog may ask for painting several times, on changes of layout for instance, so `paint`
    // has to give the same pages each time. Capturing it by reference holds because exec() returns
    // before this method does.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&paint](QPrinter* p) { paint(*p); });
    dialog.exec();
}

// Shared by choosePrinter and printPreview, which take their answers from one queue in call order.
// An answer is a file name: the printer is switched to PDF output into that file. An empty queue
// or a queued nullopt counts as cancel.
bool ScriptedService::TakePrinterAnswer(QPrinter& printer, const QString& request) {
    std::optional<QString> answer;
    {
        std::lock_guard lock(FLock);
        FPrinterRequests.push_back(request);
        if (!FPrinterAnswers.empty()) {
            answer = FPrinterAnswers.front();
            FPrinterAnswers.pop_front();
        }
    }
    if (!answer) return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(*answer);
    return true;
}

bool ScriptedService::choosePrinter(QPrinter& printer, const QString& caption) {
    return TakePrinterAnswer(printer, QStringLiteral("choose: ") + caption);
}

void ScriptedService::printPreview(QPrinter& printer, const std::function<void(QPrinter&)>& paint) {
    // FLock is free again by now, so `paint` may call this service. After a cancel it does not run
    // at all.
    if (TakePrinterAnswer(printer, QStringLiteral("preview"))) paint(printer);
}

void ScriptedService::answerPrinter(std::optional<QString> pdfFile) {
    std::lock_guard lock(FLock);
    FPrinterAnswers.push_back(std::move(pdfFile));
}

std::vector<QString> ScriptedService::printerRequests() const {
    std::lock_guard lock(FLock);
    return FPrinterRequests;
}

bool ScriptedService::colorDialog(qint32& color, QStringList& customColors) {
    std::lock_guard lock(FLock);
    FColorRequests.emplace_back(color, customColors);
    if (FColorAnswers.empty())
        return false;
    auto a = FColorAnswers.front();
    FColorAnswers.pop_front();
    if (!a.first)
        return false;
    color = *a.first;
    // An answer without custom colours leaves the caller's list as it is.
    if (a.second) customColors = *a.second;
    return true;
}

void ScriptedService::answerColor(std::optional<qint32> color, std::optional<QStringList> customColors) {
    std::lock_guard lock(FLock);
    FColorAnswers.emplace_back(color, std::move(customColors));
}

std::vector<std::pair<qint32, QStringList>> ScriptedService::colorRequests() const {
    std::lock_guard lock(FLock);
    return FColorRequests;
}

// Unlike the other scripted dialogs, an empty queue gives the box's default button and not a
// cancel. Queued codes are returned without a check against the buttons in `flags`. With MB_YESNO
// | MB_HELP and the answers IDHELP, IDNO, the topic opens, the loop goes round and IDNO is
// returned.
int ScriptedService::messageBox(const QString& text, const QString& caption, int flags, const QString& helpTopic) {
    std::unique_lock lock(FLock);
    FMessages.push_back({text, caption, flags, helpTopic});
    for (;;) {
        if (FMessageAnswers.empty())
            return defaultMessageBoxResult(flags);
        const int r = FMessageAnswers.front();
        FMessageAnswers.pop_front();
        // IDHELP is used up without ending the box; when the box has no help button it is simply
        // skipped. The queue is tested again on each round, as it may have changed while unlocked.
        if (r != IDHELP)
            return r;
        // Help leaves the box open; the topic opens through this service (unlocked).
        if (flags & MB_HELP) {
            lock.unlock();
            hv_utils::ShowHelpTopic(helpTopic);
            lock.lock();
        }
    }
}

bool ScriptedService::selectFolder(QString& folder, const QString& caption) {
    std::lock_guard lock(FLock);
    FFolderRequests.push_back(folder);
    if (FFolderAnswers.empty())
        return false;
    const std::optional<QString> a = FFolderAnswers.front();
    FFolderAnswers.pop_front();
    if (!a)
        return false;
    folder = *a;
    return true;
}

bool ScriptedService::fileDialog(const FileDialogRequest& request, QStringList& files) {
    std::lock_guard lock(FLock);
    FFileRequests.push_back(request);
    if (FFileAnswers.empty())
        return false;
    const std::optional<QStringList> a = FFileAnswers.front();
    FFileAnswers.pop_front();
    // An empty list counts as cancel too, so a true result comes with at least one file.
    if (!a || a->isEmpty())
        return false;
    files = *a;
    return true;
}

QString ScriptedService::startProcess(const ProcessRequest& request, qint64* processId) {
    std::lock_guard lock(FLock);
    FProcesses.push_back(request);
    // No process exists, so a pretended success reports the id 0. With an error set, *processId is
    // left untouched.
    if (processId && FStartError.isEmpty())
        *processId = 0;
    return FStartError;
}

bool ScriptedService::showInFileManager(const QString& fileName) {
    std::lock_guard lock(FLock);
    FShownFiles.push_back(fileName);
    return true;
}

std::vector<QString> ScriptedService::shownFiles() const {
    std::lock_guard lock(FLock);
    return FShownFiles;
}

bool ScriptedService::openUrl(const QString& url) {
    std::lock_guard lock(FLock);
    FOpenedUrls.push_back(url);
    return true;
}

QStringList ScriptedService::soundDevices(bool input) {
    std::lock_guard lock(FLock);
    return input ? FInputs : FOutputs;
}

void ScriptedService::answerMessage(int result) {
    std::lock_guard lock(FLock);
    FMessageAnswers.push_back(result);
}

void ScriptedService::answerFolder(std::optional<QString> folder) {
    std::lock_guard lock(FLock);
    FFolderAnswers.push_back(std::move(folder));
}

void ScriptedService::answerFiles(std::optional<QStringList> files) {
    std::lock_guard lock(FLock);
    FFileAnswers.push_back(std::move(files));
}

void ScriptedService::setStartResult(const QString& error) {
    std::lock_guard lock(FLock);
    // Not a queue: the text answers all later starts until it is set again.
    FStartError = error;
}

void ScriptedService::setSoundDevices(const QStringList& outputs, const QStringList& inputs) {
    std::lock_guard lock(FLock);
    FOutputs = outputs;
    FInputs = inputs;
}

// The record getters return copies made under the lock, so a caller can walk through them while
// other threads add requests.
std::vector<ScriptedService::Message> ScriptedService::messages() const {
    std::lock_guard lock(FLock);
    return FMessages;
}

std::vector<QString> ScriptedService::folderRequests() const {
    std::lock_guard lock(FLock);
    return FFolderRequests;
}

std::vector<FileDialogRequest> ScriptedService::fileRequests() const {
    std::lock_guard lock(FLock);
    return FFileRequests;
}

std::vector<ProcessRequest> ScriptedService::processes() const {
    std::lock_guard lock(FLock);
    return FProcesses;
}

std::vector<QString> ScriptedService::openedUrls() const {
    std::lock_guard lock(FLock);
    return FOpenedUrls;
}

// Drops only what was recorded. Queued answers, the start result and the device lists stay in
// force, so leftover answers still reach the next dialogs.
void ScriptedService::clearRecords() {
    std::lock_guard lock(FLock);
    FMessages.clear();
    FFolderRequests.clear();
    FFileRequests.clear();
    FProcesses.clear();
    FOpenedUrls.clear();
    FShownFiles.clear();
    FColorRequests.clear();
    FFontRequests.clear();
    FPrinterRequests.clear();
}

// The previous service is read in the initialiser, before the body replaces it. `s` has to outlive
// this object.
ScopedService::ScopedService(Service& s) : FPrevious(g_service.load()) {
    setService(&s);
}

ScopedService::~ScopedService() {
    // Scopes must end in reverse order of their creation: with B opened inside A, B's end puts A's
    // service back and A's end what was there before. A null previous value brings back the
    // WidgetService.
    setService(FPrevious);
}

} // namespace ui
