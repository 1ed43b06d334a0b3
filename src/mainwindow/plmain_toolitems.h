// What the main window's remaining tool items reach in other units: the print and export of a
// playlist frame (by default its own printout), and the last update check's result. Empty
// members do nothing (no print; no result, no notice).
#pragma once
#include <QString>

#include <functional>

class TPlaylistFr;

namespace plmain {

// The versions an update check compared: the running program's and the latest one it found.
struct TUpdateCheckResult {
    QString Running;
    QString Latest;
};

// The default of PrintPlaylist: the frame's own printout (TPlaylistFr::PrintPlaylist).
void PrintPlaylistFrame(TPlaylistFr* AFrame);

struct TToolItemSeams {
    std::function<void(TPlaylistFr*)> PrintPlaylist = &PrintPlaylistFrame;
    std::function<TUpdateCheckResult()> UpdateCheckResult;
};
TToolItemSeams& ToolItemSeams();

} // namespace plmain

namespace plmain {

// The address of a path of one of the maker's services: "https://" + AHost + APath, where the
// host setting is a host name or address, optionally with ":port". Empty when the setting is
// empty or anything else (a scheme, a path, credentials).
QString ServiceUrl(const QString& AHost, const QString& APath);
// AUrl, trimmed, when it is an https address with a host; else empty. Links and downloads
// open only such addresses.
QString HttpsAddress(const QString& AUrl);

} // namespace plmain
