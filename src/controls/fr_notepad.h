// TNotepadFr: the rich-text notepad of a work-area tab. Its text lives in the tab's
// NotepadContents as RTF (hv_rtf), so it travels with the profile.
// What a caller relies on:
// - the creator sets T, calls Init and LoadSettings; SaveSettings stores the text back as RTF;
// - LoadTextOrFile(F) shows the file F (RTF or text) when it exists (empty when it cannot be
//   read), otherwise F itself; every load shows all text in the palette's text colour with
//   the caret at the start;
// - Ctrl+F / Ctrl+H in the editor opens ReplaceDialog1;
// - a frame registered with RegisterNotepad is what the scheduler's "load text" command fills
//   (zone 2 or 3, the tab caption ignoring case).
#pragma once
#include "HvControlTypes.h"

#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <QString>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTextEdit;
class QToolButton;
class TPlaylistTab;

// Our own find-and-replace dialog (modeless). Find next fires OnFind; Replace and Replace all
// fire OnReplace with ReplaceAll telling which.
class TReplaceDialog : public QDialog {
    Q_OBJECT
public:
    explicit TReplaceDialog(QWidget* AParent = nullptr);

    QString FindText() const;
    void SetFindText(const QString& S);
    QString ReplaceText() const;
    void SetReplaceText(const QString& S);
    bool MatchCase() const;
    void SetMatchCase(bool B);
    bool WholeWord() const;
    void SetWholeWord(bool B);
    // The last replace request was "Replace all".
    bool ReplaceAll = false;

    // Shows the dialog (or raises it).
    void Execute();

    QLineEdit* edFind;
    QLineEdit* edReplace;
    QCheckBox* cbMatchCase;
    QCheckBox* cbWholeWord;
    QPushButton* btFindNext;
    QPushButton* btReplace;
    QPushButton* btReplaceAll;
    QPushButton* btCancel;

signals:
    void OnFind();
    void OnReplace();
};

class TNotepadFr : public QFrame {
    Q_OBJECT
public:
    explicit TNotepadFr(QWidget* AParent = nullptr);
    ~TNotepadFr() override;

    // The tab whose NotepadContents holds the text.
    TPlaylistTab* T = nullptr;

    void Init();
    void LoadSettings();
    void SaveSettings();
    void LoadTextOrFile(const QString& F);

    // The editor's content as RTF; loading text (RTF or plain) with the palette's colour.
    QString GetRichText() const;
    void SetRichText(const QString& AText);

    // Toolbar and menu operations.
    void ToggleBold();
    void ToggleItalic();
    void ToggleUnderline();
    void ToggleBullets();
    void SetAlignment(Qt::Alignment A);
    void cbFontChange();
    void cbFontSizeChange();
    void PopupMenu1Popup();
    void SpeedButton4Click(); // save
    void SpeedButton5Click(); // open
    void ReplaceDialog1Find();
    void ReplaceDialog1Replace();
    void FrameResize();

    QTextEdit* RichEdit1;
    QWidget* Panel1;
    QToolButton *SpeedButton1, *SpeedButton2, *SpeedButton3, *SpeedButton4, *SpeedButton5, *SpeedButton6,
        *SpeedButton7, *SpeedButton8, *SpeedButton9;
    QComboBox* cbFont;
    QComboBox* cbFontSize;
    TReplaceDialog* ReplaceDialog1;
    QMenu* PopupMenu1;
    QAction *Undo1, *Cut1, *Copy1, *Paste1, *Delete1, *SelectAll1;

    // The open and save dialogs' filters.
    static const QString OpenFilter;
    static const QString SaveFilter;

protected:
    bool eventFilter(QObject* AObj, QEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    hv_controls::TKeysDown FEditKeys; // Ctrl+F and Ctrl+H open the dialog at their own release
    // Finds the dialog's text from the selection's end (or the start); selects it. False
    // when not found.
    bool FindNext();
    void LoadPlain(const QString& AText);
    // All text in the palette's text colour, the caret at the start, no undo.
    void FinishLoad();
};

// The notepads the scheduler's "load text" command may fill. A frame is registered for zone
// 2 or 3 and leaves the register when it is destroyed.
void RegisterNotepad(TNotepadFr* AFrame, qint32 AZone);
void UnregisterNotepad(TNotepadFr* AFrame);
// The registered notepad of the zone whose tab caption equals ACaption (ignoring case) loads
// AContent (LoadTextOrFile); false when there is none.
bool LoadNotepadTab(qint32 AZone, const QString& ACaption, const QString& AContent);
// Points the scheduler's notepad seam at LoadNotepadTab (RegisterNotepad does it too).
void InstallNotepadCommand();
