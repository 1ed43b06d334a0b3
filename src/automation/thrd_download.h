// The "download" command's worker: fetches a file (or the newest podcast episode of a feed)
// over HTTP or FTP into "<file>.part" as the bytes arrive (at most 2 GiB), renamed over the
// file on success, or into nothing ("NUL") without a file name. A download that fetches
// nothing leaves the file as it was. Listed among the scheduler's running events while it works;
// frees itself.
#pragma once
#include <QString>

#include "hv_thread.h"

class TDownloadThrd : public THvThread {
public:
    // Registers the running event (main thread). Start() runs it.
    explicit TDownloadThrd(const QString& ACmd);
    ~TDownloadThrd() override;

    QString InCmd;

protected:
    void Execute() override;

private:
    qint32 FRunningEventId = -1;
};

namespace thrd_download {

// Starts a self-freeing download for the command line (main thread).
void StartDownload(const QString& ACmd);
// FTP download of the address into exactly that file (empty: discarded); false with the error text.
bool FTPDownload(const QString& AUrl, const QString& AFileName, QString& AError, qint64& ASize);
// Waits until every download started so far has ended, serving main-thread calls (tests).
void WaitDownloads();
// The largest file a download stores (2 GiB); tests lower it (0 or less: back to 2 GiB).
void SetMaxDownloadSize(qint64 ABytes);

} // namespace thrd_download
