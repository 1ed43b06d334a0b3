// The web tab: an address box with back, forward and reset over a browser control
// (platform::WebView). The control is made on first use (Enter, Reset, or an address given
// while the frame shows), of the kind the player setting UseEdgeBrowser chooses; changing the
// kind frees it. The profile keeps the history of entered addresses (BrowserHistory, newest
// first, at most 20); each tab keeps its last address (LastNavAddress, saved by the zones).
// When the engine cannot run, a hint fills the browser area instead. Main thread only.
#pragma once
#include "cv_zones.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

class QComboBox;
class QTextBrowser;
class QToolButton;
namespace platform {
class WebView;
}
namespace Ui {
class TWebBrowserFr;
}

namespace fr_WebBrowser {
// The history after an entered address: it goes on top (an equal older line stays), at most
// kHistoryLines lines.
inline constexpr int kHistoryLines = 20;
QStringList AddToHistory(const QStringList& AHistory, const QString& AAddress);
// The profile's history text as lines, and back (one address per line).
QStringList HistoryLines(const QString& AText);
QString HistoryText(const QStringList& ALines);
// The creator of WEB tabs.
void InstallWebBrowserFrames();
} // namespace fr_WebBrowser

class TWebBrowserFr : public QWidget, public IZoneWebFrame {
    Q_OBJECT
public:
    explicit TWebBrowserFr(QWidget* AOwner = nullptr);
    ~TWebBrowserFr() override;

    // The engine kind from the player setting, the address list from the profile's history.
    void Init();
    // Another kind frees the existing control.
    void SetUseEdge(bool AValue);
    bool UseEdge() const { return FUseEdge; }
    // The address becomes the last one and shows in the box; opened at once when the frame shows.
    void SetLastNavAddress(const QString& AValue);

    // IZoneWebFrame
    QString LastNavAddress() const override { return FLastNavAddress; }
    void SetLastAddress(const QString& AAddress) override { SetLastNavAddress(AAddress); }

    // Enter in the address box: opens its text and puts it on top of the history.
    void cbURLEnter();
    void btBackClick();
    void btForwardClick();
    // Opens the box's address when no page was opened yet, else reloads the page.
    void btResetClick();

    // The control of the chosen kind, nullptr until first use.
    platform::WebView* Engine() const { return FUseEdge ? FEdge : FLegacyWB; }

    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    QTextBrowser* mBrowserHint = nullptr;
    QToolButton* btBack = nullptr;
    QToolButton* btForward = nullptr;
    QToolButton* btReset = nullptr;
    QComboBox* cbURL = nullptr;

protected:
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    void EnsureEngine();
    // False when the engine refused the address in the box (the frame keeps its address).
    bool Navigate();
    void ShowEngineError(const QString& AError);
    void TakeEngineAddress(const QString& AAddress);
    void ShowEngineFailure(const QString& AReason);

    std::unique_ptr<Ui::TWebBrowserFr> FUi;
    bool FUseEdge = false;
    platform::WebView* FEdge = nullptr;
    platform::WebView* FLegacyWB = nullptr;
    QString FLastNavAddress;
};
