// The "download" command's worker: fetches a file (or the newest podcast episode of a feed)
// over HTTP or FTP into a temporary file beside the file as the bytes arrive (at most 2 GiB),
// or into nothing ("NUL") without a file name. Only a whole download, flushed and synced to the
// disk, replaces the file; one that fetches nothing or cannot be written whole (a full disk)
// leaves the file as it was, with "Download file error: ...". Listed among the scheduler's
// running events while it works; frees itself.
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
// FTP download of the address into that file (empty: discarded), replacing it only when the
// whole download was written; false with the error text. ASize: the bytes stored.
bool FTPDownload(const QString& AUrl, const QString& AFileName, QString& AError, qint64& ASize);
// Waits until every download started so far has ended, serving main-thread calls (tests).
void WaitDownloads();
// The largest file a download stores (2 GiB); tests lower it (0 or less: back to 2 GiB).
void SetMaxDownloadSize(qint64 ABytes);

} // namespace thrd_download
