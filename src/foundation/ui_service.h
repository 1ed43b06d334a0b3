// The one door to the user and the desktop: every modal message box, folder and file picker,
// process start, opened document and sound-device list goes through ui::service(). The
// program runs with WidgetService (real Qt dialogs); tests install a ScriptedService, which
// answers from a queue, records every request and never blocks.
//
// All calls except startProcess and soundDevices belong to the main thread; message boxes
// from other threads go through hv_utils::MyMessageBox, which queues them.
#pragma once
#include <QFont>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class QPrinter;

namespace ui {

// Message-box flags and button results, with the values the system stores and compares.
enum MessageBoxFlag : int {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONERROR = 0x10,
    MB_ICONHAND = 0x10,
    MB_ICONSTOP = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_ICONASTERISK = 0x40,
    MB_DEFBUTTON1 = 0x0,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    // A Help button beside the others: it opens the box's help topic and leaves the box open.
    MB_HELP = 0x4000,
    MB_TYPEMASK = 0xF,
    MB_ICONMASK = 0xF0,
    MB_DEFMASK = 0xF00,
};
enum MessageBoxResult : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
    // Scripted answers only: press Help (the topic opens), then take the next answer.
    IDHELP = 9,
};

// The result codes of the buttons that `flags` shows, left to right.
std::vector<int> messageBoxButtons(int flags);
// The result of the default button of `flags` (what Enter gives).
int defaultMessageBoxResult(int flags);

struct FileDialogRequest {
    enum Mode { Open, OpenMultiple, Save };
    Mode mode = Open;
    QString caption;
    QString folder;      // initial folder
    QString fileName;    // initial file name (no folder)
    QString filter;      // "Description|*.a;*.b|All files|*.*"
    int filterIndex = 1; // 1-based, as the forms store it
    QString defaultExt;  // without the dot; appended to a saved name without extension
};

struct ProcessRequest {
    QString program;
    QStringList arguments;
    QString workingFolder;
};

class Service {
public:
    virtual ~Service() = default;

    // A modal message box; the result is the code of the pressed button. With MB_HELP a Help
    // button opens `helpTopic` (a help path as hv_utils::ShowHelpTopic takes it).
    virtual int messageBox(const QString& text, const QString& caption, int flags, const QString& helpTopic = QString()) = 0;
    // Folder picker starting at `folder`; true with `folder` set when the user chose one.
    virtual bool selectFolder(QString& folder, const QString& caption) = 0;
    // File picker; true with the chosen files (one unless OpenMultiple) when confirmed.
    virtual bool fileDialog(const FileDialogRequest& request, QStringList& files) = 0;
    // Starts a program detached with an argument list (never through a shell). Empty on
    // success (the process id in `processId` when given), else the error text.
    virtual QString startProcess(const ProcessRequest& request, qint64* processId) = 0;
    // Shows the file selected in the desktop's file manager.
    virtual bool showInFileManager(const QString& fileName) = 0;
    // Opens a local file, a folder or a URL with the desktop's handler.
    virtual bool openUrl(const QString& url) = 0;
    // Names of the sound devices (input or output) as the sound layer lists them.
    virtual QStringList soundDevices(bool input) = 0;
    // Colour picker starting at `color` ($BBGGRR). `customColors` are the custom colours as
    // the profile keeps them ("ColorA=BBGGRR" lines), in and out. True with `color` set when
    // the user confirmed.
    virtual bool colorDialog(qint32& color, QStringList& customColors) = 0;
    // Font picker starting at `font`; true with `font` set when the user confirmed.
    virtual bool fontDialog(QFont& font) = 0;
    // The print dialog for `printer` (its settings in and out); true when the user chose to
    // print.
    virtual bool choosePrinter(QPrinter& printer, const QString& caption) = 0;
    // The print preview of what `paint` draws on `printer` (it is called for every redraw and
    // for printing from the preview).
    virtual void printPreview(QPrinter& printer, const std::function<void(QPrinter&)>& paint) = 0;
};

// The installed service (WidgetService unless a test installed another one).
Service& service();
// The save picker of the service for one filter ("CSV|*.csv") and its extension: the chosen
// file, or empty when the user cancelled.
QString askSaveFileName(const QString& filter, const QString& defaultExt);
// Installs `s` (nullptr restores the widget service); the caller keeps ownership.
void setService(Service* s);

// Closes every open modal box and dialog, and a popup menu, unanswered, for the program's
// close: each exec() returns as cancelled (done(Rejected), whatever Cancel or the close box of
// the dialog would refuse); a message box gives the result of a box closed without a button.
void closeModalWindows();

// Lists sound devices for WidgetService::soundDevices; the sound layer registers it.
using SoundDeviceLister = std::function<QStringList(bool input)>;
void setSoundDeviceLister(SoundDeviceLister lister);

