/*
 * Gives the settings classes their behaviour: copying between items, finding a saved audio device
 * in the current device lists, packing the effects record into text, tracking the state of
 * streaming outputs, and reading and writing style files. Device look-ups go through a replaceable
 * provider kept behind one mutex, so until a provider is installed the lists are empty. Streaming
 * outputs share a separate process-wide recursive lock, which UpdateEncoderStatus takes for
 * itself. A style is loaded into a temporary object first and copied over after the load succeeds,
 * with the backup file and then the constructor defaults as fallbacks.
 */
#include "com_settings_types.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "BaseType.h"
#include "hv_utils.h"
#include "hv_utils_dpi.h"
#include "hv_persist.h"
#include "hv_utils_persist.h"

// ---------------------------------------------------------------------------------------
// TPlFileType

TPlFileType::TPlFileType(QObject* parent) : TCollectionItem(parent) {}

void TPlFileType::Assign(const TPlFileType* s)
{
    Amp = s->Amp;
    Mix = s->Mix;
    FadeOut = s->FadeOut;
    FadeIn = s->FadeIn;
    IsMix = s->IsMix;
    IsFadeOut = s->IsFadeOut;
    IsFadeIn = s->IsFadeIn;
    DoNotSendTitle = s->DoNotSendTitle;
    IncludeInReport = s->IncludeInReport;
    MixPointDetect = s->MixPointDetect;
    StartFadeoutOnMix = s->StartFadeoutOnMix;
    DoNotMix = s->DoNotMix;
    OverrideMix = s->OverrideMix;
    CustomTitleFormat = s->CustomTitleFormat;
    CustomTitleFormatStr = s->CustomTitleFormatStr;
    VoiceTrack = s->VoiceTrack;
    UseBed = s->UseBed;
    BedFilename = s->BedFilename;
    BedLevel = s->BedLevel;
    SkipAfterScheduled = s->SkipAfterScheduled;
    SkipAfterFileTypes = s->SkipAfterFileTypes;
    SkipFTList = s->SkipFTList;
    IdentSearch = s->IdentSearch;
    FileTypeFolders = s->FileTypeFolders;
}

// ---------------------------------------------------------------------------------------
// TMyColumns, TPlaylistTab

QList<qint32> TMyColumns::GetOrderArray() const
{
    QList<qint32> r;
    // An item whose position was never set contributes -1, so the result need not be a permutation
    // of the column indexes.
    for (int i = 0; i < Count(); ++i)
        r.append(GetItem(i)->Pos);
    return r;
}

QList<qint32> TMyColumns::GetWidthArray() const
{
    QList<qint32> r;
    for (int i = 0; i < Count(); ++i)
        r.append(GetItem(i)->Width);
    return r;
}

TPlaylistTab::TPlaylistTab(QObject* parent) : TCollectionItem(parent) {}

void TPlaylistTab::Assign(const TPlaylistTab* source)
{
    Caption = source->Caption;
    FileName = source->FileName;
    TabType = source->TabType;
}

// ---------------------------------------------------------------------------------------
// TSoundDevice

namespace {

std::mutex gDeviceListMutex;
TDeviceListProvider gDeviceListProvider;

// The provider is copied under the mutex and called after the mutex is released. A slow device
// enumeration therefore does not block SetDeviceListProvider, and a provider that itself calls
// that method does not deadlock.
QList<TDeviceListEntry> DeviceList(TDeviceListKind kind)
{
    TDeviceListProvider provider;
    {
        std::lock_guard<std::mutex> lock(gDeviceListMutex);
        provider = gDeviceListProvider;
    }
    return provider ? provider(kind) : QList<TDeviceListEntry>();
}

const QString kDefaultId = QStringLiteral(":default");
const QString kDecodeId = QStringLiteral(":decode");

} // namespace

// A look-up already running keeps the copy it took, so the old provider can still be executing
// after this returns.
void TSoundDevice::SetDeviceListProvider(TDeviceListProvider provider)
{
    std::lock_guard<std::mutex> lock(gDeviceListMutex);
    gDeviceListProvider = std::move(provider);
}

