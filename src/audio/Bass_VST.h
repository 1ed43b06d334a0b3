// Binding of the VST effect add-on: loaded at run time, its calls bound as one interface.
//
// No VST bridge exists for this platform: the add-on loader finds none, so LoadBassVST
// gives false and every caller takes its "add-on missing" path. A bridge (or a test) makes
// itself known through SetAddOnLoader.
#pragma once
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

namespace Bass_VST {

using HVST = quint32;   // handle of a plug-in on a channel, 0 = none
using HCHANNEL = quint32;

// Flag of BASS_VST_ChannelSetDSP: the file name is Unicode text.
constexpr quint32 BASS_UNICODE = 0x80000000u;

struct BASS_VST_INFO {
    QString vendorName;
    QString effectName;
    int numParams = 0;
};

struct BASS_VST_PARAM_INFO {
    QString name;
    QString unit;
    QString display; // the value as the plug-in shows it
    float defaultValue = 0;
};

// The published calls of the add-on. A call that fails inside the add-on sets `error` to
// its message (where the call has one) and returns 0 / false.
class TVSTAddOn {
public:
    virtual ~TVSTAddOn() = default;
    virtual HVST ChannelSetDSP(HCHANNEL chan, const QString& file, quint32 flags, int priority, QString& error) = 0;
    virtual bool ChannelRemoveDSP(HCHANNEL chan, HVST vst) = 0;
    virtual bool EmbedEditor(HVST vst, quintptr parentWindow) = 0;
    virtual bool GetInfo(HVST vst, BASS_VST_INFO& info) = 0;
    virtual float GetParam(HVST vst, int index) = 0;
    virtual bool SetParam(HVST vst, int index, float value) = 0;
    virtual int GetParamCount(HVST vst) = 0;
    virtual bool GetParamInfo(HVST vst, int index, BASS_VST_PARAM_INFO& info) = 0;
};

// Finds and loads the add-on; nullptr when there is none.
using TAddOnLoader = std::function<std::unique_ptr<TVSTAddOn>()>;
// Installs the loader (nullptr: the platform's, which finds none). Main thread.
void SetAddOnLoader(TAddOnLoader loader);

// Loads the add-on and binds its calls; false when it is missing. Calling it again while
// loaded keeps the loaded add-on (its plug-ins keep running) and gives true.
bool LoadBassVST();
void UnloadBassVST();
bool IsBassVSTLoaded();
// The loaded add-on; nullptr when not loaded.
TVSTAddOn* AddOn();

} // namespace Bass_VST
