#include "com_settings.h"

#include <atomic>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTreeView>

#include "hv_inifile.h"
#include "hv_utils.h"
#include "hv_utils_dpi.h"
#include "hv_utils_persist.h"

namespace {

std::unique_ptr<TPlayerIni> gPlayerIni;
std::unique_ptr<TSystemIni> gSystemIni;
std::atomic<int> gApplicationTag{0};

// Reading protocol of player.ini and system.ini: restore from ".bak", load when present. A
// file that cannot be read whole (a read error or a damaged line) is reported through `ok`
// and `errorText`; what was read before the damage stays, and the guard keeps the damaged
// file and the ".bak" from being saved over.
void ReadSettingsFile(QObject* obj, const QString& FN, bool& ok, QString& errorText, hv_utils::TSettingsFileGuard& guard)
{
    hv_utils::RestoreFromBackup(FN, false);
    ok = true;
    errorText.clear();
    if (QFile::exists(FN)) {
        try {
            hv_utils::LoadComponentFromTextFile(obj, FN);
        } catch (const EStreamError& e) { // parser errors included
            ok = false;
            errorText = QString::fromUtf8(e.what());
        }
    }
    guard.ReadDone(FN, !ok);
}

void SaveSecretSettingsFile(const QObject* obj, const QString& FN, const char* shortName,
                            hv_utils::TSettingsFileGuard& guard)
{
    try {
        guard.BeforeSave(FN);
        hv_utils::SaveComponentToTextFile(obj, FN, true);
        if (guard.BackupAllowed(FN))
            hv_utils::BackupFile(FN);
    } catch (const std::exception& e) {
        hv_utils::ErrorMessageBox(QStringLiteral("Error saving file (%1): %2.")
                                   .arg(QLatin1String(shortName), QString::fromUtf8(e.what())));
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// TPlayerIni

TPlayerIni::TPlayerIni(QObject* parent) : TPlayerSettings(parent)
{
    SAPath = com_settings::UserDir() + QStringLiteral("Stream Archive/%y%m%d_%t");
    FDSPList->AddIntegrated(TDSPItemC::dspEqualizer);
    FDSPList->AddIntegrated(TDSPItemC::dspCompressor);
}

void TPlayerIni::SetTrackListSelectTimeout(int value)
{
    if (value < 0)
        value = 750;
    else if (value > 30000)
        value = 30000;
    FTrackListSelectTimeout = value;
}

void TPlayerIni::Read(const QString& FN)
{
    ReadSettingsFile(this, FN, ReadSuccessful, ReadErrorText, FFileGuard);
}

void TPlayerIni::Save(const QString& FN)
{
    SaveSecretSettingsFile(this, FN, "player.ini", FFileGuard);
}

// ---------------------------------------------------------------------------------------
// TSystemIni

TSystemIni::TSystemIni(QObject* parent) : TSystemIniBase(parent)
{
    struct Slot {
        TSoundDevice::TOutputDevType type;
        int method;
        const char* id;
        int bufSize;
    };
    static const Slot kSlots[] = {
        {TSoundDevice::odMixer, 1, ":default", 75},  {TSoundDevice::odMixer, -1, "", 500},
        {TSoundDevice::odRegular, 1, ":default", 75}, {TSoundDevice::odNotUsed, 1, ":decode", 75},
        {TSoundDevice::odNotUsed, 1, ":decode", 75},
    };
    for (const Slot& s : kSlots) {
        TOutputDevice* d = FOutputDevice->Add();
        d->DevType = s.type;
        d->Method = s.method;
        d->DeviceID = QString::fromLatin1(s.id);
        d->BufSize = s.bufSize;
        d->SampleFreq = MixerFreq;
    }
    for (int i = 0; i < 4; ++i) {
        TInputDevice* in = FInputs->Add();
        if (i == 0) {
            in->Method = -2;
            in->KeepAlive = true;
        }
    }
}

void TSystemIni::Read(const QString& FN)
{
    ReadSettingsFile(this, FN, ReadSuccessful, ReadErrorText, FFileGuard);
    while (FOutputDevice->Count() < 7) {
        TOutputDevice* d = FOutputDevice->Add();
        d->Method = 1;
        d->DeviceID = QStringLiteral(":decode");
        d->BufSize = 75;
        d->DevType = TSoundDevice::odRegular;
    }
    while (FInputs->Count() < 4)
        FInputs->Add();
    if (ScreenReaderMode)
        gApplicationTag |= 2;
}

void TSystemIni::Save(const QString& FN)
{
    SaveSecretSettingsFile(this, FN, "system.ini", FFileGuard);
}

QString TSystemIni::GetLangDir()
{
    if (LangDir == QLatin1String("/")) {
        LangDir = QStringLiteral("En");
        const QString programDir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
        const TIniFile ini(programDir + QStringLiteral("setup.ini"));
        const QString lang = ini.ReadString(QStringLiteral("Setup"), QStringLiteral("Language"), QStringLiteral("En"));
        if (!ini.ReadError() && !lang.isEmpty() && !lang.contains(QLatin1Char('/')) && !lang.contains(QLatin1Char('\\'))
            && QDir(programDir + QStringLiteral("Lang/") + lang).exists())
            LangDir = lang;
    }
    return LangDir;
}

// ---------------------------------------------------------------------------------------
// TBaseIni

TBaseIni::TBaseIni(QObject* parent) : QObject(parent)
{
    ListViewFont.Name = QStringLiteral("Segoe UI");
    ListViewFont.Height = -12;
    ListViewFont.Color = clWindowText;
    hv_utils::ScaleFonts({&ListViewFont}, 96);
    SavedDPI = hv_utils::GetCurrentPPI(); // the height above is at this resolution
}

void TBaseIni::Read(const QString& FN, bool Silent)
{
    hv_utils::RestoreFromBackup(FN, Silent);
    // A file names its font at its SavedDPI, and 96 when it names none: the defaults go back
    // to 96 DPI first, so that a font the file leaves out is scaled once only.
    if (SavedDPI > 0 && SavedDPI != 96)
        ListViewFont.Height = hv_utils::MulDiv(ListViewFont.Height, 96, SavedDPI);
    SavedDPI = 96;
    bool damaged = false;
    try {
        hv_utils::LoadComponentFromTextFile(this, FN);
    } catch (const EStreamError&) {
        // a missing or unreadable file keeps the defaults (parser errors included)
        damaged = QFile::exists(FN);
    }
    FFileGuard.ReadDone(FN, damaged);
    hv_utils::ScaleFonts({&ListViewFont}, SavedDPI);
    SavedDPI = hv_utils::GetCurrentPPI();
}

void TBaseIni::Save(const QString& FN)
{
    try {
        hv_utils::ScaleFonts({&ListViewFont}, SavedDPI);
        SavedDPI = hv_utils::GetCurrentPPI();
        FFileGuard.BeforeSave(FN);
        hv_utils::SaveComponentToTextFile(this, FN);
        if (FFileGuard.BackupAllowed(FN))
            hv_utils::BackupFile(FN);
    } catch (const std::exception& e) {
        hv_utils::ErrorMessageBox(QStringLiteral("Error saving file (base.ini): %1.").arg(QString::fromUtf8(e.what())));
    }
}

// ---------------------------------------------------------------------------------------
// Program-wide objects, column layouts

namespace com_settings {

int GetApplicationTag()
{
    return gApplicationTag;
}

TPlayerIni* PlayerIni()
{
    return gPlayerIni.get();
}

TSystemIni* SystemIni()
{
    return gSystemIni.get();
}

void CreateGlobalSettings()
{
    gPlayerIni = std::make_unique<TPlayerIni>();
    gSystemIni = std::make_unique<TSystemIni>();
    UpdateTimeZoneOffset();
}

void ReplacePlayerIni(std::unique_ptr<TPlayerIni> AIni)
{
    gPlayerIni = std::move(AIni);
    UpdateTimeZoneOffset();
}

void ReplaceSystemIni(std::unique_ptr<TSystemIni> AIni)
{
    gSystemIni = std::move(AIni);
}

void FreeGlobalSettings()
{
    gPlayerIni.reset();
    gSystemIni.reset();
    UpdateTimeZoneOffset();
}

void SaveTreeColumns(const QTreeView* tree, TMyColumns* columns)
{
    QHeaderView* header = tree->header();
    columns->Clear();
    for (int i = 0; i < header->count(); ++i) {
        TMyColumn* c = columns->Add();
        c->Width = header->sectionSize(i);
        if (header->isSectionHidden(i)) {
            // A hidden section answers 0: its own width is what it shows with again. The header
            // is put back as it was, without telling its view.
            const QSignalBlocker quiet(header);
            header->setSectionHidden(i, false);
            c->Width = header->sectionSize(i);
            header->setSectionHidden(i, true);
        }
        c->Pos = header->visualIndex(i);
        c->Visible = !header->isSectionHidden(i);
    }
}

void LoadTreeColumns(QTreeView* tree, const TMyColumns* columns)
{
    QHeaderView* header = tree->header();
    const int n = header->count();
    if (columns->Count() != n)
        return;
    QList<bool> used(n, false);
    for (int i = 0; i < n; ++i) {
        const int pos = columns->GetItem(i)->Pos;
        if (pos < 0 || pos >= n || used[pos])
            return;
        used[pos] = true;
    }
    for (int i = 0; i < n; ++i)
        header->setSectionHidden(i, !columns->GetItem(i)->Visible);
    // Place the columns in order of their target positions so that earlier moves stay put.
    for (int target = 0; target < n; ++target)
        for (int i = 0; i < n; ++i)
            if (columns->GetItem(i)->Pos == target) {
                header->moveSection(header->visualIndex(i), target);
                break;
            }
    // A width of 0 or less (a hidden column stored as its header answered) keeps the current one.
    for (int i = 0; i < n; ++i)
        if (columns->GetItem(i)->Width > 0)
            header->resizeSection(i, columns->GetItem(i)->Width);
    ResetMainColumn(tree);
}

void ResetMainColumn(QTreeView* tree)
{
    const QHeaderView* header = tree->header();
    // The main column (the one that carries the tree) is the first visible one in view order.
    int main = 0;
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        if (!header->isSectionHidden(logical)) {
            main = logical;
            break;
        }
    }
    tree->setTreePosition(main);
}

} // namespace com_settings
