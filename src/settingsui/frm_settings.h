// The settings dialog ("Settings"): a category tree, a stack of 15 cards and OK, Cancel and
// help. It edits the live settings objects (player, system, current profile) without copies:
// showing loads every card, OK stores every card, makes the side effects in their fixed
// order, writes system.ini and player.ini, re-opens the outputs whose device changed and asks
// for a restart when a change needs one. Cancel stores nothing and writes no file; the device
// dialogs write their slots at once, so Cancel puts the output and input slots and the mixer
// rate back as they were when the dialog opened (a later save would keep them otherwise). The
// opener reads the flags the dialog leaves behind (TSettingsResult).
//
// Tree entries by absolute index (child entries counted): 0 General, 1 File Types,
// 2 Playback, 3 Misc, 4 Fading, 5 Recording, 6 View, 7 Style, 8 Silence Detector,
// 9 Broadcast, 10 Metadata, 11 Report, 12 Notifications, 13 Video, 14 Controls, 15 DTMF,
// 16 API, 17 Scheduler, 18 Relay. Card 3 of the stack is empty and has no entry.
#pragma once
#include <QDialog>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class TfrmSettings;
}
class QLabel;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TInputDevicesList;
class TOutputDevicesList;
class TPlayerIni;
class TProfile;
class TSystemIni;

namespace settingsui {
class ISettingsHost;
class TSettingsCard;

// What the dialog leaves behind when it closes: OK or not, and what OK changed that the
// opener reacts to.
struct TSettingsResult {
    bool Ok = false;
    bool NeedReinitDtmf = false;
    bool EncoderSrcChanged = false;
    bool FInputChanged = false;
    bool EncoderTitleFormatChanged = false;
    bool PlaylistTitleFormatChanged = false;
};
} // namespace settingsui

class TfrmSettings : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCardCount = 15;
    static constexpr int kEntryCount = 19;

    // The side effects of OK step 2, in the order they are made; each card adds its own.
    enum class TOkStep {
        Autoexec,       // autoexec.ini written
        TaskbarButton,  // the main window's taskbar button
        StartupOptions, // the start-up options dialog stores its values
        RunKey,         // the autostart entry
        Priority,       // the process priority
        VolumeCurve,    // the sound layer's volume curve
        MicLive,        // the live microphone amplifier and local echo
        Sidechain,      // the sidechain dialog stores its values
        DtmfWindow,     // the DTMF detector's delay window
    };

    // Uses the program-wide settings objects and the current profile.
    TfrmSettings(QWidget* AParent, settingsui::ISettingsHost& AHost);
    ~TfrmSettings() override;

    // Set by the opener before showing: the absolute tree index to select, and 0 for that
    // entry or n > 0 for its child n (counted from 0).
    qint32 ItemSel = 0;
    qint32 ItemSelSub = 0;

    bool InitFinished = false;
    bool NeedRestart = false;
    bool NeedReinitDtmf = false;
    bool EncoderSrcChanged = false;
    bool FInputChanged = false;
    bool EncoderTitleFormatChanged = false;
    bool PlaylistTitleFormatChanged = false;
    // Output slots (0..6) whose device was changed through a device dialog, in change order.
    QList<int> RestartDevicesIdx;
    bool Prv_NoRealOutDevices = false;

    TPlayerIni* PlayerIni = nullptr;
    TSystemIni* SystemIni = nullptr;
    TProfile* Profile = nullptr;

    settingsui::ISettingsHost& Host() const { return FHost; }
    void AddOkHook(TOkStep AStep, std::function<void()> AHook);
    // The card at stack position ACard (nullptr for a page not built).
    settingsui::TSettingsCard* Card(int ACard) const;

    QTreeWidget* TreeView1 = nullptr;
    QLabel* GroupBox8 = nullptr;
    QStackedWidget* pcSettings = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button9 = nullptr;

    // Showing, in nine steps (run by the first show).
    void FormShow();
    // OK: stays open when a check refuses it, else stores, saves and accepts.
    void Button1Click();
    void AskRestart();
    // Help on the active card.
    void Button9Click();
    // The help page of the active card ("metadata.htm" on the Broadcast card's Metadata).
    QString HelpTopic() const;

    // The tree entry at absolute index AIndex (nullptr outside 0 .. 18), and back.
    QTreeWidgetItem* Entry(int AIndex) const;
    int EntryIndex(const QTreeWidgetItem* AItem) const;
    // The card and sub-card of an entry.
    static int CardOfEntry(int AIndex);
    static int SubCardOfEntry(int AIndex);

    // Bound controls of these settings show them again (another dialog wrote them).
    void ReloadBound(QObject* AObject, const QByteArray& AKey);

    settingsui::TSettingsResult Result() const;

protected:
    void showEvent(QShowEvent* AEvent) override;
    // Any close but OK (Cancel, Escape, the close box) puts the device slots back.
    void done(int AResult) override;

private:
    void BuildTree();
    void ItemChanged(QTreeWidgetItem* AItem);
    bool CheckFileTypeIds();
    void ReinitOutputs();
    void KeepOpenedDevices();
    void PutBackOpenedDevices();

    std::unique_ptr<Ui::TfrmSettings> FUi;
    settingsui::ISettingsHost& FHost;
    std::array<settingsui::TSettingsCard*, kCardCount> FCards{};
    std::array<QTreeWidgetItem*, kEntryCount> FEntries{};
    std::vector<std::pair<TOkStep, std::function<void()>>> FOkHooks;
    bool FShown = false;
    // The device slots and the mixer rate as the dialog opened.
    std::unique_ptr<TOutputDevicesList> FOpenedOutputs;
    std::unique_ptr<TInputDevicesList> FOpenedInputs;
    int FOpenedMixerFreq = 0;
};

namespace frm_settings {

// Creates the dialog over AParent (translated), selects the entry, shows it modally and
// returns what the opener reads.
settingsui::TSettingsResult ShowSettingsDialog(QWidget* AParent, qint32 AItemSel, qint32 AItemSelSub,
                                               settingsui::ISettingsHost& AHost);

// Installs the dialog into the main window's settings command (plmain::SettingsDialog) and
// the hot-keys window into its tool windows ("N48").
void InstallSettingsDialog();
void UninstallSettingsDialog();

} // namespace frm_settings
