// The print dialog ("Export/Print") of the pages the playlist and scheduler frames make from
// their print templates: the page shown in Qt's rich-text browser, printed or previewed through
// the desktop's printer dialog (ui::service()), saved as a byte copy, and the template opened
// in the desktop's editor. Also the pieces both print commands share: the template split at
// its markers and the page written as UTF-8 with a byte-order mark and CR LF line ends.
#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace Ui {
class TPrintFrm;
}
class QPushButton;
class QTextBrowser;

class TPrintFrm : public QDialog {
    Q_OBJECT
public:
    explicit TPrintFrm(QWidget* AParent = nullptr);
    ~TPrintFrm() override;

    // The page's address ("file:///" and its path) and its template's path.
    QString FN;
    QString TemplateFN;

    // Translation ("Print.Captions") and the page.
    void FormShow();
    // Print: the printer dialog, then the page. Preview: the print preview.
    void Button1Click();
    void Button2Click();
    // Template...: a notice, then the template in the desktop's editor.
    void Button3Click();
    // Save: the page copied byte for byte to a chosen file ("Unable to save file." when that
    // fails; the dialog stays open).
    void Button4Click();

    QTextBrowser* WB = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    QString PagePath() const;
    std::unique_ptr<Ui::TPrintFrm> FUi;
};

namespace frm_print {

// Shows the print dialog modally for the page AFN ("file:///" and its path) made from
// ATemplateFN.
void ShowPrintDialog(const QString& AFN, const QString& ATemplateFN);

// ATemplate split at the two markers: the head before AStart, the item block between the end
// of AStart plus one character (the start of its line break) and AEnd, the tail after AEnd.
// False (nothing set) when either marker is missing.
bool SplitTemplate(const QString& ATemplate, const QString& AStart, const QString& AEnd, QString& AHead, QString& ABlock,
                   QString& ATail);
// The block's ends trimmed of blanks and control characters (line breaks inside are kept).
QString TrimBlock(const QString& ABlock);

// Builds a page from the template text: false with AError when it cannot.
using TPageBuilder = std::function<bool(const QString& ATemplate, QStringList& ALines, QString& AError)>;
// The print command of a frame: the template ATemplateFN read (by its byte-order mark, else
// UTF-8, else the ANSI code page), the page built, written to AOutputFN (UTF-8 with a
// byte-order mark, every line followed by CR LF, its folder created) and shown in the print
// dialog. A missing template shows "Template file not found!"; any other failure "Failed to
// create HTML file for <AWhat>. Error: <reason>", and the dialog stays shut.
void PrintPage(const QString& ATemplateFN, const QString& AOutputFN, const QString& AWhat, const TPageBuilder& ABuild);
// The page's lines as written (tests and benchmarks): false with AError.
bool WritePage(const QString& AOutputFN, const QStringList& ALines, QString& AError);

} // namespace frm_print
