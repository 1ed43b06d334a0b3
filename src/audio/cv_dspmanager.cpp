/*
 * Runs the effects of a list on one sound channel: the built-in equaliser, compressor and gain,
 * and VST plug-ins. TDSPManager starts and stops items by index; a built-in effect is an object
 * made through IntegratedDSPClass, a plug-in is a handle kept in its item. Both take their values
 * from the item's Params, which hold them as text. A plug-in's values are read back into Params
 * before it is removed and set again after its next start, unless it is on the skip list. The last
 * functions load and save equaliser presets.
 */
#include "cv_dspmanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "Bass_VST.h"
#include "cv_plugins.h"
#include "hv_inifile.h"
#include "hv_utils_ui.h"
#include "ui_service.h"

namespace snd = platform::sound;

namespace {

// Shared by all effects and plug-ins started here, so it does not decide their order among
// themselves.
constexpr int kChainPriority = 49;

// A static inside the function is built on first use, so a manager created during program start
// can already register itself.
std::vector<TDSPManager*>& managerList() {
    static std::vector<TDSPManager*> list;
    return list;
}

// A "." decimal number; 0 when unreadable.
double readFloat(const QString& s) {
    bool ok = false;
    const double v = s.trimmed().toDouble(&ok);
    // Texts such as "inf" and "nan" convert successfully, so they are turned to 0 here before they
    // can reach an effect.
    return ok && std::isfinite(v) ? v : 0.0;
}

int readInt(const QString& s) {
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// A parameter value as decimal text with "." (the shortest text that reads back the same
// float).
QString floatText(float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminating zero, so the length comes from the end pointer. The shortest
    // form of a float fits well within 32 characters.
    return QString::fromLatin1(buf, r.ptr - buf);
}

// Gives every effect class a creating function of the same form, whose address IntegratedDSPClass
// can return.
template <class T>
std::unique_ptr<TIntegratedDSP> make(TDSPItemC* inD, snd::Handle inChan) {
    return std::make_unique<T>(inD, inChan);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Equaliser

void TIntegratedDSPEq::RemoveFX() {
    if (HFX) snd::removeFx(Chan, HFX);
    HFX = 0;
}

void TIntegratedDSPEq::SetDSP(bool A) {
    // Switching on always rebuilds the effect, so bands set up under earlier settings do not
    // remain.
    RemoveFX();
    if (!A) return;
    HFX = snd::setFx(Chan, snd::EffectType::PeakingEq, kChainPriority);
    if (!HFX) return;
    const TSystemIniBase* ini = cv_plugins::GetSystemIni();
    if (!ini) return;
    // The smaller count is used, so that GetItem is not asked for a band beyond the list.
    const int bands = std::min(ini->BandsNum, ini->EQBands()->Count());
    for (int i = 0; i < bands; ++i) {
        snd::PeakEqBandParams p;
        p.band = i;
        p.bandwidthOct = ini->Bandwidth;
        p.q = 0;
        p.centerHz = static_cast<float>(ini->EQBands()->GetItem(i)->CenterFreq);
        // Each band starts flat; the gains arrive with UpdateDSP.
        p.gainDb = 0;
        snd::setFxParams(HFX, p);
    }
}

void TIntegratedDSPEq::UpdateDSP() {
    const TSystemIniBase* ini = cv_plugins::GetSystemIni();
    // Params must hold exactly one gain per configured band. Any other length leaves the effect as
    // it is and keeps the index below within the list.
    if (!HFX || !ini || FD->Params.size() != ini->BandsNum) return;
    for (int i = 0; i < ini->BandsNum; ++i) {
        // The band is read back before it is written, so that only its gain changes and centre and
        // width stay. Its number is set first because it selects the band to read.
        snd::EffectParams p = snd::PeakEqBandParams{};
        std::get<snd::PeakEqBandParams>(p).band = i;
        if (!snd::getFxParams(HFX, p)) continue; // a band without centre frequency
        // Gains are whole numbers here: a text such as "2.5" counts as 0.
        std::get<snd::PeakEqBandParams>(p).gainDb = static_cast<float>(readInt(FD->Params[i]));
        snd::setFxParams(HFX, p);
    }
}

// ---------------------------------------------------------------------------------------
// Compressor

void TIntegratedDSPCompressor::SetDSP(bool A) {
    if (!A) {
        if (HFX) snd::removeFx(Chan, HFX);
        HFX = 0;
        return;
    }
    // A running compressor is kept, unlike the equaliser, which is built anew each time.
    if (!HFX) HFX = snd::setFx(Chan, snd::EffectType::Compressor, kChainPriority);
}

void TIntegratedDSPCompressor::UpdateDSP() {
    // The values are set together: a list of any length but five changes none of them.
    if (!HFX || FD->Params.size() != 5) return;
    snd::CompressorParams p;
    p.gainDb = static_cast<float>(readFloat(FD->Params[0]));
    p.thresholdDb = static_cast<float>(readFloat(FD->Params[1]));
    p.ratio = static_cast<float>(readFloat(FD->Params[2]));
    p.attackMs = static_cast<float>(readFloat(FD->Params[3]));
    p.releaseMs = static_cast<float>(readFloat(FD->Params[4]));
    snd::setFxParams(HFX, p);
}

// ---------------------------------------------------------------------------------------
// Gain

TIntegratedDSPGain::TIntegratedDSPGain(TDSPItemC* inD, snd::Handle inChan)
    : TIntegratedDSP(inD, inChan), FData(std::make_shared<TGainData>()) {}

void TIntegratedDSPGain::GainProc(const TGainData& data, float* samples, int frames, int channels) {
    // The level is read once per block, so all samples of a block get the same factor. Held to -60
    // to 50 dB; -20 dB gives a factor of 0.1 and 6 dB about 2.
    const double db = std::clamp(data.Level.load(std::memory_order_relaxed), -60.0, 50.0);
    const float factor = static_cast<float>(std::pow(10.0, db / 20.0));
    // 0 dB gives exactly 1, and the block can stay untouched.
    if (factor == 1.0f) return;
    const std::size_t n = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < n; ++i) samples[i] *= factor;
}

void TIntegratedDSPGain::SetDSP(bool A) {
    if (!A) {
        if (HFX) snd::removeDsp(Chan, HFX);
        HFX = 0;
        return;
    }
    if (HFX) return;
    // The callback holds its own share of the level data rather than a pointer to this object, so
    // the data outlives the object for as long as the callback exists.
    HFX = snd::setDsp(
        Chan,
        [data = FData](snd::DspHandle, snd::Handle, float* samples, int frames, int channels) {
            GainProc(*data, samples, frames, channels);
        },
        kChainPriority);
}

void TIntegratedDSPGain::UpdateDSP() {
    if (FD->Params.size() != 1) return;
    // The store is atomic because the sound callback may read the level at the same moment;
    // relaxed order is enough, as no other data depends on it. No handle is needed, so a level set
    // before SetDSP counts from the first block.
    FData->Level.store(readFloat(FD->Params[0]), std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------
// TDSPManager

TDSPManager::TDSPManager(const QString& AName) : FName(AName) { managerList().push_back(this); }

// The list holds plain pointers, so the entry has to go together with the object.
TDSPManager::~TDSPManager() { std::erase(managerList(), this); }

// StartDSP and StopDSP rely on the nullptr to ignore an index outside the list or a manager
// without one.
TDSPItemC* TDSPManager::Item(int idx) const {
    if (!FDSPList || idx < 0 || idx >= FDSPList->Count()) return nullptr;
    return FDSPList->GetItem(idx);
}

void TDSPManager::Changed() {
    if (OnChange) OnChange(this);
}

bool TDSPManager::IsVSTSkipSettings(const QString& PluginPath) {
    const TSystemIniBase* ini = cv_plugins::GetSystemIni();
    if (!ini) return false;
    QString name = PluginPath;
    name.replace(u'\\', u'/');
    // Without a slash lastIndexOf gives -1, and mid(0) keeps the whole text.
    name = name.mid(name.lastIndexOf(u'/') + 1);
    const QStringList skip = ini->VSTSkipSettings.split(u';');
    // Entries are compared with their blanks, so a space after a ";" in the setting belongs to the
    // name.
    return std::any_of(skip.begin(), skip.end(),
                       [&](const QString& s) { return s.compare(name, Qt::CaseInsensitive) == 0; });
}

void TDSPManager::StartAllDSPs() {
    const TSystemIniBase* ini = cv_plugins::GetSystemIni();
    // Comes before the loops, because plug-ins are started and stopped only when the add-on is
    // loaded.
    if (ini && ini->AllowVstPlugins) Bass_VST::LoadBassVST();
    if (!FDSPList) return;
    // Everything is stopped before anything starts. StopDSP leaves State alone, which is how the
    // second loop knows what to bring back, and it saves a running plug-in's values for that
    // start.
    for (int i = 0; i < FDSPList->Count(); ++i) StopDSP(i);
    for (int i = 0; i < FDSPList->Count(); ++i)
        if (FDSPList->GetItem(i)->State == TDSPItemC::psActive) StartDSP(i);
}

void TDSPManager::StartDSP(int idx) {
    TDSPItemC* d = Item(idx);
    if (!d) return;
    if (d->T == TDSPItemC::dspIntegrated) {
        d->State = TDSPItemC::psActive;
        if (auto factory = cv_dspmanager::IntegratedDSPClass(d->IntDSPKind)) {
            d->IntDsp.reset(); // a running one is replaced
            auto dsp = factory(d, FWorkChannel);
            // The order matters: equaliser and compressor ignore UpdateDSP until SetDSP has given
            // them an effect handle.
            dsp->SetDSP(true);
            dsp->UpdateDSP();
            d->IntDsp = std::move(dsp);
        }
    } else if (d->PluginType == TDSPItemC::ptVST && Bass_VST::IsBassVSTLoaded()) {
        QString error;
        const Bass_VST::HVST h =
            Bass_VST::AddOn()->ChannelSetDSP(FWorkChannel, d->PluginPath, Bass_VST::BASS_UNICODE, kChainPriority, error);
        // An error text is shown to the user and a handle means that the plug-in runs; with
        // neither, the item keeps its old handle and state.
        if (!error.isEmpty()) {
            hv_utils::MyMessageBox(QStringLiteral("Unable to start VST plugin (%1): %2").arg(d->PluginPath, error),
                                   QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
        } else if (h) {
            // Handle and state must both be set before LoadVSTParams, which does nothing for an
            // item that does not count as running.
            d->H = h;
            d->State = TDSPItemC::psActive;
            if (!IsVSTSkipSettings(d->PluginPath)) cv_dspmanager::LoadVSTParams(d);
        }
    }
    // Reported for every valid index, also when the start failed.
    Changed();
}

void TDSPManager::StopDSP(int idx) {
    TDSPItemC* d = Item(idx);
    if (!d) return;
    if (d->T == TDSPItemC::dspPlugin) {
        if (d->PluginType == TDSPItemC::ptVST && Bass_VST::IsBassVSTLoaded() && d->H != 0) {
            // The values must be read while the handle is still valid, thus before the removal.
            cv_dspmanager::SaveVSTParams(d);
            Bass_VST::AddOn()->ChannelRemoveDSP(FWorkChannel, static_cast<Bass_VST::HVST>(d->H));
            // A stale handle would make the next stop save the parameters of no plug-in (none).
            d->H = 0;
        }
    } else if (d->IntDsp) {
        if (auto* dsp = dynamic_cast<TIntegratedDSP*>(d->IntDsp.get())) dsp->SetDSP(false);
        d->IntDsp.reset();
    }
    Changed();
}

void TDSPManager::StopVST() {
    if (!FDSPList) return;
    for (int i = 0; i < FDSPList->Count(); ++i) {
        const TDSPItemC* d = FDSPList->GetItem(i);
        // Stopped items keep their State, so StartAllDSPs starts the active ones again.
        if (d->T == TDSPItemC::dspPlugin && d->PluginType == TDSPItemC::ptVST && d->H != 0) StopDSP(i);
    }
}

void TDSPManager::SaveAllVSTParams() {
    if (!FDSPList) return;
    for (int i = 0; i < FDSPList->Count(); ++i) {
        TDSPItemC* d = FDSPList->GetItem(i);
        // Plug-ins that are not running are skipped inside SaveVSTParams and keep the values saved
        // earlier.
        if (d->T == TDSPItemC::dspPlugin && d->PluginType == TDSPItemC::ptVST) cv_dspmanager::SaveVSTParams(d);
    }
}

// ---------------------------------------------------------------------------------------
// Unit routines

namespace cv_dspmanager {

TIntegratedDSPFactory IntegratedDSPClass(TDSPItemC::TIntDSPKind kind) {
    switch (kind) {
    case TDSPItemC::dspEqualizer: return &make<TIntegratedDSPEq>;
    case TDSPItemC::dspCompressor: return &make<TIntegratedDSPCompressor>;
    case TDSPItemC::dspGain: return &make<TIntegratedDSPGain>;
    }
    return nullptr;
}

const std::vector<TDSPManager*>& Managers() { return managerList(); }

// Builds a new list that the caller owns: the built-in effects first, then the plug-ins, which are
// scanned before their list is read.
std::unique_ptr<TDSPItemsC> GetAvailableDSPs() {
    auto list = std::make_unique<TDSPItemsC>();
    list->AddIntegratedDSPs();
    cv_plugins::ScanVSTPlugins();
    if (const QList<cv_plugins::TPluginItem>* plugins = cv_plugins::VSTPlugins()) {
        for (const cv_plugins::TPluginItem& p : *plugins) {
            TDSPItemC* d = list->Add();
            d->T = TDSPItemC::dspPlugin;
            d->DispName = p.DisplayName;
            d->PluginPath = p.Path;
            d->PluginType = p.T;
            d->H = p.H;
        }
    }
    return list;
}

namespace {
// A non-zero handle alone is not enough: GetAvailableDSPs also copies handles into items that it
// merely lists.
bool vstRunning(const TDSPItemC* d) {
    return d->PluginType == TDSPItemC::ptVST && d->H != 0 && d->State == TDSPItemC::psActive &&
           Bass_VST::IsBassVSTLoaded();
}
} // namespace

void LoadVSTParams(TDSPItemC* d) {
    if (!vstRunning(d)) return;
    Bass_VST::TVSTAddOn* vst = Bass_VST::AddOn();
    const auto h = static_cast<Bass_VST::HVST>(d->H);
    // Values are stored by position only, so with a different count they could land on the wrong
    // parameters; the plug-in then keeps its own.
    if (vst->GetParamCount(h) != d->Params.size()) return;
    for (int i = 0; i < d->Params.size(); ++i) vst->SetParam(h, i, static_cast<float>(readFloat(d->Params[i])));
}

void SaveVSTParams(TDSPItemC* d) {
    if (!vstRunning(d)) return;
    Bass_VST::TVSTAddOn* vst = Bass_VST::AddOn();
    const auto h = static_cast<Bass_VST::HVST>(d->H);
    // Cleared only after the running test, so that a stopped plug-in does not lose its saved
    // values.
    d->Params.clear();
    const int n = vst->GetParamCount(h);
    for (int i = 0; i < n; ++i) d->Params << floatText(vst->GetParam(h, i));
}

QString EqPresetFileName(const QString& Name) {
    // Names come from commands too: one that would leave the preset folder names no file.
    if (Name.isEmpty() || Name.contains(u'/') || Name.contains(u'\\'))
        return QString();
    return cv_plugins::GetEqPresetFolder() + Name + QStringLiteral(".eqp");
}

bool LoadEqPreset(const QString& Name, TEqBands& Bands) {
    const QString fn = EqPresetFileName(Name);
    if (fn.isEmpty() || !QFileInfo(fn).isFile()) return false;
    const TIniFile ini(fn);
    // A missing entry gives no bytes: all bands are then 0 and the preset still counts as loaded.
    const QByteArray bytes =
        QByteArray::fromHex(ini.ReadString(QStringLiteral("Equalizer"), QStringLiteral("Settings"), QString()).toLatin1());
    Bands.fill(0);
    for (int i = 0; i < kEqPresetBands; ++i) {
        std::uint32_t v = 0;
        for (int b = 0; b < 4; ++b) {
            const int at = i * 4 + b;
            // Each band takes four bytes, lowest first, and bytes beyond the end count as 0. FE FF
            // FF FF becomes 4294967294, which is -2 as a signed number.
            if (at < bytes.size()) v |= std::uint32_t(std::uint8_t(bytes[at])) << (8 * b);
        }
        Bands[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(v);
    }
    return true;
}

bool SaveEqPreset(const QString& Name, const TEqBands& Bands, QString* error) {
    // The same layout that LoadEqPreset reads: -2 is written as "FEFFFFFF". Going through an
    // unsigned value gives negative gains their defined bit pattern before the shift.
    QByteArray bytes;
    for (int v : Bands)
        for (int b = 0; b < 4; ++b) bytes.append(char((std::uint32_t(v) >> (8 * b)) & 0xFF));
    const QString fn = EqPresetFileName(Name);
    if (fn.isEmpty()) {
        if (error) *error = QStringLiteral("Invalid preset name: ") + Name;
        return false;
    }
    QDir().mkpath(cv_plugins::GetEqPresetFolder());
    TIniFile ini(fn);
    ini.WriteString(QStringLiteral("Equalizer"), QStringLiteral("Settings"), QString::fromLatin1(bytes.toHex().toUpper()));
    // UpdateFile alone decides on success; error may be nullptr and is filled only on failure.
    if (ini.UpdateFile()) return true;
    if (error) *error = ini.ErrorString();
    return false;
}

} // namespace cv_dspmanager
