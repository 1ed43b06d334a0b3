/*
 * Holds the pointer through which the work areas reach the main window. Host() follows it when set
 * and otherwise returns a static object with inert answers, so callers need no null check.
 */
#include "workareas_host.h"

namespace workareas {

namespace {

class TNoHost : public IWorkAreasHost {
public:
    bool FinishInitDone() const override { return false; }
    void UpdateInterfaceFromProfile(bool) override {}
    void LoadButtonStyles(bool) override {}
    void RequestProfileSave() override {}
    void ShareKeys(QWidget*) override {}
    QAction* AdditionalZoneItem() const override { return nullptr; }
    void UpdateAdditionalWZState() override {}
    QWidget* MainWindow() const override { return nullptr; }
    void NewSchedulerEvent(const QString&) override {}
};

TNoHost g_none;
IWorkAreasHost* g_host = nullptr;

} // namespace

IWorkAreasHost& Host() { return g_host ? *g_host : g_none; }

// AHost must outlive its registration, as Host() dereferences it.
void SetWorkAreasHost(IWorkAreasHost* AHost) { g_host = AHost; }

} // namespace workareas