// Real dialogs over Qt Widgets, processes over QProcess, documents over QDesktopServices.
// Once the program is closing (program_closing::IsClosing) nobody is there to answer: a box
// shows nothing and gives the result of a box closed without a button, a picker is cancelled.
class WidgetService : public Service {
public:
    int messageBox(const QString& text, const QString& caption, int flags, const QString& helpTopic = QString()) override;
    bool selectFolder(QString& folder, const QString& caption) override;
    bool fileDialog(const FileDialogRequest& request, QStringList& files) override;
    QString startProcess(const ProcessRequest& request, qint64* processId) override;
    bool showInFileManager(const QString& fileName) override;
    bool openUrl(const QString& url) override;
    QStringList soundDevices(bool input) override;
    bool colorDialog(qint32& color, QStringList& customColors) override;
    bool fontDialog(QFont& font) override;
    bool choosePrinter(QPrinter& printer, const QString& caption) override;
    void printPreview(QPrinter& printer, const std::function<void(QPrinter&)>& paint) override;

    // "Desc|*.a;*.b|All|*.*" as a Qt filter list ("Desc (*.a *.b)", "All (*)").
    static QStringList toQtFilters(const QString& filter);
};

// Answers from queues (empty queue: the default button, a cancelled picker, a successful
// start) and records every request. Thread-safe; never shows anything.
class ScriptedService : public Service {
public:
    struct Message {
        QString text;
        QString caption;
        int flags = 0;
        QString helpTopic;
    };

    int messageBox(const QString& text, const QString& caption, int flags, const QString& helpTopic = QString()) override;
    bool selectFolder(QString& folder, const QString& caption) override;
    bool fileDialog(const FileDialogRequest& request, QStringList& files) override;
    QString startProcess(const ProcessRequest& request, qint64* processId) override;
    bool showInFileManager(const QString& fileName) override;
    bool openUrl(const QString& url) override;
    QStringList soundDevices(bool input) override;
    bool colorDialog(qint32& color, QStringList& customColors) override;
    bool fontDialog(QFont& font) override;
    // Printer choices and previews take the next printer answer: a PDF file the printer
    // writes (the preview draws into it once), or nullopt for a cancelled dialog.
    bool choosePrinter(QPrinter& printer, const QString& caption) override;
    void printPreview(QPrinter& printer, const std::function<void(QPrinter&)>& paint) override;

    // Answers, used in order.
    // IDHELP presses Help first (the box's topic opens through hv_utils::ShowHelpTopic) and
    // the next answer closes the box.
    void answerMessage(int result);
    void answerFolder(std::optional<QString> folder);
    void answerFiles(std::optional<QStringList> files);
    // The error text startProcess gives (empty: success).
    void setStartResult(const QString& error);
    void setSoundDevices(const QStringList& outputs, const QStringList& inputs);
    // A colour answer (nullopt: cancelled) and the custom colours the dialog hands back
    // (nullopt: those it was given).
    void answerColor(std::optional<qint32> color, std::optional<QStringList> customColors = std::nullopt);
    // A font answer (nullopt: cancelled).
    void answerFont(std::optional<QFont> font);
    void answerPrinter(std::optional<QString> pdfFile);

    // Recorded requests.
    std::vector<Message> messages() const;
    std::vector<QString> folderRequests() const;
    std::vector<FileDialogRequest> fileRequests() const;
    std::vector<ProcessRequest> processes() const;
    std::vector<QString> openedUrls() const;
    std::vector<QString> shownFiles() const;
    // The start colour and custom colours of every colour dialog.
    std::vector<std::pair<qint32, QStringList>> colorRequests() const;
    // The start font of every font dialog.
    std::vector<QFont> fontRequests() const;
    // "choose: <caption>" and "preview" for every printer request.
    std::vector<QString> printerRequests() const;
    void clearRecords();

private:
    mutable std::mutex FLock;
    std::deque<int> FMessageAnswers;
    std::deque<std::optional<QString>> FFolderAnswers;
    std::deque<std::optional<QStringList>> FFileAnswers;
    QString FStartError;
    QStringList FOutputs, FInputs;
    std::vector<Message> FMessages;
    std::vector<QString> FFolderRequests;
    std::vector<FileDialogRequest> FFileRequests;
    std::vector<ProcessRequest> FProcesses;
    std::vector<QString> FOpenedUrls;
    std::vector<QString> FShownFiles;
    std::deque<std::pair<std::optional<qint32>, std::optional<QStringList>>> FColorAnswers;
    std::vector<std::pair<qint32, QStringList>> FColorRequests;
    std::deque<std::optional<QFont>> FFontAnswers;
    std::vector<QFont> FFontRequests;
    std::deque<std::optional<QString>> FPrinterAnswers;
    std::vector<QString> FPrinterRequests;
    // The next printer answer applied to `printer` (false: cancelled).
    bool TakePrinterAnswer(QPrinter& printer, const QString& request);
};

// Installs a service for the lifetime of the object (tests).
class ScopedService {
public:
    explicit ScopedService(Service& s);
    ~ScopedService();
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

private:
    Service* FPrevious;
};

} // namespace ui
