/*
 * Switches stacked pages by index and reports selections through OnChange. The first class leaves
 * the switching to QTabWidget; the second keeps its own list of child widgets, gives each its full
 * area and toggles visibility. There SetPageIndex sets both the active page and its index, and
 * SetActivePage goes through it. Adding a page selects nothing, so a selection call must follow
 * before it shows.
 */
#include "HvPageControl.h"

#include <QTabBar>

#include <stdexcept>

// ---------------------------------------------------------------------------- THvPageControl

THvPageControl::THvPageControl(QWidget* AParent) : QTabWidget(AParent) {
    setDocumentMode(true);
}

void THvPageControl::SetPageIndex(int I) {
    setCurrentIndex(I);
    // Raised here and not from currentChanged, so selecting the current page again still notifies,
    // while a direct setCurrentIndex call does not.
    if (OnChange) OnChange(this);
}

void THvPageControl::Loaded() {
    for (int i = 0; i < count(); ++i) tabBar()->setTabVisible(i, false);
    tabBar()->hide();
    SetPageIndex(0);
}

// ---------------------------------------------------------------------------- THvPageControl2

TMyTabSheet2::TMyTabSheet2(QWidget* AParent) : QWidget(AParent) {
    setVisible(false);
}

THvPageControl2::THvPageControl2(QWidget* AParent) : QWidget(AParent) {}

THvPageControl2::~THvPageControl2() {
    // Emptying the list first means code that runs while a page is destroyed finds no half-deleted
    // pages in it.
    const QList<TMyTabSheet2*> pages = Pages;
    Pages.clear();
    for (TMyTabSheet2* p : pages) delete p;
}

TMyTabSheet2* THvPageControl2::AddTab() {
    auto* page = new TMyTabSheet2(this);
    page->setGeometry(rect());
    page->setVisible(false);
    Pages.append(page);
    return page;
}

void THvPageControl2::DeleteTab(int I) {
    if (I < 0 || I >= Pages.size())
        throw std::out_of_range("Argument out of range: page index " + std::to_string(I));
    TMyTabSheet2* page = Pages.takeAt(I);
    delete page; // ActivePage (a guarded pointer) clears itself when it was this page
}

TMyTabSheet2* THvPageControl2::GetPage(int Index) const {
    return Index >= 0 && Index < Pages.size() ? Pages.at(Index) : nullptr;
}

void THvPageControl2::SetPageIndex(int Idx) {
    if (Idx < 0 || Idx >= Pages.size()) {
        FActivePage = nullptr;
        FActivePageIndex = -1;
    } else {
        // Going from page 0 to 2 hides 0 before 2 appears; going back shows 0 while 2 is still
        // visible.
        for (int i = 0; i < Pages.size(); ++i) {
            if (i == Idx) {
                Pages[i]->setGeometry(rect());
                Pages[i]->setVisible(true);
            } else {
                Pages[i]->setVisible(false);
            }
        }
        FActivePageIndex = Idx;
        FActivePage = Pages[Idx];
    }
    if (OnChange) OnChange(this);
}

void THvPageControl2::SetActivePage(TMyTabSheet2* Value) {
    if (Value == FActivePage) return;
    const int i = Pages.indexOf(Value);
    if (i >= 0) SetPageIndex(i);
}

void THvPageControl2::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    for (TMyTabSheet2* p : Pages) p->setGeometry(rect());
}
