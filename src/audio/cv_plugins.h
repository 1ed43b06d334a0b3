// Folders and settings of the effect chains, and the list of VST effect plug-ins found in
// the configured VST folder (built once per run while VST plug-ins are allowed).
#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include "com_settings_types.h"

namespace cv_plugins {

struct TPluginItem {
    QString DisplayName;
    QString Path; // full file name
    TDSPItemC::TPluginType T = TDSPItemC::ptVST;
    qint64 H = 0; // 0 in the list
    void AssignTo(TPluginItem& dest) const { dest = *this; }
};

// Stores the system settings, the data folder and the plug-in folder (main window start).
void InitPlugins(TSystemIniBase* systemIni, const QString& dataFolder, const QString& pluginFolder);
// The stored system settings; the program-wide ones when none were given.
TSystemIniBase* GetSystemIni();
QString GetPluginFolder();
// The data folder + "Presets/Equalizer/".
QString GetEqPresetFolder();

// Builds the VST list when VST plug-ins are allowed and it does not exist yet (the add-on
// missing: "VST bridge load error" and an empty list); with VST off, stops every running
// VST effect of every chain and drops the list.
void ScanVSTPlugins();
// The VST list; nullptr until built and after VST plug-ins were switched off.
const QList<TPluginItem>* VSTPlugins();

// Appends the names (without folder) of the files (not folders) of `folder` that match the
// wildcard `mask`, letter case ignored, in name order.
void ListFiles(const QString& folder, const QString& mask, QStringList& list);

} // namespace cv_plugins
