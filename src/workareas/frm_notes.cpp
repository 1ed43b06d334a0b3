/*
 * Keeps a floating editor for one text note at a time, stored in a file under the data folder.
 * SetTxFile only records the wanted file and queues SwitchNote, which saves the old note, rebinds
 * the window and loads the new one. Typing saves at intervals through TextChanged, and closing
 * saves as well. FTxFile is the file the text belongs to, so it may change only after SaveNote has
 * run; FLoading marks text changes that come from the program.
 */
#include "frm_notes.h"

#include "HvPosSave.h"
#include "clock.h"
#include "com_settings_datafolder.h"
#include "hv_inifile.h"
#include "hv_utils_persist.h"
#include "hv_utils_ui.h"
#include "ui_service.h"
#include "workareas_host.h"

#include <QAction>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <cmath>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// A monotonic clock keeps the autosave interval right when the system time is changed.
qint64 NotesNowMs() { return platform::Clock::instance().monotonicMs(); }

// What the text box shows while no note file is bound (it takes no text then).
const QString kUnboundText =
    QStringLiteral("No track is bound. Untick \"Do not bind to track\" (right-click) and select a track to write its note.");

// The QPointer turns null when the window is deleted by whatever route, so GetNotesWindow then
// builds a new one instead of returning a dangling pointer.
QPointer<TNotesFrm>& NotesWindow() {
    static QPointer<TNotesFrm> w;
    return w;
}

} // namespace

TNotesFrm::TNotesFrm(QWidget* AParent) : QWidget(AParent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("NotesFrm"));
    setWindowTitle(QStringLiteral("Note"));
    resize(260, 180);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setAccessibleName(QStringLiteral("Note"));
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->addWidget(Memo1);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Font1 = PopupMenu1->addAction(QStringLiteral("Font..."));
    Font1->setObjectName(QStringLiteral("Font1"));
    PopupMenu1->addSeparator();
    Donotbindtotrack1 = PopupMenu1->addAction(QStringLiteral("Do not bind to track"));
    Donotbindtotrack1->setObjectName(QStringLiteral("Donotbindtotrack1"));
    Donotbindtotrack1->setCheckable(true);
    PopupMenu1->addSeparator();
    QAction* cut = PopupMenu1->addAction(QStringLiteral("Cut"), QKeySequence::Cut, Memo1, &QPlainTextEdit::cut);
    cut->setObjectName(QStringLiteral("Cut1"));
    QAction* copy = PopupMenu1->addAction(QStringLiteral("Copy"), QKeySequence::Copy, Memo1, &QPlainTextEdit::copy);
    copy->setObjectName(QStringLiteral("Copy1"));
    QAction* paste = PopupMenu1->addAction(QStringLiteral("Paste"), QKeySequence::Paste, Memo1, &QPlainTextEdit::paste);
    paste->setObjectName(QStringLiteral("Paste1"));
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& P) { PopupMenu1->popup(Memo1->mapToGlobal(P)); });
    connect(Font1, &QAction::triggered, this, [this] {
        QFont f = Memo1->font();
        if (ui::service().fontDialog(f)) Memo1->setFont(f);
    });
    // triggered comes from the user's click but not from setChecked, which is why SetSimpleMode
    // sets both the flag and the tick itself.
    connect(Donotbindtotrack1, &QAction::triggered, this, [this](bool On) { SimpleMode = On; });
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] { TextChanged(); });
    HvPosSave = new THvPosSave(this);
    HvPosSave->Key = QStringLiteral("CV.NotesWindowPos");
    LastNotesAutoSave = NotesNowMs();
    UpdateBound();
}

// Must follow each change of FTxFile: text typed with no file bound would have nowhere to be
// saved, so the box is read-only then.
void TNotesFrm::UpdateBound() {
    const bool bound = !FTxFile.isEmpty();
    Memo1->setReadOnly(!bound);
    Memo1->setPlaceholderText(bound ? QString() : kUnboundText);
}

TNotesFrm::~TNotesFrm() = default;

// Starts from the description last set, so fields not overwritten below survive. A font sized in
// points is converted at 96 dpi: 9 pt gives 9 * 96 / 72 = 12 pixels and a Height of -12.
TFontDesc TNotesFrm::EditorFont() const {
    TFontDesc d = FFont;
    const QFont f = Memo1->font();
    d.Name = f.family();
    const int px = f.pixelSize() > 0 ? f.pixelSize() : int(std::lround(f.pointSizeF() * 96.0 / 72.0));
    d.Height = -std::max(1, px);
    d.Style.setFlag(TFontDesc::fsBold, f.bold());
    d.Style.setFlag(TFontDesc::fsItalic, f.italic());
    d.Style.setFlag(TFontDesc::fsUnderline, f.underline());
    d.Style.setFlag(TFontDesc::fsStrikeOut, f.strikeOut());
    return d;
}

void TNotesFrm::SetEditorFont(const TFontDesc& AFont) {
    FFont = AFont;
    Memo1->setFont(hv_utils::FontFromDesc(AFont));
}

void TNotesFrm::SetSimpleMode(bool AValue) {
    SimpleMode = AValue;
    Donotbindtotrack1->setChecked(AValue);
}

