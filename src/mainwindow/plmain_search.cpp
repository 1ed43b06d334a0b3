// The main search frame on the window's fixed "Search" page and its state in the profile: the
// result columns, the searched field, the sort direction, the library and the folder.
#include "plmain.h"

#include "com_settings.h"
#include "com_settings_profile.h"
#include "cv_zones.h"
#include "fr_search.h"

#include <QLayout>

TSearchFr* TForm1::MainSearchFrame() const { return cv_zones::PageFrameAs<TSearchFr>(LeftFixedPage(1)); }

void TForm1::SetUpSearchPage() {
    QWidget* page = LeftFixedPage(1);
    if (!page || MainSearchFrame()) return;
    auto* frame = new TSearchFr(page);
    page->layout()->addWidget(frame);
    frame->Init();
}

void TForm1::SaveMainSearchState(TProfile& P) {
    TSearchFr* f = MainSearchFrame();
    if (!f) return;
    com_settings::SaveTreeColumns(f->ResultList(), P.Col_FindResult());
    P.LastSearchIndex = f->SearchFieldIndex();
    P.LastSearchDirection = f->SearchSortDir();
    P.LastSearchBaseId = f->LibraryId();
    P.SearchFolder = f->Folder();
}

void TForm1::LoadMainSearchState(const TProfile& P) {
    TSearchFr* f = MainSearchFrame();
    if (!f) return;
    if (P.Col_FindResult()->Count() > 0) com_settings::LoadTreeColumns(f->ResultList(), P.Col_FindResult());
    f->SetFieldIdx(P.LastSearchIndex);
    f->SetSearchSortDir(P.LastSearchDirection);
    if (P.LastSearchBaseId != -1) f->SetLibraryId(P.LastSearchBaseId);
    if (!P.SearchFolder.isEmpty()) f->SetFolder(P.SearchFolder);
}
