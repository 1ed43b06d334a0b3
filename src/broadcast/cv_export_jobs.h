// The workers of the now-playing export: each export target (document file, picture file,
// FTP upload, HTTP requests) is a job handed to a pool of kept worker threads of its kind.
// A job counts as a running thread of its kind from its construction (on the main thread)
// until it is done or dropped, so the caps of ExportNowPlaying count exactly the exports
// taken and not finished.
#pragma once
#include <QString>
#include <atomic>
#include <memory>

#include "cv_export.h"

namespace cv_export {

class TExportJob {
public:
    explicit TExportJob(TExportThreadKind Kind);
    virtual ~TExportJob();
    TExportJob(const TExportJob&) = delete;
    TExportJob& operator=(const TExportJob&) = delete;

    TExportThreadKind Kind() const { return FKind; }
    // Runs on a worker of the pool, with the job's own copies only.
    virtual void Execute() = 0;
    // What the job would have done, for the shutdown log.
    virtual QString What() const = 0;

private:
    TExportThreadKind FKind;
};

// Hands the job to a worker of its kind; at most kMaxThreads workers of a kind run at once
// and a job finding none free waits for one. The caller only queues the job (and wakes one
// dispatcher thread when it sleeps); the workers are started by the dispatcher and by
// themselves, so that every waiting job has a worker and one more stays free.
void RunJob(std::unique_ptr<TExportJob> Job);

// The body of a form POST from the query of an expanded request URL: its fields as written,
// joined by their ampersands (the macro values in them are form-encoded already); only
// blanks, control characters and bytes beyond ASCII are percent-encoded, while "%xx" and "+"
// stay as they are.
QByteArray PostFormBody(const QString& Query);

// Set while CancelRunning stops the exports still being done; their transfers look at it.
const std::atomic<bool>& Cancelling();

} // namespace cv_export