// Flattens the whole track path into one file name: "/music/a/song.mp3" gives "_music_a_song.txt".
// Only the last extension is dropped, so song.mp3 and song.wav in one folder share a note. A track
// that does not exist gives a null string.
QString TNotesFrm::GetCommentFileName(const QString& AFN) {
    const QFileInfo fi(AFN);
    if (AFN.isEmpty() || !fi.exists()) return QString();
    QString name = fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".txt");
    for (const QChar c : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':')}) name.replace(c, QLatin1Char('_'));
    // File names are limited to 255 bytes: a longer one keeps its start and a short hash.
    if (name.toUtf8().size() > 255) {
        // The hash covers the full flattened name, so long names with the same start still get
        // different files.
        const QString hash = QString::fromLatin1(
            QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
        QString start = name;
        while (start.toUtf8().size() > 255 - 18) start.chop(1);
        // The start is cut to at most 237 bytes of UTF-8; with "~", 12 hash digits and ".txt" the
        // name reaches at most 254 bytes.
        name = start + QLatin1Char('~') + hash + QStringLiteral(".txt");
    }
    return com_settings::DataFolder() + QStringLiteral("Txt/") + name;
}

// In simple mode the request is dropped and the present note stays bound. Otherwise the switch
// runs from the event loop, after the caller has returned; if several requests come before that,
// the latest file wins.
void TNotesFrm::SetTxFile(const QString& AValue) {
    if (SimpleMode) return;
    FNewTxFile = AValue;
    QMetaObject::invokeMethod(this, [this] { SwitchNote(); }, Qt::QueuedConnection);
}

void TNotesFrm::SaveNote() {
    QDir().mkpath(com_settings::DataFolder() + QStringLiteral("Txt"));
    if (FTxFile.isEmpty()) return;
    const QString text = Memo1->toPlainText();
    QString error;
    // An empty note is stored as no file at all, so clearing the text and saving deletes the file.
    if (text.isEmpty()) {
        if (QFileInfo::exists(FTxFile) && !QFile::remove(FTxFile)) error = QFile(FTxFile).errorString();
    } else {
        QString crlf = text;
        crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        error = hv_utils::WriteFileAtomic(FTxFile, hv_inifile::EncodeText(crlf, hv_inifile::TTextEncoding::Utf16LE));
    }
    if (!error.isEmpty())
        hv_utils::MyMessageBox(QStringLiteral("Error saving notes: ") + error, QStringLiteral("Error"),
                               ui::MB_OK | ui::MB_ICONERROR);
}

void TNotesFrm::SwitchNote() {
    // Has to come before FTxFile changes, or the old track's text would be written into the new
    // track's file.
    SaveNote();
    FTxFile = FNewTxFile;
    UpdateBound();
    LastNotesAutoSave = NotesNowMs();
    // Filling the box sends textChanged; the flag keeps that from counting as typing and
    // triggering an autosave.
    FLoading = true;
    if (!FTxFile.isEmpty() && QFileInfo(FTxFile).isFile()) {
        QFile f(FTxFile);
        if (f.open(QIODevice::ReadOnly)) {
            QString text = hv_inifile::DecodeText(f.readAll());
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            Memo1->setPlainText(text);
        } else {
            Memo1->clear();
            hv_utils::MyMessageBox(QStringLiteral("Error loading notes file: ") + f.errorString(), QStringLiteral("Error"),
                                   ui::MB_OK | ui::MB_ICONERROR);
        }
        FLoading = false;
        show();
    } else {
        // The box is emptied before close(), because closeEvent saves under the new FTxFile: with
        // no text and no such file, nothing is written.
        Memo1->clear();
        FLoading = false;
        close();
    }
}

// There is no timer: a save happens on the first change more than 10 seconds after the last
// autosave or note switch. Changes typed since then wait for a later change, a switch or the
// closing of the window.
void TNotesFrm::TextChanged() {
    if (FLoading) return;
    const qint64 now = NotesNowMs();
    if (now - LastNotesAutoSave > 10000) {
        LastNotesAutoSave = now;
        SaveNote();
    }
}

void TNotesFrm::showEvent(QShowEvent* AEvent) {
    // Top right of the main window's playlist area, then the stored position; off-screen
    // windows are centred.
    QWidget* area = workareas::Host().PlaylistArea();
    if (area && area->isVisible()) {
        const QPoint topRight = area->mapToGlobal(QPoint(area->width(), 0));
        move(topRight.x() - frameGeometry().width(), topRight.y());
    } else {
        move(10, 10);
    }
    // Runs after the default placement so that a stored position replaces it; the on-screen check
    // comes last because it has to judge the final place.
    HvPosSave->RestorePos();
    hv_utils::EnsureFormOnScreen(this);
    QWidget::showEvent(AEvent);
}

// Closing only hides the window, so the note stays bound and the text stays in the box.
void TNotesFrm::closeEvent(QCloseEvent* AEvent) {
    SaveNote();
    // Only a window on the screen has a place to keep: the switch to a track without a note
    // closes the window also when it is hidden or was never shown (its place then is no
    // place the operator saw), and the position store writes only after it restored one.
    if (isVisible()) HvPosSave->SavePos();
    QWidget::closeEvent(AEvent);
}

// A plain QWidget, unlike QDialog, does not close on Escape by itself.
void TNotesFrm::keyPressEvent(QKeyEvent* AEvent) {
    if (AEvent->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

namespace frm_notes {

// Creates the window on first use, without a parent, so it lives until FreeNotesWindow deletes it.
TNotesFrm* GetNotesWindow() {
    if (!NotesWindow()) NotesWindow() = new TNotesFrm;
    return NotesWindow();
}

// Deleting does not run closeEvent, so the text and position must have been saved by closing the
// window first. With no window this does nothing.
void FreeNotesWindow() { delete NotesWindow().data(); }

} // namespace frm_notes
