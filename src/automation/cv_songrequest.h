// Listener song requests: the one list filled by the remote interface and consumed by the
// "playrequestedsong" command, the request log "Log/songrequest.txt" (UTF-8, 2 MiB) and the
// hand-over to the request frames. Main thread only.
#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TLog;

class TSongRequest {
public:
    struct TRequest {
        QString FN;
        QString Msg;
        qint64 TS = 0; // hv_utils::TickCount64 at the request
        bool Played = false;
    };
    struct TLastPlayed {
        QString FN;
        QString Msg;
        qint64 TS = 0;
    };

    // False (Q stays the caller's) when a request for the same file (ignoring case) waits.
    bool Add(std::unique_ptr<TRequest>& Q);
    void Clear();
    void Delete(int AIndex);
    int GetCount() const { return int(L.size()); }
    // Raises std::out_of_range for an index outside the list.
    TRequest* GetItems(int AIndex) const { return L.at(size_t(AIndex)).get(); }
    // The first unplayed request at least ADelay ms old, nullptr when none.
    TRequest* GetNextRequestedSong(qint64 ADelay) const;
    // Removes played requests from the start until at most five played ones remain.
    int CleanupPlayedRequests();

    TLastPlayed LastPlayed;

private:
    std::vector<std::unique_ptr<TRequest>> L;
};

namespace cv_songrequest {

// The one list of the process.
TSongRequest& SongRequests();
// "playrequestedsong": the file of the next request (marked played), empty when none.
QString TakeNextRequestedSong(qint64 ADelay);
// For a "playrequestedsong" line: whether a request fits; true for any other line.
bool CheckPlayRequestedSong(const QString& Cmd);
// One line of the request log.
void LogRequest(const QString& Text);
// Every request frame refills (Full) or repaints.
void UpdateFrames(bool Full);
// Unit end (tests): empties the list, closes the log.
void Finalize();

} // namespace cv_songrequest
