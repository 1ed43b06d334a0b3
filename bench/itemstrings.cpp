// Recognisers and parsers of playlist item strings over a million mixed entries.
#include "cv_utils.h"
#include "hv_utils.h"

#include <QStringList>
#include <benchmark/benchmark.h>

namespace {

const QStringList& mixedEntries() {
    static const QStringList entries = [] {
        const QStringList samples{
            "C:\\Music\\Rock\\Artist One - Song_Two.mp3",
            "/srv/music/pop/Some Band - A Rather Long Title (Radio Edit).flac",
            "http://user:secret@radio.example:8000/live?x=1 #3600",
            "https://feed.example/rss podcast #0",
            "pause 2",
            "pause #45",
            "C:\\Audio\\Line2.in",
            "mic.in",
            "tts=2:VoiceA;Good %dw",
            "dtmf=123#",
            "saytime=1",
            "teaser=5;3",
            "container=a|b",
            "News at nine.comment",
            "Top of hour.hourmarker",
            "D:\\Music\\Rock*1F",
            "/lists/evening.m3u8",
            "/video/clip.mkv",
            "run backup.command",
            "Track01.cda",
        };
        QStringList out;
        out.reserve(1000000);
        for (int i = 0; i < 1000000; ++i) out << samples.at(i % samples.size());
        return out;
    }();
    return entries;
}

// Every recogniser on every entry, as the players classify rows.
void BM_Recognisers(benchmark::State& state) {
    const QStringList& entries = mixedEntries();
    for (auto _ : state) {
        int hits = 0;
        for (const QString& s : entries) {
            hits += hv_utils::IsURL(s) + hv_utils::IsLineIn(s) + hv_utils::IsMicIn(s) +
                    hv_utils::IsPlaylistFile(s) + hv_utils::IsVideoFile(s) + hv_utils::IsCDTrack(s) +
                    hv_utils::IsPauseEntry(s) + hv_utils::IsTeaserEntry(s) + hv_utils::IsContainerEntry(s) +
                    hv_utils::IsCommentEntry(s) + hv_utils::IsHourMarkerEntry(s) + hv_utils::IsDTMFEntry(s) +
                    hv_utils::IsTTSEntry(s) + hv_utils::IsSayTimeEntry(s) + hv_utils::IsTrackListEntry(s) +
                    hv_utils::IsPodcastEntry(s) + cv_utils::IsCommandItem(s);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * entries.size());
}
BENCHMARK(BM_Recognisers)->Unit(benchmark::kMillisecond);

// The parsers that allocate: artist/title guess, stream clean-up, pause length.
void BM_Parsers(benchmark::State& state) {
    const QStringList& entries = mixedEntries();
    for (auto _ : state) {
        qint64 total = 0;
        QString artist, title;
        for (const QString& s : entries) {
            hv_utils::ArtistTitleFromFileName(s, artist, title);
            total += artist.size() + title.size() + hv_utils::GetPauseDuration(s) +
                     hv_utils::GetTrackListFlags(s);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * entries.size());
}
BENCHMARK(BM_Parsers)->Unit(benchmark::kMillisecond);

} // namespace
