/*
 * Holds the settings and folders the effect chains share, and finds the VST plug-ins on disk.
 * InitPlugins fills one process-wide state that the getters read, with the system settings and
 * data folder falling back to com_settings when unset. ScanVSTPlugins loads each DLL briefly on a
 * dummy stream to learn its name, and VSTPlugins hands out the resulting list. The state has no
 * lock.
 */
#include "cv_plugins.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <memory>

#include "Bass_VST.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "cv_dspmanager.h"
#include "hv_utils_files.h"
#include "hv_utils_ui.h"
#include "sound.h"
#include "ui_service.h"

namespace cv_plugins {

namespace {

struct State {
    TSystemIniBase* systemIni = nullptr;
    QString dataFolder;
    QString pluginFolder;
    std::unique_ptr<QList<TPluginItem>> vstList;
};

State& state() {
    static State s;
    return s;
}

// Turns C:\Vst into C:/Vst/. An empty folder stays empty, as a lone slash would mean the root.
QString withSlash(QString folder) {
    folder.replace(u'\\', u'/');
    if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
    return folder;
}

void stopVSTInAllChains() {
    for (TDSPManager* m : cv_dspmanager::Managers()) m->StopVST();
}

} // namespace

void InitPlugins(TSystemIniBase* systemIni, const QString& dataFolder, const QString& pluginFolder) {
    State& s = state();
    s.systemIni = systemIni;
    s.dataFolder = withSlash(dataFolder);
    s.pluginFolder = withSlash(pluginFolder);
}

TSystemIniBase* GetSystemIni() {
    State& s = state();
    return s.systemIni ? s.systemIni : com_settings::SystemIni();
}

QString GetPluginFolder() { return state().pluginFolder; }

QString GetEqPresetFolder() {
    const QString base = state().dataFolder.isEmpty() ? com_settings::DataFolder() : state().dataFolder;
    return base + QStringLiteral("Presets/Equalizer/");
}

void ListFiles(const QString& folder, const QString& mask, QStringList& list) {
    // The pattern is anchored, so the whole name must match: *.dll takes Echo.DLL but not
    // echo.dll.bak.
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(mask),
                                QRegularExpression::CaseInsensitiveOption);
    const QStringList files = hv_utils::ListFiles(folder, false, [&](const QFileInfo& fi) {
        return re.match(fi.fileName()).hasMatch();
    });
    for (const QString& f : files) list << QFileInfo(f).fileName();
}

void ScanVSTPlugins() {
    State& s = state();
    TSystemIniBase* ini = GetSystemIni();
    if (!ini) return;
    const QString folder = withSlash(ini->VSTFolder.join(QStringLiteral("\r\n")).trimmed());
    if (!ini->AllowVstPlugins) {
        // Dropping the list also lets a later call scan again once plug-ins are allowed.
        stopVSTInAllChains();
        s.vstList.reset();
        return;
    }
    if (s.vstList) return; // scanned once per run
    // Created before the bridge is loaded, so a failed load leaves an empty list and later calls
    // neither retry nor repeat the message.
    s.vstList = std::make_unique<QList<TPluginItem>>();
    if (!Bass_VST::LoadBassVST()) {
        hv_utils::MyMessageBox(QStringLiteral("VST bridge load error"), QStringLiteral("Error"),
                               ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    Bass_VST::TVSTAddOn* vst = Bass_VST::AddOn();
    namespace snd = platform::sound;
    // A decoding stream is not played; it only gives the plug-ins something to attach to.
    const snd::Handle dummy = snd::createDummyStream(44100, 2, snd::FlagDecode | snd::FlagFloat);
    QStringList files;
    ListFiles(folder, QStringLiteral("*.dll"), files);
    for (const QString& file : files) {
        QString error;
        const Bass_VST::HVST h = vst->ChannelSetDSP(dummy, folder + file, Bass_VST::BASS_UNICODE, 1, error);
        if (!error.isEmpty()) {
            hv_utils::MyMessageBox(QStringLiteral("Error loading VST plugin (%1): %2 h=%3").arg(file, error).arg(h),
                                   QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
            // A handle can come back together with an error and must still be released.
            if (h) vst->ChannelRemoveDSP(dummy, h);
            continue;
        }
        if (!h) continue;
        Bass_VST::BASS_VST_INFO info;
        vst->GetInfo(h, info);
        // The plug-in is needed only until its names are read, which is why the list entry has no
        // handle.
        vst->ChannelRemoveDSP(dummy, h);
        TPluginItem item;
        item.DisplayName = QStringLiteral("(VST) ") + info.vendorName + u' ' + info.effectName + QStringLiteral(" [") +
                           file + u']';
        item.T = TDSPItemC::ptVST;
        item.Path = folder + file;
        item.H = 0;
        s.vstList->append(item);
    }
    if (dummy) snd::freeChannel(dummy);
}

// The pointer is valid only until ScanVSTPlugins drops the list, so fetch it anew instead of
// keeping it.
const QList<TPluginItem>* VSTPlugins() { return state().vstList.get(); }

} // namespace cv_plugins
