// Page containers without visible tabs; a separate tab strip selects their pages.
//
// THvPageControl: a QTabWidget whose tab bar is hidden. The owner calls Loaded() once its
// pages exist: every tab is hidden and page 0 selected (OnChange raised once).
//
// THvPageControl2: a light container of pages made at run time (the playlist pages).
// What a caller relies on:
// - AddTab appends a hidden page that fills the container; the selection does not change
//   (a new container has no ActivePage and ActivePageIndex 0 until the owner selects).
// - SetPageIndex shows page Idx and hides every other page, in list order; an index outside
//   the list clears the selection (ActivePage null, ActivePageIndex -1) and changes no
//   page's visibility. OnChange is raised after every selection, also of the same index.
// - SetActivePage with a page not in the list changes nothing and raises nothing.
// - GetPage outside the list gives null; DeleteTab outside it throws std::out_of_range and
//   changes nothing. Deleting the active page clears ActivePage; callers select right after.
// - The container owns its pages (and whatever the owner put on them).
#pragma once
#include "HvControlTypes.h"

#include <QList>
#include <QPointer>
#include <QTabWidget>
#include <QWidget>

class THvPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit THvPageControl(QWidget* AParent = nullptr);

    void SetPageIndex(int I);
    // What form loading did: tabs hidden, page 0 selected.
    void Loaded();

    TNotifyEvent OnChange;
};

class TMyTabSheet2 : public QWidget {
    Q_OBJECT
public:
    explicit TMyTabSheet2(QWidget* AParent = nullptr);
};

class THvPageControl2 : public QWidget {
    Q_OBJECT
public:
    explicit THvPageControl2(QWidget* AParent = nullptr);
    ~THvPageControl2() override;

    TMyTabSheet2* AddTab();
    void DeleteTab(int I);
    TMyTabSheet2* GetPage(int Index) const;
    int GetPageCount() const { return int(Pages.size()); }
    int PageCount() const { return GetPageCount(); }
    void SetPageIndex(int Idx);

    TMyTabSheet2* ActivePage() const { return FActivePage; }
    void SetActivePage(TMyTabSheet2* Value);
    int ActivePageIndex() const { return FActivePageIndex; }
    void SetActivePageIndex(int Value) { SetPageIndex(Value); }

    TNotifyEvent OnChange;

    // The pages in creation order (owners may reorder them).
    QList<TMyTabSheet2*> Pages;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QPointer<TMyTabSheet2> FActivePage;
    int FActivePageIndex = 0;
};
