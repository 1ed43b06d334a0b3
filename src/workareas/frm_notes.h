// "Note": the per-track note window. One window for the whole run, always on top; it follows
// the current track or focused playlist row (SetTxFile): a track with a note file shows it, one
// without empties and closes the window, unless the do-not-bind switch keeps the window's note.
// Notes are UTF-16 LE text files (byte-order mark, CR LF) in the data folder's "Txt" folder.
// While no note file is bound the text box takes no text, so nothing typed is lost.
#pragma once
#include "hv_persist.h"

#include <QWidget>

class QAction;
class QMenu;
class QPlainTextEdit;
class THvPosSave;

class TNotesFrm : public QWidget {
    Q_OBJECT
public:
    explicit TNotesFrm(QWidget* AParent = nullptr);
    ~TNotesFrm() override;

    QPlainTextEdit* Memo1;
    QMenu* PopupMenu1;
    QAction* Font1;
    QAction* Donotbindtotrack1;
    THvPosSave* HvPosSave;

    QString FTxFile;    // the note shown (empty: none)
    QString FNewTxFile; // the note asked for last
    qint64 LastNotesAutoSave = 0;
    bool SimpleMode = false;

    // Ignored in simple mode; otherwise the window switches to AValue once the caller's work is
    // done (a queued call).
    void SetTxFile(const QString& AValue);
    // The note file of an audio file: its long path with "/", "\" and ":" as "_" and ".txt",
    // in the data folder's "Txt" folder (a name over 255 bytes keeps its start and a short
    // hash); empty when the audio file does not exist.
    static QString GetCommentFileName(const QString& AFN);
    void SetSimpleMode(bool AValue);
    // The editor font as the profile keeps it (NotesFont).
    TFontDesc EditorFont() const;
    void SetEditorFont(const TFontDesc& AFont);
    // Saves the current note: an empty text deletes its file.
    void SaveNote();
    // The queued switch to FNewTxFile.
    void SwitchNote();

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void TextChanged();
    // Without a bound note file the text box is read-only and says how to bind one.
    void UpdateBound();
    bool FLoading = false;
    TFontDesc FFont;
};

namespace frm_notes {

// The single note window, created on first use.
TNotesFrm* GetNotesWindow();
// Frees the window (program end, tests).
void FreeNotesWindow();

} // namespace frm_notes
