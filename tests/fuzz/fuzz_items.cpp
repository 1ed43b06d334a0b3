// Item strings of playlist entries (pauses, teasers, text-to-speech, track lists, DTMF, line
// inputs, stream addresses with logins) and the small parsers of entry texts, from memory.
// fuzz-cap: none
#include "fuzz_common.h"

#include "BaseType.h"
#include "cv_utils_items.h"
#include "cv_utils_state.h"
#include "hv_utils_items.h"

// Decodes the whole input into one string and hands that same text to the path, entry-type and
// parameter helpers, then to the small parsers. No result is compared with an expected one, so a
// fault shows as a crash, a hang or a sanitizer report. The results are added up only to give the
// calls a use.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const QString s = fuzz::Text(data, size);
    quint64 sum = 0; // unsigned: wraps without harm
    using namespace hv_utils;
    sum += ExtractFileName(s).size() + ExtractFilePath(s).size() + ExtractFileExt(s).size();
    sum += quint64(LastPos(QStringLiteral("\\"), s));
    sum += IsURL(s) + IsLineIn(s) + IsMicIn(s) + IsPlaylistFile(s) + IsVideoFile(s) + IsCDTrack(s);
    sum += IsPauseEntry(s) + IsTeaserEntry(s) + IsContainerEntry(s) + IsCommentEntry(s) + IsHourMarkerEntry(s);
    sum += IsDTMFEntry(s) + IsTTSEntry(s) + IsSayTimeEntry(s) + IsTrackListEntry(s) + IsPodcastEntry(s);
    sum += quint64(GetLineInIndex(s)) + quint64(GetPauseDuration(s));
    sum += CleanStreamURL(s, true).size() + CleanStreamURL(s, false).size();
    sum += GetDTMFSequence(s).size() + quint64(GetTTSParams(s).size()) + quint64(GetTTSRate(s));
    sum += GetTTSVoice(s).size() + GetTTSText(s).size();
    sum += quint64(GetTrackListFlags(s)) + GetTrackListSource(s).size();
    QString artist, title, fileName = s;
    ArtistTitleFromFileName(s, artist, title);
    // Runs second on purpose of coverage: artist and title come in holding whatever the call above
    // left there.
    GetArtistTitle(fileName, artist, title, s, true, s);
    sum += artist.size() + title.size() + FileNameNoExt(s, true).size() + FileNameNoExt(s, false).size();
    sum += quint64(GetServerType(s)) + quint64(GetWMAPort(s)) + quint64(GetWMAMaxClients(s));
    sum += GetWMAPublishURL(s).size() + IsWMAPublishPoint(s) + GetLoginUser(s).size() + GetLoginPassword(s).size();
    sum += cv_utils::IsCommandItem(s) + cv_utils::IsNonFileItem(s) + cv_utils::IsGeneratedItem(s) + cv_utils::IsFullPath(s);

    // The small parsers.
    TTeaser teaser;
    // Fresh output objects on each run, so nothing parsed from one input reaches the next.
    TVIParams vi;
    QList<qint32> minutes;
    sum += cv_utils::ParseTeaser(s, teaser) + cv_utils::ParseVoiceInsParams(s, vi) + cv_utils::ParseMinutes(s, minutes);
    // Comparing the gain with 0 adds just 0 or 1, whatever its sign or size.
    sum += cv_utils::NormalizeBPM(s).size() + quint64(cv_utils::ParseGainText(s) != 0);
    sum += quint64(cv_utils::ParseXmlItems(s).size()) + cv_utils::AddToRecentList(s, s).size();
    // Five characters split into two and three; an empty text gives two empty halves.
    const qsizetype half = s.size() / 2;
    sum += cv_utils::IsInYearlyRange(s.left(half), s.mid(half), 2, 29);
    // The volatile store keeps the compiler from dropping the sum as unused.
    volatile quint64 sink = sum;
    (void)sink;
    return 0;
}
