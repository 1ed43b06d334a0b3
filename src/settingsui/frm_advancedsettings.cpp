/*
 * Shows a fixed list of options as an editable two-column table and writes the values back on OK.
 * Each row names a settings object and one of its Qt properties; ObjectOf and PropertyOf find them
 * at run time, FormatValue turns the value into text and ParseValue turns the text back into the
 * property's type. The constructor fills the table once. On OK, Button1Click parses all rows
 * before it writes the first, so one bad value leaves the settings untouched and the dialog open.
 * ShowAdvancedSettings hands the caller the properties written, or an empty list after Cancel.
 */
#include "frm_advancedsettings.h"

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "ui_frm_advancedsettings.h"
#include "ui_service.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMetaProperty>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <optional>

namespace {

// These two texts tie the steps together: FormatValue shows them, FillTable recognises a Boolean
// row by them, the pick list offers them and ParseValue reads them back. A translated text in only
// one of these places would break the chain.
const QString kTrue = QStringLiteral("True");
const QString kFalse = QStringLiteral("False");
// Marks a value cell that gets the pick list; FillTable sets it and the delegate's createEditor
// reads it.
constexpr int kPickListRole = Qt::UserRole + 1;

// Boolean values are picked from "True" and "False"; they cannot be typed.
class TPickListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* AParent, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override {
        // Cells without the mark get Qt's standard editor. The two methods below need no mark,
        // since they tell the cases apart by the editor being a QComboBox or not.
        if (!AIndex.data(kPickListRole).toBool()) return QStyledItemDelegate::createEditor(AParent, AOption, AIndex);
        auto* c = new QComboBox(AParent);
        c->addItems({kTrue, kFalse});
        // The editor has no label of its own, so a screen reader is given the option's text from
        // column 0 of the same row.
        c->setAccessibleName(AIndex.siblingAtColumn(0).data().toString());
        return c;
    }
    void setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const override {
        if (auto* c = qobject_cast<QComboBox*>(AEditor)) c->setCurrentText(AIndex.data().toString());
        else QStyledItemDelegate::setEditorData(AEditor, AIndex);
    }
    void setModelData(QWidget* AEditor, QAbstractItemModel* AModel, const QModelIndex& AIndex) const override {
        // Stores the picked text, not a bool; the cell keeps holding text like the others, and the
        // conversion waits for ParseValue on OK.
        if (auto* c = qobject_cast<QComboBox*>(AEditor)) AModel->setData(AIndex, c->currentText());
        else QStyledItemDelegate::setModelData(AEditor, AModel, AIndex);
    }
};

QMetaProperty PropertyOf(const QObject* AObject, const QByteArray& AName) {
    // A null object and an unknown property name both end in an invalid QMetaProperty, so callers
    // test isValid() once instead of checking the two cases.
    const int i = AObject ? AObject->metaObject()->indexOfProperty(AName.constData()) : -1;
    return i >= 0 ? AObject->metaObject()->property(i) : QMetaProperty();
}

// The value as the table shows it: Booleans "True"/"False", numbers in decimal (the one
// floating-point option in the user's number format), texts as they are.
QString FormatValue(const QVariant& V) {
    switch (V.typeId()) {
    case QMetaType::Bool: return V.toBool() ? kTrue : kFalse;
    case QMetaType::Double:
    // Fifteen digits keep 0.1 as "0.1" instead of "0.10000000000000001". The default QLocale must
    // match the one in ParseValue: where the decimal sign is a comma, 0.5 is shown as "0,5" and
    // has to be read back that way.
    case QMetaType::Float: return QLocale().toString(V.toDouble(), 'g', 15);
    default: return V.toString();
    }
}

