// "Edit Cart": one cart of a cart wall – its file or command, name, colours, own volume and the
// volume the main playlist ducks to while it plays – with a pre-listen of the file on the
// pre-listen output. OK writes into the cart, Cancel writes nothing.
#pragma once
#include "BaseType.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QLineEdit;
class TCartItem2;
class THvTrackBar;
class TPlayback;
class TPlaybackEngine;
class TProfile;
namespace platform {
class Timer;
}

namespace frm_editcart {

// What the dialog takes from the program beyond the cart panel's host (main player, profile).
// Empty members use the defaults.
struct TEditCartHost {
    // The time-announcement and text-to-speech item dialogs: true with the item text in S when
    // confirmed. Default: none (the generator counts as cancelled).
    std::function<bool(QString& S, QWidget* AParent)> SayTimeDialog;
    std::function<bool(QString& S, QWidget* AParent)> TTSDialog;
    // The pre-listen output's mixer into AMixer (0 = the main player's mixer, -1 = failed).
    // Default: the player data module's device mixer of output 2, with messages.
    std::function<void(quint32& AMixer)> InitPrelistenMixer;
};
TEditCartHost& Host();
void ResetHost();

} // namespace frm_editcart

class TfrmEditCart : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEditCart(QWidget* AParent = nullptr);
    ~TfrmEditCart() override;

    // Opens the dialog modally for ACartItem, centred over ACenterControl; true on OK.
    static bool Execute(TCartItem2* ACartItem, QWidget* ACenterControl);

    // Set by the caller before showing.
    TCartItem2* CartItem = nullptr;
    QWidget* CenterControl = nullptr;

    QComboBox* Edit1; // editable; its list holds the four generators
    QPushButton* Button1;
    QLineEdit* Edit2;
    QLabel* Panel1;
    QMenu* pmColor;
    THvTrackBar* tbVol;
    QCheckBox* chPlaylistVolume;
    THvTrackBar* tbPlaylistVol;
    QPushButton* btPrelisten;
    QLabel* lbElapsed;
    QLabel* lbHint;
    QPushButton* btOK;
    QPushButton* btCancel;

    // Runs the generator of list entry AIndex (what choosing it from the drop-down does).
    void Edit1Select(int AIndex);
    // "...": picks a playable file.
    void Button1Click();
    // "Text color" (AText) or "Background color".
    void PickColor(bool AText);
    void btPrelistenClick();
    // One step of the 100 ms pre-listen timer.
    void tmrPlaybackTimer();
    bool Prelistening() const { return FPlayer != nullptr; }
    TPlaybackEngine* Player() const { return FPlayer; }
    bool TimerEnabled() const;
    // The sample's colours.
    TColor SampleColor() const { return FColor; }
    TColor SampleFontColor() const { return FFontColor; }
    // The elapsed time as the label shows it.
    static QString FormatElapsed(qint64 AMs);

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    void FillFromCart();
    void StoreToCart();
    void StopPrelisten();
    void SetSample(TColor AColor, TColor AFontColor);
    void SetFileText(const QString& AText);
    void ShowBarHint(THvTrackBar* ABar, int AX);
    TProfile* Profile() const;

    QStringList FCustomColors;
    TColor FColor = clBtnFace;
    TColor FFontColor = clBlack;
    QString FFileText; // the file box's text before a generator entry replaced it
    QString S;         // the text a generator produced
    quint32 hPlaybackMixer = 0;
    TPlaybackEngine* FPlayer = nullptr; // owned
    std::unique_ptr<platform::Timer> tmrPlayback;
    bool FShown = false;
    THvTrackBar* FHintBar = nullptr; // the volume bar held down
};