bool TSoundDevice::GetIsDefault() const
{
    return DeviceID == kDefaultId;
}

void TSoundDevice::SetIsDefault()
{
    DeviceID = kDefaultId;
}

// The decode identifier counts as no sound with the plain interface alone; with Method 1 or 2 the
// same DeviceID gives false.
bool TSoundDevice::GetIsNoSound() const
{
    return Method == -1 || (Method == 0 && DeviceID == kDecodeId);
}

// Example: for identifier "A" and name "Y", the list {A,X}, {B,Y} first sets found to 0 by
// identifier, then to 1 by name, and returns 1. Among entries that match by identifier alone the
// first one is kept, because found is then no longer negative.
int TSoundDevice::MatchDevice(const QList<TDeviceListEntry>& list, const QString& deviceId, const QString& name)
{
    int found = -1;
    for (int i = 0; i < list.size(); ++i) {
        if (!list[i].Enabled)
            continue;
        const bool idEq = list[i].Driver.compare(deviceId, Qt::CaseInsensitive) == 0;
        const bool nameEq = list[i].Name.compare(name, Qt::CaseInsensitive) == 0;
        if (idEq && nameEq)
            return i;
        if (nameEq)
            found = i;
        else if (idEq && found < 0)
            found = i;
    }
    return found;
}

int TSoundDevice::GetDeviceIdx() const
{
    const bool input = IsInput();
    // A miss here is -1 for inputs as well, unlike the plain and WASAPI lists, which give inputs
    // their own values.
    if (Method == 2) {
        return MatchDevice(DeviceList(TDeviceListKind::Asio), DeviceID, DeviceName2);
    }
    if (Method != 0 && Method != 1)
        return -1;
    // A WASAPI slot gets past this block only when DevType is odMixer and the identifier is not
    // the default one. Other WASAPI slots are looked up in the plain lists.
    if (Method == 0 || DevType == odRegular || DevType == odNotUsed || DeviceID == kDefaultId) {
        // The default device has a fixed index and needs no list. Outputs use 1 because 0 is the
        // answer for the decode identifier below.
        if (DeviceID == kDefaultId)
            return input ? 0 : 1;
        if (!input && DeviceID == kDecodeId)
            return 0;
        const int idx = MatchDevice(DeviceList(input ? TDeviceListKind::PlainRecording : TDeviceListKind::PlainOutput),
                                    DeviceID, DeviceName2);
        return idx >= 0 ? idx : (input ? -2 : -1);
    }
    // WASAPI: only enabled, non-loop-back devices of the slot's direction take part; the
    // index is the one of the full list.
    const QList<TDeviceListEntry> all = DeviceList(TDeviceListKind::Wasapi);
    QList<TDeviceListEntry> usable;
    // Holds, for each entry of usable, its index in the full list. With an output, a loop-back
    // device and a recording device in that order, an input slot sees one usable entry; a match at
    // 0 there is returned as map[0] = 2.
    QList<int> map;
    for (int i = 0; i < all.size(); ++i)
        if (all[i].Enabled && !all[i].Loopback && all[i].Input == input) {
            usable.append(all[i]);
            map.append(i);
        }
    const int idx = MatchDevice(usable, DeviceID, DeviceName2);
    return idx >= 0 ? map[idx] : (input ? -3 : -1);
}

// ---------------------------------------------------------------------------------------
// TFXParams

void TFXParams::Reset()
{
    AutoAmpPreset.target_lev = 1.0f;
    // These values repeat the member initialisers of the struct, so a changed default has to be
    // changed in both places.
    AutoAmpPreset.quiet_lev = 0.035481338923357547f; // 10^-1.45
    AutoAmpPreset.rate = 0.1f;
    AutoAmpPreset.delay = 1.0f;
}