// The typed value of a text for a property, nothing when the text cannot be one.
std::optional<QVariant> ParseValue(const QMetaProperty& P, const QString& AText) {
    bool ok = false;
    // Used for Booleans and numbers, so " true " counts as True and " 250 " as 250.
    const QString t = AText.trimmed();
    switch (P.typeId()) {
    case QMetaType::Bool:
        if (t.compare(kTrue, Qt::CaseInsensitive) == 0) return QVariant(true);
        if (t.compare(kFalse, Qt::CaseInsensitive) == 0) return QVariant(false);
        return std::nullopt;
    case QMetaType::Int: {
        // Fails on an empty text, on "12.5" and on anything outside the int range, such as
        // "3000000000".
        const int v = t.toInt(&ok);
        return ok ? std::optional<QVariant>(v) : std::nullopt;
    }
    case QMetaType::UInt: {
        // A negative number such as "-1" is refused here rather than wrapped to a huge value.
        const uint v = t.toUInt(&ok);
        return ok ? std::optional<QVariant>(v) : std::nullopt;
    }
    case QMetaType::Double: {
        const double v = QLocale().toDouble(t, &ok);
        return ok ? std::optional<QVariant>(v) : std::nullopt;
    }
    // Takes the untrimmed text, because spaces at either end may belong to the option. An empty
    // text is a valid value too.
    case QMetaType::QString: return QVariant(AText);
    // A property type without a case above can be shown but not read back, and one such row makes
    // Button1Click refuse the whole table. A row of a new type therefore needs a case here first.
    default: return std::nullopt;
    }
}

} // namespace

// The three lists run in parallel: the same index gives the name, value and internal name of one
// row, so they must only grow together.
void TSettingsStringList::Add(const QString& AName, const QString& AValue, const QString& AInternalName) {
    FNames << AName;
    FValues << AValue;
    FInternalNames << AInternalName;
}

QString TSettingsStringList::Text() const {
    QString out;
    // One "name=value" line for each row, the last one also ended by a line feed.
    for (int i = 0; i < Count(); ++i) out += FNames[i] + QLatin1Char('=') + FValues[i] + QLatin1Char('\n');
    return out;
}

