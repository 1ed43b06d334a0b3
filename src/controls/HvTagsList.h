// TTagsList: a track's tags on one line as coloured chips, with a "+" button (the tag selection
// dialog) and a "–" button (the tag removal dialog).
// What a caller relies on:
// - TagsString is the tags as one TAB-separated text; reading it drops tags that are blank
//   after trimming; writing splits strictly at TAB (blanks never split);
// - the chip colours come from the definition file TagsFN (one INI section per tag, key
//   "Color"), entered case-insensitively, the last definition winning; SetTagsString reloads
//   them first when the file's modification time changed; an undefined tag is drawn on the
//   control's colour; chips that do not fit end the line with " ... ";
// - the window text (the tags joined by blanks) is the accessible name and the tool tip;
// - the dialogs are made by factories (SetDialogFactories, program-wide, or the control's own
//   SetEditDialogFactory / SetDeleteDialogFactory); without a factory a button does nothing
//   but fire OnAddButtonClick;
// - SetTagsFN("") raises ETagsListError "Tags list source is not set"; the same error at a
//   button click is shown in a message box and the tags stay as they were.
#pragma once
#include "HvControlTypes.h"

#include <QFont>
#include <QHash>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <stdexcept>

class QPushButton;
class TTagsList;

class ETagsListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Colours of the tags by name in lower case.
using TTagColorMap = QHash<QString, TColor>;

// What the control gives to and reads from the tag selection dialog.
class TTagListEditDialog {
public:
    virtual ~TTagListEditDialog() = default;
    QFont Font;
    QString TagsFN;
    QString SelectedTags; // TAB-separated
    bool ShowIncludeExclude = false;
    int TypeIndex = 0; // the type choice (cbType): 1 = exclude
    // True when the dialog closed with OK.
    virtual bool ShowModal() = 0;
};

// What the control gives to and reads from the tag removal dialog.
class TTagDeleteDialog {
public:
    virtual ~TTagDeleteDialog() = default;
    QFont Font;
    QStringList Tags;
    TTagColorMap TagColors;
    QStringList SelectedTags; // captions of the entries selected in its list
    virtual bool ShowModal() = 0;
};

using TTagListEditFactory = std::function<std::unique_ptr<TTagListEditDialog>(TTagsList* Owner)>;
using TTagDeleteFactory = std::function<std::unique_ptr<TTagDeleteDialog>(TTagsList* Owner)>;

class TTagsList : public QWidget {
    Q_OBJECT
public:
    explicit TTagsList(QWidget* AParent = nullptr);
    ~TTagsList() override;

    // The program-wide dialog factories (the dialogs register themselves).
    static void SetDialogFactories(TTagListEditFactory AEdit, TTagDeleteFactory ADelete);
    // Factories of this control only (they win over the program-wide ones).
    void SetEditDialogFactory(TTagListEditFactory AFactory) { FEditFactory = std::move(AFactory); }
    void SetDeleteDialogFactory(TTagDeleteFactory AFactory) { FDeleteFactory = std::move(AFactory); }

    bool HideDelButton() const { return FHideDelButton; }
    void SetHideDelButton(bool AValue);
    bool ShowIncludeExclude = false;
    QString AddButtonCaption() const { return FAddButtonCaption; }
    void SetAddButtonCaption(const QString& AValue);
    QString DelButtonCaption() const { return FDelButtonCaption; }
    void SetDelButtonCaption(const QString& AValue);
    bool ReplaceOnSelect = false;
    TColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(TColor AValue);
    TColor Color() const { return FColor; }
    void SetColor(TColor AValue);

    TNotifyEvent OnAddButtonClick;
    TNotifyEvent OnDelButtonClick;
    TNotifyEvent OnTagsChanged;

    QString TagsFN() const { return FTagsFN; }
    void SetTagsFN(const QString& AValue);
    QString GetTagsString() const;
    void SetTagsString(const QString& AValue);
    bool Exclude() const { return FExclude; }
    // The shown tags, as split (blank ones included).
    QStringList Tags() const { return FTags; }
    const TTagColorMap& TagColors() const { return FTagColors; }
    // The window text: the tags joined by blanks, with a trailing blank.
    QString WindowText() const { return FWindowText; }

    void ShowButtons(bool AShow);
    void SetEnabled(bool AValue);
    void Click();

    QPushButton* AddButton() const { return FAddBtn; }
    QPushButton* DelButton() const { return FDelBtn; }
    void AddButtonClick();
    void DelButtonClick();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void LoadTagDefinitions();
    void LayoutButtons();
    void ApplyButtonFont();

    QPushButton* FAddBtn = nullptr;
    QPushButton* FDelBtn = nullptr;
    QWidget* FHint = nullptr;
    QStringList FTags;
    TTagColorMap FTagColors;
    QString FTagsFN;
    double FTagsFileChanged = 0;
    bool FExclude = false;
    bool FHideDelButton = false;
    QString FAddButtonCaption, FDelButtonCaption;
    TColor FFrameColor = clNone;
    TColor FColor = clBtnFace;
    QString FWindowText;
    TTagListEditFactory FEditFactory;
    TTagDeleteFactory FDeleteFactory;
};
