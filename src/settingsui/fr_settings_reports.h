// The Report card: the reports sub-card (the daily report, the now-playing export of the title
// file, the artwork files and their FTP copy) and the Notifications sub-card (the notification
// requests, edited in place, and the e-mail settings).
#pragma once
#include "settings_card.h"

#include <memory>

namespace Ui {
class TReportsCard;
}
class QLineEdit;
class QTreeWidget;
class TPlayerIni;

namespace settingsui {

class TReportsCard : public TSettingsCard {
    Q_OBJECT
public:
    TReportsCard(TfrmSettings& ADialog, QWidget* AParent);
    ~TReportsCard() override;

    // Sub-card 0 the reports, 1 Notifications.
    QString SubCardCaption(int AIndex) const override;
    void ShowSubCard(int AIndex) override;
    int ActiveSubCard() const override;

    // The legacy export format converted (in the settings), then the rows; the request list.
    void PrepareShow() override;
    void Load() override;

    // The legacy iExportFormat as ExportFormat and ExportEncoding; then -1.
    static void ConvertLegacyExportFormat(TPlayerIni& ASettings);
    // A chosen path inside the data folder (whole components, letter case ignored) as "\" and
    // the path relative to it with "\" separators; any other path whole.
    static QString DataRelativePath(const QString& APath);

    void UpdateExportControls();
    void Button10Click();
    void Button11Click();
    // An artwork name chooser for AEdit, starting in the folder of AExpanded.
    void SelectArtworkFile(QLineEdit* AEdit, const QString& AExpanded);
    void btDefaultArtworkClick();

    // One row per request (its name, or its URL without credentials), ticked by Enabled.
    void FillHttpRequestsList();
    void AddOrEdit(bool AEdit);
    void BitBtn6Click();

    QTreeWidget* lvHTTPRequests = nullptr;
    bool FUpdatingHTTP = false;

private:
    std::unique_ptr<Ui::TReportsCard> FUi;
};

} // namespace settingsui
