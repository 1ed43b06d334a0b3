/*
 * Converts the compressor's and AutoAmp's settings to INI text with a hexadecimal value, and back.
 * Reading goes from the file through the hex check to numbers, which are tested for being finite,
 * then limited, and only then handed to the caller. Writing does not limit: the encoders store the
 * values as given, and the decoders bring them into range. The encoder and decoder of a kind share
 * no layout table, so the order of the numbers must be changed in both.
 */
#include "settings_presets.h"

#include "hv_inifile.h"
#include "hv_utils_checked.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace settings_presets {

namespace {

// The bytes of a section's "Settings" value; false when the value is no even-length
// hexadecimal text of at least AMinBytes bytes.
bool ValueBytes(const QByteArray& AIniText, const QString& ASection, int AMinBytes, QByteArray& ABytes) {
    TIniFile ini;
    ini.SetBytes(AIniText);
    const QByteArray hex = ini.ReadString(ASection, QStringLiteral("Settings"), QString()).trimmed().toLatin1();
    // Counted in bytes: 80 digits make the 40 bytes of a compressor preset. A longer value passes,
    // and the decoders ignore its tail.
    if (hex.size() % 2 != 0 || hex.size() / 2 < AMinBytes) return false;
    // fromHex() skips characters that are not hexadecimal, which would shift all later bytes, so
    // they are refused first. The cast keeps negative chars out of isxdigit(), where they are
    // undefined.
    for (const char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    ABytes = QByteArray::fromHex(hex);
    return ABytes.size() >= AMinBytes;
}

// AAt + sizeof(T) must not exceed the size of ABytes; the decoders ensure it by the minimum they
// pass to ValueBytes.
template <class T> T Little(const QByteArray& ABytes, int AAt) {
    std::uint8_t raw[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) raw[i] = std::uint8_t(ABytes[AAt + int(i)]);
    // Little-endian on every platform this runs on; the bytes are taken as they stand.
    T v;
    std::memcpy(&v, raw, sizeof v);
    return v;
}

template <class T> void AppendLittle(QByteArray& ABytes, T AValue) {
    char raw[sizeof(T)];
    std::memcpy(raw, &AValue, sizeof raw);
    ABytes.append(raw, int(sizeof raw));
}

// The float 1.0 has the bytes 00 00 80 3F and is written as 0000803F.
QByteArray IniText(const char* ASection, const QByteArray& ABytes) {
    return QByteArray("[") + ASection + "]\r\nSettings=" + ABytes.toHex().toUpper() + "\r\n";
}

bool ReadPresetFile(const QString& AFile, QByteArray& AText, QString* AReason) {
    const QFileInfo info(AFile);
    QFile f(AFile);
    QString reason;
    // The order matters: a folder exists but is no file, and open() is tried last, so an empty
    // reason means that f is open.
    if (!info.exists()) reason = QStringLiteral("the file does not exist.");
    else if (!info.isFile()) reason = QStringLiteral("it is not a file.");
    else if (!f.open(QIODevice::ReadOnly)) reason = f.errorString();
    if (!reason.isEmpty()) {
        if (AReason) *AReason = reason;
        return false;
    }
    // At most 1 MiB is read; the rest of a longer file is ignored.
    AText = f.read(1 << 20);
    return true;
}

bool Refuse(QString* AReason, const QString& AText) {
    if (AReason) *AReason = AText;
    return false;
}

const QString kNotANumber = QStringLiteral("the preset holds a value that is not a number.");

// Decibels to linear amplitude: 0 gives 1, -20 gives 0.1 and -60 gives 0.001.
float PresetLevel(float ADecibels) { return float(std::pow(10.0, ADecibels / 20.0)); }

} // namespace

TCompressorValues LimitCompressor(const TCompressorValues& V) {
    // Both tables follow the order of the values, so a ratio of 0.5 becomes 1 and a threshold of 6
    // dB becomes 0.
    static const double lo[] = {-30, -30, 1, 1, 1};
    static const double hi[] = {30, 0, 20, 1000, 2000};
    TCompressorValues out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::clamp(V[i], lo[i], hi[i]);
    return out;
}

TAutoAmpValues LimitAutoAmp(const TAutoAmpValues& V) {
    TAutoAmpValues out;
    // The lower bound is about 0.178, so a target of 0 is raised to that.
    out.TargetLevel = std::clamp(V.TargetLevel, PresetLevel(-15.0f), 1.0f);
    out.QuietLevel = std::clamp(V.QuietLevel, PresetLevel(-60.0f), 1.0f);
    out.Rate = std::clamp(V.Rate, 0.01f, 1.0f);
    out.Delay = std::clamp(V.Delay, 0.1f, 10.0f);
    return out;
}

bool DecodeCompressor(const QByteArray& AIniText, TCompressorValues& AValues, QString* AReason) {
    QByteArray bytes;
    if (!ValueBytes(AIniText, QStringLiteral("Compressor"), 40, bytes))
        return Refuse(AReason, QStringLiteral("the file is not a compressor preset."));
    TCompressorValues v;
    for (int i = 0; i < 5; ++i) {
        v[std::size_t(i)] = Little<double>(bytes, i * 8);
        // Tested before limiting, because std::clamp would pass NaN through and turn an infinity
        // into a plausible bound.
        if (!std::isfinite(v[std::size_t(i)])) return Refuse(AReason, kNotANumber);
    }
    // The caller's values are touched only here, after every check has passed.
    AValues = LimitCompressor(v);
    return true;
}

bool DecodeAutoAmp(const QByteArray& AIniText, TAutoAmpValues& AValues, QString* AReason) {
    QByteArray bytes;
    if (!ValueBytes(AIniText, QStringLiteral("AutoAmp"), 16, bytes))
        return Refuse(AReason, QStringLiteral("the file is not an AutoAmp preset."));
    TAutoAmpValues v;
    // The offsets repeat the order in which EncodeAutoAmp appends the four floats.
    v.TargetLevel = Little<float>(bytes, 0);
    v.QuietLevel = Little<float>(bytes, 4);
    v.Rate = Little<float>(bytes, 8);
    v.Delay = Little<float>(bytes, 12);
    for (const float f : {v.TargetLevel, v.QuietLevel, v.Rate, v.Delay})
        if (!std::isfinite(f)) return Refuse(AReason, kNotANumber);
    AValues = LimitAutoAmp(v);
    return true;
}

QByteArray EncodeCompressor(const TCompressorValues& AValues) {
    QByteArray bytes;
    for (const double v : AValues) AppendLittle(bytes, v);
    return IniText("Compressor", bytes);
}

QByteArray EncodeAutoAmp(const TAutoAmpValues& AValues) {
    QByteArray bytes;
    for (const float v : {AValues.TargetLevel, AValues.QuietLevel, AValues.Rate, AValues.Delay}) AppendLittle(bytes, v);
    return IniText("AutoAmp", bytes);
}

bool ReadCompressor(const QString& AFile, TCompressorValues& AValues, QString* AReason) {
    QByteArray text;
    // A failed read skips the decoding, so the reason given by the read is kept.
    return ReadPresetFile(AFile, text, AReason) && DecodeCompressor(text, AValues, AReason);
}

bool ReadAutoAmp(const QString& AFile, TAutoAmpValues& AValues, QString* AReason) {
    QByteArray text;
    return ReadPresetFile(AFile, text, AReason) && DecodeAutoAmp(text, AValues, AReason);
}

QString WritePreset(const QString& AFile, const QByteArray& AText) {
    // mkpath() also succeeds when the folder is already there.
    if (!QDir().mkpath(QFileInfo(AFile).absolutePath())) return QStringLiteral("Cannot create folder ") + QFileInfo(AFile).absolutePath();
    return hv_utils::WriteFileAtomic(AFile, AText);
}

} // namespace settings_presets
