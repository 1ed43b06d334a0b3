// Start-up and shutdown of the settings unit: the data folder, the program-wide settings,
// the fixed messages and the sound layer's network user agent.
#include "com_settings.h"

#include <QDir>

#include "com_settings_lang.h"
#include "hv_utils_system.h"
#include "service_hooks.h"
#include "soundnet.h"

namespace com_settings {

QString GetLangFileName()
{
    const QString langDir = SystemIni() ? SystemIni()->GetLangDir() : QStringLiteral("En");
    return ProgramDir() + QStringLiteral("Lang/") + langDir + QStringLiteral("/lang.ini");
}

void UnitInit()
{
    ProgramDir();
    InitDataFolder();
    InitPathNames();
    CreateGlobalSettings();
    PlayerIni()->Read(UserDir() + QStringLiteral("player.ini"));
    SystemIni()->Read(UserDir() + QStringLiteral("system.ini"));
    UpdateTimeZoneOffset();
    SetStartTick(hv_utils::TickCount64());
    LoadLangStringsFrom(GetLangFileName());
    GetFirstDayOfWeek();
    // The track-tag dialogs translate themselves through this hook when the tag layer is built in.
    cv_taglist_hooks::SetInitFormCallback(&TranslateTagsListForm);
    // The sound layer keeps its own copy of the agent in the system code page.
    platform::sound::setNetAgent(SystemIni()->StreamUserAgent.toLocal8Bit().toStdString());
}

void UnitFinal()
{
    cv_taglist_hooks::SetInitFormCallback(nullptr);
    FreeGlobalSettings();
    ResetLangStrings();
    SetCurrentProfileFN(QString());
    SetUserDir(QString());
}

} // namespace com_settings