namespace frm_advancedsettings {

// Built at the first call and kept, so the reference stays valid. The first text is more than a
// caption: Button1Click finds a row's value by it, so no two rows may share one. The second is
// "object.property" and must match a property of that object exactly, letter case included; a
// misspelt one shows an empty value and makes OK fail with an error for that row.
const QList<TRowDef>& Rows() {
    static const QList<TRowDef> rows = {
        {"Event editor - File browser starts in event directory", "PlayerIni.EventDirFromFilename"},
        {"Events - Legacy behavior for \"Do not action event when playlist is stopped\" option", "PlayerIni.DoNotActionWhenStoppedLegacy"},
        {"Events - Delete confirmation box: include event name", "PlayerIni.DeleteEventShowName"},
        {"Playlist Text - Track List", "PlayerIni.StrTrackList"},
        {"Playlist Text - Time Announcement", "PlayerIni.StrTimeAnnouncement"},
        {"Playlist Text - Playlist item", "PlayerIni.StrPlaylist"},
        {"Playlist Text - Teaser", "PlayerIni.StrTeaser"},
        {"Text - Nowplaying text when stopped", "PlayerIni.StrNowPlayingEmpty"},
        {"Text - Show currently playing track in app title", "PlayerIni.ShowNowplayingInTitle"},
        {"Text - Additional text for system tray icon", "PlayerIni.UserTrayText"},
        {"Text - Stream name when URL hidden", "PlayerIni.StrStreamHideURL"},
        {"Playlist - Start Time calculation track limit", "PlayerIni.CountStartTimeFor"},
        {"Playlist - Open playlist: store file name for playlist tab", "PlayerIni.OpenPlaylistChangeTabFilename"},
        {"Playlist - Confirm \"Delete all\" operation", "PlayerIni.ConfirmPlaylistDeleteAll"},
        {"Playlist - Search always visible", "PlayerIni.SearchAlwaysVisible"},
        {"Playlist - Enable next track preload", "PlayerIni.Preload"},
        {"Playlist - Preload next track buffer (ms)", "PlayerIni.PreloadTime"},
        {"Playlist - Preload network streams only", "PlayerIni.PreloadNetworkOnly"},
        {"Quick Jingles - Pressing the button for already playing jingle restarts it", "PlayerIni.RestartJingleOnButtonPress"},
        {"Voice Tracking - Ignore Outro point and always play voice tracks up to Intro", "PlayerIni.VTIgnoreOutro"},
        {"Teaser - Maximum hook duration (ms)", "PlayerIni.MaxHookDuration"},
        {"Scheduler - Relay volume when Overlay event plays with \"Relay override\" option", "PlayerIni.RelayVolumeOnOverlayEventOverride"},
        {"Drag-n-Drop - Sort tracks alphabetically", "PlayerIni.DragNDropSort"},
        {"Logging - Create Teaser log", "PlayerIni.TeaserLog"},
        {"Logging - Playback debug log", "PlayerIni.PlaybackDebugLog"},
        {"Logging - Sweeper debug log", "PlayerIni.SweeperDebugLog"},
        {"Metadata - Disable tag reading", "SystemIni.DisableTags"},
        {"Metadata - Preserve file date modified when editing tags", "SystemIni.TagEditKeepModifiedTime"},
        {"Audio - Skip cache validation when reading tags", "SystemIni.SkipCacheValidation"},
        {"Audio - Code page for non-unicode tags (0 - use system default)", "SystemIni.AnsiCodePage"},
        {"Audio - Read tags in a separate process", "SystemIni.TagReadHelper"},
        {"Audio - Improve seeking, gap killer and mix point precision for MP3 and chained OGG tracks (slows down track start)", "PlayerIni.PrescanMP3"},
        {"Audio - Process 0-9 jingles with main DSP (only when played on the main device)", "PlayerIni.ProcessJingles"},
        {"Audio - Process Overlay Playback events with main DSP", "PlayerIni.ProcessOverlayEvents"},
        {"Audio - Do not use Media Foundation codecs", "SystemIni.DisableMFCodecs"},
        {"Audio - Device stall check", "SystemIni.DeviceStallCheck"},
        {"Audio - Volume slider controls main device only (monitor device not affected)", "PlayerIni.VolumeSliderMainOnly"},
        {"Mic - DirectSound Prebuffer (sec)", "PlayerIni.MicPrebuffer"},
        {"Mic - WASAPI Prebuffer (ms)", "SystemIni.InputWasapiBufSize"},
        {"Video - Log playback events", "PlayerIni.VideoLog"},
        {"Crossfading - Limit \"Mix\" to end before \"Intro\" of the following track", "PlayerIni.LimitMixToNextTrackIntro"},
        {"Fading - Fade out on pause (ms)", "PlayerIni.PauseFadeOut"},
        {"Fading - Auto Intro fade in (ms)", "PlayerIni.AutoIntroFadeIn"},
        {"Fading - Auto Intro fade out (ms)", "PlayerIni.AutoIntroFadeOut"},
        {"Fading - Mic Bed fade in (ms)", "SystemIni.MicBedFadeIn"},
        {"Fading - Mic Bed fade out (ms)", "SystemIni.MicBedFadeOut"},
        {"Disable screensaver", "SystemIni.DisableScreensaver"},
        {"Smooth level meter", "PlayerIni.SmoothLevelGraph"},
        {"Normalization type (0 - EBUR128, 1 - Peak)", "SystemIni.NormalizeType"},
        {"Turn off visualization and level display", "SystemIni.DisableVisThread"},
        {"Plugins - Skip settings load for VST plugins (dll names, separated by semicolon)", "SystemIni.VSTSkipSettings"},
        {"Broadcast - Internal server buffer size (ms)", "PlayerIni.InternalServerBufferSizeMs"},
        {"Broadcast - Do not send empty title when playback stopped", "PlayerIni.DoNotSendEmptyTitleWhenStopped"},
        {"Broadcast - Keep broadcast state (on/of) after restart", "PlayerIni.KeepBroadcastStateOnRestart"},
        {"Broadcast - Stats check interval (ms)", "PlayerIni.StatsCheckInterval"},
        {"Track List - Track selection timeout (ms)", "PlayerIni.TrackListSelectTimeout"},
        {"Track List - Select next Track List track when opened in Track Information", "PlayerIni.TrackListSelectTrackOnTrackInfo"},
        {"Stream playback - Disable title sync", "PlayerIni.DisableTitleSync"},
        {"Stream playback - Network connect attempts", "PlayerIni.StreamRestartAttempts"},
        {"Stream playback - Delay between connect attempts (ms)", "PlayerIni.StreamRestartTimeoutMS"},
        {"Stream playback - Stream stall timeout (ms)", "PlayerIni.StreamStallTimeout"},
        {"Stream playback - Proxy server", "SystemIni.InetStreamProxy"},
        {"Stream playback - User Agent", "SystemIni.StreamUserAgent"},
        {"getfile command - delete files to recycle bin", "PlayerIni.GetFileDeleteToRecycleBin"},
        {"Album Cover - image size for saving and export (px)", "PlayerIni.ArtworkSize"},
        {"Album Cover - try reading cover art from folder", "SystemIni.ReadCoverArtFromFolder"},
        {"Weather - data expiration (hours)", "PlayerIni.WeatherValidPeriod"},
        {"Search - Ignore accent/diacritic characters", "SystemIni.SQLiteIgnoreAccents"},
        {"Search - Search delay (ms)", "PlayerIni.SearchDelay"},
        {"Search - Maximum number of resulting items (0 - no limit)", "PlayerIni.SearchMaxResults"},
        {"Relay - check for silence when relaying a network stream", "PlayerIni.RelayStreamCheckSilence"},
        {"Notification - Filter encoder connection errors", "PlayerIni.NotifyFilterEncoderErrors"},
        {"Sweeper - Minimum time to sweep (ms)", "PlayerIni.SweeperMinTime"},
        {"UI - Additional Zone stays when main window minimized, add icon on taskbar", "PlayerIni.AdditionalZoneOnTaskbar"},
        {"UI - Use Edge engine for web browser", "PlayerIni.UseEdgeBrowser"},
        {"UI - Confirmation when broadcasting is turned on", "PlayerIni.BroadcastOnConfirm"},
        {"UI - Confirmation when broadcasting is turned off", "PlayerIni.BroadcastOffConfirm"},
        {"UI - Mark played files in the playlist", "PlayerIni.MarkPlayedFiles"},
        {"Stream Archive - Create CUE file", "PlayerIni.SACreateCue"},
        {"Stream Archive - Use streaming title for CUE file titles", "PlayerIni.SACueFileUseCastTitle"},
        {"Legacy - Use APEv2 tag for FLAC", "SystemIni.UseAPEv2TagForFlac"},
    };
    return rows;
}

QObject* ObjectOf(const QString& AInternalName, QByteArray& AProperty) {
    // Splits at the first point: in "PlayerIni.PreloadTime" it is at 9, which gives the prefix
    // "PlayerIni" and the property "PreloadTime". Without a point the index is -1, and the test
    // dot > 0 below leads to null.
    const qsizetype dot = AInternalName.indexOf(QLatin1Char('.'));
    const QString prefix = AInternalName.left(dot);
    AProperty = AInternalName.mid(dot + 1).toLatin1();
    if (dot > 0 && prefix == QLatin1String("PlayerIni")) return com_settings::PlayerIni();
    if (dot > 0 && prefix == QLatin1String("SystemIni")) return com_settings::SystemIni();
    // An unknown prefix gives null although AProperty is already filled, so callers must go by the
    // returned object.
    return nullptr;
}

QList<QPair<QObject*, QByteArray>> ShowAdvancedSettings(QWidget* AOwner) {
    TAdvancedSettingsFrm dlg(AOwner);
    // Runs modally. Accepted is reached only through a successful Button1Click, so Written is
    // complete when it is returned; its object pointers come from com_settings and do not depend
    // on the dialog, which ends here.
    if (dlg.exec() != QDialog::Accepted) return {};
    return dlg.Written;
}

} // namespace frm_advancedsettings

