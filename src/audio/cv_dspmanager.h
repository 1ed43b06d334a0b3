// Named effect chains on an audio channel: the built-in equaliser, compressor and gain and
// VST plug-ins, started and stopped from the chain's settings collection, and the
// equaliser presets (".eqp" files).
//
// A ".eqp" preset is an INI file with section "Equalizer", key "Settings": 96 hexadecimal
// digits, the bytes of twelve signed 32-bit little-endian integers, the gains in dB of bands
// 0 to 11.
#pragma once
#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "com_settings_types.h"
#include "sound.h"

class TDSPManager;

// A running built-in effect on a channel; each kind's destructor switches its effect off.
class TIntegratedDSP : public TDSPItemRuntime {
public:
    TIntegratedDSP(TDSPItemC* inD, platform::sound::Handle inChan) : FD(inD), Chan(inChan) {}
    virtual void SetDSP(bool A) = 0;
    virtual void UpdateDSP() = 0;

    TDSPItemC* FD;
    platform::sound::DspHandle HFX = 0;
    platform::sound::Handle Chan;
};

class TIntegratedDSPEq : public TIntegratedDSP {
public:
    using TIntegratedDSP::TIntegratedDSP;
    ~TIntegratedDSPEq() override { RemoveFX(); }
    void SetDSP(bool A) override;
    void UpdateDSP() override;
    void RemoveFX();
};

class TIntegratedDSPCompressor : public TIntegratedDSP {
public:
    using TIntegratedDSP::TIntegratedDSP;
    ~TIntegratedDSPCompressor() override { SetDSP(false); }
    void SetDSP(bool A) override;
    void UpdateDSP() override;
};

class TIntegratedDSPGain : public TIntegratedDSP {
public:
    struct TGainData {
        std::atomic<double> Level{0.0}; // dB
    };
    TIntegratedDSPGain(TDSPItemC* inD, platform::sound::Handle inChan);
    ~TIntegratedDSPGain() override { SetDSP(false); }
    void SetDSP(bool A) override;
    void UpdateDSP() override;
    // Multiplies the block by 10^(Level/20), Level held to -60..+50 dB; untouched at 0 dB.
    static void GainProc(const TGainData& data, float* samples, int frames, int channels);

    // Shared with the audio thread, which may still finish a block after the removal.
    std::shared_ptr<TGainData> FData;
};

class TDSPManager {
public:
    explicit TDSPManager(const QString& AName);
    ~TDSPManager();
    TDSPManager(const TDSPManager&) = delete;
    TDSPManager& operator=(const TDSPManager&) = delete;

    const QString& Name() const { return FName; }
    void SetName(const QString& v) { FName = v; }
    TDSPItemsC* DSPList() const { return FDSPList; }
    void SetDSPList(TDSPItemsC* v) { FDSPList = v; }
    platform::sound::Handle WorkChannel() const { return FWorkChannel; }
    void SetWorkChannel(platform::sound::Handle v) { FWorkChannel = v; }
    const QString& SongTitle() const { return FSongTitle; }
    void SetSongTitle(const QString& Value) { FSongTitle = Value; }
    std::function<void(TDSPManager* Sender)> OnChange;

    void StartAllDSPs();
    void StartDSP(int idx);
    void StopDSP(int idx);
    // Stops every running VST item (parameters saved first).
    void StopVST();
    void SaveAllVSTParams();
    void Changed();

    // The plug-in's file name is one of the ";"-separated names of the system setting
    // VSTSkipSettings (letter case ignored).
    static bool IsVSTSkipSettings(const QString& PluginPath);

private:
    TDSPItemC* Item(int idx) const;

    TDSPItemsC* FDSPList = nullptr;
    platform::sound::Handle FWorkChannel = 0;
    QString FSongTitle;
    QString FName;
};

namespace cv_dspmanager {

using TIntegratedDSPFactory = std::unique_ptr<TIntegratedDSP> (*)(TDSPItemC* inD, platform::sound::Handle inChan);
// The effect class of a built-in kind.
TIntegratedDSPFactory IntegratedDSPClass(TDSPItemC::TIntDSPKind kind);

// Every manager, from its creation to its destruction (main thread).
const std::vector<TDSPManager*>& Managers();

// A new list (the caller owns it): Equalizer, Compressor, Gain, then one plug-in item per
// VST plug-in found by the scan.
std::unique_ptr<TDSPItemsC> GetAvailableDSPs();

// Parameters of a running VST item to and from its Params ("." decimals).
void LoadVSTParams(TDSPItemC* item);
void SaveVSTParams(TDSPItemC* item);

constexpr int kEqPresetBands = 12;
using TEqBands = std::array<int, kEqPresetBands>;
// The preset file of a name: the equaliser preset folder + Name + ".eqp"; empty for a name
// holding a folder separator, which could lead out of the preset folder.
QString EqPresetFileName(const QString& Name);
// False when the file does not exist; else the twelve gains of the file (missing bytes read
// as 0) and true.
bool LoadEqPreset(const QString& Name, TEqBands& Bands);
// Writes the twelve gains as the preset Name; false with the reason in `error` on failure.
bool SaveEqPreset(const QString& Name, const TEqBands& Bands, QString* error = nullptr);

} // namespace cv_dspmanager
