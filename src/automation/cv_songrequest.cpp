/*
 * Keeps the queue of requested songs and hands them out in the order they came. A request enters
 * through Add, is picked and marked by TakeNextRequestedSong, and is trimmed away once more than
 * five played ones have piled up. The list and the lazily opened log sit in one static object
 * without a lock.
 */
#include "cv_songrequest.h"

#include "com_settings_datafolder.h"
#include "cv_utils_commands.h"
#include "fr_songrequest.h"
#include "hv_logger.h"
#include "hv_utils_system.h"

namespace {

struct TUnit {
    TSongRequest List;
    std::unique_ptr<TLog> Log;
};

TUnit& U() {
    static TUnit u;
    return u;
}

} // namespace

// On false the caller still owns Q; on true Q is empty. Played requests still in the list also
// count as duplicates.
bool TSongRequest::Add(std::unique_ptr<TRequest>& Q) {
    for (const auto& r : L)
        if (r->FN.compare(Q->FN, Qt::CaseInsensitive) == 0) return false;
    const QString line = QStringLiteral("Requested Song: \"%1\" Message: \"%2\" ").arg(Q->FN, Q->Msg);
    L.push_back(std::move(Q));
    cv_songrequest::LogRequest(line);
    cv_songrequest::UpdateFrames(true);
    return true;
}

void TSongRequest::Clear() {
    L.clear();
    cv_songrequest::UpdateFrames(true);
}

void TSongRequest::Delete(int AIndex) {
    if (AIndex >= 0 && AIndex < GetCount()) L.erase(L.begin() + AIndex);
}

// The pointer is borrowed and dies when its entry is erased.
TSongRequest::TRequest* TSongRequest::GetNextRequestedSong(qint64 ADelay) const {
    const qint64 now = hv_utils::TickCount64();
    for (const auto& r : L)
        if (!r->Played && now - r->TS >= ADelay) return r.get();
    return nullptr;
}

// With 7 played requests the first 2 go and 2 is returned; unplayed ones stay.
int TSongRequest::CleanupPlayedRequests() {
    int played = 0;
    for (const auto& r : L)
        if (r->Played) ++played;
    if (played <= 5) return 0;
    int remove = played - 5, removed = 0;
    for (size_t i = 0; i < L.size() && removed < remove;) {
        if (L[i]->Played) {
            L.erase(L.begin() + qsizetype(i));
            ++removed;
        } else {
            ++i;
        }
    }
    return removed;
}

namespace cv_songrequest {

TSongRequest& SongRequests() { return U().List; }

QString TakeNextRequestedSong(qint64 ADelay) {
    TSongRequest& s = U().List;
    TSongRequest::TRequest* r = s.GetNextRequestedSong(ADelay);
    if (!r) return QString();
    r->Played = true;
    // Copied because the cleanup below may delete r.
    const QString fn = r->FN;
    s.LastPlayed = {fn, r->Msg, hv_utils::TickCount64()};
    UpdateFrames(s.CleanupPlayedRequests() > 0);
    return fn;
}

bool CheckPlayRequestedSong(const QString& Cmd) {
    if (cv_utils::ParseCommand(Cmd) != 29) return true;
    bool ok = false;
    // The text after 18 characters is the delay in minutes: 5 gives 300000 ms, no number gives 0.
    qint64 minutes = Cmd.mid(18).trimmed().toLongLong(&ok);
    if (!ok) minutes = 0;
    return U().List.GetNextRequestedSong(minutes * 60000) != nullptr;
}

void LogRequest(const QString& Text) {
    if (!U().Log) U().Log = std::make_unique<TLog>(com_settings::DataFolder() + QStringLiteral("Log/songrequest.txt"), 2);
    U().Log->Log(Text);
}

void UpdateFrames(bool Full) { fr_songrequest::UpdateRequestFrames(Full); }

void Finalize() {
    U().List.Clear();
    U().List.LastPlayed = {};
    U().Log.reset();
}

} // namespace cv_songrequest
