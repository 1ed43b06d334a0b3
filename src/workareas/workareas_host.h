// What the work areas ask of the main window. The main window implements IWorkAreasHost and
// registers itself (SetWorkAreasHost); src/workareas never includes the main window. Without a
// registered host the calls answer the neutral value and do nothing (tools, tests).
// Main thread only.
#pragma once

class QAction;
class QString;
class QWidget;

class IWorkAreasHost {
public:
    virtual ~IWorkAreasHost() = default;

    // True once the main window's deferred start-up stage has run (web frames exist only then).
    virtual bool FinishInitDone() const = 0;
    // The profile's look on the main window and its tab strips (with the zones' fonts).
    virtual void UpdateInterfaceFromProfile(bool AUpdateZoneFont) = 0;
    // The transport buttons' pictures of the profile's style (unless AAlignOnly), their layout.
    virtual void LoadButtonStyles(bool AAlignOnly) = 0;
    // Starts the main window's delayed profile save.
    virtual void RequestProfileSave() = 0;
    // AWindow's key-down and key-press go through the main window's key handlers (its hot keys
    // and the cart hot keys); key-up does nothing there.
    virtual void ShareKeys(QWidget* AWindow) = 0;
    // The main window's "Additional" menu item (checked while the additional zone is shown).
    virtual QAction* AdditionalZoneItem() const = 0;
    // Shows or hides the additional-zone window by that item and stores the state in the profile.
    virtual void UpdateAdditionalWZState() = 0;
    // The main window (owner of transient windows); nullptr when there is none.
    virtual QWidget* MainWindow() const = 0;
    // The main window's playlist area (its tabs of playlists); nullptr when there is none.
    virtual QWidget* PlaylistArea() const { return nullptr; }
    // A new scheduler event on AAction: the event editor's pending action is set and the main
    // scheduler frame is asked (by a posted message) to open the editor on a new event.
    virtual void NewSchedulerEvent(const QString& AAction) = 0;
};

namespace workareas {

// The registered host, or a stand-in answering false / nullptr and doing nothing.
IWorkAreasHost& Host();
// nullptr unregisters. The caller keeps ownership.
void SetWorkAreasHost(IWorkAreasHost* AHost);

} // namespace workareas