TAdvancedSettingsFrm::TAdvancedSettingsFrm(QWidget* AParent)
    : QDialog(AParent), FUi(std::make_unique<Ui::TAdvancedSettingsFrm>()) {
    FUi->setupUi(this);
    Label1 = FUi->Label1;
    VL = FUi->VL;
    Button1 = FUi->Button1;
    Button2 = FUi->Button2;
    resize(hv_utils::ScaleDPI(720), hv_utils::ScaleDPI(520));
    VL->setHorizontalHeaderLabels({QStringLiteral("Option"), QStringLiteral("Value")});
    VL->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    VL->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Interactive);
    VL->setColumnWidth(1, hv_utils::ScaleDPI(200));
    VL->verticalHeader()->hide();
    // The table does not take ownership of a column delegate; giving it the table as parent is
    // what frees it.
    VL->setItemDelegateForColumn(1, new TPickListDelegate(VL));
    connect(VL, &QTableWidget::currentCellChanged, this, [this](int ARow) {
        // Repeats the option's full text in the label, where a long one can be read even if the
        // column cuts it. With no current cell the row is -1, item() returns null and the label
        // keeps its text.
        if (QTableWidgetItem* it = VL->item(ARow, 0)) Label1->setText(it->text());
    });
    connect(Button1, &QPushButton::clicked, this, [this] {
        // On false the dialog stays open with the edits still in the table, so the user can
        // correct the value named in the message.
        if (Button1Click()) accept();
    });
    com_settings::TranslateForm(this, QStringLiteral("AdvancedSettings.Captions"), false);
    com_settings::ApplyAuxFont(this);
    FillTable();
}

