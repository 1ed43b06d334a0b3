// The playable file extensions and the mix-point arithmetic (namespace cv_utils).
#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace cv_utils {

// The larger of the minimum mix (plus the tail cut off by a cue-out) and the detected one.
qint32 CalcMixPoint(qint32 minMix, qint32 detected, qint32 lengthMs, qint32 cueOut);

// The playable extensions: audio, then video when included, then "cmd" (no dots).
void RebuildSupportedExtList(bool includeVideo);
QStringList SupportedExtList();
// `ext` with its dot, compared without regard to letter case.
bool IsSupportedExt(const QString& ext);
bool IsExtInList(const QString& ext, const QStringList& list);
// Filter for folder scans: the file's extension is playable.
bool IsSupportedSearchRec(const QString& fileName);
// "wav/mp3/...|*.wav;*.mp3;..." for file dialogs.
QString GetAudioFilesFilter();

} // namespace cv_utils