namespace {

// Copies the bit pattern and writes the lowest byte first whatever the byte order of the host:
// 1.0f is 0x3F800000 and is stored as 00 00 80 3F. The caller must leave four bytes of room from
// `at`.
void PutFloat(QByteArray& b, int at, float v)
{
    quint32 u;
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((u >> (8 * i)) & 0xFF);
}

float GetFloat(const QByteArray& b, int at)
{
    quint32 u = 0;
    // The cast to quint8 matters where char is signed: a byte such as 0x80 would otherwise be
    // sign-extended and overwrite the higher bytes with ones.
    for (int i = 0; i < 4; ++i)
        u |= quint32(quint8(b[at + i])) << (8 * i);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

} // namespace

// Layout: the switch at 0, four floats at 1 to 16, the text length at 17 and the text from 18 to
// 67, which makes 1 + 16 + 1 + 50 = 68 bytes. FromBytes uses the same offsets, so both must change
// together.
QByteArray TFXParams::ToBytes() const
{
    // The zero fill gives the bytes after a short preset name a fixed value.
    QByteArray b(Size, '\0');
    b[0] = AutoAmpOn ? 1 : 0;
    PutFloat(b, 1, AutoAmpPreset.target_lev);
    PutFloat(b, 5, AutoAmpPreset.quiet_lev);
    PutFloat(b, 9, AutoAmpPreset.rate);
    PutFloat(b, 13, AutoAmpPreset.delay);
    // Cutting to 50 keeps the copy below inside the buffer and the length within its one byte.
    const QByteArray prs = AutoAmpPrs.left(50);
    b[17] = char(prs.size());
    std::memcpy(b.data() + 18, prs.constData(), size_t(prs.size()));
    return b;
}

bool TFXParams::FromBytes(const QByteArray& b)
{
    // Checked before any field is written, which is what leaves the record unchanged on failure.
    if (b.size() != Size)
        return false;
    AutoAmpOn = b[0] != 0;
    AutoAmpPreset.target_lev = GetFloat(b, 1);
    AutoAmpPreset.quiet_lev = GetFloat(b, 5);
    AutoAmpPreset.rate = GetFloat(b, 9);
    AutoAmpPreset.delay = GetFloat(b, 13);
    // The length byte comes from stored data and may exceed the field: 200 is taken as 50, so the
    // text ends at byte 68 at the latest.
    const int len = qMin(int(quint8(b[17])), 50);
    AutoAmpPrs = b.mid(18, len);
    return true;
}

QString TFXParams::ToText() const
{
    return QString::fromLatin1(ToBytes());
}

bool TFXParams::FromText(const QString& text)
{
    bool oneByte = text.size() == Size;
    // Characters above 0xFF have no Latin-1 byte, so toLatin1 could not return the original data
    // for them; such a text is rejected before conversion.
    for (QChar c : text)
        if (c.unicode() > 0xFF)
            oneByte = false;
    if (oneByte && FromBytes(text.toLatin1()))
        return true;
    Reset();
    return false;
}

// ---------------------------------------------------------------------------------------
// TBroadcastOutput, TBroadcastSettings

namespace {
// Recursive so that a thread already inside EnterCS can call UpdateEncoderStatus, which locks
// again.
std::recursive_mutex gOutputsLock;
}

namespace {
// Incremented before use, so the first output gets ID 1 and 0 is not handed out at the start.
// Being atomic, it gives outputs constructed on different threads different numbers.
std::atomic<int> gNextOutputId{0};
}

TBroadcastOutput::TBroadcastOutput(QObject* parent) : TCollectionItem(parent), ID(++gNextOutputId)
{
    EncoderID = hv_utils::RandomLetters(4);
    Q.SetSize(kListenerHistory);
}

TBroadcastOutput::~TBroadcastOutput() = default;

bool TBroadcastOutput::IsWMA() const
{
    // The comparison is case-sensitive and does not trim, so a leading space or lower-case letters
    // make it false.
    return sServer.left(3) == QLatin1String("WMA");
}

bool TBroadcastOutput::StatsOnly() const
{
    // Trims spaces and control characters at both ends.
    int a = 0, b = int(sServer.size());
    while (a < b && sServer[a].unicode() <= 0x20)
        ++a;
    while (b > a && sServer[b - 1].unicode() <= 0x20)
        --b;
    // For an empty or blank string the first loop moves a up to b, the second does not run, and
    // the two are equal. Any other string stops them apart.
    return a == b;
}

// The constructor draws a random EncoderID without seeing the other outputs; the check against
// them happens here, where the collection is known.
TCollectionItem* TBroadcastOutputs::CreateItem()
{
    auto* item = static_cast<TBroadcastOutput*>(TOwnedCollection::CreateItem());
    auto taken = [this](const QString& id) {
        for (int i = 0; i < Count(); ++i)
            if (GetItem(i)->EncoderID == id)
                return true;
        return false;
    };
    // Relies on the new item not being in the collection yet: otherwise taken would find the
    // item's own identifier each time and the loop would not end.
    while (taken(item->EncoderID))
        item->EncoderID = hv_utils::RandomLetters(4);
    return item;
}

TBroadcastSettings::TBroadcastSettings(QObject* parent) : QObject(parent) {}

void TBroadcastSettings::EnterCS()
{
    gOutputsLock.lock();
}

void TBroadcastSettings::LeaveCS()
{
    // Must run on the thread that called EnterCS, once for each call; TBroadcastLock pairs them
    // even when an exception leaves the scope.
    gOutputsLock.unlock();
}

void TBroadcastSettings::UpdateEncoderStatus()
{
    TBroadcastLock lock;
    for (int i = 0; i < FBOutputs->Count(); ++i) {
        TBroadcastOutput* o = FBOutputs->GetItem(i);
        // The switches are tested first, so a disabled output shows "off" even while its
        // ReaderThrd is still set. A statistics-only output has no server to feed and counts as
        // active without a reader.
        if (!o->bEnabled || !bEnableBroadcast)
            o->Status = QStringLiteral("off");
        else if (o->ReaderThrd || o->StatsOnly())
            o->Status = QStringLiteral("active");
        else
            o->Status = QStringLiteral("idle");
    }
}

// ---------------------------------------------------------------------------------------
// DSP items

void TDSPItemC::AssignTo(TDSPItemC* dest) const
{
    dest->T = T;
    dest->DispName = DispName;
    dest->PluginPath = PluginPath;
    dest->PluginType = PluginType;
    dest->IntDSPKind = IntDSPKind;
    // Copied as a plain number, so both items then refer to the same running plug-in. IntDsp stays
    // behind because its unique_ptr has a single owner.
    dest->H = H;
}

TDSPItemC* TDSPItemsC::AddIntegrated(TDSPItemC::TIntDSPKind kind)
{
    // Indexed by TIntDSPKind, so the names must stay in the order of that enum.
    static const char* const kNames[] = {"Equalizer", "Compressor", "Gain"};
    TDSPItemC* item = Add();
    item->T = TDSPItemC::dspIntegrated;
    item->IntDSPKind = kind;
    item->DispName = QString::fromLatin1(kNames[kind]);
    return item;
}

void TDSPItemsC::AddIntegratedDSPs()
{
    AddIntegrated(TDSPItemC::dspEqualizer);
    AddIntegrated(TDSPItemC::dspCompressor);
    AddIntegrated(TDSPItemC::dspGain);
}

// ---------------------------------------------------------------------------------------
// TSystemIniBase

TSystemIniBase::TSystemIniBase(QObject* parent) : QObject(parent)
{
    // Plug-in folder of the platform (the settings of Windows machines name their own).
    VSTFolder << QStringLiteral("/usr/lib/vst/");
    // FEQBands is created by its member initialiser in the header, before this body runs.
    for (int f : {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000, 18000, 20000})
        FEQBands->Add()->CenterFreq = f;
}

// ---------------------------------------------------------------------------------------
// TCartItem

void TCartItem::Assign(const TCartItem* s)
{
    // GetColor is virtual, so this takes the colour a descendant reports, which may differ from
    // its stored FColor.
    SetColor(s->GetColor());
    SetFontColor(s->FontColor());
    SetFN(s->FN());
    SetTitle(s->Title());
    SetLen(s->Len());
    SetLoop(s->Loop());
    SetVolume(s->Volume());
    OverridePlaylistVol = s->OverridePlaylistVol;
    PlaylistVol = s->PlaylistVol;
}

// ---------------------------------------------------------------------------------------
// TCVStyle

TCVStyle::TCVStyle(QObject* parent) : TCVStyle(QString(), parent) {}

TCVStyle::TCVStyle(const QString& AUserDir, QObject* parent) : QObject(parent), FUserDir(AUserDir)
{
    MainFont.Name = QStringLiteral("Segoe UI");
    MainFont.Height = -12;
    MainFont.Color = clBlack;
    PlayingFont = MainFont;
    PlayingFont.Style = TFontDesc::fsBold;
    PlayingFont.Color = clNone;
    PlayedFont = MainFont;
    PlayedFont.Color = clNone;
    WindowFont = MainFont;
    AuxFont = MainFont;
    CountersFont = MainFont;
    CartWallFont = WindowFont;
    PrevTrackFont = WindowFont;
    PrevTrackFont.Style = TFontDesc::fsBold;
    PrevTrackFont.Height = -13; // one point larger
    // Copied after PrevTrackFont has received its bold style and height; moving this up would lose
    // both.
    CurTrackFont = PrevTrackFont;
    NextTrackFont = PrevTrackFont;
}

QString TCVStyle::GetFN(const QString& userDir, const QString& style)
{
    // With "/home/u" and "Dark" the result is "/home/u/Style/Dark.cvstyle". An empty folder adds
    // no slash, which leaves a path relative to the working directory.
    QString dir = userDir;
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + QStringLiteral("Style/") + style + QStringLiteral(".cvstyle");
}

bool TCVStyle::Read(const QString& Style)
{
    const QString fn = GetFN(FUserDir, Style);
    // A file is taken only when it reads whole: a parser error part way would leave some values
    // of the file and some of the object.
    const auto readWhole = [this](const QString& AFile) {
        // The temporary object starts from the defaults, so values of the previously loaded style
        // do not linger where the file says nothing.
        TCVStyle read(FUserDir);
        try {
            hv_utils::LoadComponentFromTextFile(&read, AFile);
        } catch (const std::exception&) {
            return false;
        }
        hv_persist::AssignProperties(this, &read);
        return true;
    };
    bool ok = false;
    try {
        hv_utils::RestoreFromBackup(fn, true);
        ok = readWhole(fn);
    } catch (const std::exception&) {
        ok = false;
    }
    // A damaged file gives way to its copy (the damaged file stays as it is).
    if (!ok && QFileInfo(fn + QStringLiteral(".bak")).isFile())
        ok = readWhole(fn + QStringLiteral(".bak"));
    if (!ok) {
        const TCVStyle defaults(FUserDir);
        hv_persist::AssignProperties(this, &defaults);
        return false;
    }
    hv_utils::ScaleFonts({&MainFont, &PlayingFont, &PlayedFont, &WindowFont, &AuxFont, &CountersFont, &CartWallFont},
                         SavedDPI);
    // Set after the scaling, which needs the DPI the file was saved at. From here on the object
    // describes the current DPI.
    SavedDPI = hv_utils::GetCurrentPPI();
    return true;
}

void TCVStyle::Save(const QString& Style)
{
    const QString fn = GetFN(FUserDir, Style);
    try {
        // Recorded before writing so that the file carries the DPI its font heights belong to.
        SavedDPI = hv_utils::GetCurrentPPI();
        QDir().mkpath(QFileInfo(fn).absolutePath());
        hv_utils::SaveComponentToTextFile(this, fn);
        // Reached only if the write did not throw, so a failed save does not replace the earlier
        // backup.
        hv_utils::BackupFile(fn);
    } catch (const std::exception& e) {
        hv_utils::ErrorMessageBox(QStringLiteral("Error saving style file: %1").arg(QString::fromUtf8(e.what())));
    }
}

void TCVStyle::Delete(const QString& Style)
{
    const QString fn = GetFN(FUserDir, Style);
    QFile::remove(fn);
    // The backup has to go too, or the next Read would bring the deleted style back from it.
    QFile::remove(fn + QStringLiteral(".bak"));
}
