// The print dialog's commands and the pieces of the print commands (the form itself is in
// frm_print.cpp).
#include "frm_print.h"

#include "hv_inifile.h"
#include "hv_utils_checked.h"
#include "hv_utils_ui.h"
#include "ui_service.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

// Prints the document held by the browser, and only when the printer dialog was confirmed;
// cancelling it ends the command silently.
void TPrintFrm::Button1Click() {
    QPrinter printer(QPrinter::HighResolution);
    if (ui::service().choosePrinter(printer, windowTitle())) WB->document()->print(&printer);
}

// The preview receives a callback instead of finished pages, so the document is laid out for
// whichever printer object the preview passes in.
void TPrintFrm::Button2Click() {
    QPrinter printer(QPrinter::HighResolution);
    ui::service().printPreview(printer, [this](QPrinter& APrinter) { WB->document()->print(&APrinter); });
}

// The page on show was built before the dialog opened, so edits to the template appear only after
// the print command runs again. The notice says so before the editor opens.
void TPrintFrm::Button3Click() {
    hv_utils::MyMessageBox(QStringLiteral("After the template file is edited, please close the Print window and open it again."),
                           QStringLiteral("Template"), ui::MB_OK | ui::MB_ICONINFORMATION);
    (void)ui::service().openUrl(QUrl::fromLocalFile(TemplateFN).toString());
}

// Copies the page file on disk, not the browser's document, so the saved file keeps the exact
// bytes WritePage produced. A cancelled file dialog ends without a message.
void TPrintFrm::Button4Click() {
    ui::FileDialogRequest request;
    request.mode = ui::FileDialogRequest::Save;
    request.defaultExt = QStringLiteral("html");
    request.filter = QStringLiteral("HTML|*.html");
    QStringList files;
    if (!ui::service().fileDialog(request, files) || files.isEmpty()) return;
    // A byte copy, replacing an existing file only once the copy is whole.
    if (!hv_utils::CopyFileAtomic(PagePath(), files.first()).isEmpty())
        hv_utils::MyMessageBox(QStringLiteral("Unable to save file."), QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
}

namespace frm_print {

void ShowPrintDialog(const QString& AFN, const QString& ATemplateFN) {
    TPrintFrm f(QApplication::activeWindow());
    // Both paths must be in place before exec, because showing the dialog loads the page from FN.
    f.FN = AFN;
    f.TemplateFN = ATemplateFN;
    f.exec();
}

// With the markers "[s]" and "[e]", the text "A[s]", a line feed and "B[e]C" has start 1,
// blockStart 1 + 3 + 1 = 5 and end 6, giving head "A", block "B" and tail "C". After a CR LF break
// the LF stays at the front of the block, where TrimBlock can remove it.
bool SplitTemplate(const QString& ATemplate, const QString& AStart, const QString& AEnd, QString& AHead, QString& ABlock,
                   QString& ATail) {
    const qsizetype start = ATemplate.indexOf(AStart);
    if (start < 0) return false;
    // The character after the start marker (its line break's first) is not part of the block.
    const qsizetype blockStart = std::min(ATemplate.size(), start + AStart.size() + 1);
    // Searching from blockStart ignores an end marker that stands before the start marker. The
    // outputs are set only after this check, so a failure leaves them untouched.
    const qsizetype end = ATemplate.indexOf(AEnd, blockStart);
    if (end < 0) return false;
    AHead = ATemplate.left(start);
    ABlock = ATemplate.mid(blockStart, end - blockStart);
    ATail = ATemplate.mid(end + AEnd.size());
    return true;
}

// The second loop stops at from, so a block of nothing but blanks yields an empty string.
QString TrimBlock(const QString& ABlock) {
    qsizetype from = 0, to = ABlock.size();
    while (from < to && ABlock.at(from).unicode() <= 0x20) ++from;
    while (to > from && ABlock.at(to - 1).unicode() <= 0x20) --to;
    return ABlock.mid(from, to - from);
}

bool WritePage(const QString& AOutputFN, const QStringList& ALines, QString& AError) {
    const QString folder = QFileInfo(AOutputFN).absolutePath();
    if (!QDir().mkpath(folder)) {
        AError = QStringLiteral("Cannot create the folder \"%1\".").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    // These three bytes are the UTF-8 byte-order mark; with no lines the file holds just them.
    QByteArray bytes("\xEF\xBB\xBF");
    // The last line gets its CR LF too: the lines "a" and "b" make 3 + 3 + 3 = 9 bytes.
    for (const QString& line : ALines) bytes += line.toUtf8() + "\r\n";
    if (const QString error = hv_utils::WriteFileAtomic(AOutputFN, bytes); !error.isEmpty()) {
        AError = QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(AOutputFN), error);
        return false;
    }
    return true;
}

// Reads, builds, writes and shows in that order. A failure at any step leaves its reason in error,
// and the dialog opens only while error is empty.
void PrintPage(const QString& ATemplateFN, const QString& AOutputFN, const QString& AWhat, const TPageBuilder& ABuild) {
    if (!QFileInfo::exists(ATemplateFN)) {
        hv_utils::MyMessageBox(QStringLiteral("Template file not found!"), QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    QString error;
    QFile file(ATemplateFN);
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
    } else {
        const QByteArray bytes = file.readAll();
        // readAll has no failure result of its own and may return partial data, so the file's
        // error state is checked before the template is used.
        if (file.error() != QFileDevice::NoError) error = file.errorString();
        else if (ABuild(hv_inifile::DecodeText(bytes), lines, error)) (void)WritePage(AOutputFN, lines, error);
        else if (error.isEmpty()) error = QStringLiteral("Template markers not found.");
    }
    if (!error.isEmpty()) {
        hv_utils::MyMessageBox(QStringLiteral("Failed to create HTML file for %1. Error: %2").arg(AWhat, error),
                               QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    // The path is made absolute first, so the URL names the file in full even when AOutputFN is
    // relative.
    ShowPrintDialog(QUrl::fromLocalFile(QFileInfo(AOutputFN).absoluteFilePath()).toString(), ATemplateFN);
}

} // namespace frm_print