TAdvancedSettingsFrm::~TAdvancedSettingsFrm() = default;

void TAdvancedSettingsFrm::FillTable() {
    // 1.
    Settings = TSettingsStringList();
    for (const frm_advancedsettings::TRowDef& r : frm_advancedsettings::Rows()) {
        QByteArray prop;
        const QObject* o = frm_advancedsettings::ObjectOf(QLatin1String(r.InternalName), prop);
        const QMetaProperty p = PropertyOf(o, prop);
        // A row is added even when its property is not found, with an empty value, so the list
        // keeps the length and order of Rows().
        Settings.Add(QString::fromUtf8(r.Text), p.isValid() ? FormatValue(p.read(o)) : QString(), QLatin1String(r.InternalName));
    }
    // 2, 3.
    VL->setUpdatesEnabled(false);
    VL->setRowCount(Settings.Count());
    for (int i = 0; i < Settings.Count(); ++i) {
        auto* name = new QTableWidgetItem(Settings.Name(i));
        // Not editable, because the text in this column is the key by which Button1Click finds the
        // row.
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        auto* value = new QTableWidgetItem(Settings.Value(i));
        value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        // FormatValue gives exactly one of these two texts for a Boolean, so the shown value
        // decides which editor the cell gets.
        value->setData(kPickListRole, Settings.Value(i) == kTrue || Settings.Value(i) == kFalse);
        // The table owns the items from here on and deletes them itself.
        VL->setItem(i, 0, name);
        VL->setItem(i, 1, value);
    }
    // 4.
    VL->setUpdatesEnabled(true);
}

// Returns true only when the rows were written, which lets the caller close the dialog. The value
// of a cell still being edited is not in the table yet, hence step 1; commitData is a protected
// slot of the view and is therefore called by name.
bool TAdvancedSettingsFrm::Button1Click() {
    // 1. An open editor hands its value to the grid first.
    for (QWidget* editor : VL->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        QMetaObject::invokeMethod(VL, "commitData", Q_ARG(QWidget*, editor));
    // 2. Every row is checked before any is written.
    struct TWrite {
        // The settings object, not owned.
        QObject* Object;
        QByteArray Property;
        // Already converted to the property's type, so the write loop has nothing left to parse.
        QVariant Value;
    };
    // Collects the checked values; nothing reaches the settings until the loop over all rows has
    // ended without an error.
    std::vector<TWrite> writes;
    for (int i = 0; i < Settings.Count(); ++i) {
        QByteArray prop;
        QObject* o = frm_advancedsettings::ObjectOf(Settings.GetInternalName(i), prop);
        // A row whose prefix names no known object is passed over, not reported as an error.
        if (!o) continue;
        QString text;
        // Finds the row by its option text instead of its index, so the right value is taken
        // whatever order the table's rows are in. The first match ends the search; without one the
        // text stays empty.
        for (int row = 0; row < VL->rowCount(); ++row)
            if (VL->item(row, 0) && VL->item(row, 0)->text() == Settings.Name(i)) {
                text = VL->item(row, 1) ? VL->item(row, 1)->text() : QString();
                break;
            }
        const QMetaProperty p = PropertyOf(o, prop);
        // An empty text is refused for a Boolean or a number, but for a text property it is
        // accepted and empties the option.
        const std::optional<QVariant> v = p.isValid() ? ParseValue(p, text) : std::nullopt;
        if (!v) {
            hv_utils::MyMessageBox(QStringLiteral("Invalid value \"%1\" for \"%2\".").arg(text, Settings.Name(i)),
                                   QStringLiteral("Error"), ui::MB_ICONERROR);
            // Stops at the first bad row, so the user gets one message at a time. The values
            // gathered in writes are dropped.
            return false;
        }
        writes.push_back({o, prop, *v});
    }
    Written.clear();
    for (const TWrite& w : writes) {
        PropertyOf(w.Object, w.Property).write(w.Object, w.Value);
        // Lists each row written, whether or not its value differs from before, so the caller
        // cannot take an entry as a sign of change.
        Written.append({w.Object, w.Property});
    }
    // 3.
    hv_utils::MyMessageBox(QStringLiteral("Some configuration changes will only take effect after Corvanta is restarted"),
                           QStringLiteral("Information"), ui::MB_ICONINFORMATION);
    return true;
}
