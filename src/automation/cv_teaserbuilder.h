// The teaser builder: turns a "TEASER=" item into one decoding mixer (48 kHz stereo) that
// plays a start jingle, the hooks of coming tracks separated by transition jingles, and an
// end jingle. A loader thread (TTeaserLoader) prepares the parts one after another while the
// mixer plays; each part hands the next one to the mixer shortly before it ends. Installed as
// the teaser engine's builder (cv_teaser::SetTeaserBuilder of the audio layer).
#pragma once
#include <QString>
#include <cstdint>
#include <functional>

#include "BaseType.h"

namespace cv_teaserbuilder {

// What the builder uses of other units; empty members fall back to the defaults.
struct TTeaserServices {
    // The track-list component for folder and list references ("path*9"): default the main
    // player's track list.
    std::function<TTrackListBase*()> TrackList;
    // Tags and additional information (hooks, cue marks, level, ReplayGain): default
    // playlist_services::ReadTrackInfo with flag 1.
    std::function<void(const QString& FileName, TPlaylistEntry& T)> ReadTrackInfo;
    // Length in ms: default funcs_bass::GetTrackDuration.
    std::function<qint64(const QString& FileName)> GetTrackDuration;
};
TTeaserServices& Services();

// The teaser's stream (0 on failure; GetTeaserError tells why): a stream that a thread of its
// own keeps 2 to 2.5 s ahead of its consumer by pulling the teaser's mixer, so that waiting
// for a part never stalls the consumer. Freeing it ends the teaser.
quint32 CreateTeaserStream(const QString& TeaserStr, std::uint32_t Flags, const QString& Upcoming);
// The calling thread's last error code: 900 building, 901 bad string, 902 not enough
// upcoming tracks, a sound-layer code when the mixer could not be made, 0 success.
quint32 GetTeaserError();
bool GetTeaserEndInfo(quint32 Mixer, qint64& PosMs, qint64& EndMs);
// "(Teaser) upcoming 4/10T shuffle AutoHook 5s" for a parsed teaser, or for an item string.
QString GetTeaserDescription(const TTeaser& Teaser);
QString GetTeaserDescription(const QString& Entry);

// The reference of a folder or list for the track-list component: the path (a trailing "*"
// removed, meaning subfolders), "*" and the flag digit (8 + 1 random + 4 subfolders). A plain
// file is returned as it is.
QString ItemReference(const QString& Source, bool Random);

// The automatic hook of HookMs ms: of five random candidate windows inside the audible
// part (past its first tenth), the one with the largest RMS sets T's HookIn and HookOut.
// False when the file cannot be read.
bool FindAutoHook(const QString& FileName, qint32 HookMs, TPlaylistEntry& T);

// Living loaders (tests).
int LoaderCount();
// Stops every loader and waits for them, then closes the teaser log (shutdown, tests).
void StopAllLoaders();

// Installs the builder for the teaser engine and the description for the data module.
void InstallTeaserBuilder();

} // namespace cv_teaserbuilder
