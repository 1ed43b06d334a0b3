// The preset files of the compressor (".cmp") and of AutoAmp (".prs"): INI text files whose one
// value holds the preset's bytes as upper-case hexadecimal text.
//   compressor: [Compressor] Settings = five little-endian 64-bit floats (gain dB, threshold
//               dB, ratio, attack ms, release ms), 40 bytes;
//   AutoAmp:    [AutoAmp] Settings = four little-endian 32-bit floats (target level, silence
//               level as linear amplitudes, change amount, change delay s), 16 bytes.
// A preset read back is refused (nothing changes) when it is short, not hexadecimal or holds a
// number that is not finite; its values are limited to the ranges the windows' sliders offer.
#pragma once
#include <QByteArray>
#include <QString>

#include <array>

namespace settings_presets {

using TCompressorValues = std::array<double, 5>;
struct TAutoAmpValues {
    float TargetLevel = 1.0f;
    float QuietLevel = 0.0354813389f;
    float Rate = 0.1f;
    float Delay = 1.0f;
};

// The values from a preset file's text; false (values unchanged) when refused, with the reason
// in AReason when given.
bool DecodeCompressor(const QByteArray& AIniText, TCompressorValues& AValues, QString* AReason = nullptr);
bool DecodeAutoAmp(const QByteArray& AIniText, TAutoAmpValues& AValues, QString* AReason = nullptr);
// The file's text.
QByteArray EncodeCompressor(const TCompressorValues& AValues);
QByteArray EncodeAutoAmp(const TAutoAmpValues& AValues);

// Reads a preset file; false when it is missing, unreadable or refused, with the reason in
// AReason when given.
bool ReadCompressor(const QString& AFile, TCompressorValues& AValues, QString* AReason = nullptr);
bool ReadAutoAmp(const QString& AFile, TAutoAmpValues& AValues, QString* AReason = nullptr);
// Writes a preset file (folder created); "" or the error text.
QString WritePreset(const QString& AFile, const QByteArray& AText);

// Limits: the compressor's sliders, and AutoAmp's levels (-15..0 dB target, -60..0 dB
// silence), amount 0.01..1 and delay 0.1..10 s.
TCompressorValues LimitCompressor(const TCompressorValues& AValues);
TAutoAmpValues LimitAutoAmp(const TAutoAmpValues& AValues);

} // namespace settings_presets
