// The table of action groups beyond the dispatcher's own actions: each group registers its
// action names with a handler, and the dispatcher's ExtraAction seam looks the name up here.
// Registration happens on the main thread before the server starts; handlers run on the
// connection thread and take the main thread through RunStep where they touch player state.
#pragma once
#include <functional>
#include <string>

#include "cv_remote.h"

namespace cv_remote {

// The client of the request served on this thread: connected from 127.0.0.1 or ::1, over
// TLS, its address, and whether the request carries marks of a web browser (an Origin, a
// Sec-Fetch-Site other than "none", a Host other than this computer's). Set by the server
// (and by DispatchGet for its loopback flag) before any action runs.
struct TRequestInfo {
    bool Loopback = false;
    bool Tls = false;
    std::string Address;
    bool FromBrowser = false;
    qint64 ContentLength = -1; // the body's declared length; -1 for none or chunks
};
TRequestInfo CurrentRequest();
void SetCurrentRequest(const TRequestInfo& AInfo);

using TActionHandler = std::function<TAnswer(const TParams& AParams)>;

// Adds the handler of an action name (exact, as the dispatcher passes it); a second
// registration of the same name replaces the first.
void RegisterAction(const QString& AName, TActionHandler AHandler);
// Empties the table (tests).
void ClearActions();
// Runs the handler of AAction; false when the name has none.
bool RunRegisteredAction(const QString& AAction, const TParams& AParams, TAnswer& AAnswer);

// Registers every group below and points Hooks().ExtraAction at the table and
// Hooks().ProcessPost at the POST entry. Main thread, before StartRemoteControl.
void InstallActions();

// ---- The groups (each defined in its own source file) ----------------------------------
// library, library_edit, readtag, writetag, cleartagcache, normalize, trackartwork,
// nexttrackartwork, setartwork (cv_remote_library.cpp).
void RegisterLibraryActions();
// schedule (cv_remote_schedule.cpp).
void RegisterScheduleActions();
// encoderstatus, getencoder, setencoder, deleteencoder, setcasttitle, streamarchivestatus,
// getcompressor, setcompressor, songrequest, songrequestclear, songrequestlist
// (cv_remote_outputs.cpp).
void RegisterOutputActions();

} // namespace cv_remote
