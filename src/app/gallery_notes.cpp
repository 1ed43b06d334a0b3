// Gallery page of the folder tree and the notepad: the tree opened at the played file's
// folder, beside a notepad holding a formatted sample note.
#include "HvShellTreeView.h"
#include "fr_notepad.h"
#include "gallery_pages.h"

#include <QFileInfo>
#include <QLabel>
#include <QTextEdit>

#include <algorithm>

namespace gallery {

QWidget* FolderNotesPage(const TPlayerHooks& H) {
    auto* page = new QWidget;
    // Two columns inside the page; each control starts below its (wrapping) caption.
    QLabel* treeNote = Note(page, QStringLiteral("Folder tree at the played file's folder (listed in the background)"), 20, 8, 300);
    QLabel* notesNote = Note(page, QStringLiteral("Notepad (Ctrl+F: find and replace)"), 340, 8, 356);
    const int top = std::max(treeNote->geometry().bottom(), notesNote->geometry().bottom()) + 4;
    auto* tree = new THvShellTreeView(page);
    tree->setObjectName(QStringLiteral("HvShellTreeView1"));
    tree->setGeometry(20, top, 300, 370 - top);
    const QString file = H.FileName ? H.FileName() : QString();
    tree->InitTree(file.isEmpty() ? QString() : QFileInfo(file).absolutePath());

    auto* notes = new TNotepadFr(page);
    notes->setGeometry(340, top, 356, 370 - top);
    notes->Init();
    notes->SetRichText(QStringLiteral(
        "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fnil\\fcharset0 Tahoma;}{\\f1\\fnil\\fcharset2 Symbol;}}"
        "\\pard\\qc\\b\\fs28 Morning show\\b0\\fs24\\par"
        "\\pard Call the \\i traffic desk\\i0  at \\ul 07:10\\ulnone .\\par"
        "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720 Weather at the top of the hour\\par"
        "{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720 Caf\\'e9 giveaway \\u8211? 2 tickets\\par"
        "\\pard\\qr\\fs20 Studio 2\\par}"));
    return page;
}

} // namespace gallery
